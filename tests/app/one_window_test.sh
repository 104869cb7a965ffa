#!/bin/bash
# Glyfto is one window per user and display, on a real X server: a second start with a file
# hands it to the running window, which converts it with its own options, and ends with 0;
# one without files ends with 0 too; two starts at once still give one window. The window
# carries the program's icon, its progress bar does not show between the lines over it, and
# its menu's one item shows no box for a mark.
# Usage: one_window_test.sh GLYFTO
set -u
program=$1
. "$(dirname "$0")/../support/script_frame.sh"

# Polls the condition for up to two minutes.
wait_for() {
    for _ in $(seq 1200); do
        eval "$1" && return 0
        sleep 0.1
    done
    return 1
}

windows() { xdotool search --onlyvisible --name '^Glyfto$' 2>/dev/null | wc -l; }

Xvfb -displayfd 3 -screen 0 800x600x24 -noreset 3>"$work/display" 2>/dev/null &
pids+=($!)
wait_for '[ -s "$work/display" ]'
export DISPLAY=:$(cat "$work/display")
export XDG_CONFIG_HOME=$work/config
export XDG_RUNTIME_DIR=$work/runtime
mkdir -m 700 "$XDG_RUNTIME_DIR"
unset QT_QPA_PLATFORM WAYLAND_DISPLAY
# No desktop's session bus here. Without one named, Qt's accessibility has libdbus start one,
# in a child forked from the threaded program; under AddressSanitizer that child can wait for
# ever on an allocator lock that another thread held, and the window's start with it.
export DBUS_SESSION_BUS_ADDRESS=unix:path=$work/no-session-bus

"$program" >"$work/first.out" 2>&1 &
first=$!
pids+=($first)
wait_for '[ "$(windows)" = 1 ]' || { echo "FAILED: no Glyfto window" >&2; exit 1; }
wait_for '[ -s "$XDG_CONFIG_HOME/Glyfto_082.data" ]' || fail "the first start wrote no settings"

