#!/usr/bin/env bash
# Sets up, builds and runs every test; then the same tests once more under
# AddressSanitizer and UndefinedBehaviorSanitizer, the decoder's fuzzers for a
# minute and a half, and the picture loader's and the animation's tests under
# ThreadSanitizer. Every step runs;
# the command fails when any of them failed.
#   1. set-up (scripts/setup.sh: packages, build/) and the include graph
#   2. the Qt-free build (build-noqt/) and its tests
#   3. every test of build/, the window tests under their own Xvfb, or their own headless
#      sway for those on native Wayland
#   4. the sanitizer build (build-asan/) and every test in it, window tests included
#   5. the decoder's fuzzer (build-fuzz/, scripts/fuzz.sh) for PLIX_FUZZ_SECONDS (60), then
#      the fuzzer of the decoding without Qt (build-fuzz-imaging/) for PLIX_IMAGING_FUZZ_SECONDS (30)
#   6. the tests of the threaded code (the worker pool, the picture loader, the animation,
#      the file queries, the settings, the clipboard, the pixel pool) under ThreadSanitizer (build-tsan/)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)
"$here/scripts/setup.sh"

# Includes point only downwards between the folders of src/.
"$here/scripts/include_graph.sh"

werror=OFF
[ "${CI:-}" = "true" ] && werror=ON
failed=()
t0=$SECONDS
lap() { LAP="($((SECONDS - t0)) s)"; t0=$SECONDS; }

# The viewer's logic builds and passes its tests without Qt.
cmake -S "$here" -B "$here/build-noqt" -G Ninja -DPLIX_WITH_QT=OFF -DPLIX_WERROR=$werror > /dev/null
cmake --build "$here/build-noqt" --parallel
if (cd "$here/build-noqt" && ctest --parallel "$jobs" --timeout 600 --output-on-failure > ctest.log); then
  lap; echo "Qt-free build: $(grep -E 'tests passed' "$here/build-noqt/ctest.log") $LAP"
else
  cat "$here/build-noqt/ctest.log"; lap; echo "The Qt-free build's tests failed $LAP"; failed+=("Qt-free tests")
fi

# The window tests that do not need a real X server run on Qt's offscreen platform; those
# under Xvfb or sway (ctest -L gui) choose their own platform, xcb or wayland.
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
(cd "$here/build" && ctest --output-on-failure --parallel "$jobs" --timeout 600) || failed+=("tests of build/")
lap; echo "Tests of build/ $LAP"

# The sanitizer build: any report ends the process with an error, which fails its
# test; a window test also fails on a report its viewer wrote (see gui_lib.sh). The
# viewer itself ends with _exit, so only the test programs are checked for leaks.
# Warnings are the plain build's business: under the sanitizers g++ 12 warns of
# uninitialised members inside the standard library's own templates.
cmake -S "$here" -B "$here/build-asan" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPLIX_SANITIZE=ON \
  -DPLIX_BUILD_BENCH=OFF -DPLIX_WERROR=OFF > /dev/null
cmake --build "$here/build-asan" --parallel
supp="$here/tests/sanitizers"
export ASAN_OPTIONS="halt_on_error=1:abort_on_error=0:detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1"
export LSAN_OPTIONS="suppressions=$supp/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:suppressions=$supp/ubsan.supp"
if (cd "$here/build-asan" && ctest --parallel "$jobs" --timeout 900 --output-on-failure > ctest.log); then
  lap; echo "Sanitizer build: $(grep -E 'tests passed' "$here/build-asan/ctest.log") $LAP"
else
  grep -vE '^ *[0-9]+/[0-9]+ Test +#[0-9]+: .* Passed' "$here/build-asan/ctest.log" | tail -n 300
  lap; echo "The sanitizer build's tests failed $LAP"; failed+=("sanitizer build")
fi
unset ASAN_OPTIONS LSAN_OPTIONS UBSAN_OPTIONS

# The decoder's fuzzers, with Qt's readers and without: a crash, a sanitizer report, a hang, a leak or too much
# memory for one input fails it; the input goes into tests/fuzz/regressions/.
"$here/scripts/fuzz.sh" "${PLIX_FUZZ_SECONDS:-60}" || failed+=("fuzzer")
"$here/scripts/fuzz.sh" "${PLIX_IMAGING_FUZZ_SECONDS:-30}" 1 imaging || failed+=("fuzzer without Qt")
lap; echo "Fuzzers $LAP"

# The worker pool and the threads of the picture loader, the animation, the file queries,
# the settings, the clipboard and the pixel pool under ThreadSanitizer: a build of its own that makes only their
# tests. Any race reported fails the
# run; tests/sanitizers/tsan.supp is where a report inside Qt would be left aside (none is), and
# the window test among them is left out (Qt's own GUI threads are not built
# for the sanitizer).
if (
  cmake -S "$here" -B "$here/build-tsan" -G Ninja -DPLIX_TSAN=ON -DPLIX_BUILD_BENCH=OFF -DPLIX_WERROR=OFF > /dev/null &&
  cmake --build "$here/build-tsan" --parallel --target loader_tests &&
  cd "$here/build-tsan" &&
  TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$here/tests/sanitizers/tsan.supp" QT_QPA_PLATFORM=offscreen \
    ./tests/loader_tests --gtest_filter=-GifAnimation.TheWindowShowsEachFrameInTurn
); then
  lap; echo "Threaded code under ThreadSanitizer $LAP"
else
  lap; echo "The threaded code's tests failed under ThreadSanitizer $LAP"; failed+=("ThreadSanitizer")
fi

if [ ${#failed[@]} -gt 0 ]; then
  echo "FAILED: ${failed[*]}"
  exit 1
fi
echo "Every step passed."
