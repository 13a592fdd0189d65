#!/usr/bin/env bash
# Installs what is missing, builds RingmarkX with AddressSanitizer and UndefinedBehaviorSanitizer in
# its own build tree, and runs every test under CTest (the fuzz targets too, briefly, when clang is
# there). Ends with CTest's summary line.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

./scripts/install-deps.sh

build=$root/build-test
options=(-DCMAKE_BUILD_TYPE=Debug -DRINGMARKX_SANITIZE=ON -DRINGMARKX_WERROR=ON)
if command -v clang++ >/dev/null 2>&1; then
  options+=(-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DRINGMARKX_FUZZ=ON)
fi
cmake -S . -B "$build" "${options[@]}" >/dev/null
cmake --build "$build" -j "$(nproc)"

# Every test runs in a home of its own, on a private session bus with an unlocked keyring; at most
# eight at once, whatever the number of processors, since the end-to-end tests each run programs.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export HOME=$scratch/home
export XDG_CONFIG_HOME=$HOME/.config XDG_DATA_HOME=$HOME/.local/share XDG_STATE_HOME=$HOME/.local/state
export XDG_CACHE_HOME=$HOME/.cache XDG_RUNTIME_DIR=$scratch/runtime
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_STATE_HOME" "$XDG_CACHE_HOME"
mkdir -m 700 -p "$XDG_RUNTIME_DIR"
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:strict_string_checks=1
export LSAN_OPTIONS=suppressions=$root/tests/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

exec dbus-run-session -- sh -c '
  printf "%s" "ringmarkx-tests" | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1 || true
  jobs=$(nproc); [ "$jobs" -gt 8 ] && jobs=8
  exec ctest --test-dir "$0" --no-tests=error --output-on-failure -j "$jobs"
' "$build"
