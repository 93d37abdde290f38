#!/usr/bin/env bash
# Prints the include graph between the top folders of src/ and fails when a
# folder includes one above it. Bottom to top:
#   platform < resources < form < timed < view, browse < commands < app < main.cpp
# A folder may include its own files and those of the folders below it only.
set -euo pipefail
src="$(cd "$(dirname "$0")/.." && pwd)/src"

rank() {
    case "$1" in
    platform) echo 0 ;; resources) echo 1 ;; form) echo 2 ;; timed) echo 3 ;;
    view | browse) echo 4 ;; commands) echo 5 ;; app) echo 6 ;; main.cpp) echo 7 ;;
    *) echo "" ;;
    esac
}

edges=$(cd "$src" && grep -rHo --include='*.h' --include='*.cpp' --include='*.in' -E '^#include "[^"]+"' . |
    sed -E 's#^\./##; s#:\#include "#\t#; s#"$##' |
    awk -F'\t' '{ split($1, a, "/"); from = a[1];
                  if (index($2, "/") == 0) next;          # same folder
                  split($2, b, "/"); if (b[1] != from) print from " -> " b[1] }' | sort | uniq -c)

bad=0
echo "Include graph of src/ (count of #include lines per edge):"
while read -r count from arrow to; do
    [ -n "${from:-}" ] || continue
    rf=$(rank "$from"); rt=$(rank "$to")
    mark=""
    if [ -z "$rf" ] || [ -z "$rt" ]; then
        mark="  <- folder not in the order"; bad=1
    elif [ "$rt" -ge "$rf" ]; then
        mark="  <- not downwards"; bad=1
    fi
    printf '  %-10s -> %-10s %3d%s\n' "$from" "$to" "$count" "$mark"
done <<<"$edges"
if [ "$bad" -ne 0 ]; then
    echo "An include points up or sideways: move the shared part down instead."
    exit 1
fi
echo "Every include points down."
