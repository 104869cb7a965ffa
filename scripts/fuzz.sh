#!/usr/bin/env bash
# Builds the libFuzzer targets with clang under AddressSanitizer and
# UndefinedBehaviorSanitizer and runs each for SECONDS (default 30) on its
# seed corpus in fuzz/corpus/. A crash stops with the failing input saved in
# build-fuzz/artifacts/ and a non-zero exit. New inputs go to
# build-fuzz/corpus/, which later runs start from as well.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-30}
dir="$top/build-fuzz"
cmake -S "$top" -B "$dir" -DCMAKE_CXX_COMPILER=clang++ -DGLYFTO_FUZZ=ON -DGLYFTO_SANITIZE=ON \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DGLYFTO_WERROR=ON -DGLYFTO_TESTS=OFF -DGLYFTO_GUI=OFF -DGLYFTO_BENCH=OFF >/dev/null
cmake --build "$dir" -j"$(nproc)" --target fuzz_free_table fuzz_detection fuzz_table_run fuzz_conversion
mkdir -p "$dir/artifacts"
for target in free_table detection table_run conversion; do
  mkdir -p "$dir/corpus/$target"
  echo "fuzz_$target: $seconds s"
  log="$dir/fuzz_$target.log"
  status=0
  "$dir/fuzz/fuzz_$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 -print_final_stats=1 \
    -artifact_prefix="$dir/artifacts/$target-" "$dir/corpus/$target" "$top/fuzz/corpus/$target" >"$log" 2>&1 ||
    status=$?
  if [ "$status" -ne 0 ]; then
    tail -n 60 "$log"
    exit "$status"
  fi
  grep -E '^stat::(number_of_executed_units|average_exec_per_sec)' "$log"
done
