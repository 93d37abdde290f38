#!/usr/bin/env bash
# Leaving a dead share for a good folder: while the folder list still waits for a folder on
# a share that never answers, another (local) folder picked in the folder list takes its
# place, lists at once, newest first, and a picture from it opens; the share stays dead.
source "$(dirname "$0")/gui_lib.sh"
source "$(dirname "$0")/texts.sh"
source "$(dirname "$0")/viewer_lib.sh"
source "$(dirname "$0")/slowfs_lib.sh"
source "$(dirname "$0")/share_lib.sh"
source "$(dirname "$0")/title_watch.sh"

gui_begin

start_dir="$GUI_TMP/start"
pictures="$GUI_TMP/pictures"
good="$start_dir/good"
make_picture "$start_dir/start.bmp" 560 420 "$(rgb "$C_START")"
make_picture "$good/a.bmp" 560 420 "$(rgb "$C_P1")"
make_picture "$good/b.bmp" 560 420 "$(rgb "$C_P2")"
make_picture "$pictures/p1.bmp" 560 420 "$(rgb "$C_P3")"
stamp_newer_than_reference "$good/a.bmp" "$good/b.bmp"   # newest first: b.bmp, a.bmp
share_in_start "$start_dir" "$pictures" 10

step "the window opens in $start_dir, newest first"
start_viewer "$start_dir"
find_client_origin
wait_until 10 "the control panel to be drawn" control_panel_drawn
check_newest_first
wait_until 10 "the ordered list to show start.bmp" list_shows_rows 1
# Both rows read while the share answers; the folder list stays where it is until a
# folder has been read.
subfolder_row_y "$start_dir" share
share_y=$ROW_Y
subfolder_row_y "$start_dir" good
good_y=$ROW_Y

step "the share dies; a double-click sends the folder list to it"
slowfs_kill
: >"$SLOWFS_LOG"
double_click $((DIR_X + 40)) "$share_y"
wait_until 5 "the folder list's read to reach the share" share_called
sleep 0.5

step "a double-click on good: it lists at once, newest first"
t0=$(now_ms)
double_click $((DIR_X + 40)) "$good_y"
wait_until 5 "the folder list to show good" folder_list_shows "$good"
wait_until 5 "the ordered list to show good's two pictures" list_shows_rows 2
log "good listed $(($(now_ms) - t0)) ms after the double-click"

step "its first entry, b.bmp, opens"
click_list_row 0
wait_until 10 "b.bmp at the client's top-left corner" picture_at P2 0 0
wait_until 5 "the title to name b.bmp" title_starts b.bmp
[ -e "$SLOWFS_FLAG" ] || fail "the share came back by itself: the test ran out of time"

step "F9 ends the program, the share still dead"
key F9
expect_exit 5
[ -e "$SLOWFS_FLAG" ] || fail "the share came back before the program ended"
