#!/usr/bin/env bash
# Every frame the X server shows during a first open has the picture in its
# place: an outside program reads the screen back after every change the server reports
# and finds no pixel of a picture, or of its marker, anywhere but where that picture lies.
source "$(dirname "$0")/gui_lib.sh"
source "$(dirname "$0")/viewer_lib.sh"

gui_begin
[ -x "${PLIX_FRAME_WATCH:-}" ] ||
  fail "the frame watcher is missing (it needs libxcb-damage and libxcb-shm): '${PLIX_FRAME_WATCH:-}'"

C_A="48 176 64"     # a.jpg, 1000 x 700
C_B="150 40 190"    # b.jpg, 400 x 1000, beside it in the folder
spec() { local c; read -ra c <<<"$1"; echo "${c[0]},${c[1]},${c[2]}=$2"; }

pics="$GUI_TMP/start/pics"
make_picture "$GUI_TMP/start/start.bmp" 200 150 "$(rgb "$C_START")"
make_picture "$pics/a.jpg" 1000 700 "$(rgb "$C_A")"
make_picture "$pics/b.jpg" 400 1000 "$(rgb "$C_B")"
stamp_newer_than_reference "$pics/b.jpg" "$pics/a.jpg"   # newest first: a.jpg, then b.jpg

# watch_begin NAME SPEC...: the watcher on the client area, each SPEC "r,g,b=x,y,w,h[;...]"
# a colour and where it may lie.
watch_begin() {
  WATCH_LOG="$GUI_TMP/$1.watch"
  WATCH_OUT="$GUI_TMP/$1-out-of-place.ppm"
  shift
  "$PLIX_FRAME_WATCH" "$CX" "$CY" $((1280 - CX)) $((1024 - CY)) "$WATCH_OUT" "$@" >"$WATCH_LOG" 2>&1 &
  WATCH_PID=$!
  wait_until 5 "the frame watcher to read the first frame" grep -q '^watching' "$WATCH_LOG"
}

watch_end() {
  kill -TERM "$WATCH_PID" 2>/dev/null
  wait "$WATCH_PID"
  local code=$?
  sed 's/^/    /' "$WATCH_LOG"
  if [ "$code" -ne 0 ]; then
    if [ -s "$WATCH_OUT" ] && [ -n "$GUI_ARTIFACTS" ]; then
      mkdir -p "$GUI_ARTIFACTS"
      convert "$WATCH_OUT" "$GUI_ARTIFACTS/$GUI_TEST-out-of-place.png" 2>/dev/null &&
        log "the first frame out of place: $GUI_ARTIFACTS/$GUI_TEST-out-of-place.png"
    fi
    fail "a frame showed a picture out of its place (watcher code $code)"
  fi
  local frames
  frames=$(sed -n 's/^\([0-9]*\) frames,.*/\1/p' "$WATCH_LOG")
  [ "${frames:-0}" -gt 1 ] || fail "the watcher saw no frame after the first"
}

# at_place "r g b" Y: the picture of that colour at the client's left edge with its top at
# Y, its marker at (40, Y + 200).
at_place() {
  local c m
  shot
  c=$(pixel 200 $(($2 + 250)))
  m=$(marker_box)
  SEEN="(200, $(($2 + 250))) is '$c', the marker at '$m'"
  near "$c" "$1" && box_near "$m" 40 $(($2 + 200)) 40 40 1
}

step "the window opens on the folder of two pictures"
start_on_folder "$GUI_TMP/start" pics

step "the first open, every frame watched"
watch_begin first "$(spec "$C_A" 0,0,1000,700)" "$(spec "$C_MARK" 36,196,48,48)"
click_list_row 0
wait_until 10 "a.jpg in the corner" at_place "$C_A" 0
sleep 0.5
watch_end

step "F9 ends the program"
key F9
expect_exit 5
