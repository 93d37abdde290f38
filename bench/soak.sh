#!/usr/bin/env bash
# The slideshow at its shortest interval (0.1 s) over a mixed folder (good, bad and
# 12-megapixel pictures) in the real window under Xvfb + openbox, for a while; prints
# the viewer's resident memory every 30 s and, at the end, its trend in MB per minute
# (least-squares slope over the samples after the first minute). Run by hand:
#   bench/soak.sh [--release] [MINUTES]     (default: the sanitizer build, 20 minutes)
# The sanitizer build (build-asan/) must show no report; the release build (build/)
# should stay under 0.5 MB per minute. Fails when the viewer ends, stops answering or
# writes a sanitizer report.
here=$(cd "$(dirname "$0")/.." && pwd)
build="build-asan"
if [ "${1:-}" = "--release" ]; then build=build; shift; fi
MINUTES=${1:-20}
PLIX="$here/$build/plix"
PLIX_CORPUS="$here/$build/tests/fuzz/make_corpus"
PLIX_DESIGN="$here/$build/tests/gui/design.sh"
GUI_TEST=soak
GUI_ARTIFACTS="$here/$build/soak"
GUI_LIMIT=$((MINUTES * 60 + 180))
if [ "$build" = build-asan ]; then
  export ASAN_OPTIONS="halt_on_error=1:abort_on_error=0:detect_leaks=0"
  export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
fi
source "$here/tests/gui/gui_lib.sh"
source "$here/tests/gui/viewer_lib.sh"

gui_begin
[ -x "$PLIX_CORPUS" ] || fail "build $build first: $PLIX_CORPUS is missing"

step "make the mixed folder"
start_dir="$GUI_TMP/start"
mix="$start_dir/mix"
"$PLIX_CORPUS" bad "$mix" >/dev/null || fail "the corpus maker failed"
cp "$mix"/*-bmp-bytes.jpg "$start_dir/start.bmp"
convert -size 4000x3000 gradient:'#c03020-#2040d0' -quality 90 "$mix/big1.jpg" &&
  convert -size 3000x4000 gradient:'#20a040-#f0e020' -type TrueColor "$mix/big2.bmp" &&
  convert -size 4000x3000 radial-gradient:'#ffffff-#000000' "$mix/big3.gif" ||
  fail "cannot make the 12-megapixel pictures"
log "$(find "$mix" -type f | wc -l) files, $(du -sm "$mix" | cut -f 1) MB"

step "open the folder, set the interval to 0.1 s, start the slideshow"
start_viewer "$start_dir"
find_client_origin
wait_until 10 "the control panel to be drawn" control_panel_drawn
# The interval bar's up arrow down to its minimum, 1 (0.1 s).
xdotool mousemove --sync $((CX + P2X + 56 + 8)) $((CY + 5)) click --repeat 40 --delay 20 1 ||
  fail "xdotool cannot click the interval bar"
# Newest first, so that the title names the entry the slideshow shows.
check_newest_first
pick_subfolder "$start_dir" mix
wait_until 10 "the ordered list to show the mixed folder" control_panel_drawn
click_list_row 0
sleep 1
click 60 60   # the first entry shows the placeholder: a click on it hides the control panel
sleep 1
key t

# The slideshow runs: the name in the title changes several times in 3 s.
names=$(for i in $(seq 30); do title | sed 's/   .*//'; echo; sleep 0.1; done | sort -u | grep -c .)
log "$names different names in the title within 3 s"
[ "$names" -ge 5 ] || fail "the slideshow does not run at its shortest interval"

step "run for $MINUTES minutes"
samples="$GUI_TMP/rss"
: >"$samples"
t0=$(now_ms)
end=$((t0 + MINUTES * 60000))
last_title=""
while :; do
  kill -0 "$VIEWER_PID" 2>/dev/null || fail "the viewer ended"
  t=$(title) || fail "cannot read the title"
  [ "$t" != "$last_title" ] || fail "the title stood still for 30 s: '$t'"
  last_title=$t
  rss=$(awk '/^VmRSS:/ {print $2}' "/proc/$VIEWER_PID/status")
  min=$(awk -v ms=$(($(now_ms) - t0)) 'BEGIN {printf "%.2f", ms / 60000}')
  echo "$min $rss" >>"$samples"
  log "$(printf '%6.2f min  %8.1f MB resident' "$min" "$(awk -v k="$rss" 'BEGIN {print k / 1024}')")"
  [ "$(now_ms)" -lt "$end" ] || break
  sleep 30
done

step "the trend"
awk '$1 >= 1 { n++; x += $1; y += $2 / 1024; xx += $1 * $1; xy += $1 * $2 / 1024 }
  END {
    if (n < 2) { print "too few samples after the first minute for a trend"; exit }
    slope = (n * xy - x * y) / (n * xx - x * x)
    printf "resident memory trend: %+.3f MB per minute over %d samples after the first minute\n", slope, n
  }' "$samples"
key F9
expect_exit 10
