#!/usr/bin/env bash
# The output's scale changed while the viewer runs: a picture at 100 % shows one picture pixel
# on each pixel of the output at scale 2 as at scale 1 (a one-pixel checkerboard comes back
# from grim a checkerboard of single pixels, not of 2 x 2 blocks), at the client area's
# top-left corner, and again after the scale goes back to 1.
source "$(dirname "$0")/wayland_lib.sh"
source "$(dirname "$0")/texts.sh"
source "$(dirname "$0")/viewer_lib.sh"

wl_begin

# The picture: red with the magenta marker, one-pixel checkerboards and single green pixels.
pics="$GUI_TMP/pics"
picture="$pics/check.bmp"
make_picture "$picture" 560 420 "$(rgb "$C_P1")"
convert "$picture" \
  \( -size 96x64 pattern:gray50 \) -geometry +120+40 -composite \
  \( -size 64x48 pattern:gray50 \) -geometry +330+260 -composite \
  -fill '#00ff00' -draw 'point 10,10' -draw 'point 555,415' -draw 'point 300,100' \
  -type TrueColor "$picture" || fail "cannot make the picture"
chmod -R a+rX "$pics"

# one_to_one SCALE: the picture pixel for pixel at the client area's top-left corner in the
# output's own pixels (the client area's origin times SCALE, the menu bar's height give or
# take 2), where the folder panel does not cover it: the window's new size at a new scale
# shows the panel again over the picture's top-left 148 x 177 logical pixels.
one_to_one() {
  local scale=$1 x0 y0 dy clear_x clear_y
  shot
  x0=$((CX * scale))
  clear_x=$(((PICTURE1_W + 1) * scale))   # the picture's first column right of the panel
  clear_y=$(((PICTURE1_H + 1) * scale))   # and its first row below it
  [ "$clear_x" -lt 560 ] && [ "$clear_y" -lt 420 ] || fail "the folder panel covers the picture at scale $scale"
  for dy in 0 -1 1 -2 2; do
    y0=$((CY * scale + dy))
    if CX=0 CY=0 same_region "$picture" "$clear_x" 0 $((560 - clear_x)) 420 $((x0 + clear_x)) "$y0" &&
      CX=0 CY=0 same_region "$picture" 0 "$clear_y" 560 $((420 - clear_y)) "$x0" $((y0 + clear_y)); then
      SEEN="the picture one to one at ($x0, $y0) in the output's pixels"
      return 0
    fi
  done
  SEEN="the picture's columns from $clear_x and rows from $clear_y are not one to one at ($x0, $((CY * scale))) in the output's pixels (the marker, if not under the panel, at '$(CX=0 CY=0 colour_box 0 0 "$SCREEN_W" "$SCREEN_H" "$C_MARK" 12)')"
  return 1
}

step "open the picture at scale 1 and hide the control panel"
start_viewer "$pics"
find_client_origin
wait_until 10 "the file list to show check.bmp" list_shows_rows 1
click_list_row 0
wait_until 10 "check.bmp at the client's top-left corner" picture_at P1 0 0
click 450 380
wait_until 5 "the control panel to hide" control_panel_hidden P1
wait_until 3 "the badge to hide" badge_hidden
wait_until 5 "the picture one to one at scale 1" one_to_one 1
log "$SEEN"

step "the output's scale goes to 2: still one picture pixel on each pixel of the output"
set_output_scale 2
log "sway reports the scale $OUTPUT_SCALE; the window $(window_geometry; echo "${WW}x${WH}+${WX}+${WY}") in logical pixels"
# The menu bar keeps its height in logical pixels: the client area's origin, in logical
# pixels, stays the window's plus the bar's.
bar=$((CY - WY))
window_geometry
CX=$WX CY=$((WY + bar))
wait_until 10 "the picture one to one at scale 2" one_to_one 2
log "$SEEN"

step "back to scale 1 while running: one to one still"
set_output_scale 1
window_geometry
CX=$WX CY=$((WY + bar))
wait_until 10 "the picture one to one at scale 1 again" one_to_one 1
log "$SEEN"

step "F9 ends the program"
key F9
expect_exit 5
expect_quiet_viewer
