#!/usr/bin/env bash
# Pictures at 100 % on native Wayland go to the screen from the memory they were decoded
# into, over the window: what grim reads back is the picture pixel for pixel where nothing
# lies over it, with the control panel and the badge drawn over it where they lie (the
# picture never covers a control); each step shows the next picture whole, no pixel of the
# last one left; zoomed to 200 % the painter draws each picture pixel as 2 x 2; and after the
# output's scale goes from 1 to 2 under the running viewer each step still shows one picture
# pixel on each pixel of the output (what Qt paints itself stays at the scale the window
# opened at there, and would come out as 2 x 2 blocks).
source "$(dirname "$0")/wayland_lib.sh"
source "$(dirname "$0")/texts.sh"
source "$(dirname "$0")/viewer_lib.sh"

wl_begin

# Three pictures large enough for the decoder's shared memory (800 x 600), each of its own
# colour with one-pixel checkerboards and single dots at places of their own, so that a pixel
# left of another picture, or a picture pixel drawn as a block, shows.
start_dir="$GUI_TMP/start"
pics="$start_dir/pics"
make_picture "$start_dir/start.bmp" 200 150 "$(rgb "$C_START")"
i=0
for id in P1 P2 P3; do
  i=$((i + 1))
  f="$pics/p$i.bmp"
  make_picture "$f" 800 600 "$(rgb "$(colour_of "$id")")"
  convert "$f" \
    \( -size 96x64 pattern:gray50 \) -geometry +$((100 + 40 * i))+$((40 + 30 * i)) -composite \
    \( -size 64x48 pattern:gray50 \) -geometry +$((420 + 20 * i))+$((380 - 20 * i)) -composite \
    \( -size 200x40 pattern:checkerboard \) -geometry +$((500 - 60 * i))+$((500 + 10 * i)) -composite \
    -fill '#00ff00' -draw "point $((10 + i)),10" -draw "point 795,$((595 - i))" -draw "point $((300 + i)),100" \
    -type TrueColor "$f" || fail "cannot make $f"
done
# The ordered list newest first: p3, p1, p2 (the first step goes where the plain list's first
# entry, p1, is).
stamp_newer_than_reference "$pics/p2.bmp" "$pics/p1.bmp" "$pics/p3.bmp"
chmod -R a+rX "$start_dir"

# whole_picture N: the whole of pN.bmp, pixel for pixel, at the client's top-left corner.
whole_picture() {
  shot
  SEEN="(400, 300) is '$(pixel 400 300)' ($(which_picture))"
  same_region "$pics/p$1.bmp" 0 0 800 600 0 0
}

step "open p3.bmp: the picture around the control panel and the badge"
start_on_folder "$start_dir" pics
wait_until 10 "the ordered list to show the three pictures" list_shows_rows 3
click_list_row 0
# The badge over the top-left corner for a second after the open: drawn, not covered by the
# picture that opens under it.
badge_over_picture() {
  badge_shown "$C_BADGE_STOPPED" && near "$(pixel 400 300)" "$C_P3"
}
wait_until 3 "the badge over the picture's top-left corner" badge_over_picture
log "$SEEN"
wait_until 10 "p3.bmp at the client's top-left corner with the folder panel hidden" picture_at P3 0 0
panel_h=$PICTURE2_H
panel_clear() {  # the picture's own pixels below the control panel and left of it, below the badge
  shot
  SEEN="(400, 500) is '$(pixel 400 500)'"
  same_region "$pics/p$1.bmp" 0 "$panel_h" 800 $((600 - panel_h)) 0 "$panel_h" &&
    same_region "$pics/p$1.bmp" 0 40 "$P2X" $((panel_h - 40)) 0 40
}
wait_until 5 "p3.bmp pixel for pixel around the control panel" panel_clear 3
control_panel_drawn || fail "the control panel's file list is not drawn over the picture: $SEEN"
same_region "$pics/p3.bmp" "$P2X" 0 $((800 - P2X)) "$panel_h" "$P2X" 0 &&
  fail "the picture covers the control panel at ($P2X, 0)"
wait_until 3 "the badge to hide" badge_hidden
shot
same_region "$pics/p3.bmp" 0 0 "$P2X" "$panel_h" 0 0 || fail "the picture's part left of the control panel differs"

