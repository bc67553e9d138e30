#!/usr/bin/env bash
# Formats the project's C++ by its .clang-format with Debian 12's clang-format (14), or with
# --check only lists what is off it and fails. Tables written as X-macros are kept as laid out,
# between "clang-format off" and "clang-format on" comments.
set -euo pipefail
cd "$(dirname "$0")/.."
format=${CLANG_FORMAT:-clang-format-14}
command -v "$format" >/dev/null || format=clang-format
if [ -d .git ] || [ -f .git ]; then
    mapfile -t files < <(git ls-files '*.h' '*.cpp')
else
    mapfile -t files < <(find core step geometry cli ui app python tests bench fuzz \
        -name '*.h' -o -name '*.cpp' | sort)
fi
case "${1:-}" in
    --check) "$format" --dry-run --Werror "${files[@]}" ;;
    "") "$format" -i "${files[@]}" ;;
    *) echo "usage: scripts/format.sh [--check]" >&2; exit 2 ;;
esac
