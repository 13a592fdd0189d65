#!/usr/bin/env bash
# The NCID client taking a server's replay of its call log: RingmarkX, with call history accepted
# and NCID calls logged, connects to a server of this script on 127.0.0.1, which sends its greeting
# and a replay of logged calls (ncidd 1.6's lines, about 86 bytes each), while a client calls
# LastCall on the program's D-Bus object again and again. Prints:
#  - send accepted: how long the server's send of the whole replay took to be taken by the system
#    (which holds only a few megabytes of it until the program reads);
#  - rows stored: from the connection until the call log holds every call, and the processor time
#    the program took from its start;
#  - the floor: what Python's sqlite3 takes to insert the same rows into a CALLLOG with its date
#    index in one transaction, and the ratio of the two;
#  - LastCall: the longest and the median answer while the replay was taken;
#  - wrong rows: rows of the call log that are none of the calls sent.
# Modes: "whole" (default) sends the replay in one piece; "ncidd16" writes it a line at a time and,
# as ncidd 1.6 does, sends the previous byte again after a write the system cut short, and prints
# how many lines it damaged that way; "identical" sends, in one piece, a replay whose lines are all
# the same call (one caller who rang again and again in one minute) and right after it one live
# call, and prints how long after it was sent the live call was stored.
# Usage: bench/ncid_replay.sh [lines] [mode] [program]   (defaults 100000, whole and a Release build
# of ringmarkx in build-bench)
set -euo pipefail
cd "$(dirname "$0")/.."
lines=${1:-100000}
mode=${2:-whole}
program=${3:-}
source bench/common.sh
[ -n "$program" ] || program=$(release_program)
start_private_bus

/usr/bin/python3 - "$program" "$work" "$lines" "$mode" <<'PY'
import os, select, socket, sqlite3, statistics, sys, time

sys.path.insert(0, "bench")
from ringmarkx_run import Asker, remote_control, start_program, stored_rows

program, work, count, mode = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]

# The calls: one a minute from 1 January 2024, a thousand callers; or ("identical") a call of
# 1 January 2024 11:00, then one caller's call of 12:34 that day, `count` times (the list, newest
# first, puts each of them after that caller's rows and before the older call).
calls = []
first = time.mktime((2024, 1, 1, 0, 0, 0, 0, 0, -1))
if mode == "identical":
    calls.append(("2024-01-01 11:00:00", "EARLIER CALLER", "3135550101"))
for i in range(count):
    if mode == "identical":
        calls.append(("2024-01-01 12:34:00", "SAME CALLER", "3135550100"))
        continue
    t = time.localtime(first + 60 * i)
    calls.append((time.strftime("%Y-%m-%d %H:%M:00", t), "CALLER %04d" % (i % 1000), "31355%05d" % (i % 100000)))
lines = [b"CIDLOG: *DATE*%s*TIME*%s*LINE*POTS*NMBR*%s*MESG*NONE*NAME*%s*\r\n"
         % (d[5:7].encode() + d[8:10].encode() + d[0:4].encode(), d[11:13].encode() + d[14:16].encode(),
            number.encode(), name.encode()) for d, name, number in calls]
stream = (b"200 Server: ncidd (NCID) 1.6\r\n210 API: 1.5 Feature Set 1 2 3 4 5\r\n" + b"".join(lines)
          + b"250 End of call log\r\nOPT: hangup\r\n300 End of connection startup\r\n")

server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
server.bind(("127.0.0.1", 0))
server.listen(1)
port = server.getsockname()[1]

proc, home = start_program(program, work, "NCIDClient=TRUE\nNCIDClient.ClientServerIP=127.0.0.1\n"
                           "NCIDClient.ClientServerPort=%d\nNCIDClientAcceptCalls=TRUE\nNCIDClientLogCalls=TRUE\n"
                           % port)
database = os.path.join(home, ".local", "share", "RingmarkX", "RingmarkX Call Log.sdb")
iface = remote_control(time.monotonic() + 60)

peer, _ = server.accept()
connected = time.monotonic()
asker = Asker(iface)

