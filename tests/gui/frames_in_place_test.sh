#!/usr/bin/env bash
# Every frame the X server shows during a first open and a step has each picture in its
# place: an outside program reads the screen back after every change the server reports
# and finds no pixel of a picture, or of its marker, anywhere but where that picture lies.
source "$(dirname "$0")/gui_lib.sh"
source "$(dirname "$0")/viewer_lib.sh"

gui_begin
[ -x "${PLIX_FRAME_WATCH:-}" ] ||
  fail "the frame watcher is missing (it needs libxcb-damage and libxcb-shm): '${PLIX_FRAME_WATCH:-}'"

C_A="48 176 64"     # a.jpg, 1000 x 600: no pan range in the window
C_B="200 60 40"     # b.jpg, 1000 x 600, its bottom 100 rows a band of C_BBAND, no marker
C_BBAND="40 200 220"
C_C="150 40 190"    # c.jpg, 1000 x 1600, its top 100 rows a band of C_BAND
C_BAND="240 200 40"
painted_in() { local c; read -ra c <<<"$1"; echo "${c[0]},${c[1]},${c[2]}=$2"; }

pics="$GUI_TMP/start/pics"
make_picture "$GUI_TMP/start/start.bmp" 200 150 "$(rgb "$C_START")"
make_picture "$pics/a.jpg" 1000 600 "$(rgb "$C_A")"
convert -size 1000x600 "xc:$(rgb "$C_B")" -fill "$(rgb "$C_BBAND")" -draw 'rectangle 0,500 999,599' \
  -type TrueColor "$pics/b.jpg" || fail "cannot make b.jpg"
convert -size 1000x1600 "xc:$(rgb "$C_C")" -fill "$(rgb "$C_BAND")" -draw 'rectangle 0,0 999,99' \
  -fill '#ff00ff' -draw 'rectangle 40,200 79,239' -type TrueColor "$pics/c.jpg" || fail "cannot make c.jpg"
# Newest first: a.jpg, b.jpg, c.jpg.
stamp_newer_than_reference "$pics/c.jpg" "$pics/b.jpg" "$pics/a.jpg"

# watch_begin NAME REGION...: the watcher on the client area, each REGION "r,g,b=x,y,w,h[;...]"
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
watch_begin first "$(painted_in "$C_A" 0,0,1000,600)" "$(painted_in "$C_MARK" 36,196,48,48)"
click_list_row 0
wait_until 10 "a.jpg in the corner" at_place "$C_A" 0
sleep 0.5
watch_end

colour_at() {  # colour_at X Y "r g b"
  shot
  local c
  c=$(pixel "$1" "$2")
  SEEN="($1, $2) is '$c'"
  near "$c" "$3"
}

# A step restarts the slideshow's countdown by starting and stopping it, which selects the
# plain file list's first entry: the first step after an open from the ordered list (to
# b.jpg) opens a.jpg again from there. Once that list's selection is on a.jpg, steps are
# steps alone.
step "the control panel hidden; a step, which ends on a.jpg again"
click 200 250
wait_until 5 "the control panel to hide" colour_at 300 100 "$C_A"
key Delete
wait_until 10 "a.jpg in the corner" at_place "$C_A" 0
sleep 0.5

step "the pan bar down by 10 (a.jpg has no range and stays in the corner)"
key Next
sleep 0.3
wait_until 5 "a.jpg to stay in the corner" at_place "$C_A" 0

# The ordered list's selection is on b.jpg: the next entry is c.jpg.
step "a step to c.jpg, to learn where it lies"
key Delete
wait_until 10 "c.jpg to be shown" colour_at 200 500 "$C_C"
sleep 0.5
shot
read -r _ my _ _ <<<"$(marker_box)"
[ -n "$my" ] || fail "c.jpg's marker is not on the screen"
CY_C=$((my - 200))
log "c.jpg lies at (0, $CY_C)"
[ "$CY_C" -le -100 ] || fail "c.jpg is not moved up past its band by the pan bar: its top at $CY_C"
wait_until 5 "c.jpg at (0, $CY_C)" at_place "$C_C" "$CY_C"

# b_in_corner: b.jpg at the client's corner, its band at the bottom, no marker on the screen.
b_in_corner() {
  local c band m
  shot
  c=$(pixel 200 250)
  band=$(pixel 200 550)
  m=$(marker_box)
  SEEN="(200, 250) is '$c', (200, 550) is '$band', the marker at '$m'"
  near "$c" "$C_B" && near "$band" "$C_BBAND" && [ -z "$m" ]
}

# Each picture has a part only it shows (c.jpg's marker, b.jpg's band): put first where
# the other lay, that part shows where it does not belong.
step "a step back to b.jpg and on to c.jpg again, every frame watched"
watch_begin steps "$(painted_in "$C_B" 0,0,1000,504)" "$(painted_in "$C_BBAND" 0,496,1000,104)" \
  "$(painted_in "$C_C" "0,$((CY_C + 96)),1000,1504")" "$(painted_in "$C_BAND" "0,$CY_C,1000,104")" \
  "$(painted_in "$C_MARK" "36,$((CY_C + 196)),48,48")"
key Insert
wait_until 10 "b.jpg in the corner" b_in_corner
sleep 0.5
key Delete
wait_until 10 "c.jpg at (0, $CY_C)" at_place "$C_C" "$CY_C"
sleep 0.5
watch_end

step "F9 ends the program"
key F9
expect_exit 5
