#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite: once in a
# plain build, once under AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/install-deps.sh"
jobs=$(nproc)
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
for variant in plain sanitize; do
  dir="$top/build-test-$variant"
  flags=(-DGLYFTO_BENCH=OFF)
  [ "$variant" = sanitize ] && flags+=(-DGLYFTO_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug)
  cmake -S "$top" -B "$dir" "${flags[@]}" >/dev/null
  cmake --build "$dir" -j"$jobs"
  ctest --test-dir "$dir" --output-on-failure -j"$jobs" --timeout 300
done
