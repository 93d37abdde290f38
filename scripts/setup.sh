#!/usr/bin/env bash
# Installs what is missing on Debian 12 and builds PLIX into build/.
# Usage: scripts/setup.sh [--viewer] [extra cmake arguments]
#   --viewer  only what the viewer needs to build and run, and only the viewer
#             (scripts/run.sh); without it also the test and benchmark tools, and
#             every target of the build (scripts/test.sh)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
viewer_only=0
if [ "${1:-}" = "--viewer" ]; then viewer_only=1; shift; fi

# What the viewer builds with and runs on: X11 and Wayland, the Japanese fonts.
viewer_packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-base-private-dev qt6-qpa-plugins qt6-wayland libgl-dev zlib1g-dev libxcb1-dev libxcb-shm0-dev
  libwayland-dev libjpeg62-turbo-dev
  libspng-dev libwebp-dev libavif-dev libdav1d-dev libjxl-dev
  fonts-ipafont-gothic
)
# What the tests, the fuzzers, the package checks and the benchmarks need besides.
test_packages=(
  googletest libgtest-dev libbenchmark-dev
  xvfb xauth openbox xdotool xclip imagemagick x11-utils
  sway grim wtype wl-clipboard jq libwayland-bin libxkbcommon-dev
  dbus at-spi2-core python3-pyatspi
  libjpeg-turbo-progs gdk-pixbuf-tests util-linux
  webp libavif-bin libjxl-tools netpbm
  libfuse3-dev fuse3
  dpkg-dev desktop-file-utils appstream lintian man-db
  libx11-dev libxtst-dev libxcb-damage0-dev libxcb-xfixes0-dev
  clang libclang-rt-14-dev llvm-14
)
packages=("${viewer_packages[@]}")
[ "$viewer_only" -eq 1 ] || packages+=("${test_packages[@]}")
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
if [ "$viewer_only" -eq 1 ]; then
  # A build that already has the tests keeps them; a new one is made without them.
  fresh=()
  [ -f "$here/build/CMakeCache.txt" ] || fresh=(-DPLIX_BUILD_TESTS=OFF -DPLIX_BUILD_BENCH=OFF)
  cmake -S "$here" -B "$here/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPLIX_WERROR=$werror "${fresh[@]}" "$@"
  cmake --build "$here/build" --parallel --target plix
else
  cmake -S "$here" -B "$here/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPLIX_WERROR=$werror -DPLIX_BUILD_TESTS=ON "$@"
  cmake --build "$here/build" --parallel
fi
