#!/usr/bin/env bash
# Installs what is missing, builds glyfto-convert, and converts copies of the
# sample letters in a scratch folder, showing what was detected and the text.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/install-deps.sh"
build="$top/build-demo"
cmake -S "$top" -B "$build" -DGLYFTO_GUI=OFF -DGLYFTO_TESTS=OFF -DGLYFTO_BENCH=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target glyfto-convert >/dev/null
convert="$build/cli/glyfto-convert"

scratch=$(mktemp -d "${TMPDIR:-/tmp}/glyfto-demo.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
cp "$top"/samples/letter-* "$scratch"
cd "$scratch"

for file in letter-tos.txt letter-pc.txt letter-mac.txt letter-ansi.txt letter-latex.tex letter-utf8.txt; do
  # LaTeX notation is looked for only in mode latex; every other mode finds the 8-bit sets and UTF-8.
  mode=utf8
  [ "${file##*.}" = tex ] && mode=latex
  IFS=$'\t' read -r _ set ends < <("$convert" --detect -m "$mode" "$file")
  echo "=== $file: detected set $set, line ends $ends"
  "$convert" -m "$mode" "$file" 2>&1
  cat "$file-N"
  echo
done

echo "=== the UTF-8 letter exported to TOS, and what --detect finds in the result"
"$convert" -m tos letter-utf8.txt 2>&1
"$convert" --detect letter-utf8.txtT
