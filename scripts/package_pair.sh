#!/usr/bin/env bash
# Builds, with dpkg-buildpackage on this machine, the Debian package of the working tree and a
# second one of a higher patch version (the same tree with a new changelog entry and version
# record), for the checks that install one over the other (scripts/clean_root_test.sh). Leaves
# both packages in OUT and prints their versions: "FIRST SECOND".
#   scripts/package_pair.sh OUT
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:?usage: scripts/package_pair.sh OUT}
source scripts/build_place.sh
source scripts/package_build.sh

work=$(mktemp -d /var/tmp/pavlet-package-pair.XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir -p "$out" "$work/first" "$work/second"
copy_tree "$work/first"
build_debs "$work/first/pavlet-plugin" "$work/first/build.log"
version=$(package_version "$work/first/pavlet-plugin")
upgrade_version="${version%.*}.$((${version##*.} + 1))"
copy_tree "$work/second"
(
  cd "$work/second/pavlet-plugin"
  python3 - "$version" "$upgrade_version" <<'PY'
import json, re, sys
old, new = sys.argv[1], sys.argv[2]
patch = int(new.split(".")[2])
path = "src/app/version_resource.json"
text = open(path).read()
text = text.replace('"ProductVersion": "%s"' % old, '"ProductVersion": "%s"' % new)
text = re.sub(r'"Patch": %s,' % old.split(".")[2], '"Patch": %d,' % patch, text)
json.loads(text)
open(path, "w").write(text)
path = "CMakeLists.txt"
text = open(path).read().replace("VERSION %s " % old, "VERSION %s " % new, 1)
open(path, "w").write(text)
PY
  entry_date=$(dpkg-parsechangelog -S Date)
  maintainer=$(dpkg-parsechangelog -S Maintainer)
  {
    printf 'pavlet-plugin (%s) unstable; urgency=medium\n\n' "$upgrade_version"
    printf '  * A higher version, built only to check an upgrade.\n\n'
    printf ' -- %s  %s\n\n' "$maintainer" "$entry_date"
    cat debian/changelog
  } >debian/changelog.new
  mv debian/changelog.new debian/changelog
)
build_debs "$work/second/pavlet-plugin" "$work/second/build.log"
arch=$(dpkg --print-architecture)
rm -f "$out"/pavlet-plugin_*.deb
for source in first second; do
  debs=("$work/$source"/pavlet-plugin_*_"$arch".deb)
  [[ -f ${debs[0]} ]] || {
    echo "package-pair: dpkg-buildpackage made no package in $work/$source" >&2
    exit 1
  }
  mv "${debs[0]}" "$out/"
done
echo "$version $upgrade_version"
