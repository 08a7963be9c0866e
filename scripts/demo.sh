#!/usr/bin/env bash
# Sets everything up, builds, starts the simulated reader and runs Tessaro against it:
# the window when a display is there, else the command-line tool (commands, an update of a
# generated sample image, and the image's description). The user's own settings are not
# touched: the demo runs with settings and ports of its own.
#   scripts/demo.sh [--window | --cli]
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=true
cmake --preset default >/dev/null
cmake --build --preset default --target tessaro tessaro-cli quenda-sim quenda-hexgen >/dev/null
BIN="$PWD/build/bin"

mode=auto
case "${1:-}" in
  --window) mode=window ;;
  --cli) mode=cli ;;
  "") ;;
  *) echo "usage: scripts/demo.sh [--window | --cli]" >&2; exit 2 ;;
esac
if [ "$mode" = auto ]; then
  if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then mode=window; else mode=cli; fi
fi

DEMO=$(mktemp -d /tmp/tessaro-demo-XXXXXX)
mkdir -m 700 "$DEMO/runtime"
mkdir -p "$DEMO/config/Velmora"
export XDG_RUNTIME_DIR="$DEMO/runtime" XDG_CONFIG_HOME="$DEMO/config"

"$BIN/quenda-sim" --name QUENDA0 --flash "$DEMO/flash.bin" >"$DEMO/sim.out" 2>"$DEMO/sim.err" &
SIM=$!
cleanup() {
  kill "$SIM" 2>/dev/null || true
  wait "$SIM" 2>/dev/null || true
  rm -rf "$DEMO"
}
trap cleanup EXIT
for _ in $(seq 50); do
  grep -q '^READY' "$DEMO/sim.out" 2>/dev/null && break
  sleep 0.1
done
grep -q '^READY' "$DEMO/sim.out" || { echo "quenda-sim did not start:" >&2; cat "$DEMO/sim.err" >&2; exit 1; }
echo "Simulated reader ready: $(cat "$DEMO/sim.out")"

if [ "$mode" = window ]; then
  printf '[COM_Settings]\nCOM_Port=QUENDA0\n' >"$DEMO/config/Velmora/tessaro.conf"
  echo "Opening the Tessaro window on QUENDA0. Try VER, GT, RD 5 or WD 5 12345678."
  "$BIN/tessaro"
  exit 0
fi

echo
echo "== 1. Commands to the reader, with their byte protocol and answer time"
"$BIN/tessaro-cli" send --port QUENDA0 --verbose VER GT "WD 5 12345678" "RD 5"
echo
echo "== 2. A firmware update of a generated sample image"
"$BIN/quenda-hexgen" --target f401 --size 32768 -o "$DEMO/sample.hex"
"$BIN/tessaro-cli" update --port QUENDA0 --target f401 "$DEMO/sample.hex"
echo
echo "== 3. The sample image as the update sees it"
"$BIN/tessaro-cli" hex-info --target f401 "$DEMO/sample.hex"
