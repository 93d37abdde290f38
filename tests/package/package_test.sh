#!/usr/bin/env bash
# Builds the Debian package from the build folder, unpacks it into a temporary
# folder and checks what a desktop needs of it: the program and its reference
# file, the desktop entry, the icon in the launchers' sizes and the AppStream
# metainfo, both validated; the dependencies read off the binary. Then what
# Debian wants of a package: the maintainer, the copyright file with the
# licence of LICENSE, the changelog of this version and the manual page in
# English and Japanese, and lintian finding nothing to report.
# Usage: package_test.sh <build folder>
set -euo pipefail
build=$1
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

for tool in cpack dpkg-deb dpkg-parsechangelog desktop-file-validate appstreamcli lintian man; do
    command -v "$tool" >/dev/null || fail "$tool is missing (scripts/setup.sh installs it)"
done

(cd "$tmp" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$tmp/out" >"$tmp/cpack.log" 2>&1) ||
    { cat "$tmp/cpack.log"; fail "cpack could not make the package"; }
deb=$(find "$tmp/out" -maxdepth 1 -name 'plix_*.deb' | head -n 1)
[ -n "$deb" ] || fail "no plix_*.deb was made"

depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
# libavif and libjxl are loaded by name, not linked: named all the same.
for lib in libqt6widgets6 libqt6gui6 libqt6core6 libc6 libstdc++6 libavif libjxl; do
    grep -q "$lib" <<<"$depends" || fail "the dependencies do not name $lib"
done
# A Wayland session gets the native window when Qt's Wayland plug-in is there.
recommends=$(dpkg-deb -f "$deb" Recommends)
echo "Recommends: $recommends"
grep -qw "qt6-wayland" <<<"$recommends" || fail "the package does not recommend qt6-wayland"

root="$tmp/root"
dpkg-deb -x "$deb" "$root"
expect=(
    usr/libexec/plix/plix usr/libexec/plix/ooo usr/share/applications/plix.desktop
    usr/share/icons/hicolor/48x48/apps/plix.png usr/share/icons/hicolor/64x64/apps/plix.png
    usr/share/icons/hicolor/128x128/apps/plix.png usr/share/icons/hicolor/256x256/apps/plix.png
)
for f in "${expect[@]}"; do [ -f "$root/$f" ] || fail "the package lacks /$f"; done
[ -x "$root/usr/libexec/plix/plix" ] || fail "the program is not executable"
[ "$(readlink "$root/usr/bin/plix")" = "../libexec/plix/plix" ] || fail "/usr/bin/plix does not lead to the program"

# Each icon is a PNG of the size its folder names (width and height at bytes 16-23).
for size in 48 64 128 256; do
    png="$root/usr/share/icons/hicolor/${size}x${size}/apps/plix.png"
    [ "$(head -c 8 "$png" | od -An -tx1 | tr -d ' \n')" = "89504e470d0a1a0a" ] || fail "$png is not a PNG"
    dims=$(od -An -tu1 -j16 -N8 "$png" | awk '{print $3*256+$4 "x" $7*256+$8}')
    [ "$dims" = "${size}x${size}" ] || fail "the ${size}x${size} icon is $dims"
done

metainfo=$(find "$root/usr/share/metainfo" -name '*.metainfo.xml' | head -n 1)
[ -n "$metainfo" ] || fail "the package has no metainfo"
grep -q 'xml:lang="ja"' "$metainfo" || fail "the metainfo has no Japanese texts"
grep -q '<screenshot' "$metainfo" || fail "the metainfo has no screenshot"

desktop-file-validate "$root/usr/share/applications/plix.desktop" || fail "desktop-file-validate"
appstreamcli validate --no-net "$metainfo" || fail "appstreamcli validate"
# A build setting as the build folder's cache holds it.
setting() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"; }

maintainer=$(dpkg-deb -f "$deb" Maintainer)
[ "$maintainer" = "$(setting PLIX_MAINTAINER) <$(setting PLIX_FEEDBACK_MAIL)>" ] ||
    fail "the maintainer is \"$maintainer\", not PLIX_MAINTAINER <PLIX_FEEDBACK_MAIL>"

doc=usr/share/doc/plix
man_en=usr/share/man/man1/plix.1.gz
man_ja=usr/share/man/ja/man1/plix.1.gz
for f in $doc/copyright $doc/changelog.gz $man_en $man_ja; do
    [ -f "$root/$f" ] || fail "the package lacks /$f"
done

# Compressed as Debian's own packages are, the same bytes from the same sources:
# no name and no time in the gzip header (flags 0, time 0), the most compression (2).
for gz in $doc/changelog.gz $man_en $man_ja; do
    header=$(od -An -tx1 -N9 "$root/$gz" | tr -d ' \n')
    [ "$header" = "1f8b08000000000002" ] ||
        fail "/$gz is not compressed with gzip -9n (header $header)"
done

# The copyright file: Debian's machine-readable format, the whole project under the
# licence, with the copyright line and the very text of LICENSE.
copyright="$root/$doc/copyright"
[ "$(head -n 1 "$copyright")" = "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" ] ||
    fail "the copyright file is not in Debian's machine-readable format"
grep -qx 'Files: \*' "$copyright" || fail "the copyright file does not cover every file"
holder=$(sed -n 's/^Copyright (c) //p' "$source_dir/LICENSE")
grep -qx "Copyright: $holder" "$copyright" || fail "the copyright file does not say \"$holder\" as LICENSE does"
# The text of the last "License: Expat" paragraph, its " ." lines made blank again.
awk '/^License: Expat$/ { text = ""; inside = 1; next }
     inside && /^ / { line = substr($0, 2); text = text (line == "." ? "" : line) "\n"; next }
     { inside = 0 }
     END { printf "%s", text }' "$copyright" >"$tmp/licence.deb"
sed -n '/^Permission is hereby granted/,$p' "$source_dir/LICENSE" >"$tmp/licence.tree"
diff -u "$tmp/licence.tree" "$tmp/licence.deb" || fail "the copyright file's licence text is not LICENSE's"

# The changelog: Debian's format, its newest entry the package's version.
version=$(dpkg-deb -f "$deb" Version)
zcat "$root/$doc/changelog.gz" >"$tmp/changelog"
[ "$(dpkg-parsechangelog -l "$tmp/changelog" -S Source)" = plix ] || fail "the changelog is not plix's"
changed=$(dpkg-parsechangelog -l "$tmp/changelog" -S Version)
[ "$changed" = "$version" ] || fail "the changelog's newest entry is $changed, the package is $version"

# The manual pages: formatted for 80 columns without a word from groff, naming the
# settings file, the keys and the build settings with this build's values. man writes
# plain text when it does not write to a terminal; that text is taken as one line,
# the words spaced once, as the lines may break anywhere.
for page in $man_en $man_ja; do
    if zgrep -nE '@[A-Za-z_]+@' "$root/$page"; then fail "/$page keeps a name of the build unreplaced"; fi
    LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$root/$page" >"$tmp/page" 2>"$tmp/page.err" ||
        { cat "$tmp/page.err"; fail "man could not format /$page"; }
    [ ! -s "$tmp/page.err" ] || { cat "$tmp/page.err"; fail "groff has something to say about /$page"; }
    # groff does not always warn of a line it could not break; the widest line tells
    # (in display columns: a Japanese character takes two).
    width=$(LC_ALL=C.UTF-8 wc -L <"$tmp/page")
    [ "$width" -le 80 ] || { grep -n '' "$tmp/page" | head -n 40; fail "/$page is $width columns wide at 80"; }
    text=$(tr -s ' \n' '  ' <"$tmp/page")
    expected=(
        "~/.config/PLIX.conf" F9 Insert Delete "Page Up" "Num Lock" "位置保存" "位置読込" "新しい順から" "拡大する" "勝手表示 ﾀｲﾏｰ→"
        PLIX_MAKER PLIX_FEEDBACK_MAIL PLIX_HOMEPAGE PLIX_DECODE_LIMIT_MB PLIX_READAHEAD_MB PLIX_APP_ID
        "$(setting PLIX_MAKER)" "$(setting PLIX_FEEDBACK_MAIL)" "$(setting PLIX_HOMEPAGE)" "$(setting PLIX_APP_ID)"
        "$(setting PLIX_DECODE_LIMIT_MB) MiB" "$(setting PLIX_READAHEAD_MB) MiB"
    )
    if [ "$page" = "$man_en" ]; then
        expected+=("NAME plix - picture viewer" SYNOPSIS "takes no arguments" KEYS FILES "BUILD SETTINGS")
    else
        expected+=("名前 plix - 日本語の画面の画像ビューア" "書式" "引数を取らず" "キー操作" "ファイル" "ビルド設定")
    fi
    for words in "${expected[@]}"; do
        grep -qF -- "$words" <<<"$text" || fail "/$page does not say \"$words\""
    done
done

# Overrides of lintian's findings only with their reason: a comment above each.
overrides="$root/usr/share/lintian/overrides/plix"
if [ -f "$overrides" ]; then
    awk '/^#/ { reason = 1; next } /^[[:space:]]*$/ { next }
         !reason { print "no reason given for: " $0; bad = 1 } { reason = 0 } END { exit bad }' "$overrides" ||
        fail "a lintian override without a reason"
fi

# Debian's package checker: no error and no warning. In a build made as the package is
# meant to be (optimised and hardened, no sanitizer), no remark either: under the
# sanitizers the C library's calls are not the checked ones, and lintian says so.
fail_on=error,warning
case "$(setting CMAKE_BUILD_TYPE)" in
    Release | RelWithDebInfo | MinSizeRel)
        if [ "$(setting PLIX_HARDENING)" = ON ] && [ "$(setting PLIX_SANITIZE)" != ON ] &&
            [ "$(setting PLIX_FUZZ)" != ON ] && [ "$(setting PLIX_TSAN)" != ON ]; then
            fail_on=error,warning,info
        fi
        ;;
esac
status=0
lintian --display-info --fail-on "$fail_on" "$deb" >"$tmp/lintian.log" 2>"$tmp/lintian.err" || status=$?
cat "$tmp/lintian.log"
grep -v '^running with root privileges' "$tmp/lintian.err" >&2 || true
[ "$status" -eq 0 ] || fail "lintian (failing on $fail_on) exited with $status"
if grep -qE '^[EW]: ' "$tmp/lintian.log"; then fail "lintian reports an error or a warning"; fi
if [ "$fail_on" = error,warning,info ] && grep -qE '^I: ' "$tmp/lintian.log"; then fail "lintian has a remark"; fi
echo "lintian: nothing at $fail_on"

echo "package: $(basename "$deb") checked"
