#!/usr/bin/env bash
# Builds the Debian packages the Debian way (dpkg-buildpackage over debian/, from a copy of the
# working tree) and leaves them in the build folder: build/pavlet-plugin_<version>_<arch>.deb,
# the debug package build/pavlet-plugin-dbgsym_<version>_<arch>.deb, and the .buildinfo and
# .changes beside them. Then lintian must report no error and no warning, and hardening-check
# (scripts/hardening_check.sh) must pass the three programs. PACKAGE_ARCH=arm64 cross-builds for
# that architecture instead (scripts/setup.sh --cross-arm64 installs what it needs); the checks
# are the same.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh --package
source scripts/build_place.sh
source scripts/package_build.sh
build=$(build_folder build)
mkdir -p "$build/package"
build=$(cd "$build" && pwd)
work="$build/package"
rm -f "$work"/*.deb "$work"/*.buildinfo "$work"/*.changes
copy_tree "$work"
arch=${PACKAGE_ARCH:-$(dpkg --print-architecture)}
cross=()
if [[ $arch != "$(dpkg --print-architecture)" ]]; then
  # Debian's cross build: the "cross" profile, and no tests, which could not run here.
  cross=(-a"$arch" -Pcross,nocheck)
  export DEB_BUILD_OPTIONS="${DEB_BUILD_OPTIONS:+$DEB_BUILD_OPTIONS }nocheck"
fi
build_debs "$work/pavlet-plugin" "$work/build.log" "${cross[@]}"

rm -f "$build"/pavlet-plugin_*_"$arch".deb "$build"/pavlet-plugin-dbgsym_*_"$arch".deb \
  "$build"/pavlet-plugin_*_"$arch".buildinfo "$build"/pavlet-plugin_*_"$arch".changes
mv "$work"/*.deb "$work"/*.buildinfo "$work"/*.changes "$build/"
# The binary packages' version names the release they were built on (debian/rules).
deb=$(ls "$build"/pavlet-plugin_*_"$arch".deb)
debug_deb=$(ls "$build"/pavlet-plugin-dbgsym_*_"$arch".deb)

unpacked=$(mktemp -d)
trap 'rm -rf "$unpacked"' EXIT
dpkg-deb -x "$deb" "$unpacked"
bash scripts/hardening_check.sh "$unpacked"/opt/Korvane/plugin/pavlet/pavlet-plugin \
  "$unpacked"/opt/Korvane/plugin/pavlet/pavlet-transport.so \
  "$unpacked"/opt/Korvane/plugin/pavlet/pavlet-patterns.so
lintian --fail-on error,warning "$deb" "$debug_deb"
echo "package: $deb"
echo "debug package: $debug_deb"
