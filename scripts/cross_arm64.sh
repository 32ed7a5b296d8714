#!/usr/bin/env bash
# The arm64 build, made and checked on an amd64 Debian machine, without arm64 hardware:
#   1. installs the cross compilers, the user-mode emulator and the :arm64 libraries
#      (scripts/setup.sh --cross-arm64);
#   2. cross-builds the Debian package with dpkg-buildpackage -aarm64 and checks it with lintian
#      and hardening-check (scripts/package.sh with PACKAGE_ARCH=arm64):
#      build/pavlet-plugin_<version>_arm64.deb and its debug package;
#   3. cross-builds the program, its modules and the unit test programs with CMake
#      (cmake/aarch64-linux-gnu.cmake) in build-arm64/, and runs the unit tests with CTest, each
#      test program under the emulator qemu-aarch64;
#   4. runs the packaged arm64 program under the emulator, from its folder in a private /opt and
#      without a network: Version, --check on the example configuration and the example
#      uninstall request, which must be answered with a notification.
# Usage: bash scripts/cross_arm64.sh. Ends with status 0 when every step passes. Under CI=true a
# unit test left skipped fails the run, naming the test.
set -euo pipefail
cd "$(dirname "$0")/.."

fail() {
  echo "cross-arm64: $*" >&2
  exit 1
}
step() {
  echo "cross-arm64: $*"
}

bash scripts/setup.sh --cross-arm64
source scripts/build_place.sh
emulator=(qemu-aarch64 -L /)

# 2. The package.
step "cross-building the Debian package"
PACKAGE_ARCH=arm64 bash scripts/package.sh
build=$(cd "$(build_folder build)" && pwd)
debs=("$build"/pavlet-plugin_*_arm64.deb)
deb=${debs[0]}
[[ ${#debs[@]} -eq 1 && -f $deb ]] || fail "expected one arm64 package in $build"
[[ $(dpkg-deb -f "$deb" Architecture) == arm64 ]] || fail "$deb is not an arm64 package"
version=$(dpkg-deb -f "$deb" Version)

# 3. The unit tests under the emulator.
step "cross-building the unit tests"
cross_build=$(build_folder build-arm64)
werror=OFF
if [[ "${CI:-}" == "true" ]]; then werror=ON; fi
cmake -S . -B "$cross_build" -G Ninja --toolchain cmake/aarch64-linux-gnu.cmake \
  -DCMAKE_BUILD_TYPE=Release -DWARNINGS_AS_ERRORS="$werror" "${compiler_cache[@]}" >/dev/null
cmake --build "$cross_build"
step "running the unit tests under qemu-aarch64"
# Left out, as only the emulator keeps them from running:
# - StartupTest starts the built program as a child of the test, and
#   WebClientLoadingTest.LoadsTheHTTPLibraryOnlyToSend runs its test program again for a death
#   test: arm64 programs, which this machine's kernel starts only with the emulator registered
#   for them (binfmt_misc), which a build machine should not need. Step 4 runs the program under
#   the emulator instead.
# - InstallerGuardTest.SeesThisProcessInTheRealProcessList looks for the test program's name in
#   the kernel's process list, where the process is named after the emulator.
left_out='^(StartupTest\..*|WebClientLoadingTest\.LoadsTheHTTPLibraryOnlyToSend'
left_out+='|InstallerGuardTest\.SeesThisProcessInTheRealProcessList)$'
ctest --test-dir "$cross_build" --output-on-failure -j "$(nproc)" -E "$left_out" |
  tee "$cross_build/ctest.log"
if [[ "${CI:-}" == "true" ]] && grep -q '(Skipped)' "$cross_build/ctest.log"; then
  grep '(Skipped)' "$cross_build/ctest.log" >&2
  fail "unit tests were skipped under CI"
fi

# 4. The packaged program under the emulator.
step "running the packaged program under qemu-aarch64"
work=$(mktemp -d /var/tmp/pavlet-cross-arm64.XXXXXX)
trap 'rm -rf "$work"' EXIT
dpkg-deb -x "$deb" "$work/root"
sed -e 's/@REQUEST_ID@/cross-arm64/' -e 's|@AGENT_URL@|http://127.0.0.1:9/agent|' \
  examples/uninstall_request.http | sed 's/$/\r/' >"$work/request.http"
# In a mount namespace with an empty tmpfs on /opt, the package's folder copied there, and in a
# network namespace of its own: the plug-in writes nothing of the machine's and reaches nobody.
# Not run as root, the namespaces are a user's own.
as_root=()
if [[ $EUID -ne 0 ]]; then as_root=(--map-root-user); fi
unshare "${as_root[@]}" --mount --net --propagation private -- bash -c '
  set -euo pipefail
  work=$1; shift
  mount -t tmpfs -o mode=0755 tmpfs /opt
  cp -a "$work/root/opt/Korvane" /opt/
  folder=/opt/Korvane/plugin/pavlet
  cp "$work/root/usr/share/doc/pavlet-plugin/examples/pavlet_agent_plugin_cfg.json" "$folder/"
  "$@" "$folder/pavlet-plugin" Version >"$work/version.json"
  "$@" "$folder/pavlet-plugin" --check "$folder/pavlet_agent_plugin_cfg.json" >"$work/check.txt" 2>&1 ||
    echo "status $?" >>"$work/check.txt"
  "$@" "$folder/pavlet-plugin" "$folder/pavlet_agent_plugin_cfg.json" "$folder/pavlet_agent_plugin.log" \
    <"$work/request.http" >"$work/response.txt" 2>"$work/response.err"
' bash "$work" "${emulator[@]}" || fail "the emulated program could not be run"

product_version=$(python3 -c 'import json,sys; print(json.load(sys.stdin)["product_version"])' \
  <"$work/version.json") || fail "Version printed no version record: $(cat "$work/version.json")"
# The version record holds the upstream part of the package's version.
[[ $product_version == "${version%%[~-]*}" ]] || fail "Version names $product_version, not $version"
if grep -q '^error: \|^status ' "$work/check.txt"; then
  cat "$work/check.txt" >&2
  fail "--check reports an error on the example configuration"
fi
if ! head -n 1 "$work/response.txt" | grep -q '^HTTP/1.1 200 OK' ||
  ! grep -q '^X-Request-Id: cross-arm64-uninstall' "$work/response.txt" ||
  ! grep -q '"name": "agentInstallNotification"' "$work/response.txt"; then
  cat "$work/response.txt" "$work/response.err" >&2
  fail "the request was not answered with a notification"
fi
step "arm64 package $version built; unit tests and program pass under the emulator"
