#!/usr/bin/env bash
# Sets up, builds and runs every test, the GUI tests included (each GUI test
# starts its own Xvfb); ends with CTest's summary.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/setup.sh"
cd "$here/build"
# The window tests that do not need a real X server run on Qt's offscreen platform.
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
ctest --output-on-failure --parallel "$(nproc)" --timeout 600
