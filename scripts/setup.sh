#!/usr/bin/env bash
# Installs, with apt-get, the Debian packages that the build, the tests (the sanitized ones and
# the fuzz targets need clang 16 and its sanitizer run-times), the formatting check and the
# benchmark need. Only packages that are missing are installed.
set -euo pipefail

packages=(
  build-essential cmake ninja-build git pkg-config
  libboost-dev libboost-stacktrace-dev
  libcurl4-openssl-dev libssl-dev zlib1g-dev nettle-dev
  nlohmann-json3-dev libcli11-dev libfmt-dev
  libgtest-dev googletest
  libcpp-httplib-dev tinyproxy-bin openssl
  util-linux procps python3-minimal
  dpkg-dev lintian devscripts
  clang-16 libclang-rt-16-dev
  clang-format
)
if [[ "${1:-}" == "--bench" ]]; then
  packages+=(hyperfine time curl)
fi
if [[ "${1:-}" == "--coverage" ]]; then
  packages+=(gcovr)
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
