#!/bin/bash
# Glyfto under a Wayland compositor (Weston without a screen): it opens its window there through
# Qt's Wayland plugin, converts the file it was started with as glyfto-convert does, and ends on
# SIGTERM with the settings saved. Wayland does not tell a program where its window is, so the
# place saved in the settings stays as it was, for the next start on X11.
# Usage: wayland_test.sh GLYFTO GLYFTO_CONVERT [PRELOAD]
# PRELOAD, a library loaded into Glyfto first, changes how it runs (a fault or a delay).
set -u
program=$1 convert=$2 preload=${3:-}
. "$(dirname "$0")/../support/script_frame.sh"

. "$(dirname "$0")/../support/wait_for.sh"

# The compositor's socket is in a runtime folder of this test's own (mktemp makes it 0700).
export XDG_RUNTIME_DIR=$work/runtime
mkdir -m 0700 "$XDG_RUNTIME_DIR"
export WAYLAND_DISPLAY=glyfto-test
unset DISPLAY
# Weston 10 (Debian 12) names its backends by file, later ones by name.
for backend in headless-backend.so headless; do
    weston --backend=$backend --socket=$WAYLAND_DISPLAY --idle-time=0 >"$work/weston.txt" 2>&1 &
    compositor=$!
    wait_for eval "[ -S '$XDG_RUNTIME_DIR/$WAYLAND_DISPLAY' ] || ! kill -0 $compositor 2>/dev/null"
    [ -S "$XDG_RUNTIME_DIR/$WAYLAND_DISPLAY" ] && break
    wait $compositor 2>/dev/null
    compositor=""
done
if [ -z "$compositor" ]; then
    echo "FAILED: Weston did not start:" >&2
    cat "$work/weston.txt" >&2
    exit 1
fi
pids+=($compositor)

mkdir -p "$work/files" "$work/cli" "$work/config"
export XDG_CONFIG_HOME=$work/config
# The settings of an earlier start on X11: the window at (120, 200), "-NEW" on, tabs 8, the default colour.
settings_file=$XDG_CONFIG_HOME/Glyfto_082.data
printf '\0\0\360\102\0\0\110\103\1\0\0\0\0\0\0\0\10\0\0\0\0\0\0\0\226\264\372\377' >"$settings_file"
saved=$(od -An -tu1 -v "$settings_file" | tr -s ' \n' ' ')
# An old time on the file shows whether the program wrote it when it ended.
touch -d @946684800 "$settings_file"

printf 'Gr\x81\xe1e aus M\x84nchen\r\nZeile zwei\r\n' >"$work/files/dos.txt"
cp "$work/files/dos.txt" "$work/cli/dos.txt"

preloading=()
# Under AddressSanitizer its own library has to come first unless told otherwise.
[ -n "$preload" ] && preloading=(LD_PRELOAD="$preload" ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0")
# The platform is named, so that a missing plugin fails instead of falling back; the protocol
# log shows the window that Glyfto made on the compositor.
env "${preloading[@]}" QT_QPA_PLATFORM=wayland WAYLAND_DEBUG=client "$program" "$work/files/dos.txt" \
    >"$work/out.txt" 2>"$work/err.txt" &
glyfto=$!
pids+=($glyfto)
wait_for grep -q "Neue Datei" "$work/out.txt" || fail "no conversion reported"
# libwayland 1.23 (Debian 13) writes xdg_toplevel#N, older ones xdg_toplevel@N.
wait_for grep -q 'xdg_toplevel[@#][0-9]*\.set_title("Glyfto")' "$work/err.txt" ||
    fail "no Glyfto window on the compositor"
"$convert" -q -n "$work/cli/dos.txt"
# The output takes its name once it is whole.
wait_for test -e "$work/files/dos.txt-N" || fail "no output"
cmp -s "$work/files/dos.txt-N" "$work/cli/dos.txt-N" || fail "the output differs from glyfto-convert's"

kill -TERM $glyfto
if wait_for eval "! kill -0 $glyfto 2>/dev/null"; then
    wait $glyfto
    status=$?
    [ $status -eq 0 ] || fail "the program ended with $status"
else
    fail "SIGTERM did not end the program"
fi
[ "$(stat -c %Y "$settings_file")" != 946684800 ] || fail "the settings were not written at the end"
now=$(od -An -tu1 -v "$settings_file" | tr -s ' \n' ' ')
[ "$now" = "$saved" ] || fail "settings are$now, not$saved"

if [ $failures -ne 0 ]; then
    echo "--- Glyfto's output:" >&2
    cat "$work/out.txt" >&2
    grep -v '^\[' "$work/err.txt" >&2
    exit 1
fi
echo "all Wayland checks passed"
