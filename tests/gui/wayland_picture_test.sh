#!/usr/bin/env bash
# A picture on native Wayland: a click through the compositor on the file list's entry opens
# it at the client area's top-left corner, one picture pixel on each pixel of the output
# (a one-pixel checkerboard and single-pixel dots come back from grim exactly); a click on
# the picture hides the control panel and shows the part it covered.
source "$(dirname "$0")/wayland_lib.sh"
source "$(dirname "$0")/texts.sh"
source "$(dirname "$0")/viewer_lib.sh"

wl_begin

# The picture: red with the magenta marker, a one-pixel checkerboard of black and white,
# blocks of the three primaries and single pixels of green on it, at places the control
# panel covers and does not.
pics="$GUI_TMP/pics"
picture="$pics/check.bmp"
make_picture "$picture" 560 420 "$(rgb "$C_P1")"
convert "$picture" \
  \( -size 96x64 pattern:gray50 \) -geometry +120+40 -composite \
  \( -size 64x48 pattern:gray50 \) -geometry +330+60 -composite \
  -fill '#ff0000' -draw 'rectangle 200,300 229,329' \
  -fill '#00ff00' -draw 'rectangle 230,300 259,329' \
  -fill '#0000ff' -draw 'rectangle 260,300 289,329' \
  -fill '#00ff00' -draw 'point 10,10' -draw 'point 555,415' -draw 'point 300,100' \
  -type TrueColor "$picture" || fail "cannot make the picture"
chmod a+r "$picture"

step "the window opens in the folder of the picture"
start_viewer "$pics"
find_client_origin
wait_until 10 "the file list to show check.bmp" list_shows_rows 1

step "a click on the file list's entry opens the picture"
click_list_row 0
wait_until 10 "check.bmp at the client's top-left corner with the folder panel hidden" picture_at P1 0 0
wait_until 5 "the title to name check.bmp" title_scrolls check.bmp "$(help_text_a)"

step "every pixel of the picture outside the control panel is the picture's own"
# The badge over the top-left corner hides a second after the picture opens.
wait_until 3 "the badge to hide" badge_hidden
panel_h=$PICTURE2_H
same_region "$picture" 0 "$panel_h" 560 $((420 - panel_h)) 0 "$panel_h" ||
  fail "the picture's rows from $panel_h on differ from the file's on the screen"
same_region "$picture" 0 0 "$P2X" "$panel_h" 0 0 ||
  fail "the picture's part left of the control panel differs from the file's on the screen"
same_region "$picture" "$P2X" 0 $((560 - P2X)) "$panel_h" "$P2X" 0 &&
  fail "the control panel does not cover the picture at ($P2X, 0)"

step "a click on the picture hides the control panel: the whole picture shows, pixel for pixel"
click 450 380
wait_until 5 "the control panel to hide" control_panel_hidden P1
whole_picture() {
  shot
  SEEN="($((P2X + 70)), 70) is '$(pixel $((P2X + 70)) 70)'"
  same_region "$picture" 0 0 560 420 0 0
}
wait_until 5 "the whole picture, pixel for pixel, at the client's top-left corner" whole_picture

step "F9 ends the program"
key F9
expect_exit 5
expect_quiet_viewer
