#!/usr/bin/env bash
# Builds the Debian packages build/pavlet-plugin_<version>_<arch>.deb and, with the executable's
# debug information, build/pavlet-plugin-dbgsym_<version>_<arch>.deb with cpack, and checks them
# with lintian, which must report no error and no warning.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh --package
source scripts/build_place.sh
build=$(build_folder build)
werror=OFF
if [[ "${CI:-}" == "true" ]]; then werror=ON; fi
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DWARNINGS_AS_ERRORS="$werror" >/dev/null
cmake --build "$build" --target pavlet-plugin pavlet-transport pavlet-patterns
(cd "$build" && cpack -G DEB)
deb=$(ls -t "$build"/pavlet-plugin_*.deb | head -n1)
debug_deb=$(ls -t "$build"/pavlet-plugin-dbgsym_*.deb | head -n1)
hardening-check --nocfprotection "$build/pavlet-plugin" "$build/pavlet-transport.so" \
  "$build/pavlet-patterns.so"
lintian --fail-on error,warning "$deb" "$debug_deb"
echo "package: $deb"
echo "debug package: $debug_deb"
