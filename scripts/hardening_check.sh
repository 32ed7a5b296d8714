#!/usr/bin/env bash
# Runs hardening-check on the given programs and modules of one architecture, with the options
# this machine's hardening-check has and that architecture calls for:
#   - control-flow protection is x86's, branch protection arm64's: each is required only of
#     files of its architecture (Debian 13's hardening-check asks both of every file, Debian 12's
#     knows no branch protection);
#   - either is required only where the C library's start files carry its marking: a program has
#     it only when every object linked into it does, and Debian 12's start files carry neither.
#   scripts/hardening_check.sh FILE...
set -euo pipefail
machine=$(readelf -h "$1" | sed -n 's/^ *Machine: *//p')
help=$(hardening-check --help 2>&1 || true)
knows() { [[ $help == *"--$1"* ]]; }

# start_files_carry PROPERTY COMPILER: whether COMPILER's Scrt1.o carries the marking PROPERTY.
start_files_carry() {
  local scrt1
  command -v "$2" >/dev/null || return 1
  scrt1=$("$2" -print-file-name=Scrt1.o)
  readelf -n "$scrt1" 2>/dev/null | grep -q "$1"
}

options=()
case $machine in
  *X86-64*)
    if ! start_files_carry "x86 feature: IBT, SHSTK" x86_64-linux-gnu-gcc; then
      options+=(--nocfprotection)
    fi
    if knows nobranchprotection; then options+=(--nobranchprotection); fi
    ;;
  *AArch64*)
    options+=(--nocfprotection)
    if knows nobranchprotection && ! start_files_carry "AArch64 feature: BTI, PAC" aarch64-linux-gnu-gcc; then
      options+=(--nobranchprotection)
    fi
    ;;
  *)
    echo "hardening-check: no rule for machine '$machine' of $1" >&2
    exit 1
    ;;
esac
exec hardening-check "${options[@]}" "$@"
