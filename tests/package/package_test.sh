#!/usr/bin/env bash
# Builds the Debian package from the build folder, unpacks it into a temporary
# folder and checks what a desktop needs of it: the program and its reference
# file, the desktop entry, the icon in the launchers' sizes and the AppStream
# metainfo, both validated; the dependencies read off the binary.
# Usage: package_test.sh <build folder>
set -euo pipefail
build=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

for tool in cpack dpkg-deb desktop-file-validate appstreamcli; do
    command -v "$tool" >/dev/null || fail "$tool is missing (scripts/setup.sh installs it)"
done

(cd "$tmp" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$tmp/out" >"$tmp/cpack.log" 2>&1) ||
    { cat "$tmp/cpack.log"; fail "cpack could not make the package"; }
deb=$(find "$tmp/out" -maxdepth 1 -name 'plix_*.deb' | head -n 1)
[ -n "$deb" ] || fail "no plix_*.deb was made"

depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
for lib in libqt6widgets6 libqt6gui6 libqt6core6 libc6 libstdc++6; do
    grep -q "$lib" <<<"$depends" || fail "the dependencies do not name $lib"
done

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
echo "package: $(basename "$deb") checked"
