#!/usr/bin/env bash
# The README's test command on another supported Debian release, as a new user there would run
# it: makes a minimal root of RELEASE (12 or 13) with mmdebstrap from the machine's own package
# registry, puts a clone of this repository in it (with the working tree's uncommitted changes),
# and runs `scripts/test.sh` there: the setup script installs what that release needs, the
# program and its Debian packages are built with that release's compiler and libraries, and the
# normal suite runs. Then it builds there the package once more with a higher version, and
# leaves both packages in build/release-RELEASE/ for the checks that install them
# (scripts/clean_root_test.sh RELEASE, scripts/release_upgrade_test.sh).
#   scripts/release_test.sh RELEASE
# Run as root (mmdebstrap, chroot, mounts). The compiler cache and apt's downloads of each release
# are kept in /var/cache/pavlet-plugin/release-RELEASE/, so that a second run rebuilds only what
# changed. The root is removed at the end.
set -euo pipefail
cd "$(dirname "$0")/.."
release=${1:?usage: scripts/release_test.sh RELEASE (12 or 13)}

if [[ $(id -u) -ne 0 ]]; then
  echo "release-test: needs root (mmdebstrap, chroot, mounts)" >&2
  exit 1
fi
bash scripts/setup.sh --package
source scripts/build_place.sh
source scripts/package_build.sh
source scripts/release_root.sh

work=$(mktemp -d /var/tmp/pavlet-release-test.XXXXXX)
root="$work/root"
cleanup() {
  if [[ -d $root ]]; then unmount_root "$root"; fi
  rm -rf "$work"
}
trap cleanup EXIT
step() {
  echo "release-test $release: $*"
}

step "making a minimal root"
make_root "$release" "$root" "$work/mmdebstrap.log" --include=git,ca-certificates
cache="/var/cache/pavlet-plugin/release-$release"
mount_root "$root"
bind_cache "$cache/ccache" "$root" /root/.cache/ccache
bind_cache "$cache/apt" "$root" /var/cache/apt/archives

step "cloning the repository into it"
source_dir="$root/src/pavlet-plugin"
git clone -q --no-hardlinks "$(git rev-parse --show-toplevel)" "$source_dir"
tree_files | tar --null -T - -cf - | tar -xf - -C "$source_dir"

# The root's own mount namespace, all of it private: the tests' mounts (their private /opt, in
# a root where / is no mount point) can reach no other namespace.
in_private_root() {
  unshare --mount --propagation private chroot "$root" /usr/bin/env -i \
    PATH=/usr/sbin:/usr/bin:/sbin:/bin LC_ALL=C.UTF-8 HOME=/root DEBIAN_FRONTEND=noninteractive \
    ${CI:+CI="$CI"} bash -c "cd /src/pavlet-plugin && $1"
}
out="$(build_folder build)/release-$release"
rm -rf "$out"
step "scripts/test.sh"
in_private_root "bash scripts/test.sh" || {
  echo "release-test $release: scripts/test.sh failed" >&2
  exit 1
}
step "the package and a higher version, for the checks that install them"
in_private_root "bash scripts/package_pair.sh /src/pair >/dev/null" || {
  echo "release-test $release: the package and its upgrade could not be built" >&2
  exit 1
}
mkdir -p "$out"
cp "$root"/src/pair/*.deb "$source_dir"/build/pavlet-plugin-dbgsym_*.deb "$out/"
step "passed; packages in $out"
