#!/usr/bin/env bash
# Times glyfto-convert against iconv, cat and cp in one run, on generated
# inputs of about SIZE_MIB MiB each in a scratch folder, and prints wall and
# CPU seconds and ratios, each the median of RUNS alternating rounds.
#   bench/run.sh              files, one core, standard input, a folder of small files, a tree of them
#                             (-r against the files named), --detect
#   bench/run.sh --scaling    time per byte of PC text from 16 MiB to 1 GiB
# Environment: SIZE_MIB (256), RUNS (5, at least 5 for quoted figures), SMALL_FILES (2000),
# SCRATCH (a folder with room for about 16 times SIZE_MIB), BUILD.
#
# Every timed command writes to a name that does not exist yet, nothing is
# deleted while a command is timed (removing a big file costs tens of
# milliseconds), and what earlier commands wrote is on the disk before it
# starts. A ratio is taken within each round, between commands run one
# after the other, and the median of those ratios is printed: the machine's
# speed drifts, the ratio of neighbours much less.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
size=${SIZE_MIB:-256}
runs=${RUNS:-5}
small=${SMALL_FILES:-2000}
build=${BUILD:-$top/build-bench}

cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release -DGLYFTO_GUI=OFF -DGLYFTO_TESTS=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target glyfto-convert glyfto-bench-text glyfto-bench-time >/dev/null
convert=$build/cli/glyfto-convert
text=$build/bench/glyfto-bench-text
timer=$build/bench/glyfto-bench-time

