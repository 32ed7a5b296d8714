# Sourced by the scripts that build. The plug-in trusts only files and folders that nobody but
# root and its own user could have changed (doc/security.md), and it loads its modules from
# beside itself: a build inside a folder another user owns (root building in a user's home,
# say) could not run. There the build folders go to a folder of this user's own under /var/tmp.

# trusted_path PATH: whether PATH and every folder above it are owned by root or this user, none
# writable by others (but a sticky folder) nor by a group other than root's. Links are resolved
# first.
trusted_path() {
  local path me owner mode group
  path=$(realpath -e "$1") || return 1
  me=$(id -u)
  while :; do
    read -r owner mode group < <(stat -c '%u %a %g' "$path")
    mode=$((8#$mode))
    if [[ $owner != 0 && $owner != "$me" ]]; then return 1; fi
    if ((mode & 8#2)) && ! { [[ -d $path ]] && ((mode & 8#1000)); }; then return 1; fi
    if ((mode & 8#20)) && [[ $group != 0 ]]; then return 1; fi
    [[ $path == / ]] && return 0
    path=$(dirname "$path")
  done
}

# build_folder NAME: where the build folder NAME goes: NAME inside the repository when it is
# trusted, else /var/tmp/pavlet-plugin.<user>.<hash of the repository's path>/NAME.
build_folder() {
  local repo place
  repo=$(pwd -P)
  if trusted_path "$repo"; then
    echo "$1"
    return
  fi
  place="/var/tmp/pavlet-plugin.$(id -u).$(printf '%s' "$repo" | sha256sum | cut -c1-12)"
  mkdir -p -m 0755 "$place"
  if ! trusted_path "$place"; then
    echo "build_place: $place can be changed by another user" >&2
    return 1
  fi
  echo "$place/$1"
}

# A compiler cache, where the machine has one (scripts/setup.sh --test installs it): a rebuild
# costs only what changed, in both builds. The tests' precompiled header needs the cache to
# accept one. Sets compiler_cache (CMake options, empty without a cache).
# Paths are hashed relative to the repository, so that clones and work trees in other folders
# share the objects of the files they have in common.
compiler_cache=()
if command -v ccache >/dev/null; then
  export CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
  CCACHE_BASEDIR=$(pwd -P)
  export CCACHE_BASEDIR CCACHE_NOHASHDIR=1
  compiler_cache=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi

# Builds outside the Debian package date themselves by the last commit, so that the same commit
# gives the same build time (the package's build takes the changelog's).
if [[ -z "${SOURCE_DATE_EPOCH:-}" ]] && git rev-parse HEAD >/dev/null 2>&1; then
  SOURCE_DATE_EPOCH=$(git log -1 --format=%ct)
  export SOURCE_DATE_EPOCH
fi
