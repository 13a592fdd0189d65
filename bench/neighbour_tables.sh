#!/usr/bin/env bash
# The neighbour tables under a flood of calls that need them: RingmarkX runs in a network namespace
# of its own whose neighbour tables hold E entries (permanent ones on a link of their own), with a
# host C on its link and a host P beyond a router (C's namespace routes to P's). P's NCID server,
# which RingmarkX's NCID client takes calls from, sends R calls a second for S seconds, each another
# caller; RingmarkX hands each to C (an NCID client of its NCID server), which hands it straight
# back by KITE (RingmarkX's KITE client takes calls from C's KITE server). Each call coming back is
# one of ours from another address than its origin's, and asks the tables for P, which they lack.
# Prints:
#  - how many of P's calls were stored, and how many came back;
#  - LastCall's longest and median answer (over the program's remote control) while the calls came;
#  - the program's CPU time over the flood.
# Needs root and iproute2.
# Usage: bench/neighbour_tables.sh [entries] [calls a second] [seconds] [back] [program]   (defaults
# 16000, 200, 30, 1 and a Release build of ringmarkx in build-bench; back 0: C hands nothing back,
# so that the tables are never asked)
set -euo pipefail
cd "$(dirname "$0")/.."
entries=${1:-16000}
rate=${2:-200}
seconds=${3:-30}
back=${4:-1}
program=${5:-}

if [ "${RMX_BENCH_INSIDE:-}" != 1 ]; then
  [ "$(id -u)" = 0 ] || { echo "needs root, for network namespaces" >&2; exit 2; }
  if [ -z "$program" ]; then
    cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DRINGMARKX_TESTS=OFF >/dev/null
    cmake --build build-bench -j "$(nproc)" --target ringmarkx >/dev/null
    program=$PWD/build-bench/bin/ringmarkx
  fi
  us=rmxb-us-$$ c=rmxb-c-$$ p=rmxb-p-$$
  gone() { ip netns del "$us" 2>/dev/null || true; ip netns del "$c" 2>/dev/null || true; ip netns del "$p" 2>/dev/null || true; }
  trap gone EXIT
  for ns in "$us" "$c" "$p"; do ip netns add "$ns"; ip -n "$ns" link set lo up; done
  ip link add rmxb$$u netns "$us" type veth peer name rmxb$$c netns "$c"
  ip link add rmxb$$r netns "$c" type veth peer name rmxb$$p netns "$p"
  ip -n "$us" link add rmxb$$t type veth peer name rmxb$$s
  ip -n "$us" addr add 10.91.0.1/24 dev rmxb$$u
  ip -n "$c" addr add 10.91.0.2/24 dev rmxb$$c
  ip -n "$c" addr add 10.92.0.1/24 dev rmxb$$r
  ip -n "$p" addr add 10.92.0.2/24 dev rmxb$$p
  for link in "$us rmxb$$u" "$us rmxb$$t" "$us rmxb$$s" "$c rmxb$$c" "$c rmxb$$r" "$p rmxb$$p"; do
    set -- $link
    ip -n "$1" link set "$2" up
  done
  ip -n "$us" route add 10.92.0.0/24 via 10.91.0.2
  ip -n "$p" route add default via 10.92.0.1
  ip netns exec "$c" sh -c 'echo 1 > /proc/sys/net/ipv4/ip_forward'
  /usr/bin/python3 -c '
