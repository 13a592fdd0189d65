#!/usr/bin/env bash
# Installs what is missing, builds RingmarkX and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRINGMARKX_TESTS=OFF >/dev/null
cmake --build build -j "$(nproc)" --target ringmarkx

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "RingmarkX is a desktop program and there is no display here (DISPLAY and WAYLAND_DISPLAY are unset)." >&2
  echo "Start it from a desktop session, or without one under a virtual display: xvfb-run -a $0" >&2
  exit 1
fi
exec ./build/bin/ringmarkx
