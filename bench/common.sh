# Shared by the benchmark scripts, which source it from the repository's top folder: the Release
# build of the program, and a work folder and a session bus of the run's own, gone when the script
# ends.

# Builds the program in build-bench (Release, no tests) and prints its path.
release_program() {
  cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DRINGMARKX_TESTS=OFF >/dev/null
  cmake --build build-bench -j "$(nproc)" --target ringmarkx >/dev/null
  echo "$PWD/build-bench/bin/ringmarkx"
}

work=$(mktemp -d)
bus_pid=
cleanup() { [ -n "$bus_pid" ] && kill "$bus_pid" 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT

# A session bus for this run only; DBUS_SESSION_BUS_ADDRESS names it.
start_private_bus() {
  dbus-daemon --session --nofork --print-address=1 > "$work/address" &
  bus_pid=$!
  until [ -s "$work/address" ]; do sleep 0.01; done
  export DBUS_SESSION_BUS_ADDRESS=$(head -1 "$work/address")
}
