#!/usr/bin/env bash
# A release upgrade as a fleet does it: the Debian 12 package installed in a minimal Debian 12
# root and run there (configuration, log and state records written), the root upgraded to
# Debian 13 with apt, the Debian 13 package installed over it; the configuration, the log and
# the records are kept and the new program answers with a notification.
#   scripts/release_upgrade_test.sh
# The packages are those built for each release: on this machine's release by scripts/test.sh
# (scripts/package.sh), on the other by scripts/release_test.sh. Run as root; the root is
# removed in any case.
set -euo pipefail
cd "$(dirname "$0")/.."

if [[ $(id -u) -ne 0 ]]; then
  echo "release-upgrade: needs root (chroot, mounts)" >&2
  exit 1
fi
bash scripts/setup.sh --package
source scripts/build_place.sh
source scripts/release_root.sh

work=$(mktemp -d /var/tmp/pavlet-release-upgrade.XXXXXX)
root="$work/root"
cleanup() {
  if [[ -d $root ]]; then unmount_root "$root"; fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "release-upgrade: $*" >&2
  exit 1
}
step() {
  echo "release-upgrade: $*"
}

arch=$(dpkg --print-architecture)
package_of() {
  local found
  found=$(ls "$(release_packages "$1")"/pavlet-plugin_*~deb"$1"u1_"$arch".deb 2>/dev/null | sort -V |
    head -n 1)
  [[ -n $found ]] || fail "no package for Debian $1 in $(release_packages "$1")"
  echo "$found"
}
old_deb=$(package_of 12)
new_deb=$(package_of 13)

step "making a minimal Debian 12 root"
make_root 12 "$root" "$work/mmdebstrap.log" || fail "mmdebstrap failed"
export DEBIAN_FRONTEND=noninteractive
apt_in_root() {
  in_root "$root" apt-get -y -qq --no-install-recommends -o Dpkg::Options::=--force-confold "$@" \
    >>"$work/apt.log" 2>&1 || {
    tail -n 30 "$work/apt.log" >&2
    fail "apt-get $* failed"
  }
}
cp "$old_deb" "$new_deb" "$root/tmp/"

step "installing $(basename "$old_deb")"
apt_in_root install "/tmp/$(basename "$old_deb")"
folder=/opt/Korvane/plugin/pavlet
program="$folder/pavlet-plugin"
config="$folder/pavlet_agent_plugin_cfg.json"
log="$folder/pavlet_agent_plugin.log"
cp "$root/usr/share/doc/pavlet-plugin/examples/pavlet_agent_plugin_cfg.json" "$root$config"
chmod 0644 "$root$config"
sed -e 's/@REQUEST_ID@/release-upgrade/' -e 's|@AGENT_URL@|http://127.0.0.1:9/agent|' \
  examples/uninstall_request.http | sed 's/$/\r/' >"$work/request.http"
serve() {
  offline_in_root "$root" "$program" "$config" "$log" <"$work/request.http" >"$work/response.txt" \
    2>&1 || fail "the request ended with an error"
  grep -q '^X-Request-Id: release-upgrade-uninstall' "$work/response.txt" &&
    grep -q '"name": "agentInstallNotification"' "$work/response.txt" || {
    cat "$work/response.txt" >&2
    fail "the response is no notification for the request"
  }
}
serve
kept=()
for f in "$root$folder"/*; do
  case "$(basename "$f")" in
    pavlet-plugin | *.so | "$(basename "$log")") ;;
    *) kept+=("$f") ;;
  esac
done
((${#kept[@]} > 1)) || fail "the first run left nothing beside the configuration"
sha256sum "${kept[@]}" >"$work/kept.txt"
cp "$root$log" "$work/log-before.txt"

step "upgrading the root to Debian 13"
release_sources 13 "$root/etc/apt/sources.list.d/debian.sources"
rm -f "$root/etc/apt/sources.list"
apt_in_root update
apt_in_root full-upgrade
[[ $(. "$root/etc/os-release" && echo "$VERSION_ID") == 13 ]] || fail "the root is not Debian 13"

step "installing $(basename "$new_deb") over it"
apt_in_root install "/tmp/$(basename "$new_deb")"
[[ $(in_root "$root" dpkg-query -W -f '${Version}' pavlet-plugin) == *~deb13u1 ]] ||
  fail "the Debian 13 package is not the one installed"
sha256sum --quiet -c "$work/kept.txt" || fail "the upgrades changed or removed a file the plug-in uses"
cmp -s "$work/log-before.txt" <(head -c "$(stat -c %s "$work/log-before.txt")" "$root$log") ||
  fail "the log of the first run is gone"
offline_in_root "$root" "$program" Version >"$work/version.txt" || fail "Version failed"
serve
step "the configuration, log and records kept; the Debian 13 program answers"
