#!/bin/bash
# Glyfto on a real X server, with real pointer and key events between processes: a file
# dragged from another program is converted as glyfto-convert converts it, a colour dragged
# onto the window recolours it, a click on the option menu and an item chooses the mode, the
# keyboard alone chooses a submenu item, a move of the window is remembered, the
# window's pixels show its colour, frame and text, and Ctrl+Q ends it with the settings saved.
# Usage: desktop_test.sh GLYFTO DRAG_SOURCE GLYFTO_CONVERT [SCREENSHOT]
set -u
program=$1 drag_source=$2 convert=$3 screenshot=${4:-}
. "$(dirname "$0")/../support/script_frame.sh"

# ImageMagick 7 (Debian 13) is "magick"; its "convert" prints more than the answer. Version 6 has only "convert".
if command -v magick >/dev/null; then
    imagemagick() { magick "$@"; }
else
    imagemagick() { convert "$@"; }
fi

# The colour of one pixel of the picture, as "r,g,b".
pixel() {
    imagemagick "$1" -format "%[fx:int(255*p{$2,$3}.r)],%[fx:int(255*p{$2,$3}.g)],%[fx:int(255*p{$2,$3}.b)]" info:
}

expect_pixel() {
    local got
    got=$(pixel "$1" "$2" "$3")
    [ "$got" = "$4" ] || fail "pixel ($2, $3) is $got, not $4 ($5)"
}

# The window's content area, as the user sees it.
snapshot() {
    import -window "$window" "$1"
}

. "$(dirname "$0")/../support/wait_for.sh"

# Whether the window, taken into the picture, shows that colour at that pixel.
shows() {
    snapshot "$1" && [ "$(pixel "$1" "$2" "$3")" = "$4" ]
}

# Whether that many menus are open: visible windows besides the screen's own and Glyfto's.
# The place and height of one of them are left in menu_x, menu_y and menu_height.
menus() {
    local open=0 candidate WINDOW X Y WIDTH HEIGHT SCREEN
    for candidate in $(xdotool search --onlyvisible --name '' 2>/dev/null); do
        [ "$candidate" = "$window" ] && continue
        eval "$(xdotool getwindowgeometry --shell "$candidate")"
        [ "$WIDTH" = 800 ] && [ "$HEIGHT" = 600 ] && continue
        open=$((open + 1))
        menu_x=$X menu_y=$Y menu_height=$HEIGHT
    done
    [ $open -eq "$1" ]
}

mkfifo "$work/display"
Xvfb -displayfd 3 -screen 0 800x600x24 -noreset 3>"$work/display" 2>/dev/null &
pids+=($!)
# Returns once the server is ready.
read -r display <"$work/display"
export DISPLAY=:$display
export XDG_CONFIG_HOME=$work/config
unset QT_QPA_PLATFORM WAYLAND_DISPLAY
# No desktop's session bus here. Without one named, Qt's accessibility has libdbus start one,
# in a child forked from the threaded program; under AddressSanitizer that child can wait for
# ever on an allocator lock that another thread held, and the window's start with it.
export DBUS_SESSION_BUS_ADDRESS=unix:path=$work/no-session-bus
mkdir -p "$work/files" "$work/cli"

"$program" >"$work/out.txt" 2>&1 &
glyfto=$!
pids+=($glyfto)
xdotool search --sync --onlyvisible --name '^Glyfto$' >/dev/null
# Once shown, the window keeps its id.
window=$(xdotool search --onlyvisible --name '^Glyfto$' | head -1)
[ -n "$window" ] || { echo "FAILED: no Glyfto window" >&2; exit 1; }

# The window as it first shows: default colour (150, 180, 250), raised frame, dark text.
wait_for shows "$work/start.png" 300 55 "150,180,250" || fail "the window was not drawn"
expect_pixel "$work/start.png" 300 55 "150,180,250" "background"
expect_pixel "$work/start.png" 200 0 "209,251,254" "light top edge"
expect_pixel "$work/start.png" 0 60 "209,251,254" "light left edge"
expect_pixel "$work/start.png" 200 98 "105,126,176" "dark bottom edge"
expect_pixel "$work/start.png" 460 60 "105,126,176" "dark right edge"
dark_text=$(imagemagick "$work/start.png" -crop 190x24+262+70 +repage -fx 'r<0.3&&g<0.3&&b<0.3' \
    -format '%[fx:int(mean*w*h)]' info:)
[ "$dark_text" -gt 100 ] || fail "the prompt shows $dark_text dark pixels"
[ -n "$screenshot" ] && cp "$work/start.png" "$screenshot"

# drag FILE... or --color R G B: from the drag source's window to the middle of Glyfto's.
# The source has done its part once the drag has ended, but the target fetches the dropped
# data from it after that: it stays until drag_done, once the drop has had its effect.
drag() {
    "$drag_source" "$@" >"$work/drag.txt" 2>&1 &
    source=$!
    pids+=($source)
    wait_for grep -q ready "$work/drag.txt" || fail "the drag source did not show"
    # The pauses are a hand's: a drag starts only after the pointer has moved with the button down.
    xdotool mousemove 660 460 sleep 0.3 mousedown 1 sleep 0.2
    for to in "600 400" "450 250" "330 150" "300 132" "290 130"; do
        xdotool mousemove $to sleep 0.15
    done
    xdotool mouseup 1
    wait_for grep -q "drop action" "$work/drag.txt" || fail "the drag did not end"
}

