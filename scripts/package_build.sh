# Sourced by the scripts that build the Debian packages with dpkg-buildpackage (package.sh,
# reproducible.sh, clean_root_test.sh).

# copy_tree DEST: the files of the working tree (tracked ones and new ones not ignored, as they
# are now, uncommitted changes included) copied into DEST/pavlet-plugin. dpkg-buildpackage writes
# its packages into the folder above the source, so each build gets a folder of its own.
copy_tree() {
  local dest="$1/pavlet-plugin"
  rm -rf "$dest"
  mkdir -p "$dest"
  tree_files | tar --null -T - -cf - | tar -xf - -C "$dest"
}

# tree_files: the files of the working tree (tracked ones that exist, and new ones not ignored),
# each ended by a NUL.
tree_files() {
  git ls-files -z --cached --others --exclude-standard |
    while IFS= read -r -d '' f; do if [[ -e $f || -L $f ]]; then printf '%s\0' "$f"; fi; done
}

# build_debs SOURCE LOG [OPTION...]: dpkg-buildpackage -us -uc -b in SOURCE, with the further
# options given (a cross build's -a and -P, say), its output to LOG (the last lines are shown
# when it fails). The packages land in the folder above SOURCE. The build time
# is the changelog's (dpkg-buildpackage sets SOURCE_DATE_EPOCH from it); a copy without git
# history is given the working tree's revision.
# With a compiler cache the compiles go through it, keyed on paths relative to the folder above
# SOURCE, so that builds of the same source in different folders share their objects: a second
# build costs its link and packing only. PACKAGE_NO_CACHE=1 compiles everything.
build_debs() {
  local source=$1 log=$2
  shift 2
  local revision
  revision=$(git rev-parse HEAD 2>/dev/null || true)
  (
    unset SOURCE_DATE_EPOCH
    if [[ ! -e $source/.git && -n $revision ]]; then export PAVLET_SOURCE_REVISION=$revision; fi
    cd "$source"
    if [[ "${PACKAGE_NO_CACHE:-}" != 1 ]] && command -v ccache >/dev/null; then
      # debhelper gives the build a HOME of its own: the cache is named by its full path.
      CCACHE_DIR=$(ccache -k cache_dir)
      export CCACHE_DIR CCACHE_BASEDIR=$(dirname "$(pwd -P)") CCACHE_NOHASHDIR=1
      export CMAKE_CXX_COMPILER_LAUNCHER=ccache CMAKE_C_COMPILER_LAUNCHER=ccache
    fi
    dpkg-buildpackage -us -uc -b "$@" >"$log" 2>&1
  ) || {
    tail -n 40 "$log" >&2
    echo "package: dpkg-buildpackage failed in $source (log: $log)" >&2
    return 1
  }
}

# package_version SOURCE: the version the changelog of SOURCE names.
package_version() {
  (cd "$1" && dpkg-parsechangelog -S Version)
}
