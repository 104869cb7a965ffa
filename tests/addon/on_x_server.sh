#!/usr/bin/env bash
# Glyfto-Addon on a real X server (run inside xvfb-run): the progress window stands where it
# should while the message about a failed file waits for the user, and the program ends only
# when that message is answered; started without files, its alert waits the same way.
set -uo pipefail
addon=$1
command -v xdotool >/dev/null || { echo "xdotool is not installed"; exit 77; }
scratch=$(mktemp -d "${TMPDIR:-/tmp}/glyfto-addon-x.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
cd "$scratch"
failed=0
fail() { echo "FAILED: $*"; failed=1; }

# How long to wait for what should come, in seconds: only a fault takes that long.
patience=120

# Answers the message in that window with Return, again until the program has ended: a key
# that comes before the box takes keys is lost.
answer() {
  local until=$((SECONDS + patience))
  while [ $SECONDS -lt $until ]; do
    kill -0 "$2" 2>/dev/null || return 0
    xdotool key --window "$1" Return 2>/dev/null
    # A box that closes between press and release leaves the key held down.
    xdotool keyup Return 2>/dev/null
    sleep 0.25
  done
  kill -0 "$2" 2>/dev/null && return 1
  return 0
}

# The window of that title, waited for.
window() {
  local until=$((SECONDS + patience))
  while [ $SECONDS -lt $until ]; do
    found=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n 1)
    [ -n "$found" ] && { echo "$found"; return 0; }
    sleep 0.1
  done
  return 1
}

# The dark pixels of the picture's columns from $2 to $3, inside the box's border (the text
# drawn in 10, 10, 10 on 217): "top bottom left right", or nothing.
ink() {
  local im=convert
  command -v magick >/dev/null && im=magick
  "$im" "$1" -colorspace gray -depth 8 txt:- |
    awk -F'[ ,:()]+' -v from="$2" -v to="$3" 'NR > 1 && $1 >= from && $1 <= to && $2 >= 2 && $2 <= 24 && $3 + 0 < 100 {
      if (top == "" || $2 < top) top = $2; if ($2 > bottom) bottom = $2
      if (left == "" || $1 < left) left = $1; if ($1 > right) right = $1 }
      END { if (top != "") print top, bottom, left, right }'
}

printf 'K\x84se\r\n' > good.txt
"$addon" good.txt gone.txt > out.txt 2> err.txt &
pid=$!
alert=$(window -- ) || fail "no alert about the failed file"
progress=$(window GLY-Addon) || fail "no progress window"
if [ -n "${progress:-}" ]; then
  geometry=$(xdotool getwindowgeometry "$progress")
  echo "$geometry"
  grep -q "Geometry: 203x27" <<<"$geometry" || fail "the progress window is not 201 by 25 points in its border"
  grep -q "Position: 99,14" <<<"$geometry" || fail "the progress window is not at 100, 15"
  # In the picture (the box's frame, one point outside the window, is its origin) "Glyfto-Addon"
  # stands in (120, 4, 194, 14), whole: its last letter short of the right edge, the tail of
  # its "y" below the top of the name's frame (5, 12, 190, 24), which lies over it.
  if command -v import >/dev/null && import -window "$progress" progress.png 2>/dev/null; then
    read -r top bottom left right <<<"$(ink progress.png 120 200)"
    echo "Glyfto-Addon: rows $top to $bottom, columns $left to $right"
    { [ "${top:-0}" -ge 4 ] && [ "${bottom:-99}" -le 14 ] && [ "${bottom:-0}" -ge 12 ] &&
      [ "${left:-0}" -ge 120 ] && [ "${right:-999}" -lt 194 ]; } ||
      fail "\"Glyfto-Addon\" is cut or outside its frame"
    read -r top bottom left right <<<"$(ink progress.png 2 100)"
    echo "good.txt: rows $top to $bottom, columns $left to $right"
    { [ "${top:-0}" -ge 12 ] && [ "${bottom:-99}" -le 24 ] && [ "${left:-0}" -ge 5 ]; } ||
      fail "the file's name is cut or outside its frame"
  fi
fi
# The message is up, so the program must still be there.
kill -0 "$pid" 2>/dev/null || fail "the program did not wait for the message to be answered"
[ "$(cat good.txt)" = "$(printf 'K\xc3\xa4se')" ] || fail "good.txt was not converted before the message"
if ! answer "${alert:-0}" "$pid"; then
  fail "the program did not end once the message was answered"
  kill -9 "$pid"
fi
wait "$pid"; status=$?
[ "$status" = 1 ] || fail "exit status $status, not 1, after a failed file"

"$addon" > /dev/null 2> err.txt &
pid=$!
outsch=$(window Outsch) || fail "no alert when started without files"
kill -0 "$pid" 2>/dev/null || { fail "the program did not wait for its alert to be answered"; cat err.txt; }
if ! answer "${outsch:-0}" "$pid"; then
  fail "the program did not end after its alert"
  kill -9 "$pid"
fi
wait "$pid"; status=$?
[ "$status" = 0 ] || fail "exit status $status, not 0, when started without files"
ls
exit $failed
