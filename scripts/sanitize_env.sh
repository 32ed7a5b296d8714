# Shared by test.sh --sanitize and fuzz.sh: the sanitized build folder, configured with clang,
# AddressSanitizer and UndefinedBehaviorSanitizer, with the fuzz targets in it too (one build
# serves both), and the run-time options that stop at the first report.
source scripts/build_place.sh
sanitize_build=$(build_folder build-sanitize)

# Warnings are errors in CI, as in the normal build; the same value in both scripts keeps the
# build folder from being rebuilt from scratch between them.
configure_sanitized() {
  local werror=OFF
  if [[ "${CI:-}" == "true" ]]; then werror=ON; fi
  CC=clang-19 CXX=clang++-19 cmake -S . -B "$sanitize_build" -G Ninja \
    -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_CXX_FLAGS_DEBUG="-O0 -gline-tables-only" -DCMAKE_C_FLAGS_DEBUG="-O0 -gline-tables-only" \
    -DPAVLET_FUZZ=ON -DWARNINGS_AS_ERRORS="$werror" "${compiler_cache[@]}" >/dev/null
}

export ASAN_OPTIONS="halt_on_error=1:abort_on_error=0:detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
if [[ -x /usr/bin/llvm-symbolizer ]]; then export ASAN_SYMBOLIZER_PATH=/usr/bin/llvm-symbolizer; fi
