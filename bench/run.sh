#!/usr/bin/env bash
# Times glyfto-convert against iconv and cat in one run, on generated inputs
# of about SIZE_MIB MiB each in a scratch folder, and prints medians and ratios.
#   bench/run.sh                 the conversions and --detect (SIZE_MIB=256, RUNS=5)
#   bench/run.sh --scaling       time per byte of PC text from 16 MiB to 1 GiB
# Environment: SIZE_MIB, RUNS, SCRATCH (a folder with room for about 8 times SIZE_MIB), BUILD.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
size=${SIZE_MIB:-256}
runs=${RUNS:-5}
build=${BUILD:-$top/build-bench}

cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release -DGLYFTO_GUI=OFF -DGLYFTO_TESTS=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target glyfto-convert glyfto-bench-text glyfto_bench >/dev/null
convert=$build/cli/glyfto-convert
text=$build/bench/glyfto-bench-text

scratch=$(mktemp -d "${SCRATCH:-${TMPDIR:-/tmp}}/glyfto-bench.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
cd "$scratch"

now() { date +%s%N; }
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
seconds() { awk -v ns="$1" 'BEGIN { printf "%.3f", ns / 1e9 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

# Times each command of a case RUNS times, alternating, its output removed
# first (overwriting a file waits on the last run's writeback). Each command
# is "OUTPUT|COMMAND"; sets ns[i] to the median of command i.
declare -a ns
time_case() {
  local -a outs cmds
  local i r t0 spec
  for spec in "$@"; do outs+=("${spec%%|*}"); cmds+=("${spec#*|}"); done
  declare -A samples=()
  for ((r = 0; r < runs; r++)); do
    for i in "${!cmds[@]}"; do
      rm -f "${outs[$i]}"
      t0=$(now)
      bash -c "${cmds[$i]}"
      samples[$i]+="$(($(now) - t0)) "
    done
  done
  ns=()
  for i in "${!cmds[@]}"; do ns[$i]=$(tr ' ' '\n' <<<"${samples[$i]}" | grep . | median); done
}

peak_kib() {
  if [ -x /usr/bin/time ]; then
    /usr/bin/time -f %M -o peak.txt "$@" >/dev/null
    cat peak.txt
  else
    echo "?"
  fi
}

if [ "${1:-}" = --scaling ]; then
  # The same command on an empty file is the fixed cost of a run (starting the
  # program, the timing itself); "net" is the time per byte without it.
  : > empty.txt
  time_case "empty.txt-N|$convert -q empty.txt"
  fixed=${ns[0]}
  echo "fixed cost of one run (an empty file): $(seconds "$fixed") s"
  printf '%-10s %10s %12s %16s\n' "size MiB" "median s" "ns per byte" "net ns per byte"
  for mib in 16 64 256 1024; do
    "$text" pc "$mib" > in.txt
    bytes=$(stat -c %s in.txt)
    time_case "in.txt-N|$convert -q in.txt"
    printf '%-10s %10s %12s %16s\n' "$mib" "$(seconds "${ns[0]}")" \
      "$(awk -v t="${ns[0]}" -v b="$bytes" 'BEGIN { printf "%.3f", t / b }')" \
      "$(awk -v t="${ns[0]}" -v f="$fixed" -v b="$bytes" 'BEGIN { printf "%.3f", (t - f) / b }')"
    rm -f in.txt in.txt-N
  done
  exit 0
fi

echo "generating inputs of about $size MiB in $scratch"
for kind in pc ansi mac utf8 random; do "$text" "$kind" "$size" > "$kind.in"; done

# name | input | glyfto-convert arguments | its output | iconv charsets
cases=(
  "PC to UTF-8|pc.in||pc.in-N|-f CP437 -t UTF-8"
  "ANSI to UTF-8|ansi.in||ansi.in-N|-f CP1252 -t UTF-8"
  "Mac to UTF-8|mac.in||mac.in-N|-f MACINTOSH -t UTF-8"
  "random 80-FF, mode utf8|random.in||random.in-N|-f ISO-8859-1 -t UTF-8"
  "UTF-8 to PC|utf8.in|-m pc|utf8.inP|-f UTF-8 -t CP437"
)

echo "medians of $runs runs, seconds; ratio = iconv time / glyfto time, cat ratio = glyfto time / cat time"
printf '%-26s %8s %8s %8s %9s %9s %13s %12s\n' case glyfto iconv cat "x iconv" "x cat" "peak MiB" "input MiB"
for c in "${cases[@]}"; do
  IFS='|' read -r name input args output charsets <<<"$c"
  time_case "$output|$convert -q $args $input" \
            "iconv.out|iconv $charsets $input -o iconv.out" \
            "cat.out|cat $input > cat.out"
  rm -f "$output"
  peak=$(peak_kib "$convert" -q $args "$input")
  inmib=$(($(stat -c %s "$input") >> 20))
  printf '%-26s %8s %8s %8s %9s %9s %13s %12s\n' "$name" "$(seconds "${ns[0]}")" "$(seconds "${ns[1]}")" \
    "$(seconds "${ns[2]}")" "$(ratio "${ns[1]}" "${ns[0]}")" "$(ratio "${ns[0]}" "${ns[2]}")" \
    "$([ "$peak" = "?" ] && echo "?" || echo $((peak >> 10)))" "$inmib"
  rm -f "$output" iconv.out cat.out
done

time_case "|$convert -d pc.in > /dev/null" "cat.out|cat pc.in > cat.out" "|cat pc.in > /dev/null"
printf '%-26s %8s %8s %8s %9s %9s\n' "--detect on PC" "$(seconds "${ns[0]}")" "-" "$(seconds "${ns[1]}")" "-" \
  "$(ratio "${ns[0]}" "${ns[1]}")"
echo "  (cat to /dev/null, reading only: $(seconds "${ns[2]}") s, detect at $(ratio "${ns[0]}" "${ns[2]}") x that)"

echo "checking the outputs against iconv's"
check() {
  local input=$1 args=$2 output=$3 charsets=$4 fix_glyfto=$5 fix_iconv=$6
  "$convert" -q $args "$input"
  iconv $charsets "$input" -o iconv.out
  if cmp -s <(eval "$fix_glyfto" < "$output") <(eval "$fix_iconv" < iconv.out); then
    echo "  $input: same text as iconv"
  else
    echo "  $input: DIFFERS from iconv" >&2
    exit 1
  fi
  rm -f "$output" iconv.out
}
check pc.in "" pc.in-N "-f CP437 -t UTF-8" cat "tr -d '\r'"
check ansi.in "" ansi.in-N "-f CP1252 -t UTF-8" cat "tr -d '\r'"
check mac.in "" mac.in-N "-f MACINTOSH -t UTF-8" cat "tr '\r' '\n'"
check utf8.in "-m pc" utf8.inP "-f UTF-8 -t CP437" "tr -d '\r'" cat
