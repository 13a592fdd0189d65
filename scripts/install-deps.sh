#!/usr/bin/env bash
# Installs every Debian 12 package that building, running and testing RingmarkX needs.
# Idempotent: when everything is present it only checks and returns.
set -euo pipefail

packages=(
  # build
  cmake g++ make pkg-config
  qt6-base-dev qt6-declarative-dev qt6-serialport-dev qt6-speech-dev
  qtkeychain-qt6-dev libcurl4-openssl-dev libsqlite3-dev libboost-stacktrace-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  # run
  libqt6sql6-sqlite libsecret-1-0 qt6-speech-speechd-plugin speech-dispatcher speech-dispatcher-espeak-ng
  fonts-dejavu-core
  # tests
  xvfb xauth dbus gnome-keyring python3-aiosmtpd openssl
  # the tests under a real X server: a window manager, typing and clicking, the clipboard owner's Xlib
  openbox xdotool libx11-dev
  # the tests of network peers on a second host (a network namespace joined by a veth pair)
  iproute2
  # benchmarks (the call-log load is measured against the sqlite3 shell)
  sqlite3 bc
  # the first-call check waits for the bus name with gdbus
  libglib2.0-bin
  # fuzzing (libFuzzer)
  clang libclang-rt-14-dev
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q '^install ok installed$'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing: ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
