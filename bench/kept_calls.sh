#!/usr/bin/env bash
# Calls kept while the call log can't take them, written once it can: RingmarkX, taking KITE calls
# from this script and storing them, gets N calls while its call log can't take them, then the call
# log takes calls again, while a client calls LastCall on the program's D-Bus object again and
# again. Prints how long the kept calls took to be written (from the moment the call log could
# take them until it held them all) and the LastCall answers meanwhile (the longest and the median).
# Modes:
#  - "text": the call log is a file that is no database from the start; a sound call log is then
#    renamed over it;
#  - "lock": another program (an sqlite3 shell) holds the open call log in an exclusive transaction
#    while the calls come, then commits;
#  - "lockatstart": the same lock, held since before the program started.
# With FSYNC_WRITER=1 another program writes and syncs a file on the same disk meanwhile.
# Usage: bench/kept_calls.sh [calls] [mode] [program]   (defaults 10000, text and a Release build of
# ringmarkx in build-bench)
set -euo pipefail
cd "$(dirname "$0")/.."
calls=${1:-10000}
mode=${2:-text}
program=${3:-}
source bench/common.sh
[ -n "$program" ] || program=$(release_program)
start_private_bus

/usr/bin/python3 - "$program" "$work" "$calls" "$mode" "${FSYNC_WRITER:-0}" <<'PY'
import os, socket, sqlite3, statistics, struct, subprocess, sys, threading, time

sys.path.insert(0, "bench")
from ringmarkx_run import Asker, remote_control, start_program, stored_rows

program, work, count, mode, fsync_writer = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4], sys.argv[5] == "1"

def free_udp_port():
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port

def datagram(name, number):
    return struct.pack("<ii", 3, 0) + name.ljust(64, b"\0") + number.ljust(64, b"\0")

def create_call_log(path):
    db = sqlite3.connect(path)
    db.execute("create table CALLLOG (CIDDATE TimeStamp, CIDNAME VarChar(50), CIDNUMBER VarChar(20))")
    db.commit()
    db.close()

home = os.path.join(work, "home")
data = os.path.join(home, ".local", "share", "RingmarkX")
database = os.path.join(data, "RingmarkX Call Log.sdb")
os.makedirs(data)
holder = None
def hold_lock():
    shell = subprocess.Popen(["sqlite3", database], stdin=subprocess.PIPE, stdout=subprocess.DEVNULL)
    shell.stdin.write(b"begin exclusive;\n")
    shell.stdin.flush()
    while subprocess.run(["sqlite3", database, "begin immediate; rollback;"], capture_output=True).returncode == 0:
        time.sleep(0.05)
    return shell
if mode == "text":
    with open(database, "w") as f:
        f.write("not a call log\n" * 10)
elif mode == "lockatstart":
    create_call_log(database)
    holder = hold_lock()

port = free_udp_port()
proc, home = start_program(program, work, "KITEClient=TRUE\nKITEClient.ClientServerIP=127.0.0.1\n"
                           "KITEClient.ClientServerPort=%d\nKITEClient.ListenPort=%d\nKITEClientLogCalls=TRUE\n"
                           "CallShow=FALSE\n" % (free_udp_port(), port))
iface = remote_control(time.monotonic() + 60)
if mode == "lock":
    while not os.path.exists(database):
        time.sleep(0.05)
    holder = hold_lock()

writer_stop = threading.Event()
def write_and_sync():
    with open(os.path.join(work, "other-program"), "wb") as f:
        while not writer_stop.is_set():
            f.write(b"x" * 4096)
            f.flush()
            os.fsync(f.fileno())
writer = threading.Thread(target=write_and_sync)
if fsync_writer:
    writer.start()

# The calls, a hundred at a time, each hundred shown before the next goes: none lost in a full
# socket buffer.
sender = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
for first in range(0, count, 100):
    last = min(count, first + 100)
    for i in range(first, last):
        sender.sendto(datagram(b"KEPT %d" % i, b"3135%d" % (600000 + i)), ("127.0.0.1", port))
    deadline = time.monotonic() + 60
    while str(iface.LastCall(timeout=60)[0]) != "KEPT %d" % (last - 1):
        if time.monotonic() > deadline:
            sys.exit("call KEPT %d never shown" % (last - 1))
        time.sleep(0.002)

asker = Asker(iface)

# The call log takes calls again.
if mode == "text":
    good = os.path.join(work, "good.sdb")
    create_call_log(good)
    os.rename(good, database)
else:
    holder.stdin.write(b"commit;\n")
    holder.stdin.close()
    holder.wait(60)
opened = time.monotonic()
deadline = opened + 600
first_row = None
while time.monotonic() < deadline:
    rows = stored_rows(database)
    if rows > 0 and first_row is None:
        first_row = time.monotonic() - opened
    if rows >= count:
        break
    time.sleep(0.01)
written = time.monotonic() - opened
answers = asker.stop()
writer_stop.set()
if fsync_writer:
    writer.join()
rows = stored_rows(database)
proc.terminate()
proc.wait(60)

print("calls kept: %d, mode: %s%s" % (count, mode, ", beside a program writing with fsync" if fsync_writer else ""))
print("written: %d rows in %.2f s; the first row after %.2f s (the program tries again every second)"
      % (rows, written, first_row if first_row is not None else float("nan")))
print("LastCall meanwhile: %d answers, longest %.0f ms, median %.1f ms"
      % (len(answers), 1000 * max(answers), 1000 * statistics.median(answers)))
PY
