#!/usr/bin/env bash
# Fuzzes the picture decoder (QtDecoder::decodeFile) with libFuzzer, built with
# clang, ASan and UBSan into build-fuzz/.
# Usage: scripts/fuzz.sh [SECONDS [JOBS]]   (default 60 seconds, one job)
# The fuzzer's decoder has its own decode limit (PLIX_FUZZ_LIMIT_MB, 128 MiB),
# so that a picture near it decodes well within 10 s under the sanitizers.
# Fails on any crash, sanitizer report, hang (an input over 10 s), leak or an
# input that needs more memory than the decoder's limit allows; the input that
# did it is copied into tests/fuzz/regressions/, where fuzz_tests decodes it from
# then on. The corpus it grows stays in build-fuzz/corpus for the next run.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
jobs=${2:-1}
out="$here/build-fuzz"

cmake -S "$here" -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
  -DPLIX_FUZZ=ON -DPLIX_BUILD_TESTS=OFF -DPLIX_BUILD_BENCH=OFF > /dev/null
cmake --build "$out" --parallel "$(($(nproc) < 6 ? $(nproc) : 6))" --target decoder_fuzz make_corpus

limit=$(sed -n 's/^PLIX_FUZZ_LIMIT_MB:STRING=//p' "$out/CMakeCache.txt")
# The largest picture the decoder accepts (or a GIF's first picture and the
# two frames of its animation), once more for a conversion of it, and room for
# the sanitizers' own memory and Qt.
rss=$((2 * limit + 512))

rm -rf "$out/seeds" "$out/findings"
mkdir -p "$out/corpus" "$out/findings"
"$out/tests/fuzz/make_corpus" seeds "$out/seeds" > /dev/null

export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:abort_on_error=0:allocator_may_return_null=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
export QT_LOGGING_RULES="qt.gui.imageio*=false"   # Qt's words about every bad JPEG
rc=0
parallel=()   # side by side, each process logs into findings/fuzz-N.log
[ "$jobs" -gt 1 ] && parallel=(-jobs="$jobs" -workers="$jobs")
(cd "$out/findings" && "$out/tests/fuzz/decoder_fuzz" -max_total_time="$seconds" -timeout=10 \
  -rss_limit_mb="$rss" -detect_leaks=1 -print_final_stats=1 "${parallel[@]}" \
  -artifact_prefix="$out/findings/" "$out/corpus" "$out/seeds" > "$out/fuzz.log" 2>&1) || rc=$?

shopt -s nullglob
found=("$out"/findings/crash-* "$out"/findings/timeout-* "$out"/findings/leak-* "$out"/findings/oom-*)
if [ $rc -ne 0 ] || [ ${#found[@]} -gt 0 ]; then
  grep -v '^#[0-9]' "$out/fuzz.log" | tail -n 60
  for f in "${found[@]}"; do cp "$f" "$here/tests/fuzz/regressions/"; done
  echo "The decoder's fuzzer failed (exit $rc). Inputs kept in tests/fuzz/regressions/: ${found[*]##*/}"
  exit 1
fi
cat "$out/fuzz.log" "$out"/findings/fuzz-*.log 2>/dev/null | grep -E '^Done [0-9]+ runs' | sed 's/^/Fuzzer: /'
echo "Fuzzer: no finding"
