#!/usr/bin/env bash
# Sets everything up, builds and runs every test.
#   scripts/test.sh              release build in build/
#   scripts/test.sh --sanitize   clang build with AddressSanitizer and UndefinedBehaviorSanitizer
#                                in build-sanitize/; any report stops the test that made it
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
source scripts/build_place.sh
build=$(build_folder build)
werror=OFF
if [[ "${CI:-}" == "true" ]]; then werror=ON; fi
if [[ "${1:-}" == "--sanitize" ]]; then
  source scripts/sanitize_env.sh
  configure_sanitized
  cmake --build "$sanitize_build"
  ctest --test-dir "$sanitize_build" --output-on-failure -j "$(nproc)"
  exit
fi
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DWARNINGS_AS_ERRORS="$werror" >/dev/null
cmake --build "$build"
ctest --test-dir "$build" --output-on-failure -j "$(nproc)"
