#!/usr/bin/env bash
# Prints the include graph between the folders of src/ and fails when a
# folder includes one above it or beside it. Bottom to top:
#   platform < controls < imaging < resources < form < timed < view, browse < commands < app < qt < main.cpp
# A folder may include its own files and those of the folders below it only;
# only main.cpp includes qt, and only qt and main.cpp include Qt's headers.
set -euo pipefail
src="$(cd "$(dirname "$0")/.." && pwd)/src"

rank() {
    case "$1" in
    platform) echo 0 ;; controls) echo 1 ;; imaging) echo 2 ;; resources) echo 3 ;; form) echo 4 ;;
    timed) echo 5 ;; view | browse) echo 6 ;; commands) echo 7 ;; app) echo 8 ;; qt) echo 9 ;; main.cpp) echo 10 ;;
    *) echo "" ;;
    esac
}

# The folder a path under src/ (a file, or what an #include names) belongs to.
folder_of='function folder(p,   a) { split(p, a, "/"); return a[1] }'

edges=$(cd "$src" && grep -rHo --include='*.h' --include='*.cpp' --include='*.in' -E '^#include "[^"]+"' . |
    sed -E 's#^\./##; s#:\#include "#\t#; s#"$##' |
    awk -F'\t' "$folder_of"'
         { if (index($2, "/") == 0) next;                  # same folder
           from = folder($1); to = folder($2); if (from != to) print from " -> " to }' | sort | uniq -c)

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
    elif [ "$to" = "qt" ] && [ "$from" != "main.cpp" ]; then
        mark="  <- only main.cpp includes qt"; bad=1
    fi
    printf '  %-12s -> %-12s %3d%s\n' "$from" "$to" "$count" "$mark"
done <<<"$edges"

# Qt's headers (<QImage>, <QtCore/QObject>, <qglobal.h>…) outside qt and main.cpp.
qt=$(cd "$src" && grep -rHnE --include='*.h' --include='*.cpp' --include='*.in' \
    '^[[:space:]]*#[[:space:]]*include[[:space:]]*<(Q|q[a-z0-9_]*\.h>)' . |
    sed -E 's#^\./##' | grep -vE '^(qt/|main\.cpp:)' || true)
if [ -n "$qt" ]; then
    echo "Qt is included outside qt and main.cpp:"
    sed 's/^/  /' <<<"$qt"
    bad=1
fi

if [ "$bad" -ne 0 ]; then
    echo "An include points up or sideways, or brings Qt where it does not belong: move the shared part down instead."
    exit 1
fi
echo "Every include points down; Qt stays in qt and main.cpp."
