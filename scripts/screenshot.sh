#!/usr/bin/env bash
# Takes docs/glyfto-window.png: Glyfto's window on a virtual X server (Xvfb) with a window
# manager (openbox), right after it has converted a copy of the PC sample letter given on its
# command line. Usage: scripts/screenshot.sh [BUILD_DIR]  (default build/, which must hold Glyfto)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build}
program="$build/app/Glyfto"
[ -x "$program" ] || { echo "no $program: build it first" >&2; exit 1; }
for tool in Xvfb openbox xdotool import; do
    command -v "$tool" >/dev/null || { echo "$tool is missing (scripts/install-deps.sh test)" >&2; exit 1; }
done

scratch=$(mktemp -d "${TMPDIR:-/tmp}/glyfto-shot.XXXXXX")
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$scratch"
}
trap cleanup EXIT

Xvfb -displayfd 3 -screen 0 640x240x24 -noreset 3>"$scratch/display" 2>/dev/null &
pids+=($!)
for _ in $(seq 50); do [ -s "$scratch/display" ] && break; sleep 0.1; done
export DISPLAY=:$(cat "$scratch/display")
export XDG_CONFIG_HOME=$scratch/config
unset QT_QPA_PLATFORM WAYLAND_DISPLAY
openbox >/dev/null 2>&1 &
pids+=($!)
sleep 0.5

cp "$top/samples/letter-pc.txt" "$scratch/letter-pc.txt"
"$program" "$scratch/letter-pc.txt" >"$scratch/out.txt" 2>&1 &
pids+=($!)
window=$(xdotool search --sync --onlyvisible --name '^Glyfto$' | head -1)
for _ in $(seq 50); do [ -e "$scratch/letter-pc.txt-N" ] && break; sleep 0.1; done
sleep 1
mkdir -p "$top/docs"
import -frame -window "$window" "$top/docs/glyfto-window.png"
echo "wrote docs/glyfto-window.png"