drag_done() {
    kill $source 2>/dev/null
    wait $source 2>/dev/null
}

# A DOS text dropped from another program: converted beside it, the source kept.
printf 'Gr\x81\xe1e aus M\x84nchen\r\nZeile zwei\r\n' >"$work/files/dos.txt"
cp "$work/files/dos.txt" "$work/cli/dos.txt"
drag "$work/files/dos.txt"
grep -q "drop action copy" "$work/drag.txt" || fail "the drop was not taken as a copy: $(cat "$work/drag.txt")"
"$convert" -q -n "$work/cli/dos.txt"
# The output takes its name once it is whole.
wait_for test -e "$work/files/dos.txt-N" || fail "the dropped file was not converted"
drag_done
cmp -s "$work/files/dos.txt-N" "$work/cli/dos.txt-N" || fail "the dropped file's output differs from glyfto-convert's"
cmp -s "$work/files/dos.txt" "$work/cli/dos.txt" || fail "the dropped file changed"

# The keyboard alone, before any click has given a control the focus: Tab to the menu field, Space opens it, the fifth entry is the tab submenu,
# Right opens it, its fifth item is "8", Enter chooses it.
xdotool mousemove 330 130 sleep 0.2 click 1 sleep 0.2 key Tab sleep 0.2 key space
wait_for menus 1 || fail "Space did not open the option menu"
xdotool key Down Down Down Down Down sleep 0.2 key Right
wait_for menus 2 || fail "Right did not open the tab submenu"
xdotool key Down Down Down Down sleep 0.2 key Return
wait_for menus 0 || fail "Enter did not close the menus"

# A click on the option menu, then on its fourth item, "if StyledEdit to HTML".
xdotool mousemove 188 110 sleep 0.3 click 1
if ! wait_for menus 1; then
    fail "the option menu did not open"
else
    item_height=$((menu_height / 15))
    xdotool mousemove $((menu_x + 40)) $((menu_y + item_height * 3 + item_height / 2)) sleep 0.2 click 1
    wait_for menus 0 || fail "the option menu did not close"
fi

# A colour dragged from a colour source: the window turns black, the texts light.
# The background and the texts are drawn one after the other: the picture is taken again
# until it shows both.
light_text=0
black_with_light_text() {
    shows "$work/black.png" 300 55 "0,0,0" || return 1
    light_text=$(imagemagick "$work/black.png" -crop 190x24+262+70 +repage -fx 'b>0.5' \
        -format '%[fx:int(mean*w*h)]' info:)
    [ "$light_text" -gt 100 ]
}
drag --color 0 0 0
wait_for black_with_light_text ||
    fail "the background did not turn black with light texts (the prompt shows $light_text light pixels)"
drag_done
expect_pixel "$work/black.png" 64 53 "0,0,0" "check box after the colour drop"

# The about box, from the view's own menu (secondary button) and from F1; Enter closes it.
about_closes() {
    local about
    about=$(xdotool search --sync --onlyvisible --name '^Autsch$' | head -1)
    [ -n "$about" ] || { fail "no about box after $1"; return; }
    xdotool key Return
    wait_for eval "! xdotool search --onlyvisible --name '^Autsch$' >/dev/null 2>&1" ||
        fail "Enter did not close the about box opened by $1"
}
xdotool mousemove 330 130 sleep 0.2 click 3
wait_for menus 1 || fail "the secondary button opened no menu"
xdotool mousemove_relative 20 8 sleep 0.2 click 1
about_closes "the view's menu"
xdotool mousemove 330 130 sleep 0.2 click 1 sleep 0.2 key F1
about_closes "F1"

# A move made outside the program (as a window manager makes it) is remembered.
# The program learns of it before the keys that follow.
xdotool windowmove --sync "$window" 120 200

# Ctrl+Q ends the program, which saves the choices.
xdotool mousemove 300 280 sleep 0.2 click 1 sleep 0.2 key ctrl+q
if ! wait_for eval "! kill -0 $glyfto 2>/dev/null"; then
    fail "Ctrl+Q did not end the program"
else
    wait $glyfto
    status=$?
    [ $status -eq 0 ] || fail "the program ended with $status"
fi
settings=$(od -An -tu1 -v "$XDG_CONFIG_HOME/Glyfto_082.data" | tr -s ' \n' ' ')
# x 120.0, y 200.0, r_modus 1, pop_ind 1 (HTML), anz_tab 8, nyl_mod 0, colour 0, 0, 0, 255
expected=" 0 0 240 66 0 0 72 67 1 0 0 0 1 0 0 0 8 0 0 0 0 0 0 0 0 0 0 255 "
[ "$settings" = "$expected" ] || fail "settings are$settings, not$expected"

if [ $failures -ne 0 ]; then
    echo "--- Glyfto's output:" >&2
    cat "$work/out.txt" >&2
    exit 1
fi
echo "all desktop checks passed"
