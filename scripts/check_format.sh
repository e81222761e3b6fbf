#!/usr/bin/env bash
# Fails when clang-format (root .clang-format) would change any C or C++ source of the tree.
# Files that must keep a layout of their own say so with "// clang-format off".
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    mapfile -t files < <(git ls-files -- '*.c' '*.cc' '*.cpp' '*.h' '*.hpp')
else
    mapfile -t files < <(find . -path ./build -prune -o -type f \( -name '*.c' -o -name '*.cc' -o -name '*.cpp' \
        -o -name '*.h' -o -name '*.hpp' \) -print)
fi
if ! clang-format --dry-run --Werror "${files[@]}"; then
    echo "check_format: the files above are not in the root .clang-format style (run clang-format -i)" >&2
    exit 1
fi
