# Shared by the benchmark scripts' Python parts: the program started in a home of its own on the
# run's session bus, and its remote control once it answers.
import os
import subprocess
import sys
import time

import dbus


def start_program(program, work, settings):
    """Starts `program` with a home in `work` whose preferences file holds `settings` (the lines
    of its section MAIN); returns the process and the home."""
    home = os.path.join(work, "home")
    os.makedirs(os.path.join(home, ".config"))
    runtime = os.path.join(work, "runtime")
    os.makedirs(runtime, mode=0o700)
    with open(os.path.join(home, ".config", "com.larkspur.Ringmark"), "w") as prefs:
        prefs.write("[MAIN]\n" + settings)
    env = {"PATH": os.environ["PATH"], "HOME": home, "XDG_RUNTIME_DIR": runtime, "QT_QPA_PLATFORM": "offscreen",
           "DBUS_SESSION_BUS_ADDRESS": os.environ["DBUS_SESSION_BUS_ADDRESS"]}
    if "TZ" in os.environ:
        env["TZ"] = os.environ["TZ"]
    proc = subprocess.Popen([program], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return proc, home


def remote_control(deadline):
    """The program's remote control, once it answers LastCall; ends the script at `deadline` (a
    time.monotonic() value)."""
    bus = dbus.bus.BusConnection(os.environ["DBUS_SESSION_BUS_ADDRESS"])
    while True:
        try:
            obj = bus.get_object("com.larkspur.Ringmark", "/com/larkspur/Ringmark", introspect=False)
            iface = dbus.Interface(obj, "com.larkspur.Ringmark.Calls")
            iface.LastCall(timeout=60)
            return iface
        except dbus.DBusException:
            if time.monotonic() > deadline:
                sys.exit("the program's remote control never answered")
            time.sleep(0.05)


class Asker:
    """A client of the remote control that calls LastCall again and again, in a thread of its own,
    `pause` seconds apart, keeping how long each answer took (in seconds) in `answers`."""

    def __init__(self, iface, pause=0.01):
        import threading
        self.answers = []
        self._iface = iface
        self._pause = pause
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._ask)
        self._thread.start()

    def _ask(self):
        while not self._stop.is_set():
            began = time.monotonic()
            self._iface.LastCall(timeout=600)
            self.answers.append(time.monotonic() - began)
            time.sleep(self._pause)

    def stop(self):
        """Ends the asking and returns the answers' times."""
        self._stop.set()
        self._thread.join()
        return self.answers


def stored_rows(database, where=""):
    """How many rows the call log's CALLLOG holds (those `where` says, an SQL where clause), read
    without writing; 0 when it can't be read."""
    import sqlite3
    try:
        with sqlite3.connect("file:%s?mode=ro" % database, uri=True, timeout=1) as db:
            return db.execute("select count(*) from CALLLOG " + where).fetchone()[0]
    except sqlite3.Error:
        return 0
