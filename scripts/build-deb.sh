#!/usr/bin/env bash
# Builds the Debian package glyfto_VERSION_ARCH.deb for the Debian release it runs on (12 or 13),
# from a copy of this tree, with debian/ and `cmake --install` under /usr; installs what the
# build needs when run as root. Usage: scripts/build-deb.sh [OUTPUT_DIR]  (default build-deb/)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
out=$(mkdir -p "${1:-$top/build-deb}" && cd "${1:-$top/build-deb}" && pwd)
"$top/scripts/install-deps.sh" deb

version=$(sed -n 's/^project(Glyfto VERSION \([0-9.]*\) .*/\1/p' "$top/CMakeLists.txt")
packaged=$(dpkg-parsechangelog -l "$top/debian/changelog" -S Version)
if [ "$version" != "$packaged" ]; then
  echo "CMakeLists.txt says $version, debian/changelog $packaged: add a changelog entry" >&2
  exit 1
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/glyfto-deb.XXXXXX")
trap 'rm -rf "$work"' EXIT
# The tree without its build folders, as dpkg-buildpackage writes beside the folder it builds.
tar -C "$top" --exclude='./build*' --exclude=./.git --exclude=./scratch -cf - . |
  { mkdir "$work/glyfto-$version" && tar -C "$work/glyfto-$version" -xf -; }
echo "building glyfto $version ..."
log="$work/build.log"
if ! (cd "$work/glyfto-$version" && DEB_BUILD_OPTIONS="noddebs parallel=$(nproc)" \
      dpkg-buildpackage -b -us -uc) >"$log" 2>&1; then
  cat "$log" >&2
  echo "dpkg-buildpackage failed (its output is above)" >&2
  exit 1
fi
# Everything `cmake --install` put in place is in the package (the manual pages compressed).
deb=$(ls "$work"/glyfto_"$version"_*.deb)
dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./||; s|\.gz$||' | sort >"$work/packaged"
sed 's|^.*/debian/glyfto/|/|; s|^/||' "$work/glyfto-$version"/obj-*/install_manifest.txt | sort >"$work/installed"
missing=$(comm -23 "$work/installed" "$work/packaged")
if [ -n "$missing" ]; then
  echo "installed by cmake but not in the package: $missing" >&2
  exit 1
fi
cp "$deb" "$out"
ls "$out"/glyfto_"$version"_*.deb
