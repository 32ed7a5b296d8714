#!/usr/bin/env bash
# Builds the Debian package build/pavlet-plugin_<version>_<arch>.deb with cpack and checks it
# with lintian, which must report no error.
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
hardening-check --nocfprotection "$build/pavlet-plugin" "$build/pavlet-transport.so" \
  "$build/pavlet-patterns.so"
lintian --fail-on error "$deb"
echo "package: $deb"
