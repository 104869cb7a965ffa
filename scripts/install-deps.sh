#!/usr/bin/env bash
# Installs, on Debian 12 or 13, the packages that are missing for one purpose:
#   install-deps.sh demo   the compiler, CMake and what the programs link against (Qt 6 with its
#                          platform headers, Wayland, xcb, libmagic)
#                          and run on (Qt's Wayland and SVG plugins)
#   install-deps.sh deb    that and the tools that build the Debian package (scripts/build-deb.sh)
#   install-deps.sh        all of that and the tools of the tests, benchmarks and fuzz targets
#   install-deps.sh powercut  QEMU, busybox and e2fsprogs for scripts/power-cut.sh
# apt's own output is shown only when it fails.
set -euo pipefail
purpose=${1:-all}
demo=(build-essential cmake pkg-config qt6-base-dev qt6-base-private-dev libwayland-dev libxcb1-dev libmagic-dev
  qt6-wayland libqt6svg6)
tests=(libgtest-dev libgmock-dev libbenchmark-dev clang attr time strace xvfb xauth x11-utils
  desktop-file-utils xdotool man-db openbox imagemagick weston appstream)
case "$purpose" in
  demo) packages=("${demo[@]}") ;;
  powercut) packages=(qemu-system-x86 busybox-static e2fsprogs dpkg-dev) ;;
  deb) packages=("${demo[@]}" debhelper dpkg-dev) ;;
  all) packages=("${demo[@]}" "${tests[@]}") ;;
  *)
    echo "usage: $0 [demo|deb|powercut]" >&2
    exit 2
    ;;
esac

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }

# The sanitizer and fuzzer runtime of the clang that is installed carries
# clang's major version in its name (14 on Debian 12, 19 on Debian 13); with
# no clang yet, the default runtime comes with the default clang.
clang_runtime() {
  local major
  major=$(clang --version 2>/dev/null | sed -n 's/.*clang version \([0-9][0-9]*\)\..*/\1/p' | head -n 1)
  if [ -n "$major" ]; then echo "libclang-rt-$major-dev"; else echo libclang-rt-dev; fi
}
[ "$purpose" = all ] && packages+=("$(clang_runtime)")
# Debian 13 keeps Qt's SVG plugin, which draws the window's icon, apart from libqt6svg6.
release=$(. /etc/os-release && echo "${VERSION_ID:-}")
[ "$purpose" != powercut ] && [ "$release" != 12 ] && packages+=(qt6-svg-plugins)

missing=()
for p in "${packages[@]}"; do
  installed "$p" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
if [ "$(id -u)" -ne 0 ]; then
  echo "missing packages: ${missing[*]} (run as root to install them)" >&2
  exit 1
fi

echo "installing ${missing[*]} ..." >&2
log=$(mktemp "${TMPDIR:-/tmp}/glyfto-apt.XXXXXX")
trap 'rm -f "$log"' EXIT
export DEBIAN_FRONTEND=noninteractive
if ! { apt-get update -q && apt-get install -y -q --no-install-recommends "${missing[@]}"; } >"$log" 2>&1; then
  cat "$log" >&2
  echo "apt-get failed (its output is above); nothing else was done" >&2
  exit 1
fi
