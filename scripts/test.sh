#!/usr/bin/env bash
# Installs what is missing, builds with warnings as errors, and runs the test
# suite three times: the whole suite in a plain build and under AddressSanitizer
# with UndefinedBehaviorSanitizer, then the threaded tests (ctest -L threaded:
# the kits and the run) under ThreadSanitizer. Then each fuzz target runs for
# GLYFTO_FUZZ_SECONDS (30) on its seed corpus; 0 leaves the fuzzing out. Last,
# GLYFTO_POWER_CUTS (3) power cuts of a virtual machine converting in place.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/install-deps.sh"
jobs=$(nproc)
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
export TSAN_OPTIONS=${TSAN_OPTIONS:-history_size=7}
for variant in plain sanitize tsan; do
  dir="$top/build-test-$variant"
  flags=(-DGLYFTO_BENCH=OFF -DGLYFTO_WERROR=ON)
  selection=()
  case "$variant" in
    sanitize) flags+=(-DGLYFTO_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug) ;;
    tsan) flags+=(-DGLYFTO_TSAN=ON -DCMAKE_BUILD_TYPE=Debug); selection=(-L threaded) ;;
  esac
  cmake -S "$top" -B "$dir" "${flags[@]}" >/dev/null
  cmake --build "$dir" -j"$jobs"
  ctest --test-dir "$dir" --output-on-failure -j"$jobs" --timeout 300 "${selection[@]}"
done
fuzz_seconds=${GLYFTO_FUZZ_SECONDS:-30}
if [ "$fuzz_seconds" -gt 0 ]; then
  "$top/scripts/fuzz.sh" "$fuzz_seconds"
fi
# A few real power cuts of a virtual machine converting in place (scripts/power-cut.sh);
# GLYFTO_POWER_CUTS=0 leaves them out.
power_cuts=${GLYFTO_POWER_CUTS:-3}
if [ "$power_cuts" -gt 0 ]; then
  GLYFTO_BUILD="$top/build-test-plain" "$top/scripts/power-cut.sh" --cuts "$power_cuts" --jobs "$power_cuts"
fi
