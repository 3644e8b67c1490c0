#!/usr/bin/env bash
# Checks that the tree's C and C++ sources (the ones git tracks) follow
# .clang-format, and names those that do not; CI runs it (.ci/run).
#   scripts/check-format.sh             check every tracked source
#   scripts/check-format.sh FILE...     check these
#   scripts/check-format.sh --fix ...   format them in place instead
# Exit codes: 0 clean (or fixed), 1 a file differs or clang-format failed,
# 2 usage.
set -euo pipefail
cd "$(dirname "$0")/.."

usage() { echo "usage: scripts/check-format.sh [--fix] [FILE...]" >&2; exit 2; }
fix=false
if [[ ${1:-} == --fix ]]; then
    fix=true
    shift
fi
if [[ ${1:-} == --help || ${1:-} == -h ]]; then
    usage
fi
if [[ ${1:-} == -- ]]; then
    shift
elif [[ ${1:-} == -* ]]; then
    usage
fi
if ! command -v clang-format >/dev/null 2>&1; then
    echo "check-format.sh: clang-format is missing (scripts/setup.sh installs it)" >&2
    exit 1
fi

if (($#)); then
    files=("$@")
else
    # The configure-time templates (*.h.in) are not C++ until CMake fills
    # them in, so they are not among these.
    mapfile -d '' -t files < <(git ls-files -z -- '*.c' '*.cc' '*.cpp' '*.h' '*.hpp')
fi
((${#files[@]})) || exit 0

for file in "${files[@]}"; do
    [[ -f $file ]] || { echo "check-format.sh: no such file: $file" >&2; exit 1; }
done

if $fix; then
    clang-format -i --style="file:$PWD/.clang-format" -- "${files[@]}"
    exit 0
fi

messages=$(mktemp)
trap 'rm -f -- "$messages"' EXIT
differ=()
for file in "${files[@]}"; do
    # One message per file is enough to say where it starts to differ.
    if ! clang-format --dry-run -Werror --ferror-limit=1 --style="file:$PWD/.clang-format" -- "$file" 2>"$messages"; then
        cat -- "$messages" >&2
        differ+=("$file")
    fi
done
if ((${#differ[@]})); then
    echo "check-format.sh: ${#differ[@]} of ${#files[@]} sources do not follow .clang-format:" >&2
    printf '  %s\n' "${differ[@]}" >&2
    echo "scripts/check-format.sh --fix formats them." >&2
    exit 1
fi
echo "check-format.sh: ${#files[@]} sources follow .clang-format"
