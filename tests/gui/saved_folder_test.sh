#!/usr/bin/env bash
# The folder position across two runs: pick a folder, open its picture, hide both panels,
# bring them back (keypad minus, then the back button), save the position and end; start
# again in another folder and restore: the lists return to the saved folder.
source "$(dirname "$0")/gui_lib.sh"
source "$(dirname "$0")/texts.sh"
source "$(dirname "$0")/viewer_lib.sh"

gui_begin

one="$GUI_TMP/one"
away="$GUI_TMP/away"
make_picture "$one/one.bmp" 200 150 "$(rgb "$C_START")"
make_picture "$one/fav/fav.bmp" 560 420 "$(rgb "$C_FAV")"
make_picture "$away/away.bmp" 560 420 "$(rgb "$C_AWAY")"
stamp_newer_than_reference "$one/one.bmp" "$one/fav/fav.bmp" "$away/away.bmp"

step "first run: the window opens in $one"
start_viewer "$one"
find_client_origin
wait_until 10 "the file list to show one.bmp" control_panel_drawn

step "pick the folder fav and open its picture"
pick_subfolder "$one" fav
wait_until 10 "the ordered list to show fav's one entry" list_shows_rows 1
click_list_row 0
wait_until 10 "fav.bmp at the client's top-left corner with the folder panel hidden" picture_at FAV 0 0

step "a click on the picture hides the control panel"
click 450 350
wait_until 5 "the control panel to hide" control_panel_hidden FAV

step "keypad minus shows the control panel"
key KP_Subtract
control_panel_shown() {
  shot
  local c
  c=$(pixel 400 100)
  SEEN="(400, 100) is '$c'"
  ! near "$c" "$C_FAV"
}
wait_until 5 "the control panel to show" control_panel_shown

step "the back button shows the folder panel, the picture beside it"
click $((P2X + COMMAND1_X + COMMAND1_W / 2)) $((COMMAND1_Y + 10))   # 戻る
wait_until 5 "fav.bmp at ($IMAGE1_X, 0) beside the folder panel" picture_beside_folder_panel
wait_until 5 "the folder list to show fav" folder_list_shows "$one/fav"

step "save the position"
click $((COMMAND3_0_X + COMMAND3_0_W / 2)) $((COMMAND3_0_Y + 8))    # 位置保存
key F9
expect_exit 5
log "settings written: $(find "$XDG_CONFIG_HOME" -type f -exec grep -H . {} + 2>/dev/null | tr '\n' ' ')"

step "second run: the window opens in $away"
start_viewer "$away"
find_client_origin
wait_until 10 "the file list to show away.bmp" control_panel_drawn
wait_until 5 "the folder list to show $away" folder_list_shows "$away"

step "restore the position: the lists return to fav"
click $((COMMAND3_1_X + COMMAND3_1_W / 2)) $((COMMAND3_1_Y + 8))    # 位置読込
wait_until 10 "the folder list to show fav's chain" folder_list_shows "$one/fav"
wait_until 10 "the ordered list to show fav's one entry" list_shows_rows 1
click_list_row 0
wait_until 10 "fav.bmp, not away.bmp, to open from the restored list" picture_at FAV 0 0

step "with both panels hidden, keypad * ends the program"
click 450 350
wait_until 5 "the control panel to hide" control_panel_hidden FAV
key KP_Multiply
expect_exit 5
