# Sourced by the scripts that work in a minimal Debian root of a supported release (12 or 13):
# making one with mmdebstrap from the machine's own package registry, and running a command in it
# with the machine's /proc, /sys and /dev. Needs root.

# The Debian releases the project supports, by number and code name.
declare -A release_codename=([12]=bookworm [13]=trixie)

# machine_release: the number of this machine's Debian release (12, 13), or nothing.
machine_release() {
  (. /etc/os-release && [[ ${ID:-} == debian ]] && echo "${VERSION_ID:-}")
}

# release_sources RELEASE FILE: writes to FILE the package sources of RELEASE on the machine's
# registry: the same addresses its own Debian sources name, the release's suites in place of the
# machine's.
release_sources() {
  local release=$1 file=$2 codename uri security_uri
  codename=${release_codename[$release]:-}
  [[ -n $codename ]] || {
    echo "release-root: no supported Debian release $release (12 or 13)" >&2
    return 1
  }
  uri=$(registry_uri debian)
  security_uri=$(registry_uri debian-security)
  cat >"$file" <<EOF
Types: deb
URIs: $uri
Suites: $codename $codename-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb
URIs: $security_uri
Suites: $codename-security
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
EOF
}

# registry_uri NAME: the address the machine's Debian sources use for the archive NAME ("debian"
# or "debian-security"), or Debian's own when they name none.
registry_uri() {
  local name=$1 found
  found=$(cat /etc/apt/sources.list.d/debian.sources /etc/apt/sources.list 2>/dev/null |
    grep -v '^[[:space:]]*#' | grep -oE "(https?|mirror\+[a-z]+)://[^ ]*/$name/?( |$)" | head -n 1 | tr -d ' ') || true
  echo "${found:-http://deb.debian.org/$name}"
}

# make_root RELEASE DIR LOG [mmdebstrap options...]: a minimal root (apt and what it needs) of
# RELEASE in DIR, keeping apt's lists so that apt-get install works at once. mmdebstrap's output
# goes to LOG; its last lines are shown when it fails.
make_root() {
  local release=$1 dir=$2 log=$3 sources
  shift 3
  sources=$(mktemp)
  release_sources "$release" "$sources" || return 1
  if ! mmdebstrap --quiet --variant=apt --mode=root --skip=cleanup/apt/lists "$@" \
    "${release_codename[$release]}" "$dir" "$sources" >"$log" 2>&1; then
    tail -n 30 "$log" >&2
    rm -f "$sources"
    echo "release-root: mmdebstrap of Debian $release failed" >&2
    return 1
  fi
  rm -f "$sources"
}

# mount_root DIR: the machine's /proc, /sys and /dev in the root DIR, and fresh /tmp, /run and
# /dev/shm, for builds and tests that need them. unmount_root DIR takes them away again.
mount_root() {
  local dir=$1
  mount -t proc proc "$dir/proc"
  mount --rbind /sys "$dir/sys"
  mount --make-rslave "$dir/sys"
  mount --rbind /dev "$dir/dev"
  mount --make-rslave "$dir/dev"
  mount -t tmpfs -o mode=1777 tmpfs "$dir/tmp"
  mount -t tmpfs -o mode=0755 tmpfs "$dir/run"
  mkdir -p "$dir/dev/shm"
  mount -t tmpfs -o mode=1777 tmpfs "$dir/dev/shm"
}
unmount_root() {
  local dir
  dir=$(realpath "$1")
  findmnt -rn -o TARGET | grep -F "$dir/" | sort -r | xargs -r umount -l 2>/dev/null || true
}

# bind_cache HOST_FOLDER DIR PATH: HOST_FOLDER (made when missing) in the root DIR at PATH, so
# that a cache outlives the root.
bind_cache() {
  mkdir -p -m 0755 "$1" "$2$3"
  mount --bind "$1" "$2$3"
}

# in_root DIR COMMAND...: COMMAND in the root DIR as root, with a plain environment (CI and
# DEBIAN_FRONTEND passed on).
in_root() {
  local dir=$1
  shift
  chroot "$dir" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LC_ALL=C.UTF-8 HOME=/root \
    DEBIAN_FRONTEND=noninteractive ${CI:+CI="$CI"} "$@"
}

# offline_in_root DIR COMMAND...: COMMAND in the root DIR with the machine's /proc and /dev, in a
# mount namespace of its own and without a network: nothing it tries can reach another host.
offline_in_root() {
  unshare --mount --net --propagation private /bin/sh -c '
    root=$1; shift
    mount --rbind /dev "$root/dev" && mount -t proc proc "$root/proc" &&
      exec chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LC_ALL=C.UTF-8 "$@"
  ' sh "$1" "${@:2}"
}

# release_packages RELEASE: the folder with the packages built for RELEASE: the build folder's,
# which scripts/package.sh fills, on this machine's release; build/release-RELEASE/, which
# scripts/release_test.sh fills, on another.
release_packages() {
  if [[ $1 == "$(machine_release)" ]]; then
    build_folder build
  else
    echo "$(build_folder build)/release-$1"
  fi
}
