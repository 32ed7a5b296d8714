# Install, upgrade and purge of the Debian package in a minimal Debian root of a supported
# release, as a package of the distribution is checked:
#   1. takes the package of the working tree and a second one with a higher version, built for
#      RELEASE (scripts/package_pair.sh): built here when RELEASE is this machine's release, else
#      the ones scripts/release_test.sh RELEASE built in a root of that release and left in
#      build/release-RELEASE/;
#   2. makes a minimal root of RELEASE from the machine's own package registry (mmdebstrap
#      --variant=apt) and lists it: every path with its type, mode and owner, and the checksum of
#      every file apt and dpkg do not keep their own records in;
#   3. installs the package with apt-get, which resolves its dependencies, and runs the plug-in
#      there: Version, --check on the example configuration, one request (the example uninstall
#      request, answered with a notification) and --status, all in a network namespace of their
#      own, so that nothing the plug-in tries leaves the machine;
#   4. installs the higher version over it: the configuration and the state records the first run
#      left are still there, unchanged, and the new executable answers with its version;
#   5. purges the package and what apt installed for it (apt told to keep nothing that only a
#      recommendation holds), and lists the root again: nothing the package brought is left, and
#      nothing that was there before is gone or changed.
#   scripts/clean_root_test.sh [RELEASE]   (12 or 13; default this machine's release)
# Run as root (it makes a root and enters it with chroot). Ends with status 0 when every check
# passes; the root is removed in any case.
set -euo pipefail
cd "$(dirname "$0")/.."

if [[ $(id -u) -ne 0 ]]; then
  echo "clean-root: needs root (chroot, mounts)" >&2
  exit 1
fi
bash scripts/setup.sh --package
source scripts/build_place.sh
source scripts/release_root.sh
release=${1:-$(machine_release)}
[[ -n ${release_codename[$release]:-} ]] || {
  echo "clean-root: no supported Debian release '${release}' (12 or 13)" >&2
  exit 1
}

work=$(mktemp -d /var/tmp/pavlet-clean-root.XXXXXX)
root="$work/root"
cleanup() {
  # Whatever is still mounted below the root goes before the root does.
  if [[ -d $root ]]; then unmount_root "$root"; fi
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "clean-root $release: $*" >&2
  exit 1
}
step() {
  echo "clean-root $release: $*"
}

# 1. The package, and a higher version of it.
arch=$(dpkg --print-architecture)
if [[ $release == "$(machine_release)" ]]; then
  step "building the package and its upgrade"
  read -r version upgrade_version < <(bash scripts/package_pair.sh "$work/debs")