# The first picture of _NET_WM_ICON (width, height, then one ARGB value a pixel) is mostly
# opaque, as the page of Glyfto's icon is: not the empty picture of a window without one.
window=$(xdotool search --onlyvisible --name '^Glyfto$' | head -1)
opaque=$(xprop -id "$window" -notype 32c _NET_WM_ICON | tr -d ' ' | cut -d= -f2 | tr ',' '\n' |
    awk 'NR == 1 { w = $1 } NR == 2 { n = w * $1 } NR > 2 && NR <= n + 2 && $1 >= 2147483648 { o++ }
         END { if (n > 0 && o * 2 > n) print "yes" }')
[ "$opaque" = yes ] || fail "the window carries no icon: $(xprop -id "$window" _NET_WM_ICON | head -c 300)"

# Between the file line, which ends at x 395, and the style field, which starts at 400, the
# progress bar beneath them shows nothing of itself: the four columns are one colour from the
# top of the two lines (y 6) to their foot (y 19).
if command -v import >/dev/null; then
    im=convert
    command -v magick >/dev/null && im=magick
    # Once drawn in its colour, (150, 180, 250) at the first start.
    wait_for 'import -window "$window" "$work/start.png" 2>/dev/null &&
        [ "$("$im" "$work/start.png" -format "%[fx:int(255*p{300,55}.r)],%[fx:int(255*p{300,55}.b)]" info:)" = "150,250" ]' ||
        fail "the window is not drawn in its colour"
    colours=$("$im" "$work/start.png" -crop 4x14+396+6 +repage -unique-colors txt:- | grep -vc '^#')
    [ "$colours" = 1 ] || fail "the gap before the style field shows $colours colours, the bar showing through"

    # The view's own menu (the secondary button) holds "About Glyfto" alone, which can never
    # be marked: its left end shows no empty box for a mark, only the menu's background.
    eval "$(xdotool getwindowgeometry --shell "$window")"
    xdotool mousemove $((X + 300)) $((Y + 80)) click 3
    menu=""
    wait_for 'for candidate in $(xdotool search --onlyvisible --name "" 2>/dev/null); do
            eval "$(xdotool getwindowgeometry --shell "$candidate")"
            [ "$HEIGHT" -lt 60 ] && [ "$WIDTH" -lt 300 ] && menu=$candidate
        done; [ -n "$menu" ]' || fail "the view's menu did not open"
    if [ -n "$menu" ] && import -window "$menu" "$work/menu.png" 2>/dev/null; then
        eval "$(xdotool getwindowgeometry --shell "$menu")"
        colours=$("$im" "$work/menu.png" -crop 20x$((HEIGHT - 4))+2+2 +repage -unique-colors txt:- | grep -vc '^#')
        [ "$colours" = 1 ] || fail "the menu's item shows a box for a mark ($colours colours at its left end)"
    fi
    xdotool key Escape
    wait_for '! xdotool search --onlyvisible --name "" 2>/dev/null | grep -qx "${menu:-none}"' ||
        fail "the view's menu did not close"
fi

# The first window converts beside the source ("-NEW", on at the first start). The settings
# file now says backup mode, as another program could have left it: a start that read it would
# keep a backup.
printf '\x00\x00\xf0\x41\x00\x00\x48\x42\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\x96\xb4\xfa\x00' \
    >"$XDG_CONFIG_HOME/Glyfto_082.data"
deep=$work/a-folder-with-a-rather-long-name/and-another-one-below-it/and-a-third-one-for-good-measure
mkdir -p "$deep"
for name in a.txt b.txt c.txt; do printf 'K\x84se\r\n' >"$deep/$name"; done
timeout 120 "$program" "$deep/a.txt" "$deep/b.txt" "$deep/c.txt" >"$work/second.out" 2>&1
status=$?
[ $status -eq 0 ] || fail "the second start ended with $status: $(cat "$work/second.out")"
wait_for '[ -e "$deep/a.txt-N" ]' || fail "the first window did not convert the file of the second start"
[ -e "$deep/a.txt-BAK" ] && fail "the file was converted with other options than the first window's"
[ "$(cat "$deep/a.txt-N" 2>/dev/null)" = "$(printf 'K\xc3\xa4se')" ] || fail "a.txt-N is not the converted text"
[ "$(windows)" = 1 ] || fail "$(windows) windows after the second start"
wait_for 'grep -q "2 more files not converted: drop them one at a time" "$work/first.out"' ||
    fail "the first window's output does not tell of the files it left"

timeout 120 "$program" >"$work/third.out" 2>&1
status=$?
[ $status -eq 0 ] || fail "a start without files ended with $status: $(cat "$work/third.out")"
[ "$(windows)" = 1 ] || fail "$(windows) windows after a start without files"

kill -TERM $first
wait $first
status=$?
[ $status -eq 0 ] || fail "the first window ended with $status"

# Two at once, each with a file: one window converts both.
printf 'K\x84se\r\n' >"$work/b.txt"
printf 'K\x84se\r\n' >"$work/c.txt"
"$program" "$work/b.txt" >"$work/b.out" 2>&1 &
one=$!
"$program" "$work/c.txt" >"$work/c.out" 2>&1 &
other=$!
pids+=($one $other)
wait_for '[ -e "$work/b.txt-N" ] && [ -e "$work/c.txt-N" ]' || fail "the two files of two starts at once were not both converted"
wait_for '! kill -0 $one 2>/dev/null || ! kill -0 $other 2>/dev/null' || fail "neither of two starts at once ended"
[ "$(windows)" = 1 ] || fail "$(windows) windows after two starts at once"
kill -TERM $one $other 2>/dev/null
for pid in $one $other; do
    wait $pid
    status=$?
    [ $status -eq 0 ] || fail "a start of the two ended with $status"
done

if [ $failures -ne 0 ]; then
    for out in "$work"/*.out; do echo "--- $out:" >&2; cat "$out" >&2; done
    exit 1
fi
echo "one window per display: all checks passed"
