#!/usr/bin/env bash
# Formats every C and C++ source under src, tests, tools, fuzz and bench with clang-format 19 (the
# one both supported Debian releases ship) as .clang-format says.
#   scripts/format.sh           formats the files in place
#   scripts/format.sh --check   changes nothing; lists each difference and exits non-zero when
#                               any file is not formatted
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh --format

mapfile -d '' files < <(find src tests tools fuzz bench -type f \
  \( -name '*.h' -o -name '*.cc' -o -name '*.c' \) -print0 | sort -z)
if [[ "${1:-}" == "--check" ]]; then
  clang-format-19 --dry-run -Werror "${files[@]}"
else
  clang-format-19 -i "${files[@]}"
fi
