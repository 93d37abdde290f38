#!/usr/bin/env bash
# Fuzzes the picture decoder with libFuzzer, built with clang, ASan and UBSan.
# Usage: scripts/fuzz.sh [SECONDS [JOBS [TARGET]]]   (default 60 seconds, one job, decoder)
#   decoder  the whole decoder as the viewer opens a picture (QtDecoder::decodeFile,
#            Qt's readers included) and a GIF's frames after it; built into build-fuzz/
#   imaging  the decoding that needs no toolkit (src/imaging: the GIF frames, JPEGs by
#            libjpeg-turbo, whole and in part, the BMP rules), built without Qt into
#            build-fuzz-imaging/
# The fuzzers' decoder has its own decode limit (PLIX_FUZZ_LIMIT_MB, 128 MiB),
# so that a picture near it decodes well within 10 s under the sanitizers.
# Fails on any crash, sanitizer report, hang (an input over 10 s), leak or an
# input that needs more memory than the decoder's limit allows; the input that
# did it is copied into tests/fuzz/regressions/, where fuzz_tests and
# imaging_tests decode it from then on. The corpus it grows stays in
# build-fuzz*/corpus for the next run.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
jobs=${2:-1}
target=${3:-decoder}
case "$target" in
decoder) out="$here/build-fuzz"; qt=ON; fuzzer=decoder_fuzz; seeder=make_corpus; extra=() ;;
# Its own seeds are few: the kept regression inputs seed it too (libFuzzer writes into the first folder only).
imaging) out="$here/build-fuzz-imaging"; qt=OFF; fuzzer=imaging_fuzz; seeder=imaging_seeds; extra=("$here/tests/fuzz/regressions") ;;
*) echo "usage: $0 [SECONDS [JOBS [decoder|imaging]]]" >&2; exit 2 ;;
esac

cmake -S "$here" -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
  -DPLIX_FUZZ=ON -DPLIX_WITH_QT=$qt -DPLIX_BUILD_TESTS=OFF -DPLIX_BUILD_BENCH=OFF > /dev/null
cmake --build "$out" --parallel "$(($(nproc) < 6 ? $(nproc) : 6))" --target "$fuzzer" "$seeder"

limit=$(sed -n 's/^PLIX_FUZZ_LIMIT_MB:STRING=//p' "$out/CMakeCache.txt")
# The largest picture the decoder accepts (or a GIF's first picture and the
# two frames of its animation), once more for a conversion of it, and room for
# the sanitizers' own memory and Qt.
rss=$((2 * limit + 512))

rm -rf "$out/seeds" "$out/findings"
mkdir -p "$out/corpus" "$out/findings"
if [ "$target" = decoder ]; then
  "$out/tests/fuzz/make_corpus" seeds "$out/seeds" > /dev/null
else
  "$out/tests/fuzz/imaging_seeds" "$out/seeds"
fi

export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:abort_on_error=0:allocator_may_return_null=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
export QT_LOGGING_RULES="qt.gui.imageio*=false"   # Qt's words about every bad JPEG
rc=0
parallel=()   # side by side, each process logs into findings/fuzz-N.log
[ "$jobs" -gt 1 ] && parallel=(-jobs="$jobs" -workers="$jobs")
(cd "$out/findings" && "$out/tests/fuzz/$fuzzer" -max_total_time="$seconds" -timeout=10 \
  -rss_limit_mb="$rss" -detect_leaks=1 -print_final_stats=1 "${parallel[@]}" \
  -artifact_prefix="$out/findings/" "$out/corpus" "$out/seeds" "${extra[@]}" > "$out/fuzz.log" 2>&1) || rc=$?

shopt -s nullglob
found=("$out"/findings/crash-* "$out"/findings/timeout-* "$out"/findings/leak-* "$out"/findings/oom-*)
if [ $rc -ne 0 ] || [ ${#found[@]} -gt 0 ]; then
  grep -v '^#[0-9]' "$out/fuzz.log" | tail -n 60
  for f in "${found[@]}"; do cp "$f" "$here/tests/fuzz/regressions/"; done
  echo "The $target fuzzer failed (exit $rc). Inputs kept in tests/fuzz/regressions/: ${found[*]##*/}"
  exit 1
fi
cat "$out/fuzz.log" "$out"/findings/fuzz-*.log 2>/dev/null | grep -E '^Done [0-9]+ runs' | sed "s/^/Fuzzer ($target): /"
echo "Fuzzer ($target): no finding"