scratch=$(mktemp -d "${SCRATCH:-${TMPDIR:-/tmp}}/glyfto-bench.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
cd "$scratch"

echo "$(nproc) cores usable, load average $(cut -d' ' -f1-3 /proc/loadavg), $(uname -sr)"
echo "command: RUNS=$runs SIZE_MIB=$size bench/run.sh $*"

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
seconds() { awk -v ns="$1" 'BEGIN { printf "%.3f", ns / 1e9 }'; }

# Memory that the host of a virtual machine has taken back is slow on its
# first touch; take and free some before timing.
warm() {
  sync
  "$timer" --touch 3 || true
}

# time_case NAME COMMAND...: runs the commands RUNS times, alternating. In a
# command, {R} stands for the round, so that each run writes a new name, and
# a command may start with "prepare;;" for setup that is not timed. There {P}
# stands for the round before: its outputs are removed then, so that the
# memory they held is taken again while it is warm (on a virtual machine,
# memory left free for a while goes back to the host and is slow on first
# touch).
# Leaves per command i: wall[i], cpu[i], peak[i] (medians), and for any two
# commands: pair_ratio i j, the median over rounds of wall i / wall j.
declare -a wall cpu peak
declare -A samples
time_case() {
  local -a cmds=("$@")
  local i r spec prep run line
  samples=()
  for ((r = 1; r <= runs; r++)); do
    for i in "${!cmds[@]}"; do
      spec=${cmds[$i]//\{R\}/$r}
      spec=${spec//\{P\}/$((r - 1))}
      if [[ $spec == *";;"* ]]; then prep=${spec%%;;*}; run=${spec#*;;}; else prep=:; run=$spec; fi
      bash -c "$prep"
      # The outputs of the runs before are written back first: otherwise the
      # kernel writes them back during this one, or holds it up once too much
      # is left to write, and a command's time depends on what ran before it.
      sync
      if ! line=$("$timer" "$run"); then
        echo "failed: $run" >&2
        exit 1
      fi
      samples[$i,$r]=$line
    done
  done
  for i in "${!cmds[@]}"; do
    wall[$i]=$(for ((r = 1; r <= runs; r++)); do echo "${samples[$i,$r]}" | cut -d' ' -f1; done | median)
    cpu[$i]=$(for ((r = 1; r <= runs; r++)); do echo "${samples[$i,$r]}" | cut -d' ' -f2; done | median)
    peak[$i]=$(for ((r = 1; r <= runs; r++)); do echo "${samples[$i,$r]}" | cut -d' ' -f3; done | median)
  done
}
pair_ratio() {
  local r
  for ((r = 1; r <= runs; r++)); do
    awk -v a="$(echo "${samples[$1,$r]}" | cut -d' ' -f1)" -v b="$(echo "${samples[$2,$r]}" | cut -d' ' -f1)" \
      'BEGIN { print a / b }'
  done | median | awk '{ printf "%.2f", $1 }'
}

if [ "${1:-}" = --scaling ]; then
  # The same command on an empty file is the fixed cost of a run (starting
  # the program, the timing itself); "net" is the time per byte without it.
  # cat of the same file beside it shows what writing a file of that size
  # costs here at all.
  warm
  : > empty.txt
  time_case "rm -f e{P}.txt*; ln -f empty.txt e{R}.txt;;$convert -q e{R}.txt"
  fixed=${wall[0]}
  echo "fixed cost of one run (an empty file): $(seconds "$fixed") s"
  printf '%-10s %10s %10s %12s %16s %14s %8s\n' "size MiB" "wall s" "cpu s" "ns per byte" "net ns per byte" \
    "cat ns per b" "x cat"
  declare -A perbyte catbyte
  for mib in 16 64 256 1024; do
    "$text" pc "$mib" > in.txt
    bytes=$(stat -c %s in.txt)
    warm
    time_case "rm -f in{P}.txt*; ln -f in.txt in{R}.txt;;$convert -q in{R}.txt" "rm -f cat{P}.out;;cat in.txt > cat{R}.out"
    perbyte[$mib]=$(awk -v t="${wall[0]}" -v b="$bytes" 'BEGIN { printf "%.3f", t / b }')
    catbyte[$mib]=$(awk -v t="${wall[1]}" -v b="$bytes" 'BEGIN { printf "%.3f", t / b }')
    net=$(awk -v t="${wall[0]}" -v f="$fixed" -v b="$bytes" 'BEGIN { printf "%.3f", (t - f) / b }')
    printf '%-10s %10s %10s %12s %16s %14s %8s\n' "$mib" "$(seconds "${wall[0]}")" "$(seconds "${cpu[0]}")" \
      "${perbyte[$mib]}" "$net" "${catbyte[$mib]}" "$(pair_ratio 0 1)"
    rm -f in*.txt* cat*.out
  done
  for mib in 16 64 256; do
    echo "  $mib MiB: $(awk -v a="${perbyte[$mib]}" -v b="${perbyte[1024]}" 'BEGIN { printf "%.2f", a / b }') x the time" \
      "per byte at 1 GiB (cat: $(awk -v a="${catbyte[$mib]}" -v b="${catbyte[1024]}" 'BEGIN { printf "%.2f", a / b }') x)"
  done
  exit 0
fi

echo "generating inputs of about $size MiB in $scratch"
for kind in pc ansi mac utf8 random; do "$text" "$kind" "$size" > "$kind.in"; done
# Written to disk now, not by the writeback during the first timings.
sync

header() {
  printf '%-24s %7s %7s %7s %7s %7s %7s %8s %7s %8s %8s\n' case glyfto "(cpu)" iconv "(cpu)" cat "(cpu)" "x iconv" \
    "x cat" "peak MiB" "in MiB"
}
row() {  # name input; commands 0 glyfto, 1 iconv, 2 cat
  printf '%-24s %7s %7s %7s %7s %7s %7s %8s %7s %8s %8s\n' "$1" "$(seconds "${wall[0]}")" "$(seconds "${cpu[0]}")" \
    "$(seconds "${wall[1]}")" "$(seconds "${cpu[1]}")" "$(seconds "${wall[2]}")" "$(seconds "${cpu[2]}")" \
    "$(pair_ratio 1 0)" "$(pair_ratio 0 2)" "$((peak[0] >> 10))" "$(($(stat -c %s "$2") >> 20))"
}

echo
echo "file to file: seconds (wall, cpu) are medians of $runs rounds; x iconv = iconv time / glyfto time,"
echo "x cat = glyfto time / cat time, each the median of the rounds' ratios"
header
# name | input | glyfto-convert arguments | its output suffix | iconv charsets
cases=(
  "PC to UTF-8|pc.in||-N|-f CP437 -t UTF-8"
  "ANSI to UTF-8|ansi.in||-N|-f CP1252 -t UTF-8"
  "Mac to UTF-8|mac.in||-N|-f MACINTOSH -t UTF-8"
  "random 80-FF as PC|random.in|--from pc|-N|-f CP437 -t UTF-8"
  "UTF-8 to PC|utf8.in|-m pc|P|-f UTF-8 -t CP437"
)
for c in "${cases[@]}"; do
  IFS='|' read -r name input args suffix charsets <<<"$c"
  warm
  time_case "rm -f r{P}.$input*; ln -f $input r{R}.$input;;$convert -q $args r{R}.$input" \
            "rm -f iconv{P}.out;;iconv $charsets $input -o iconv{R}.out" \
            "rm -f cat{P}.out;;cat $input > cat{R}.out"
  row "$name" "$input"
  rm -f r*."$input"* iconv*.out cat*.out
  sync
done

echo
echo "one core (taskset -c 0 for each command)"
header
warm
time_case "rm -f r{P}.pc.in*; ln -f pc.in r{R}.pc.in;;taskset -c 0 $convert -q r{R}.pc.in" \
          "rm -f iconv{P}.out;;taskset -c 0 iconv -f CP437 -t UTF-8 pc.in -o iconv{R}.out" \
          "rm -f cat{P}.out;;taskset -c 0 cat pc.in > cat{R}.out"
row "PC to UTF-8, one core" pc.in
rm -f r*.pc.in* iconv*.out cat*.out

echo
echo "standard input, PC to UTF-8: x file = time / the file path's time, x iconv = iconv's time on"
echo "the same kind of input / glyfto's"
warm
time_case "rm -f r{P}.pc.in*; ln -f pc.in r{R}.pc.in;;$convert -q r{R}.pc.in" \
          "rm -f redirected{P}.out;;$convert -q - < pc.in > redirected{R}.out" \
          "rm -f piped{P}.out;;cat pc.in | $convert -q - > piped{R}.out" \
          "rm -f iconv-redirected{P}.out;;iconv -f CP437 -t UTF-8 < pc.in > iconv-redirected{R}.out" \
          "rm -f iconv-piped{P}.out;;cat pc.in | iconv -f CP437 -t UTF-8 > iconv-piped{R}.out" \
          "rm -f cat-piped{P}.out;;cat pc.in | cat > cat-piped{R}.out"
printf '%-24s %7s %7s %8s %8s\n' case wall cpu "x file" "x iconv"
printf '%-24s %7s %7s %8s %8s\n' "file" "$(seconds "${wall[0]}")" "$(seconds "${cpu[0]}")" 1.00 -
printf '%-24s %7s %7s %8s %8s\n' "redirected (- < file)" "$(seconds "${wall[1]}")" "$(seconds "${cpu[1]}")" \
  "$(pair_ratio 1 0)" "$(pair_ratio 3 1)"
printf '%-24s %7s %7s %8s %8s\n' "pipe (cat file | -)" "$(seconds "${wall[2]}")" "$(seconds "${cpu[2]}")" \
  "$(pair_ratio 2 0)" "$(pair_ratio 4 2)"
# The pipe alone, converting nothing: what no reader of a pipe can go below.
printf '%-24s %7s %7s %8s %8s\n' "cat file | cat" "$(seconds "${wall[5]}")" "$(seconds "${cpu[5]}")" \
  "$(pair_ratio 5 0)" -
cmp -s r$runs.pc.in-N redirected$runs.out && cmp -s r$runs.pc.in-N piped$runs.out || { echo "standard input DIFFERS from the file path" >&2; exit 1; }
rm -f r*.pc.in* redirected*.out piped*.out iconv-*.out cat-piped*.out

echo
echo "a folder of $small files of 4 KiB of PC text: glyfto-convert -q DIR/* against cp -r DIR"
mkdir small
head -c $((small * 4096)) pc.in | (cd small && split -b 4096 -a 5 -d - f)
warm
time_case "rm -rf g{P}; cp -r small g{R};;$convert -q g{R}/*" \
          "rm -rf c{P};;cp -r small c{R}"
printf '%-24s %9s %9s %12s %12s %8s\n' case "wall s" "cpu s" "files/s" "cp files/s" "x cp"
printf '%-24s %9s %9s %12s %12s %8s\n' "$small files" "$(seconds "${wall[0]}")" "$(seconds "${cpu[0]}")" \
  "$(awk -v n="$small" -v t="${wall[0]}" 'BEGIN { printf "%.0f", n / (t / 1e9) }')" \
  "$(awk -v n="$small" -v t="${wall[1]}" 'BEGIN { printf "%.0f", n / (t / 1e9) }')" "$(pair_ratio 0 1)"
rm -rf small g* c[0-9]*

echo
echo "a tree of $small files of 4 KiB of PC text in 50 folders: glyfto-convert -q -r DIR against the same files named"
mkdir tree
head -c $((small * 4096)) pc.in | (cd tree && split -b 4096 -a 5 -d - f)
(cd tree && for ((d = 0; d < 50; d++)); do mkdir "d$d"; done && i=0 && for f in f*; do mv "$f" "d$((i % 50))/"; i=$((i + 1)); done)
warm
time_case "rm -rf w{P}; cp -r tree w{R};;$convert -q -r w{R}" \
          "rm -rf n{P}; cp -r tree n{R};;$convert -q n{R}/*/*"
printf '%-24s %9s %9s %12s %12s %8s\n' case "wall s" "cpu s" "-r files/s" "named f/s" "x named"
printf '%-24s %9s %9s %12s %12s %8s\n' "$small files, -r" "$(seconds "${wall[0]}")" "$(seconds "${cpu[0]}")" \
  "$(awk -v n="$small" -v t="${wall[0]}" 'BEGIN { printf "%.0f", n / (t / 1e9) }')" \
  "$(awk -v n="$small" -v t="${wall[1]}" 'BEGIN { printf "%.0f", n / (t / 1e9) }')" "$(pair_ratio 0 1)"
rm -rf tree w[0-9]* n[0-9]*

echo
echo "--detect on the PC text against reading it (cat to /dev/null)"
time_case "$convert -d pc.in > /dev/null" "cat pc.in > /dev/null"
echo "  --detect $(seconds "${wall[0]}") s (cpu $(seconds "${cpu[0]}")), cat $(seconds "${wall[1]}") s" \
  "(cpu $(seconds "${cpu[1]}")): $(pair_ratio 0 1) x cat"

echo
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
echo "  (random.in is not compared: both read it as PC text, but the PC table reads ten bytes as other"
echo "   signs than CP437 has there, and leaves EE as it is)"
