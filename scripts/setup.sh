#!/usr/bin/env bash
# Installs what is missing on Debian 12 and builds PLIX into build/.
# Usage: scripts/setup.sh [extra cmake arguments]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)

packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-base-private-dev qt6-qpa-plugins libgl-dev zlib1g-dev libxcb1-dev libxcb-shm0-dev libjpeg62-turbo-dev
  googletest libgtest-dev libbenchmark-dev
  fonts-ipafont-gothic
  xvfb xauth openbox xdotool xclip imagemagick x11-utils
  sway grim wtype wl-clipboard qt6-wayland jq libwayland-dev libwayland-bin
  libjpeg-turbo-progs gdk-pixbuf-tests util-linux
  libfuse3-dev fuse3
  dpkg-dev desktop-file-utils appstream lintian man-db
  libx11-dev libxtst-dev
  sway qt6-wayland libwayland-dev libwayland-bin libxkbcommon-dev
  clang libclang-rt-14-dev llvm-14
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

werror=OFF
[ "${CI:-}" = "true" ] && werror=ON
cmake -S "$here" -B "$here/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPLIX_WERROR=$werror -DPLIX_BUILD_TESTS=ON "$@"
cmake --build "$here/build" --parallel
