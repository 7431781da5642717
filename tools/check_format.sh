#!/usr/bin/env bash
# Checks that every tracked .cpp and .h file is formatted by the .clang-format at the root:
# each file that is not is named with clang-format's own account of where, and the exit status
# is 1. Outside a git checkout, the source folders are searched instead (build folders left out).
set -uo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.." || exit 1

if ! command -v clang-format >/dev/null; then
    echo "tools/check_format.sh: clang-format is not installed (Debian package clang-format)" >&2
    exit 1
fi

files=()
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    while IFS= read -r -d '' file; do
        [[ -f "$file" ]] && files+=("$file")
    done < <(git ls-files -z -- '*.cpp' '*.h')
else
    while IFS= read -r -d '' file; do
        files+=("$file")
    done < <(find . -path './build*' -prune -o -path './.git' -prune -o \
                 -type f \( -name '*.cpp' -o -name '*.h' \) -print0)
fi

# One run over all files; each place it reports starts "FILE:LINE:COLUMN: error:".
report=$(clang-format --dry-run -Werror "${files[@]}" 2>&1)
status=$?
unformatted=$(printf '%s\n' "$report" | sed -n 's/^\(.*\):[0-9]*:[0-9]*: error: .*/\1/p' | sort -u)
count=0
if [[ -n "$unformatted" ]]; then
    count=$(printf '%s\n' "$unformatted" | wc -l)
    while IFS= read -r file; do
        echo "tools/check_format.sh: not formatted: $file" >&2
    done <<<"$unformatted"
    printf '%s\n' "$report" | head -n 40 >&2
elif [[ "$status" -ne 0 ]]; then
    # A failure that names no place (an unreadable style file, say) is a failure too.
    printf '%s\n' "$report" >&2
    count=1
fi
echo "tools/check_format.sh: ${#files[@]} files, $count not formatted (clang-format -i FILE formats one)"
[[ "$status" -eq 0 && "$count" -eq 0 ]]
