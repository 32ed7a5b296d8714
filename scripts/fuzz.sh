#!/usr/bin/env bash
# Builds the fuzz targets (fuzz/*_fuzz.cc) with AddressSanitizer and UndefinedBehaviorSanitizer
# and runs each for SECONDS (default 30), two at a time, on its seed corpus (fuzz/corpus/<name>).
# New inputs the fuzzer finds go to build-sanitize/fuzz/corpus/<name>; a crashing input is left as
# build-sanitize/fuzz/crashes/<name>-crash-<hash> (likewise -leak-, -timeout-, -oom-; a -slow-unit-
# file only notes an input slower than usual and is no failure). Prints one line per target and a
# total, and exits non-zero when any target failed: found a failing input, or did not run (did
# not start, ended with an error of its own, or ran no input).
#   scripts/fuzz.sh [SECONDS] [TARGET...]   (targets by name, e.g. route; default all)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-30}"
shift || true
bash scripts/setup.sh --sanitize
source scripts/sanitize_env.sh
configure_sanitized
# libFuzzer reports leaks itself and stops on the first crash either way.
export ASAN_OPTIONS="${ASAN_OPTIONS/halt_on_error=1:/}"
# Scratch files of the targets (config, token key) on memory, not on a disk that syncs.
if [[ -d /dev/shm && -w /dev/shm ]]; then export TMPDIR=/dev/shm; fi

names=("$@")
if ((${#names[@]} == 0)); then
  for source in fuzz/*_fuzz.cc; do
    names+=("$(basename "$source" _fuzz.cc)")
  done
fi
targets=("${names[@]/#/fuzz_}")
cmake --build "$sanitize_build" --target "${targets[@]}" >/dev/null

out="$sanitize_build/fuzz"
# The failing inputs a target has left so far.
failures() {
  find "$out/crashes" \( -name "$1-crash-*" -o -name "$1-leak-*" -o -name "$1-timeout-*" \
    -o -name "$1-oom-*" \) | wc -l
}
mkdir -p "$out/crashes" "$out/logs"
rm -f "$out/logs/"*.status
# Runs one target; its exit status goes to logs/<name>.status. A crash must not stop the other
# targets: the run is judged with its artifacts below.
run_target() {
  local name=$1 status=0
  mkdir -p "$out/corpus/$name"
  "$out/fuzz_$name" "$out/corpus/$name" "fuzz/corpus/$name" \
    -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=16384 \
    -print_final_stats=1 -artifact_prefix="$out/crashes/$name-" \
    >"$out/logs/$name.log" 2>&1 || status=$?
  echo "$status" >"$out/logs/$name.status"
}

# Two targets at a time, each for the whole SECONDS: the CI machine has two processors.
declare -A before
for name in "${names[@]}"; do
  before[$name]=$(failures "$name")
  while (($(jobs -rp | wc -l) >= 2)); do wait -n || true; done
  run_target "$name" &
done
wait

total_crashes=0
not_run=0
for name in "${names[@]}"; do
  status=$(cat "$out/logs/$name.status" 2>/dev/null || echo "none")
  crashes=$(($(failures "$name") - before[$name]))
  executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$out/logs/$name.log" | tail -1)
  echo "fuzz_$name: ${executions:-0} executions, $crashes crashes"
  if ((crashes > 0)); then
    echo "  input: $(ls -t "$out/crashes/$name-"{crash,leak,timeout,oom}-* 2>/dev/null | head -1); log: $out/logs/$name.log"
  fi
  if ((crashes == 0)) && { [[ "$status" != "0" ]] || ((${executions:-0} == 0)); }; then
    echo "  did not run: exit status $status, ${executions:-0} inputs; log: $out/logs/$name.log"
    not_run=$((not_run + 1))
  fi
  total_crashes=$((total_crashes + crashes))
done
echo "fuzz: ${#names[@]} targets, $total_crashes crashes, $not_run not run"
((total_crashes == 0 && not_run == 0))
