#!/usr/bin/env bash
# Fresh starts on a far share (40 ms a call), 位置読込 clicked as soon as the window shows,
# five times in a row: whichever of the start's folder and the saved one comes first, the
# lists end on the saved folder every time, the ordered list filled, and its picture opens.
source "$(dirname "$0")/gui_lib.sh"
source "$(dirname "$0")/texts.sh"
source "$(dirname "$0")/viewer_lib.sh"
source "$(dirname "$0")/slowfs_lib.sh"
source "$(dirname "$0")/share_lib.sh"
source "$(dirname "$0")/title_watch.sh"

gui_begin

start_dir="$GUI_TMP/start"
pictures="$GUI_TMP/pictures"
make_picture "$start_dir/start.bmp" 200 150 "$(rgb "$C_START")"
make_picture "$pictures/here.bmp" 560 420 "$(rgb "$C_AWAY")"
make_picture "$pictures/fav/f1.bmp" 560 420 "$(rgb "$C_FAV")"
make_picture "$pictures/fav/f2.bmp" 560 420 "$(rgb "$C_FAV")"
share_in_start "$start_dir" "$pictures" 40
printf '[TAWREN]\nfolda1=/\nfolda2=%s\n' "$start_dir/share/fav" >"$XDG_CONFIG_HOME/PLIX.conf"

for ((run = 1; run <= 5; run++)); do
  step "run $run: the viewer starts on the share; 位置読込 at once"
  start_viewer "$start_dir/share"
  find_client_origin
  click $((COMMAND3_1_X + COMMAND3_1_W / 2)) $((COMMAND3_1_Y + 8))    # 位置読込
  wait_until 10 "the ordered list to show fav's two entries" list_shows_rows 2
  click_list_row 0
  wait_until 10 "a picture of fav at the client's top-left corner" picture_at FAV 0 0
  key F9
  expect_exit 5
done
