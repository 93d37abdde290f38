#!/usr/bin/env bash
# A share whose server has gone: the folder list is sent to a folder on it and its read
# never comes back. The window keeps answering (the title moves, a click on the old list
# opens its picture), and F9 ends the program and takes its window away at once, the share
# still dead: nothing of the viewer waits for the share on its way out.
source "$(dirname "$0")/gui_lib.sh"
source "$(dirname "$0")/texts.sh"
source "$(dirname "$0")/viewer_lib.sh"
source "$(dirname "$0")/slowfs_lib.sh"
source "$(dirname "$0")/share_lib.sh"
source "$(dirname "$0")/title_watch.sh"
source "$(dirname "$0")/decode_lib.sh"

GUI_STUCK_MS=${GUI_STUCK_MS:-1000}
BOUND_MS=2000   # from F9 to the process's end
gui_begin

start_dir="$GUI_TMP/start"
pictures="$GUI_TMP/pictures"
make_picture "$start_dir/start.bmp" 560 420 "$(rgb "$C_START")"
make_picture "$pictures/p1.bmp" 560 420 "$(rgb "$C_P1")"
make_picture "$pictures/p2.bmp" 560 420 "$(rgb "$C_P2")"
share_in_start "$start_dir" "$pictures" 10

step "the window opens in $start_dir"
start_viewer "$start_dir"
find_client_origin
wait_until 10 "the ordered list to show start.bmp" list_shows_rows 1
subfolder_row_y "$start_dir" share   # read while the share answers

step "the share dies; a double-click sends the folder list to it"
slowfs_kill
: >"$SLOWFS_LOG"
title_watch_start
double_click $((DIR_X + 40)) "$ROW_Y"
wait_until 5 "the folder list's read to reach the share" share_called
log "the share holds: $(tr '\n' ',' <"$SLOWFS_LOG")"

step "the window answers: the title moves, a click on start.bmp opens it"
sleep 1.5
click_list_row 0
wait_until 10 "start.bmp at the client's top-left corner" picture_at START 0 0
sleep 1
title_watch_stop
title_kept_moving "$GUI_STUCK_MS" "while the share did not answer"
[ -e "$SLOWFS_FLAG" ] || fail "the share came back by itself: the test ran out of time"

step "F9 ends the program at once, the share still dead"
win=$WIN
xdotool key F9 || fail "xdotool cannot press F9"
gone_within "$BOUND_MS"
window_gone() {
  SEEN="the window $win is still there"
  ! xwininfo -id "$win" >/dev/null 2>&1
}
wait_until 2 "the window to be gone" window_gone
[ -e "$SLOWFS_FLAG" ] || fail "the share came back before the program ended"
log "the share is still dead: $(slowfs_calls opendir) opendir, $(slowfs_calls getattr) getattr, $(slowfs_calls lookup) lookup calls reached it"
