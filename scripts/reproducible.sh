#!/usr/bin/env bash
# Builds the Debian packages of the last commit twice, in two folders and at two times, with
# dpkg-buildpackage, and compares the two builds byte for byte. Prints one line per package;
# when two differ it names the first file (or, for the same files, the first entry of the
# listings) that differs, and exits with status 1.
# With a compiler cache (scripts/setup.sh --package installs one), the compiles of both builds
# come from it whenever the compiler's input is the same, so the check covers what reaches the
# compiler (paths, times, the environment) and everything after it (link, debug split, packing),
# not the compiler's own run-to-run variation; PACKAGE_NO_CACHE=1 compiles both builds whole
# (about two and a half minutes each on two processors).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh --package
source scripts/package_build.sh
work=$(mktemp -d /var/tmp/pavlet-reproducible.XXXXXX)
trap 'rm -rf "$work"' EXIT

for n in 1 2; do
  mkdir -p "$work/$n"
  git clone -q . "$work/$n/pavlet-plugin"
  build_debs "$work/$n/pavlet-plugin" "$work/$n/build.log"
  # The second build starts at another second of the clock.
  sleep 2
done

status=0
for deb in "$work"/1/*.deb; do
  name=$(basename "$deb")
  other="$work/2/$name"
  if [[ ! -f "$other" ]]; then
    echo "reproducible: $name: only the first build made it"
    status=1
  elif cmp -s "$deb" "$other"; then
    echo "reproducible: $name: identical"
  else
    status=1
    for n in 1 2; do
      dpkg-deb -R "$work/$n/$name" "$work/$n/unpacked-$name"
      dpkg-deb -c "$work/$n/$name" >"$work/$n/list-$name"
    done
    first=$(diff -rq "$work/1/unpacked-$name" "$work/2/unpacked-$name" | head -n 1 || true)
    if [[ -z "$first" ]]; then
      first=$(diff "$work/1/list-$name" "$work/2/list-$name" | grep -m 1 '^[<>]' || true)
    fi
    if [[ -z "$first" ]]; then first="in the framing of the archive itself"; fi
    echo "reproducible: $name differs: $first"
  fi
done
exit "$status"
