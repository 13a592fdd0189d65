#!/usr/bin/env bash
# The modem reset after every call, under a burst: RingmarkX with "ResetModemAfterEveryCall" on and
# a pseudo-terminal as its modem; the calls are written into the modem's line at once while a
# client calls LastCall on the program's D-Bus object again and again. Prints how long the
# program took to answer LastCall (the longest and the median answer) from the first call written
# until the modem line has been quiet for 3 seconds, how many resets the modem saw and how many of
# the calls the program stored.
# Usage: bench/modem_reset_burst.sh [calls] [program]   (defaults 1000 and a Release build of
# ringmarkx in build-bench)
set -euo pipefail
cd "$(dirname "$0")/.."
calls=${1:-1000}
program=${2:-}
source bench/common.sh
[ -n "$program" ] || program=$(release_program)
start_private_bus

/usr/bin/python3 - "$program" "$work" "$calls" <<'PY'
import dbus, errno, fcntl, os, pty, sqlite3, statistics, subprocess, sys, threading, time

sys.path.insert(0, "bench")
from ringmarkx_run import remote_control, start_program

program, work, calls = sys.argv[1], sys.argv[2], int(sys.argv[3])

# The modem: the master side of a pseudo-terminal; the program opens the slave side by its path.
master, slave = pty.openpty()
device = os.ttyname(slave)
os.close(slave)
fcntl.fcntl(master, fcntl.F_SETFL, fcntl.fcntl(master, fcntl.F_GETFL) | os.O_NONBLOCK)
received = bytearray()

def read_line_back():
    while True:
        try:
            chunk = os.read(master, 4096)
        except OSError as e:  # EIO while the program has the port closed
            if e.errno in (errno.EAGAIN, errno.EIO):
                return
            raise
        if not chunk:
            return
        received.extend(chunk)

proc, home = start_program(program, work, "HasCIDModem=TRUE\nPortName=%s\nInitString=AT+VCID=1\n"
                           "DeInitString=AT+VCID=0\nResetModemAfterEveryCall=TRUE\n" % device)
deadline = time.monotonic() + 60
calls_iface = remote_control(deadline)
while b"AT+VCID=1\r\n" not in received:
    if time.monotonic() > deadline:
        sys.exit("the modem never got its init string")
    read_line_back()
    time.sleep(0.01)

answers = []
stop = threading.Event()

def probe():
    while not stop.is_set():
        start = time.monotonic()
        calls_iface.LastCall(timeout=600)
        answers.append(time.monotonic() - start)
        time.sleep(0.005)

prober = threading.Thread(target=probe)
prober.start()

burst = b"".join(b"RING\r\n\r\nDATE=0321\r\nTIME=1405\r\nNMBR=313555%04d\r\nNAME=CALLER %d\r\n\r\n" % (i, i)
                 for i in range(calls))
began = time.monotonic()
sent = 0
while sent < len(burst):
    try:
        sent += os.write(master, burst[sent:])
    except OSError as e:
        if e.errno not in (errno.EAGAIN, errno.EIO):
            raise
        time.sleep(0.001)
    read_line_back()
written = time.monotonic() - began

# Done once the line back from the program has been quiet for 3 seconds.
last_change, size = time.monotonic(), len(received)
while time.monotonic() - last_change < 3:
    time.sleep(0.05)
    read_line_back()
    if len(received) != size:
        last_change, size = time.monotonic(), len(received)
stop.set()
prober.join()
resets = received.count(b"AT+VCID=0\r\n")
proc.terminate()
proc.wait(timeout=60)

database = sqlite3.connect(os.path.join(home, ".local", "share", "RingmarkX", "RingmarkX Call Log.sdb"))
stored = database.execute("select count(*) from CALLLOG").fetchone()[0]
print("calls: %d written in %.2f s; modem resets: %d; calls stored: %d"
      % (calls, written, resets, stored))
print("LastCall answers: %d, longest %.3f s, median %.4f s"
      % (len(answers), max(answers), statistics.median(answers)))
PY
