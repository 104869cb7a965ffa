#!/usr/bin/env bash
# Installs what is missing, builds glyfto-convert, Glyfto-Addon and Glyfto, and converts
# copies of the sample letters in a scratch folder, showing what was detected and
# the text; then runs the add-on without a desktop, as a file manager starts it.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
scratch=$(mktemp -d "${TMPDIR:-/tmp}/glyfto-demo.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
# What a desktop session gives its programs: Qt wants a private runtime folder and a UTF-8
# locale, and says so on every start without them.
export XDG_RUNTIME_DIR="$scratch/runtime"
mkdir -m 0700 "$XDG_RUNTIME_DIR"
case "$(locale charmap 2>/dev/null)" in
  UTF-8) ;;
  *) export LC_ALL=C.UTF-8 ;;
esac

"$top/scripts/install-deps.sh" demo
build="$top/build-demo"
echo "building glyfto-convert, Glyfto-Addon and Glyfto in $build ..."
cmake -S "$top" -B "$build" -DGLYFTO_TESTS=OFF -DGLYFTO_BENCH=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target glyfto-convert Glyfto-Addon Glyfto >/dev/null
convert="$build/cli/glyfto-convert"
addon="$build/addon/Glyfto-Addon"
glyfto="$build/app/Glyfto"

echo "converting copies of the sample letters in $scratch ..."
echo
cp "$top"/samples/letter-* "$scratch"
cd "$scratch"

for file in letter-tos.txt letter-pc.txt letter-mac.txt letter-ansi.txt letter-latex.tex letter-utf8.txt; do
  # LaTeX notation is looked for only in mode latex; every other mode finds the 8-bit sets and UTF-8.
  mode=utf8
  [ "${file##*.}" = tex ] && mode=latex
  IFS=$'\t' read -r _ set ends judgement < <("$convert" --detect -m "$mode" "$file")
  echo "=== $file: detected set $set, line ends $ends, decided by the $judgement"
  "$convert" -m "$mode" "$file" 2>&1
  cat "$file-N"
  echo
done

echo "=== the UTF-8 letter exported to TOS, and what --detect finds in the result"
"$convert" -m tos letter-utf8.txt 2>&1
"$convert" --detect letter-utf8.txtT

echo
echo "=== Glyfto-Addon on fresh copies of the letters, as a file manager starts it"
echo "=== (no desktop here: its window stays offscreen, its messages go to standard error)"
mkdir "$scratch/selected"
cp "$top"/samples/letter-* "$scratch/selected"
cd "$scratch/selected"
headless=(env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=offscreen)
status=0
"${headless[@]}" "$addon" letter-* || status=$?
echo
echo "exit status $status; the folder now holds:"
ls
for file in letter-*; do
  case "$file" in *-BAK) continue ;; esac
  echo "--- $file (its old bytes are in $file-BAK):"
  head -n 3 "$file"
done

echo
echo "=== a selection with a folder, an empty file and a file that is gone: the first two are"
echo "=== passed over, the third is reported in one message, and the exit status is 1"
mkdir folder
: > empty.txt
status=0
"${headless[@]}" "$addon" folder empty.txt gone.txt letter-utf8.txt >/dev/null || status=$?
echo "exit status $status"

echo
echo "=== Glyfto, the desktop program, without a desktop: it opens its window offscreen,"
echo "=== converts the file it was started with as a drop would, and ends on SIGTERM"
mkdir "$scratch/desktop"
cp "$top/samples/letter-pc.txt" "$scratch/desktop"
cd "$scratch/desktop"
XDG_CONFIG_HOME="$scratch/desktop/config" "${headless[@]}" "$glyfto" letter-pc.txt &
program=$!
for _ in $(seq 100); do [ -s letter-pc.txt-N ] && break; sleep 0.1; done
sleep 0.5
kill -TERM "$program"
status=0
wait "$program" || status=$?
echo
echo "exit status $status; letter-pc.txt-N begins:"
head -n 3 letter-pc.txt-N
