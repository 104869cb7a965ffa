#!/usr/bin/env bash
# Power cuts for real (scripts/powercut/cuts.py): installs QEMU, busybox and
# e2fsprogs where they are missing, builds the programs into build/ unless
# GLYFTO_BUILD names a build folder, and runs the cuts. Arguments go to
# cuts.py: --cuts N (10), --jobs N (4), --window SECONDS (20), --seed N.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/install-deps.sh" powercut
build=${GLYFTO_BUILD:-$top/build}
if [ -z "${GLYFTO_BUILD:-}" ]; then
  "$top/scripts/install-deps.sh" demo
  cmake -S "$top" -B "$build" -DGLYFTO_BENCH=OFF >/dev/null
  cmake --build "$build" -j"$(nproc)" --target glyfto-convert Glyfto-Addon
fi
exec python3 "$top/scripts/powercut/cuts.py" --build "$build" "$@"
