#!/usr/bin/env bash
# A storm of input in the real window under Xvfb + openbox: for SECONDS (120) an action every
# 30 to 150 ms, drawn at random (the same ones every run): the step keys, the cursor keys,
# keypad minus, T and S (at times pasted at once by another program, which asks for
# the picture as PNG), clicks on the picture, on the ordered list's rows and on the back
# button, and double-clicks on the folder list's rows, which move between three folders:
# two of them mixes of 12-megapixel JPEGs, 5000 x 5000 GIFs and a few hundred
# bad files, listed newest first. Reports the window's longest stall (the longest time its
# title stood still: the marquee moves it every 80 ms while the window's thread runs, so
# anything much longer is the thread held up), the five longest with the actions just
# before them, and the viewer's peak resident memory (VmHWM). Run by hand:
#   bench/storm.sh [--asan] [SECONDS]     (default: the release build, build/)
# Fails only when the viewer ends, writes a sanitizer report or does not end on F9.
here=$(cd "$(dirname "$0")/.." && pwd)
build=build
if [ "${1:-}" = "--asan" ]; then build="build-asan"; shift; fi
SECONDS_LONG=${1:-120}
PLIX="$here/$build/plix"
PLIX_CORPUS="$here/$build/tests/fuzz/make_corpus"
PLIX_DESIGN="$here/$build/tests/gui/design.sh"
GUI_TEST=storm
GUI_ARTIFACTS="$here/$build/storm"
GUI_LIMIT=$((SECONDS_LONG + 400))
if [ "$build" = build-asan ]; then
  export ASAN_OPTIONS="halt_on_error=1:abort_on_error=0:detect_leaks=0"
  export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
fi
source "$here/tests/gui/gui_lib.sh"
source "$here/tests/gui/viewer_lib.sh"
source "$here/tests/gui/title_watch.sh"

gui_begin
need_tools xclip
[ -x "$PLIX_CORPUS" ] || fail "build $build first: $PLIX_CORPUS is missing"

