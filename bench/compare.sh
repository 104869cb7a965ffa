#!/usr/bin/env bash
# Times two builds of glyfto-convert against each other in one run, with the
# commands alternating, on generated inputs of SIZE_MIB MiB: file to file, on
# one core, standard input from a pipe, a folder of small files, and
# --detect of PC and of UTF-8 text. Prints per case the medians of each build's wall time and peak
# memory, and the median over the rounds of new time / old time.
#   bench/compare.sh OLD_BUILD NEW_BUILD    (Release build folders; cli/glyfto-convert in each)
# Environment: SIZE_MIB (256), RUNS (7), SMALL_FILES (2000), SCRATCH, TEXT_TOOL (the input
# generator, glyfto-bench-text; default: the new build's, for an old build without one).
set -euo pipefail
[ $# -eq 2 ] || { echo "usage: $0 OLD_BUILD NEW_BUILD" >&2; exit 2; }
old=$1/cli/glyfto-convert new=$2/cli/glyfto-convert
text=${TEXT_TOOL:-$2/bench/glyfto-bench-text}
size=${SIZE_MIB:-256} runs=${RUNS:-7} small=${SMALL_FILES:-2000}
for f in "$old" "$new" "$text"; do [ -x "$f" ] || { echo "missing: $f" >&2; exit 2; }; done

scratch=$(mktemp -d "${SCRATCH:-${TMPDIR:-/tmp}}/glyfto-compare.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
cd "$scratch"
"$text" pc "$size" > pc.in
"$text" utf8 "$size" > utf8.in
mkdir small
for i in $(seq "$small"); do head -c 4096 pc.in > "small/$i.txt"; done

echo "$(nproc) cores usable, load average $(cut -d' ' -f1-3 /proc/loadavg)"
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# run BIN CASE ROUND: runs one case with one build; prints "seconds peak-KiB" (the
# seconds from the clock in nanoseconds: time's own are in hundredths).
run() {
  local bin=$1 case=$2 r=$3 out start end
  out=$scratch/out.$r
  rm -rf "$out" small/*-N; sync
  local timing=(/usr/bin/time -f '%M' -o "$scratch/t")
  start=$(date +%s%N)
  case $case in
    file) "${timing[@]}" "$bin" -q -o "$out" pc.in ;;
    one-core) "${timing[@]}" taskset -c 0 "$bin" -q -o "$out" pc.in ;;
    pipe) cat pc.in | "${timing[@]}" "$bin" -q - > "$out" ;;
    small) "${timing[@]}" "$bin" -q small/*.txt ;;
    detect-pc) "${timing[@]}" "$bin" --detect pc.in > /dev/null ;;
    detect-utf8) "${timing[@]}" "$bin" --detect utf8.in > /dev/null ;;
  esac
  end=$(date +%s%N)
  echo "$(awk -v ns=$((end - start)) 'BEGIN { printf "%.4f", ns / 1e9 }') $(cat "$scratch/t")"
}

printf '%-11s %9s %9s %9s %9s %9s\n' case "old s" "new s" "new/old" "old MiB" "new MiB"
for case in file one-core pipe small detect-pc detect-utf8; do
  : > o; : > n; : > q
  for r in $(seq "$runs"); do
    read -r to mo < <(run "$old" "$case" "$r")
    read -r tn mn < <(run "$new" "$case" "$r")
    echo "$to $mo" >> o; echo "$tn $mn" >> n
    awk -v a="$to" -v b="$tn" 'BEGIN { if (a > 0) printf "%.4f\n", b / a }' >> q
  done
  printf '%-11s %9s %9s %9s %9s %9s\n' "$case" "$(cut -d' ' -f1 o | median)" "$(cut -d' ' -f1 n | median)" \
    "$(median < q)" "$(cut -d' ' -f2 o | median | awk '{ printf "%.0f", $1 / 1024 }')" \
    "$(cut -d' ' -f2 n | median | awk '{ printf "%.0f", $1 / 1024 }')"
done
