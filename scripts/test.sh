#!/usr/bin/env bash
# Sets everything up, builds and runs every test.
#   scripts/test.sh              release build in build/, and the Debian packages (scripts/package.sh)
#                                that the package test checks
#   scripts/test.sh --sanitize   clang build with AddressSanitizer and UndefinedBehaviorSanitizer
#                                in build-sanitize/; any report stops the test that made it
#   scripts/test.sh --coverage   gcc build with line and branch coverage in build-coverage/; after
#                                the tests, a summary per folder of src/ and an HTML report in
#                                build-coverage/coverage/index.html
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh "${1:---test}"

# run_ctest BUILD: every test of BUILD. Under CI=true a test that ctest reports skipped (or not
# run) fails the run as well: a check that could not run has not passed.
run_ctest() {
  local log status
  log=$(mktemp)
  set +e
  ctest --test-dir "$1" --output-on-failure -j "$(nproc)" 2>&1 | tee "$log"
  status=${PIPESTATUS[0]}
  set -e
  if [[ "${CI:-}" == "true" ]] && grep -qE '\((Skipped|Not Run|Disabled)\)$' "$log"; then
    echo "test: under CI=true no test may be skipped:" >&2
    grep -E '\((Skipped|Not Run|Disabled)\)$' "$log" >&2
    status=1
  fi
  rm -f "$log"
  return "$status"
}
source scripts/build_place.sh
build=$(build_folder build)
werror=OFF
if [[ "${CI:-}" == "true" ]]; then werror=ON; fi
if [[ "${1:-}" == "--sanitize" ]]; then
  source scripts/sanitize_env.sh
  configure_sanitized
  cmake --build "$sanitize_build"
  run_ctest "$sanitize_build"
  exit
fi
if [[ "${1:-}" == "--coverage" ]]; then
  build=$(build_folder build-coverage)
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DPAVLET_COVERAGE=ON >/dev/null
  cmake --build "$build"
  find "$build" -name '*.gcda' -delete
  # The report comes also when a test fails; the status of the tests is the script's.
  status=0
  run_ctest "$build" || status=$?
  mkdir -p "$build/coverage"
  gcovr --root . --object-directory "$build" --filter 'src/' --exclude '.*_test\.cc' \
    --exclude-unreachable-branches --json-summary "$build/coverage/summary.json" \
    --html-details "$build/coverage/index.html" >/dev/null
  python3 scripts/coverage_summary.py "$build/coverage/summary.json"
  echo "HTML report: $build/coverage/index.html"
  exit "$status"
fi
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DWARNINGS_AS_ERRORS="$werror" \
  "${compiler_cache[@]}" >/dev/null
cmake --build "$build"
# The package test checks the Debian packages of this tree, which land in the build folder.
bash scripts/package.sh
run_ctest "$build"