else
  prebuilt="$(build_folder build)/release-$release"
  [[ -d $prebuilt ]] || fail "no packages for Debian $release: scripts/release_test.sh $release builds them"
  mkdir -p "$work/debs"
  cp "$prebuilt"/pavlet-plugin_*_"$arch".deb "$work/debs/"
  mapfile -t versions < <(for deb in "$work"/debs/*.deb; do dpkg-deb -f "$deb" Version; done |
    sed 's/~.*//' | sort -V)
  ((${#versions[@]} == 2)) || fail "$prebuilt holds no package and upgrade"
  version=${versions[0]}
  upgrade_version=${versions[1]}
fi
first_deb=$(ls "$work"/debs/pavlet-plugin_"$version"[~_]*"$arch".deb)
second_deb=$(ls "$work"/debs/pavlet-plugin_"$upgrade_version"[~_]*"$arch".deb)
[[ -f $first_deb && -f $second_deb ]] || fail "no package and upgrade of $version"

# 2. A minimal root of the release, from the machine's own registry; apt keeps its lists, so
# that the install finds the dependencies.
step "making a minimal root"
make_root "$release" "$root" "$work/mmdebstrap.log" || fail "mmdebstrap failed"

# What apt and dpkg keep of their own (lists, caches, logs, the package database, the loader's
# cache) changes with every install and is left out of the comparison; its paths are still
# listed, so a record dpkg keeps of the package would show.
listing() {
  (
    cd "$root"
    find . -xdev \( -path ./proc -o -path ./sys -o -path ./dev -o -path ./run -o -path ./tmp \
      -o -path ./var/cache -o -path ./var/log -o -path ./var/lib/apt \) -prune \
      -o -printf '%p %y %m %u:%g\n' | LC_ALL=C sort
    find . -xdev \( -path ./proc -o -path ./sys -o -path ./dev -o -path ./run -o -path ./tmp \
      -o -path ./var/cache -o -path ./var/log -o -path ./var/lib/apt -o -path ./var/lib/dpkg \
      -o -path ./etc/ld.so.cache \) -prune -o -type f -print0 |
      LC_ALL=C sort -z | xargs -0 -r sha256sum
  )
}
listing >"$work/before.txt"

plugin() {
  offline_in_root "$root" "$@"
}

# 3. Install and first run.
step "installing pavlet-plugin $version"
cp "$first_deb" "$second_deb" "$root/tmp/"
export DEBIAN_FRONTEND=noninteractive
in_root "$root" apt-get install -y -qq --no-install-recommends "/tmp/$(basename "$first_deb")" \
  >"$work/install.log" 2>&1 || {
  tail -n 30 "$work/install.log" >&2
  fail "apt-get install of $version failed"
}
folder=/opt/Korvane/plugin/pavlet
program="$folder/pavlet-plugin"
config="$folder/pavlet_agent_plugin_cfg.json"
log="$folder/pavlet_agent_plugin.log"

product_version() {
  plugin "$program" Version | python3 -c 'import json,sys; print(json.load(sys.stdin)["product_version"])'
}
[[ $(product_version) == "$version" ]] || fail "Version does not name $version"
plugin "$program" --check /usr/share/doc/pavlet-plugin/examples/pavlet_agent_plugin_cfg.json \
  >"$work/check.txt" 2>&1 || {
  cat "$work/check.txt" >&2
  fail "--check reports an error on the example configuration"
}

# The agent's configuration in the plug-in's folder, as on a machine; the example uninstall
# request, its placeholders filled in; the service address is a loopback port nobody serves.
cp "$root/usr/share/doc/pavlet-plugin/examples/pavlet_agent_plugin_cfg.json" "$root$config"
chmod 0644 "$root$config"
sed -e 's/@REQUEST_ID@/clean-root/' -e 's|@AGENT_URL@|http://127.0.0.1:9/agent|' \
  examples/uninstall_request.http | sed 's/$/\r/' >"$work/request.http"
serve() {
  plugin "$program" "$config" "$log" <"$work/request.http"
}
serve >"$work/response-1.txt" 2>"$work/response-1.err" || fail "the request ended with an error"
head -n 1 "$work/response-1.txt" | grep -q '^HTTP/1.1 200 OK' || {
  cat "$work/response-1.txt" "$work/response-1.err" >&2
  fail "no response to the request"
}
is_notification() {
  grep -q '^X-Request-Id: clean-root-uninstall' "$1" &&
    grep -q '"name": "agentInstallNotification"' "$1"
}
is_notification "$work/response-1.txt" || {
  cat "$work/response-1.txt" >&2
  fail "the response is no notification for the request"
}
status=0
plugin "$program" --status "$config" >"$work/status.txt" 2>&1 || status=$?
# 2: something needs attention, as on a machine without the legacy agent.
if [[ $status -ne 0 && $status -ne 2 ]]; then
  cat "$work/status.txt" >&2
  fail "--status ended with status $status"
fi

# 4. The upgrade keeps the configuration and what the first run left.
kept=()
for f in "$root$folder"/*; do
  case "$(basename "$f")" in
    pavlet-plugin | *.so) ;;
    *) kept+=("$f") ;;
  esac
done
(( ${#kept[@]} > 1 )) || fail "the first run left nothing beside the configuration"
sha256sum "${kept[@]}" >"$work/kept.txt"
step "upgrading to $upgrade_version (kept: ${kept[*]##*/})"
in_root "$root" apt-get install -y -qq --no-install-recommends "/tmp/$(basename "$second_deb")" \
  >"$work/upgrade.log" 2>&1 || {
  tail -n 30 "$work/upgrade.log" >&2
  fail "apt-get install of $upgrade_version over $version failed"
}
sha256sum --quiet -c "$work/kept.txt" || fail "the upgrade changed or removed a file the plug-in uses"
[[ $(product_version) == "$upgrade_version" ]] || fail "the upgraded executable does not answer with $upgrade_version"
serve >"$work/response-2.txt" 2>&1 || fail "the upgraded plug-in's request ended with an error"
is_notification "$work/response-2.txt" || fail "the upgraded plug-in sent no notification"

# 5. Purge: the configuration is the administrator's to remove; then the package and what apt
# brought for it.
step "purging"
rm -f "$root$config"
in_root "$root" apt-get purge -y -qq pavlet-plugin >"$work/purge.log" 2>&1 || {
  tail -n 30 "$work/purge.log" >&2
  fail "apt-get purge failed"
}
in_root "$root" apt-get autoremove --purge -y -qq -o APT::AutoRemove::RecommendsImportant=false \
  -o APT::AutoRemove::SuggestsImportant=false >>"$work/purge.log" 2>&1 || {
  tail -n 30 "$work/purge.log" >&2
  fail "apt-get autoremove --purge failed"
}
rm -f "$root/tmp/"*.deb
listing >"$work/after.txt"
if ! diff -u "$work/before.txt" "$work/after.txt" >"$work/difference.txt"; then
  grep '^[-+][^-+]' "$work/difference.txt" | head -n 40 >&2
  fail "the root after the purge differs from the root before the install (- gone, + left)"
fi
step "install, upgrade and purge of $version and $upgrade_version: nothing left, nothing gone"
