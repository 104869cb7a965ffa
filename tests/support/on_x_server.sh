#!/bin/sh
# Runs the command on an X server of its own (Xvfb) with Qt's X platform. Xvfb picks a free
# display and names it (-displayfd), so that commands may run side by side. -noreset: the
# server would otherwise reset when a command's first application goes, and the next one
# could find no display while it does.
set -u
here=$(cd "$(dirname "$0")" && pwd)
scratch=$(mktemp -d "${TMPDIR:-/tmp}/glyfto-x.XXXXXX")
mkfifo "$scratch/display"
Xvfb -displayfd 3 -screen 0 800x600x24 -nolisten tcp -noreset 3>"$scratch/display" 2>"$scratch/log" &
server=$!
# Returns once the server is ready, or at its end without a display.
read -r display <"$scratch/display"
if [ -z "$display" ]; then
    echo "Xvfb did not start:" >&2
    cat "$scratch/log" >&2
    rm -rf "$scratch"
    exit 1
fi
DISPLAY=:$display QT_QPA_PLATFORM=xcb \
    LSAN_OPTIONS=suppressions=$here/../platform/lsan.supp:print_suppressions=0 "$@"
status=$?
kill "$server"
wait "$server" 2>/dev/null
rm -rf "$scratch"
exit $status
