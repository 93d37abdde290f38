#!/usr/bin/env bash
# Hostile JPEG files in a real window: a scan bomb (4096 x 4096 declared, 20,000 empty
# scans) and a picture declared over the decode limit show the placeholder, and a picture
# just under the limit is decoded; all the while the title scrolls on and every key is
# handled at once.
source "$(dirname "$0")/gui_lib.sh"
source "$(dirname "$0")/texts.sh"
source "$(dirname "$0")/viewer_lib.sh"
source "$(dirname "$0")/decode_lib.sh"

gui_begin

KEY_BOUND_MS=500   # from a key to its badge on the screen
PLACEHOLDER="$(dirname "${PLIX_STARTUP_PICTURE:?}")/placeholder.bmp"
[ -f "$PLACEHOLDER" ] || fail "the placeholder picture is missing: $PLACEHOLDER"

# Newest first: a.jpg, b.jpg, bomb.jpg, over.jpg, limit.jpg. over.jpg declares 16384 x 16384, four
# bytes a pixel: 1 GiB, over the limit with the decoder's working memory; limit.jpg declares
# 16000 x 16000, 977 MiB, under it. Their data covers only the first 512 x 8 pixels.
start_dir="$GUI_TMP/start"
pics="$start_dir/pics"
make_picture "$start_dir/start.bmp" 200 150 "$(rgb "$C_START")"
make_picture "$pics/a.jpg" 560 420 "$(rgb "$C_P1")"
make_picture "$pics/b.jpg" 560 420 "$(rgb "$C_P2")"
forge_jpeg "$pics/bomb.jpg" 4096 4096 20000
forge_jpeg "$pics/over.jpg" 16384 16384
forge_jpeg "$pics/limit.jpg" 16000 16000
stamp_newer_than_reference "$pics/limit.jpg" "$pics/over.jpg" "$pics/bomb.jpg" "$pics/b.jpg" "$pics/a.jpg"
log "bomb.jpg is $(stat -c %s "$pics/bomb.jpg") bytes"

placeholder_shown() {  # the placeholder at the corner (below the badge's rows)
  shot
  SEEN="(80, 80) is '$(pixel 80 80)'"
  same_region "$PLACEHOLDER" 0 30 160 90 0 30
}

limit_picture_shown() {  # limit.jpg's tinted corner over the grey of the rows it lacks
  shot
  local top below
  top=$(pixel 300 3)
  below=$(pixel 400 300)
  SEEN="(300, 3) is '$top', (400, 300) is '$below'"
  near "$top" "200 100 50" && near "$below" "128 128 128" 16
}

# badge_now: the badge shows at the top-left corner, read with a quick grab of that corner.
badge_now() {
  local f="$GUI_TMP/corner.ppm" n
  import -window root -crop "100x30+$CX+$CY" "$f" 2>/dev/null || return 1
  n=$(convert "$f" -fuzz 3% -fill black +opaque "$(rgb "$C_BADGE_STOPPED")" -fill white \
    -opaque "$(rgb "$C_BADGE_STOPPED")" -format '%[fx:round(mean*w*h)]' info: 2>/dev/null)
  [ "${n:-0}" -ge 30 ]
}

# step_on NAME: Delete, and the badge shows the new place within the bound while NAME is
# opened; then the title scrolls on after NAME.
step_on() {
  wait_until 5 "the badge to be hidden" badge_hidden
  local t0 took
  t0=$(now_ms)
  xdotool key Delete || fail "xdotool cannot press Delete"
  until badge_now; do
    took=$(($(now_ms) - t0))
    [ "$took" -le "$KEY_BOUND_MS" ] || fail "the key for $1 was not handled within $KEY_BOUND_MS ms"
  done
  log "the badge for $1 showed $(($(now_ms) - t0)) ms after the key"
  wait_until 5 "the title to scroll on after $1" title_scrolls "$1" "$(help_text_b)"
}

step "the window opens on the folder pics, newest first"
start_on_folder "$start_dir" pics

step "open a.jpg and hide the control panel"
click_list_row 0
wait_until 10 "a.jpg at the client's top-left corner" picture_at P1 0 0
click 300 300
wait_until 5 "the control panel to hide" control_panel_hidden P1

# The first step after an open from the list also opens the plain list's first entry (the
# slideshow's off and on selects it): a step to b.jpg first, whichever picture it leaves.
step "a first step, to b.jpg"
key Delete
wait_until 5 "a.jpg or b.jpg to show" eval 'shows P1 || shows P2'

step "the scan bomb: the placeholder, the window answering"
step_on bomb.jpg
wait_until 10 "the placeholder in place of bomb.jpg" placeholder_shown

step "a picture over the decode limit: the placeholder, the window answering"
step_on over.jpg
wait_until 10 "the placeholder in place of over.jpg" placeholder_shown

step "a picture just under the decode limit is decoded, the window answering"
step_on limit.jpg
wait_until 20 "limit.jpg's first rows and the grey of the rest" limit_picture_shown

step "keypad 1 steps back to over.jpg at once"
step_back_t0=$(now_ms)
key KP_1
wait_until 10 "the placeholder in place of over.jpg" placeholder_shown
log "over.jpg's placeholder showed $(($(now_ms) - step_back_t0)) ms after the key"
wait_until 5 "the title to scroll on after over.jpg" title_scrolls over.jpg "$(help_text_b)"

step "F9 ends the program"
key F9
expect_exit 5
