#!/usr/bin/env bash
# Installs, with apt-get, the Debian packages a command needs; only packages that are missing
# are installed. Without an argument: what the build and the demo (scripts/run.sh) need. The
# commands that need more ask for it:
#   --test       the tests: GoogleTest, tinyproxy, setfacl, clang 19 and its sanitizer run-times for the
#                sanitized suite and the fuzz targets, a compiler cache for both builds, and the
#                package tools (below), since scripts/test.sh builds the packages it tests
#   --sanitize   the same (clang for the sanitized suite and the fuzz targets)
#   --coverage   the tests and gcovr
#   --format     clang-format 19
#   --package    the package tools: dpkg-buildpackage and debhelper, lintian, hardening-check
#                (devscripts), man, mmdebstrap for the clean-root test, the compiler cache
#   --bench      hyperfine, GNU time, curl and valgrind
#   --cross-arm64
#                the arm64 cross build (scripts/cross_arm64.sh): adds the arm64 architecture
#                to dpkg, the cross compilers, the user-mode emulator (called by name: no
#                binfmt registration) and the :arm64 libraries the package and the unit tests
#                link, with pkg-config:arm64 for the cross pkg-config; besides what --test
#                installs, since the emulated tests call the machine's tools as the native ones do
set -euo pipefail

packages=(
  build-essential cmake ninja-build git pkg-config
  libboost-dev libboost-stacktrace-dev
  libcurl4-gnutls-dev libgnutls28-dev libssl-dev zlib1g-dev nettle-dev libacl1-dev
  nlohmann-json3-dev libcli11-dev libfmt-dev libre2-dev
  libcpp-httplib-dev openssl
  util-linux mount procps python3-minimal
)
package_tools=(dpkg-dev debhelper lintian devscripts man-db mmdebstrap ccache)
test_packages=(libgtest-dev googletest tinyproxy-bin acl clang-19 libclang-rt-19-dev ccache
  "${package_tools[@]}")
case "${1:-}" in
  --test | --sanitize) packages+=("${test_packages[@]}") ;;
  --coverage) packages+=("${test_packages[@]}" gcovr) ;;
  --format) packages+=(clang-format-19) ;;
  --package) packages+=("${package_tools[@]}") ;;
  --bench) packages+=(hyperfine time curl valgrind) ;;
  --cross-arm64)
    packages+=("${test_packages[@]}" crossbuild-essential-arm64 qemu-user)
    for p in libboost-dev libboost-stacktrace-dev libcurl4-gnutls-dev libgnutls28-dev \
      libssl-dev zlib1g-dev nettle-dev libacl1-dev libfmt-dev libre2-dev libcpp-httplib-dev \
      libgtest-dev pkg-config; do
      packages+=("$p:arm64")
    done
    ;;
esac

# dpkg installs :arm64 packages only once it knows the architecture; apt then needs its lists.
if [[ ${1:-} == --cross-arm64 ]] && ! dpkg --print-foreign-architectures | grep -qx arm64; then
  if [[ $(id -u) -eq 0 ]]; then dpkg --add-architecture arm64; else sudo dpkg --add-architecture arm64; fi
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}" >&2
  sudo_cmd=()
  if [[ $(id -u) -ne 0 ]]; then sudo_cmd=(sudo); fi
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
fi