import sys
entries, link = int(sys.argv[1]), sys.argv[2]
for i in range(entries):
    print("neigh add 10.%d.%d.%d lladdr 02:00:%02x:%02x:%02x:01 dev %s nud permanent"
          % (100 + i // 65536, i // 256 % 256, i % 256, i // 65536, i // 256 % 256, i % 256, link))
' "$entries" "rmxb$$t" | ip -n "$us" -batch -
  echo "neighbour entries in RingmarkX's namespace: $(ip -n "$us" neigh show | wc -l)"
  RMX_BENCH_INSIDE=1 RMX_BENCH_C=$c RMX_BENCH_P=$p ip netns exec "$us" "$0" "$entries" "$rate" "$seconds" "$back" "$program"
  exit
fi

source bench/common.sh
start_private_bus

/usr/bin/python3 - "$program" "$work" "$rate" "$seconds" "$back" "$RMX_BENCH_C" "$RMX_BENCH_P" <<'PY'
import ctypes, os, select, socket, statistics, struct, sys, threading, time

sys.path.insert(0, "bench")
from ringmarkx_run import Asker, remote_control, start_program, stored_rows

program, work, rate, seconds, hand_back_calls, c_ns, p_ns = (sys.argv[1], sys.argv[2], int(sys.argv[3]),
                                                              int(sys.argv[4]), sys.argv[5] == "1", sys.argv[6],
                                                              sys.argv[7])
libc = ctypes.CDLL(None, use_errno=True)
CLONE_NEWNET = 0x40000000
own = os.open("/proc/thread-self/ns/net", os.O_RDONLY)

def inside(ns, make):
    """What `make` gives, its sockets made in the namespace `ns`."""
    fd = os.open("/run/netns/" + ns, os.O_RDONLY)
    try:
        libc.setns(fd, CLONE_NEWNET)
        return make()
    finally:
        libc.setns(own, CLONE_NEWNET)
        os.close(fd)

def listening(ns, kind, address):
    def make():
        s = socket.socket(socket.AF_INET, kind)
        s.bind((address, 0))
        if kind == socket.SOCK_STREAM:
            s.listen(4)
        return s
    return inside(ns, make)

p_server = listening(p_ns, socket.SOCK_STREAM, "10.92.0.2")
c_kite = listening(c_ns, socket.SOCK_DGRAM, "10.91.0.2")
free = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
free.bind(("10.91.0.1", 0))
ncid_port = free.getsockname()[1]
free.close()
udp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
udp.bind(("10.91.0.1", 0))
kite_client_port = udp.getsockname()[1]
udp.close()

proc, home = start_program(program, work,
    "CallShow=FALSE\nNCIDClient=TRUE\nNCIDClient.ClientServerIP=10.92.0.2\nNCIDClient.ClientServerPort=%d\n"
    "NCIDClientAcceptCalls=TRUE\nNCIDClientLogCalls=TRUE\nKITEClientLogCalls=TRUE\n"
    "NCIDServer=TRUE\nNCIDServer.ServerPort=%d\n"
    "KITEClient=TRUE\nKITEClient.ClientServerIP=10.91.0.2\nKITEClient.ClientServerPort=%d\n"
    "KITEClient.ListenPort=%d\nKITEClient.ClientResubscribeTime=300\n"
    % (p_server.getsockname()[1], ncid_port, c_kite.getsockname()[1], kite_client_port))
database = os.path.join(home, ".local", "share", "RingmarkX", "RingmarkX Call Log.sdb")
iface = remote_control(time.monotonic() + 60)

p_peer, _ = p_server.accept()
p_peer.sendall(b"200 Server: ncidd (NCID) 1.6\r\n250 End of call log\r\n300 End of connection startup\r\n")

def c_client():
    while True:
        try:
            return inside(c_ns, lambda: socket.create_connection(("10.91.0.1", ncid_port), timeout=1))
        except OSError:
            time.sleep(0.2)
c_ncid = c_client()
c_ncid.settimeout(None)
subscriber = None
deadline = time.monotonic() + 30
while subscriber is None and time.monotonic() < deadline:
    if select.select([c_kite], [], [], 0.5)[0]:
        _, subscriber = c_kite.recvfrom(2048)
if subscriber is None:
    sys.exit("the KITE client never subscribed")

def kite_call(name, number):
    datagram = bytearray(136)
    struct.pack_into("<ii", datagram, 0, 3, 0)
    datagram[8:8 + len(name)] = name
    datagram[72:72 + len(number)] = number
    return bytes(datagram)

back = [0]
running = [True]
def hand_back():
    """C: every call line RingmarkX's NCID server writes goes straight back by KITE."""
    buffer = b""
    while running[0]:
        if not select.select([c_ncid], [], [], 0.2)[0]:
            continue
        data = c_ncid.recv(65536)
        if not data:
            return
        buffer += data
        *lines, buffer = buffer.split(b"\r\n")
        for line in lines:
            if not hand_back_calls or not line.startswith(b"CID: "):
                continue
            fields = line.split(b"*")
            number = fields[fields.index(b"NMBR") + 1]
            name = fields[fields.index(b"NAME") + 1]
            c_kite.sendto(kite_call(name, number), subscriber)
            back[0] += 1
c_thread = threading.Thread(target=hand_back)
c_thread.start()
time.sleep(1)

def cpu():
    with open("/proc/%d/stat" % proc.pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")

calls = rate * seconds
asker = Asker(iface)
cpu_before = cpu()
began = time.monotonic()
for i in range(calls):
    wait = began + i / rate - time.monotonic()
    if wait > 0:
        time.sleep(wait)
    now = time.localtime()
    p_peer.sendall(b"CID: *DATE*%s*TIME*%s*LINE*POTS*NMBR*%d*MESG*NONE*NAME*FLOOD %d*\r\n"
                   % (time.strftime("%m%d%Y", now).encode(), time.strftime("%H%M", now).encode(), 3135000000 + i, i))
sent_in = time.monotonic() - began
answers = asker.stop()
deadline = time.monotonic() + 120
while stored_rows(database, "where CIDNAME like 'FLOOD %'") < calls and time.monotonic() < deadline:
    time.sleep(0.2)
time.sleep(2)
cpu_used = cpu() - cpu_before
running[0] = False
c_thread.join()
stored = stored_rows(database, "where CIDNAME like 'FLOOD %'")
print("calls sent by P: %d in %.1f s; stored: %d; handed back by C: %d" % (calls, sent_in, stored, back[0]))
answers.sort()
print("LastCall while they came: longest %.1f ms, 99th percentile %.1f ms, median %.2f ms (%d answers)"
      % (answers[-1] * 1000, answers[len(answers) * 99 // 100] * 1000, statistics.median(answers) * 1000,
         len(answers)))
print("program's CPU time over the flood: %.2f s" % cpu_used)
proc.terminate()
proc.wait(30)
PY