step "a click on the picture hides the control panel: the whole picture, pixel for pixel"
click 450 380
wait_until 5 "the control panel to hide" control_panel_hidden P3
wait_until 5 "the whole of p3.bmp" whole_picture 3

step "each step shows the next picture whole"
for move in KP_0:1 KP_0:2 KP_1:1 KP_1:3 KP_0:1; do
  key "${move%:*}"
  wait_until 5 "the whole of p${move#*:}.bmp after ${move%:*}" whole_picture "${move#*:}"
done

step "the control panel shown over the picture again is drawn over it"
key KP_Subtract
shown_again() {
  panel_clear 1 && control_panel_drawn
}
wait_until 5 "the control panel over p1.bmp, the picture around it" shown_again
same_region "$pics/p1.bmp" "$P2X" 0 $((800 - P2X)) "$panel_h" "$P2X" 0 &&
  fail "the picture covers the control panel shown again at ($P2X, 0)"

step "the output's scale goes to 2: each step one picture pixel on each pixel of the output"
click 450 380
wait_until 5 "the control panel to hide" control_panel_hidden P1
bar=$((CY - WY))
set_output_scale 2
pointer_aside
window_geometry
CX=$WX CY=$((WY + bar))
# one_to_one N: pN.bmp in the output's own pixels at the client area's top-left corner (its
# logical origin times 2, the menu bar's height give or take 2), right of and below the part
# the folder panel, shown again at the window's new size, covers.
one_to_one() {
  local x0=$((CX * 2)) y0 dy clear_x=$(((PICTURE1_W + 1) * 2)) clear_y=$(((PICTURE1_H + 1) * 2))
  shot
  for dy in 0 -1 1 -2 2; do
    y0=$((CY * 2 + dy))
    if CX=0 CY=0 same_region "$pics/p$1.bmp" "$clear_x" 0 $((800 - clear_x)) 600 $((x0 + clear_x)) "$y0" &&
      CX=0 CY=0 same_region "$pics/p$1.bmp" 0 "$clear_y" 800 $((600 - clear_y)) "$x0" $((y0 + clear_y)); then
      SEEN="one to one at ($x0, $y0)"
      return 0
    fi
  done
  SEEN="p$1.bmp is not one to one at ($x0, $((CY * 2))) in the output's pixels"
  return 1
}
wait_until 10 "p1.bmp one to one at scale 2" one_to_one 1
for move in KP_0:2 KP_1:1; do
  n=${move#*:}
  key "${move%:*}"
  wait_until 5 "p$n.bmp one to one at scale 2 after the step" one_to_one "$n"
done

step "back to scale 1: the panels shown over the picture"
set_output_scale 1
pointer_aside   # the cursor, put in the corner at scale 2, would lie over the picture now
window_geometry
CX=$WX CY=$((WY + bar))
key KP_Subtract
# The window's new size shows the folder panel again, and places the control panel anew,
# both within the picture's top 230 rows.
below_panels() {
  shot
  SEEN="(400, 500) is '$(pixel 400 500)'"
  same_region "$pics/p1.bmp" 0 230 800 370 0 230 && ! same_region "$pics/p1.bmp" 0 0 800 230 0 0
}
wait_until 5 "p1.bmp pixel for pixel below the panels drawn over it" below_panels


step "zoomed to 200 % the painter draws each picture pixel as 2 x 2"
convert "$pics/p1.bmp" -scale 200% "$GUI_TMP/p1x2.bmp" || fail "cannot enlarge p1.bmp"
click $((P2X + AHO_X + 8)) $((AHO_Y + 8))            # 拡大する
click $((P2X + COMBO1_X + 20)) $((COMBO1_Y + 10))    # the zoom field
key ctrl+a
type_text "200%"
zoomed() {
  shot
  SEEN="(700, 500) is '$(pixel 700 500)'"
  same_region "$GUI_TMP/p1x2.bmp" 0 230 1200 600 0 230
}
wait_until 10 "p1.bmp at twice its size, each pixel 2 x 2, below the panels" zoomed
key ctrl+a
type_text "100%"
wait_until 10 "p1.bmp at its size again, pixel for pixel below the panels" below_panels

step "F9 ends the program"
key F9
expect_exit 5
expect_quiet_viewer
