#!/usr/bin/env bash
# The NCID client's memory under a flood of short lines: RingmarkX, with call history accepted and
# NCID calls logged, connects to a server of this script on 127.0.0.1, which sends its greeting,
# then N MiB of one-byte lines ("x", CR LF) or of empty lines (CR LF alone) as fast as the program
# takes them, then one live call. Prints:
#  - the program's resident memory before the flood, its peak (VmHWM), and 10 s after the live
#    call has been handled (every line before it has been, then);
#  - how long the server's send took, and when the live call was handled;
#  - whether the live call was handled (LastCall over the program's remote control) and stored (the
#    call log).
# Usage: bench/ncid_flood.sh [MiB] [x|empty] [program]   (defaults 300, x and a Release build of
# ringmarkx in build-bench)
set -euo pipefail
cd "$(dirname "$0")/.."
mib=${1:-300}
kind=${2:-x}
program=${3:-}
case "$kind" in x | empty) ;; *) echo "kind: x or empty" >&2; exit 2 ;; esac
source bench/common.sh
[ -n "$program" ] || program=$(release_program)
start_private_bus

/usr/bin/python3 - "$program" "$work" "$mib" "$kind" <<'PY'
import os, socket, sqlite3, sys, time

sys.path.insert(0, "bench")
from ringmarkx_run import remote_control, start_program

program, work, mib, kind = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]
line = b"x\r\n" if kind == "x" else b"\r\n"
lines = mib * 1024 * 1024 // len(line)
name = "AFTER THE FLOOD"
call = b"CID: *DATE*03212026*TIME*1405*NMBR*5553333*MESG*NONE*NAME*%s*\r\n" % name.encode()

server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
server.bind(("127.0.0.1", 0))
server.listen(1)
port = server.getsockname()[1]

proc, home = start_program(program, work, "NCIDClient=TRUE\nNCIDClient.ClientServerIP=127.0.0.1\n"
                           "NCIDClient.ClientServerPort=%d\nNCIDClientAcceptCalls=TRUE\nNCIDClientLogCalls=TRUE\n"
                           % port)
database = os.path.join(home, ".local", "share", "RingmarkX", "RingmarkX Call Log.sdb")
iface = remote_control(time.monotonic() + 60)

def status(key):
    """A figure of /proc/<pid>/status, in MB."""
    with open("/proc/%d/status" % proc.pid) as f:
        for row in f:
            if row.startswith(key + ":"):
                return int(row.split()[1]) * 1024 / 1e6
    return 0.0

peer, _ = server.accept()
peer.sendall(b"200 Server: ncidd (NCID) 1.6\r\n")
time.sleep(1)
before = status("VmRSS")

began = time.monotonic()
chunk_lines = 1024 * 1024 // len(line)
chunk = line * chunk_lines
left = lines
while left >= chunk_lines:
    peer.sendall(chunk)
    left -= chunk_lines
peer.sendall(line * left + call)
sent = time.monotonic() - began

def handled():
    return name in [str(text) for text in iface.LastCall(timeout=60)]

deadline = time.monotonic() + 1800
while not handled() and time.monotonic() < deadline:
    time.sleep(0.1)
shown = handled()
done = time.monotonic() - began
time.sleep(10)
after = status("VmRSS")
peak = status("VmHWM")

def stored():
    try:
        with sqlite3.connect("file:%s?mode=ro" % database, uri=True, timeout=5) as db:
            return db.execute("select count(*) from CALLLOG where CIDNAME = ?", (name,)).fetchone()[0] == 1
    except sqlite3.Error:
        return False

in_log = stored()
proc.terminate()
proc.wait(60)
peer.close()

print("flood: %d MiB of %s lines (%d lines), then a live call" % (mib, kind, lines))
print("send accepted: %.1f s; live call handled: %.1f s after the flood began" % (sent, done))
print("RSS before: %.0f MB; peak (VmHWM): %.0f MB; 10 s after: %.0f MB" % (before, peak, after))
print("live call after the flood: LastCall %s; call log %s"
      % ("shows it" if shown else "DOES NOT show it", "holds it" if in_log else "DOES NOT hold it"))
PY
