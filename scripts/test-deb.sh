#!/usr/bin/env bash
# Checks the Debian package as a user of a fresh Debian 12 (bookworm) and 13 (trixie) meets it,
# each in minimal roots made by debootstrap. In one root the package is built from this tree
# (scripts/build-deb.sh) and lintian must find no error. In a second, clean root: `apt install
# ./glyfto_*.deb` works; Glyfto started from the installed menu entry under Xvfb shows its window
# with its icon and converts the file it is given; the file managers' actions are in place and glyfto-actions
# installs and removes the user's ones; `apt remove` takes all of the package's files and changes
# nothing else.
# Usage, as root: scripts/test-deb.sh [SUITE...]  (default: bookworm trixie, side by side)
# It takes some minutes for each release and needs the Debian archive, so it is not part of
# scripts/test.sh. The minimal roots are kept in GLYFTO_DEB_ROOTS (default
# /var/tmp/glyfto-deb-roots) and copied for each run; the packages and logs go to build-deb-test/.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
[ "$(id -u)" -eq 0 ] || { echo "run $0 as root (it makes chroots)" >&2; exit 1; }
suites=("$@")
[ ${#suites[@]} -gt 0 ] || suites=(bookworm trixie)
roots=${GLYFTO_DEB_ROOTS:-/var/tmp/glyfto-deb-roots}
results="$top/build-deb-test"
mkdir -p "$roots" "$results"
mirror=http://deb.debian.org/debian
if ! command -v debootstrap >/dev/null; then
  apt-get install -y -q --no-install-recommends debootstrap >/dev/null
fi

# The roots in use, below one folder: unmounted and removed when the script ends, however it ends.
work=$(mktemp -d /var/tmp/glyfto-deb-test.XXXXXX)
cleanup() {
  findmnt -rno TARGET | grep "^$work/" | sort -r | while read -r mounted; do umount "$mounted"; done
  # Nothing is removed while any mount remains below the work folder.
  if findmnt -rno TARGET | grep -q "^$work/"; then
    echo "left $work in place: something is still mounted below it" >&2
  else
    rm -rf "$work"
  fi
}
trap cleanup EXIT

# fresh_root SUITE NAME: a copy of the kept minimal root, with /proc, /sys, /dev/pts and /dev/shm.
fresh_root() {
  local base="$roots/$1" root="$work/$2"
  if [ ! -x "$base/bin/bash" ]; then
    rm -rf "$base.new"
    debootstrap --variant=minbase "$1" "$base.new" "$mirror" >"$results/debootstrap-$1.log" 2>&1
    mv "$base.new" "$base"
  fi
  cp -a "$base" "$root"
  cp /etc/resolv.conf "$root/etc/resolv.conf"
  mount -t proc proc "$root/proc"
  mount -t sysfs -o ro sys "$root/sys"
  mount --bind /dev/pts "$root/dev/pts"
  mount -t tmpfs -o mode=1777 shm "$root/dev/shm"
  echo "$root"
}

# inside ROOT SCRIPT: runs the script with bash in the root, as root, in a plain environment.
inside() {
  chroot "$1" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LC_ALL=C.UTF-8 \
    DEBIAN_FRONTEND=noninteractive bash -euo pipefail -c "$2"
}

# The root's files outside the package manager's own state, caches and logs (the icon theme's
# cache among them, which its trigger writes anew for each change of icons).
listing() {
  (cd "$1" && find etc usr opt var/lib -xdev \
    -path var/lib/apt -prune -o -path var/lib/dpkg -prune -o -path var/lib/systemd -prune \
    -o -path 'usr/share/icons/*/icon-theme.cache' -prune -o -print | LC_ALL=C sort)
}

check_suite() {
  local suite=$1 log="$results/$1.log" build clean deb started
  started=$(date +%s)
  echo "== $suite: building the package" >"$log"
  build=$(fresh_root "$suite" "build-$suite")
  tar -C "$top" --exclude='./build*' --exclude=./.git --exclude=./scratch -cf - . |
    { mkdir "$build/root/glyfto" && tar -C "$build/root/glyfto" -xf -; }
  inside "$build" 'cd /root/glyfto && scripts/build-deb.sh /root/out' >>"$log" 2>&1
  deb=$(basename "$(ls "$build"/root/out/glyfto_*.deb)")
  cp "$build/root/out/$deb" "$results/${deb%.deb}-$suite.deb"
  inside "$build" 'apt-get install -y -q --no-install-recommends lintian >/dev/null' >>"$log" 2>&1
  echo "== $suite: lintian" >>"$log"
  inside "$build" "lintian /root/out/$deb 2>&1 | grep -v 'running with root privileges' || true" \
    >"$results/lintian-$suite.txt"
  cat "$results/lintian-$suite.txt" >>"$log"
  if grep -q '^E:' "$results/lintian-$suite.txt"; then
    echo "$suite: lintian finds errors (build-deb-test/lintian-$suite.txt)" >>"$log"
    return 1
  fi

  echo "== $suite: installing it in a clean root" >>"$log"
  clean=$(fresh_root "$suite" "clean-$suite")
  # What the check itself uses: an X server, a way to find a window on it and to read its icon.
  inside "$clean" 'apt-get update -q >/dev/null && apt-get install -y -q --no-install-recommends xvfb xauth xdotool x11-utils >/dev/null' >>"$log" 2>&1
  cp "$build/root/out/$deb" "$clean/root/"
  inside "$clean" "cd /root && apt install -y ./$deb" >>"$log" 2>&1
  inside "$clean" "$(declare -f installed_checks); installed_checks" >>"$log" 2>&1

  echo "== $suite: removing it" >>"$log"
  listing "$clean" >"$work/installed-$suite"
  inside "$clean" 'dpkg -L glyfto >/root/files && apt remove -y glyfto' >>"$log" 2>&1
  inside "$clean" "$(declare -f removed_checks); removed_checks" >>"$log" 2>&1
  listing "$clean" >"$work/removed-$suite"
  # The removal took the package's own files and nothing else, and added none.
  sed 's|^/||' "$clean/root/files" | LC_ALL=C sort >"$work/files-$suite"
  if comm -13 "$work/installed-$suite" "$work/removed-$suite" | grep . >>"$log" ||
    comm -23 "$work/installed-$suite" "$work/removed-$suite" | comm -23 - "$work/files-$suite" | grep . >>"$log"; then
    echo "$suite: apt remove changed more than the package's files (above)" >>"$log"
    return 1
  fi
  echo "$suite: all package checks passed in $(($(date +%s) - started)) s" >>"$log"
}

# Run in the clean root with the package installed.
installed_checks() {
  fail() { echo "FAILED: $*"; exit 1; }
  work=$(mktemp -d)
  xvfb="" glyfto=""
  trap 'kill $xvfb $glyfto 2>/dev/null; wait; rm -rf "$work"' EXIT
  export HOME=$work/home XDG_RUNTIME_DIR=$work/runtime
  mkdir -p "$HOME" && mkdir -m 0700 "$XDG_RUNTIME_DIR"

  # Glyfto as the menu starts it: the entry's command line, %F being the file.
  entry=/usr/share/applications/Glyfto.desktop
  [ -f "$entry" ] || fail "no $entry"
  printf 'Gr\x81\xe1e aus M\x81nchen\r\nZeile zwei\r\n' >"$work/dos.txt"
  command=$(sed -n 's/^Exec=//p' "$entry")
  command=${command//%F/\"\$work/dos.txt\"}
  Xvfb -displayfd 3 -screen 0 800x600x24 -noreset 3>"$work/display" 2>/dev/null &
  xvfb=$!
  for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
  export DISPLAY=:$(cat "$work/display")
  eval "exec $command" >"$work/out.txt" 2>"$work/err.txt" &
  glyfto=$!
  window=$(timeout 30 xdotool search --sync --onlyvisible --name '^Glyfto$' | head -n 1)
  [ -n "$window" ] || fail "no Glyfto window"
  # The icon is drawn by Qt's SVG plugin, which must have come with the package.
  for _ in $(seq 100); do xprop -id "$window" _NET_WM_ICON | grep -q '=' && break; sleep 0.1; done
  xprop -id "$window" _NET_WM_ICON | grep -q '=' || fail "the window carries no icon"
  for _ in $(seq 200); do grep -q "Neue Datei" "$work/out.txt" && break; sleep 0.1; done
  [ "$(cat "$work/dos.txt-N")" = "$(printf 'Grüße aus München\nZeile zwei')" ] ||
    fail "Glyfto wrote: $(cat "$work/dos.txt-N" 2>&1); it said: $(cat "$work/out.txt" "$work/err.txt")"
  kill -TERM $glyfto
  wait $glyfto || fail "Glyfto ended with $?"
  [ -s "$HOME/.config/Glyfto_082.data" ] || fail "no settings saved"
  [ ! -s "$work/err.txt" ] || fail "Glyfto printed on standard error: $(cat "$work/err.txt")"
  glyfto=""
  echo "Glyfto from the menu entry converted the file under X"

  # The file managers that read the system's folders find their actions, which run the add-on.
  for action in /usr/share/nemo/actions/glyfto.nemo_action /usr/share/kio/servicemenus/glyfto.desktop \
    /usr/share/file-manager/actions/glyfto.desktop; do
    grep -q '^Exec=Glyfto-Addon %F$' "$action" || fail "$action does not run Glyfto-Addon"
  done
  [ -x /usr/bin/Glyfto-Addon ] || fail "no Glyfto-Addon"
  # The others' are the user's own, from glyfto-actions; a Nautilus script converts in place.
  glyfto-actions install
  nautilus="$HOME/.local/share/nautilus/scripts/Convert to UTF-8 (Glyfto)"
  caja="$HOME/.config/caja/scripts/Convert to UTF-8 (Glyfto)"
  [ -x "$nautilus" ] && [ -x "$caja" ] || fail "no scripts: $(ls -R "$HOME")"
  grep -q glyfto-convert-to-utf8 "$HOME/.config/Thunar/uca.xml" || fail "no Thunar action"
  printf 'Gr\x81\xe1e\r\n' >"$work/selected.txt"
  (cd "$work" && env -u DISPLAY "$nautilus" selected.txt >/dev/null 2>&1) || fail "the script failed"
  [ "$(cat "$work/selected.txt")" = "Grüße" ] && [ -f "$work/selected.txt-BAK" ] || fail "the script did not convert"
  glyfto-actions remove
  left=$(ls -A "$HOME/.local/share/nautilus/scripts" "$HOME/.config/caja/scripts" 2>/dev/null | grep Glyfto || true)
  [ -z "$left" ] || fail "glyfto-actions remove left: $left"
  ! grep -q glyfto-convert-to-utf8 "$HOME/.config/Thunar/uca.xml" 2>/dev/null || fail "the Thunar action stayed"
  echo "the actions are in place and glyfto-actions installs and removes the user's ones"
}

# Run in the clean root after `apt remove glyfto`: none of its files, nor any state, is left.
removed_checks() {
  left=0
  while read -r path; do
    [ -d "$path" ] && [ ! -L "$path" ] && continue
    [ -e "$path" ] || [ -L "$path" ] || continue
    echo "left behind: $path"
    left=1
  done </root/files
  # Folders of the package that no other package holds must be gone too.
  while read -r path; do
    [ -d "$path" ] && ! dpkg -S "$path" >/dev/null 2>&1 && [ -z "$(ls -A "$path")" ] &&
      { echo "empty folder left: $path"; left=1; }
  done </root/files
  if dpkg -s glyfto >/dev/null 2>&1; then echo "dpkg still knows glyfto"; left=1; fi
  [ $left -eq 0 ] && echo "apt remove left nothing of the package"
  return $left
}

pids=()
for suite in "${suites[@]}"; do
  check_suite "$suite" &
  pids+=($!)
done
status=0
for i in "${!pids[@]}"; do
  if wait "${pids[$i]}"; then
    tail -n 1 "$results/${suites[$i]}.log"
  else
    status=1
    echo "${suites[$i]}: FAILED; the end of build-deb-test/${suites[$i]}.log:"
    tail -n 25 "$results/${suites[$i]}.log"
  fi
done
exit $status
