#!/usr/bin/env bash
# Puts the licence line at the top of every source file that lacks it:
# "// SPDX-License-Identifier: GPL-3.0-or-later" in C and C++ files, the same
# after "#" in scripts and CMake files (after the "#!" line of a script).
# Running it again changes nothing.
#
#   scripts/spdx.sh           add the line where it is missing
#   scripts/spdx.sh --check   only list the files without it; exit 1 if any
set -euo pipefail
cd "$(dirname "$0")/.."

ID="SPDX-License-Identifier: GPL-3.0-or-later"
check=0
[ "${1:-}" = "--check" ] && check=1

# The project's own sources: test data and fuzz seeds are not sources.
list_files() {
    if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
        git ls-files --cached --others --exclude-standard
    else
        find . -type f -not -path './build*' -not -path './.git/*' | sed 's|^\./||'
    fi
}

comment_of() {
    case "$1" in
        tests/data/*|fuzz/corpus/*) ;;
        *.cpp|*.h|*.c|*.inc) echo "//" ;;
        *.sh|*.py|*.cmake|*/CMakeLists.txt|CMakeLists.txt|*.bash|*.zsh|.ci/run) echo "#" ;;
        data/completions/_*) echo "#" ;;
    esac
}

missing=0
while IFS= read -r f; do
    [ -f "$f" ] || continue
    c=$(comment_of "$f")
    [ -n "$c" ] || continue
    # The line counts within the first three lines (after "#!" and a coding line).
    if head -n 3 "$f" | grep -q "SPDX-License-Identifier:"; then continue; fi
    missing=$((missing + 1))
    if [ $check = 1 ]; then
        echo "no licence line: $f"
        continue
    fi
    tmp=$(mktemp "$(dirname "$f")/.spdx.XXXXXX")
    if [ "$c" = "#" ] && head -n 1 "$f" | grep -q '^#!'; then
        { head -n 1 "$f"; echo "# $ID"; tail -n +2 "$f"; } > "$tmp"
    else
        { echo "$c $ID"; cat "$f"; } > "$tmp"
    fi
    chmod --reference="$f" "$tmp"
    mv "$tmp" "$f"
done < <(list_files)

if [ $check = 1 ] && [ $missing -gt 0 ]; then
    echo "$missing source file(s) without \"$ID\"; run scripts/spdx.sh"
    exit 1
fi
[ $check = 1 ] || echo "spdx: $missing file(s) given the licence line"
