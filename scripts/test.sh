#!/usr/bin/env bash
# Sets up, builds and runs every test, the GUI tests included (each GUI test
# starts its own Xvfb); ends with CTest's summary.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/setup.sh"

# Includes point only downwards between the folders of src/.
"$here/scripts/include_graph.sh"

# The viewer's logic builds and passes its tests without Qt.
werror=OFF
[ "${CI:-}" = "true" ] && werror=ON
cmake -S "$here" -B "$here/build-noqt" -G Ninja -DPLIX_WITH_QT=OFF -DPLIX_WERROR=$werror > /dev/null
cmake --build "$here/build-noqt" --parallel
(cd "$here/build-noqt" && ctest --parallel "$(nproc)" --timeout 600 --output-on-failure > ctest.log) || {
  cat "$here/build-noqt/ctest.log"; echo "The Qt-free build's tests failed"; exit 1; }
echo "Qt-free build: $(grep -E 'tests passed' "$here/build-noqt/ctest.log")"

cd "$here/build"
# The window tests that do not need a real X server run on Qt's offscreen platform.
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
ctest --output-on-failure --parallel "$(nproc)" --timeout 600

# The picture loader's threads under ThreadSanitizer: a build of its own that
# makes only the loader's tests. Any race reported fails the run.
(
  cmake -S "$here" -B "$here/build-tsan" -G Ninja -DPLIX_TSAN=ON -DPLIX_BUILD_BENCH=OFF -DPLIX_WERROR=$werror > /dev/null
  cmake --build "$here/build-tsan" --parallel --target loader_tests
  cd "$here/build-tsan"
  TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" QT_QPA_PLATFORM=offscreen ./tests/loader_tests
) || { echo "The loader's tests failed under ThreadSanitizer"; exit 1; }