step "make the folders"
start_dir="$GUI_TMP/start"
a="$start_dir/a"
b="$start_dir/b"
"$PLIX_CORPUS" bad "$a" >/dev/null || fail "the corpus maker failed"
mkdir -p "$b"
cp "$a"/* "$b"/ || fail "cannot copy the bad files"
cp "$a"/*-bmp-bytes.jpg "$start_dir/start.bmp"
makers=()
convert -size 4000x3000 gradient:'#c03020-#2040d0' -attenuate 0.4 +noise Gaussian -quality 92 "$a/big1.jpg" & makers+=($!)
convert -size 3000x4000 gradient:'#20a040-#f0e020' -quality 90 "$a/big2.jpg" & makers+=($!)
convert -size 4000x3000 radial-gradient:'#ffffff-#203040' -attenuate 0.3 +noise Uniform -quality 90 "$b/big3.jpg" & makers+=($!)
convert -size 4000x3000 gradient:'#8030a0-#30c0c0' -interlace JPEG -quality 90 "$b/big4.jpg" & makers+=($!)
# Flat colours: a gradient would take minutes to be quantised at this size.
convert -size 5000x5000 xc:'#ff8000' -fill '#0040ff' -draw 'circle 2500,2500 2500,600' \
  -fill '#20a020' -draw 'rectangle 300,300 1800,4700' "$a/huge1.gif" & makers+=($!)
convert -size 5000x5000 xc:'#00ff80' -fill '#400000' -draw 'circle 2000,2000 2000,500' "$b/huge2.gif" & makers+=($!)
wait "${makers[@]}"   # these alone: the X server and the watchdog run in the background too
for f in "$a/big1.jpg" "$a/big2.jpg" "$b/big3.jpg" "$b/big4.jpg" "$a/huge1.gif" "$b/huge2.gif"; do
  [ -s "$f" ] || fail "cannot make $f"
done
# Newest first the big ones come first, among the bad files.
touch "$a"/big* "$a"/huge* "$b"/big* "$b"/huge*
log "a: $(find "$a" -maxdepth 1 | wc -l) entries, $(du -sm "$a" | cut -f 1) MB; b: $(find "$b" -maxdepth 1 | wc -l) entries, $(du -sm "$b" | cut -f 1) MB"

step "the window opens in $start_dir, newest first"
start_viewer "$start_dir"
find_client_origin
wait_until 10 "the control panel to be drawn" control_panel_drawn
check_newest_first
# The folder list's rows while it shows start: its own (the chain's last), a, b. In a or b
# the chain grows by that folder's row, which takes a's place: the row of start stays.
subfolder_row_y "$start_dir" a
row_a=$ROW_Y
subfolder_row_y "$start_dir" b
row_b=$ROW_Y
row_start=$((row_a - (row_b - row_a)))
log "folder rows: start at $row_start, a at $row_a, b at $row_b"

step "the storm, ${SECONDS_LONG} s"
actions="$GUI_TMP/actions"
: >"$actions"
RANDOM=20261220
pid=$VIEWER_PID
title_watch_start
t0=$(now_ms)
end=$((t0 + SECONDS_LONG * 1000))
n=0
act() {  # act NAME COMMAND...: the action done and noted with its time
  printf '%s %s\n' "$(now_ms)" "$1" >>"$actions"
  shift
  "$@" >/dev/null 2>&1
}
while [ "$(now_ms)" -lt "$end" ]; do
  kill -0 "$pid" 2>/dev/null || fail "the viewer ended during the storm (action $n)"
  r=$((RANDOM % 100))
  if [ $r -lt 22 ]; then act next xdotool key Delete
  elif [ $r -lt 30 ]; then act next-kp xdotool key KP_0
  elif [ $r -lt 38 ]; then act previous xdotool key Insert
  elif [ $r -lt 42 ]; then act previous-kp xdotool key KP_1
  elif [ $r -lt 48 ]; then act pan xdotool key Right Down
  elif [ $r -lt 51 ]; then act panel xdotool key KP_Subtract
  elif [ $r -lt 53 ]; then act slideshow xdotool key t
  elif [ $r -lt 55 ]; then act copy xdotool key s
  elif [ $r -lt 58 ]; then
    # A copy pasted at once: another program asks for the picture as PNG (in the background,
    # as a paste into another window would).
    act copy-paste xdotool key s
    (timeout 20 xclip -selection clipboard -t image/png -o >/dev/null 2>&1 &)
  elif [ $r -lt 68 ]; then act click-picture xdotool mousemove $((CX + 700)) $((CY + 600)) click 1
  elif [ $r -lt 78 ]; then
    k=$((RANDOM % 4))
    act "click-row-$k" xdotool mousemove $((CX + LIST_X + 30)) $((CY + 7 + 14 * k)) click 1
  elif [ $r -lt 83 ]; then act back xdotool mousemove $((CX + P2X + COMMAND1_X + COMMAND1_W / 2)) $((CY + COMMAND1_Y + 10)) click 1
  else
    case $((RANDOM % 3)) in
      0) y=$row_start name=start ;;
      1) y=$row_a name=a ;;
      *) y=$row_b name=b ;;
    esac
    act "folder-$name" xdotool mousemove $((CX + DIR_X + 40)) $((CY + y)) click --repeat 2 --delay 60 1
  fi
  n=$((n + 1))
  sleep "0.$(printf '%03d' $((30 + RANDOM % 121)))"
done
title_watch_stop
peak=$(awk '/^VmHWM:/ {print $2}' "/proc/$pid/status")
rss=$(awk '/^VmRSS:/ {print $2}' "/proc/$pid/status")
log "$n actions in ${SECONDS_LONG} s: $(awk '{print $2}' "$actions" | sed 's/-[0-9]*$//' | sort | uniq -c | awk '{printf "%s %s, ", $2, $1}')"

step "the figures"
log "longest stall (the title standing still): $TITLE_STILL_MS ms; the title changed $TITLE_CHANGES times"
stills=$(title_stills)
log "stills over 250 ms: $(awk '$2 > 250' <<<"$stills" | wc -l), over 500 ms: $(awk '$2 > 500' <<<"$stills" | wc -l), over 1000 ms: $(awk '$2 > 1000' <<<"$stills" | wc -l)"
log "the five longest, with the actions from 300 ms before each to its end (times from its start):"
head -n 5 <<<"$stills" | while read -r since ms; do
  during=$(awk -v s="$since" -v e="$((since + ms))" '$1 >= s - 300 && $1 <= e { printf "%s (%+d ms) ", $2, $1 - s }' "$actions")
  log "  $ms ms from $((since - t0)) ms into the storm: ${during:-no action}"
done
names=$(awk -F'\t' '{ n = $2; sub(/   .*/, "", n); if (n != "") print n }' "$TITLE_LOG" | sort -u)
log "$(grep -c . <<<"$names") files named in the title, the big ones among them: $(grep -E '^(big|huge)' <<<"$names" | tr '\n' ' ')"
log "peak resident memory (VmHWM): $((peak / 1024)) MB; resident at the end: $((rss / 1024)) MB"

step "F9 ends the program"
key F9
expect_exit 10