damaged = 0
live_sent = None
if mode == "whole":
    peer.sendall(stream)
elif mode == "identical":
    peer.sendall(stream)
    live_sent = time.monotonic()
    peer.sendall(b"CID: *DATE*01022024*TIME*0900*LINE*POTS*NMBR*3135550199*MESG*NONE*NAME*LIVE CALLER*\r\n")
else:
    # A line at a time into a socket that never blocks; after a short write the previous byte goes
    # out again (ncidd 1.6's fault), and the rest follows once the socket can take it.
    peer.setblocking(False)
    for line in [stream[:stream.index(b"CIDLOG")]] + lines + [b"250 End of call log\r\n"]:
        offset = 0
        doubled = False
        while offset < len(line):
            try:
                sent = peer.send(line[offset:])
            except BlockingIOError:
                sent = 0
            if sent == 0:
                select.select([], [peer], [])
                continue
            offset += sent
            if offset < len(line):
                offset -= 1
                doubled = True
                select.select([], [peer], [])
        damaged += doubled
    peer.setblocking(True)
accepted = time.monotonic() - connected

deadline = time.monotonic() + 600
live_stored = None
replayed = "where CIDNAME<>'LIVE CALLER'" if live_sent is not None else ""
while stored_rows(database, replayed) < len(calls) - damaged and time.monotonic() < deadline:
    if live_sent is not None and live_stored is None and stored_rows(database, "where CIDNAME='LIVE CALLER'") > 0:
        live_stored = time.monotonic() - live_sent
    time.sleep(0.02)
stored = time.monotonic() - connected
while live_sent is not None and live_stored is None and time.monotonic() < deadline:
    if stored_rows(database, "where CIDNAME='LIVE CALLER'") > 0:
        live_stored = time.monotonic() - live_sent
    time.sleep(0.02)
answers = asker.stop()

with sqlite3.connect("file:%s?mode=ro" % database, uri=True) as db:
    rows = db.execute("select CIDDATE, CIDNAME, CIDNUMBER from CALLLOG").fetchall()
wanted = set(calls)
wrong = sum(1 for row in rows if tuple(row) not in wanted and row[1] != "LIVE CALLER")

# The program's processor time so far (user and system), from its start.
with open("/proc/%d/stat" % proc.pid) as stat:
    fields = stat.read().rsplit(")", 1)[1].split()
cpu = (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")

proc.terminate()
proc.wait(60)
peer.close()

# The floor: the same rows into a new CALLLOG with its date index, in one transaction.
floor_file = os.path.join(work, "floor.sdb")
db = sqlite3.connect(floor_file)
db.execute("create table CALLLOG (CIDDATE TimeStamp, CIDNAME VarChar(50), CIDNUMBER VarChar(20))")
db.execute("create index CALLLOG_CIDDATE on CALLLOG (CIDDATE)")
db.commit()
began = time.monotonic()
db.execute("begin")
db.executemany("insert into CALLLOG values (?, ?, ?)", calls)
db.commit()
floor = time.monotonic() - began
db.close()

print("lines: %d (%.1f MB), mode: %s" % (len(calls), len(stream) / 1e6, mode))
if mode == "ncidd16":
    print("lines the server damaged: %d" % damaged)
print("send accepted: %.2f s" % accepted)
print("rows stored: %d in %.2f s (the program's processor time: %.1f s)" % (len(rows), stored, cpu))
print("floor (Python's sqlite3, one transaction): %.2f s; rows stored / floor: %.1f" % (floor, stored / floor))
print("LastCall: %d answers, longest %.0f ms, median %.1f ms"
      % (len(answers), 1000 * max(answers), 1000 * statistics.median(answers)))
if mode == "identical":
    print("rows of the repeated call: %d" % sum(1 for row in rows if row[1] == "SAME CALLER"))
if live_sent is not None:
    print("live call stored: " + ("%.2f s after it was sent" % live_stored if live_stored is not None else "never"))
print("wrong rows: %d" % wrong)
PY
