#!/usr/bin/env bash
# Newest first over a slow share (10 ms a call): going to a folder of 600 pictures on the
# share fills the ordered list in the order of their times, newest first, which are read
# through the share; the window keeps answering while they are read (read one after the
# other on the window's thread they would hold it for seconds).
source "$(dirname "$0")/gui_lib.sh"
source "$(dirname "$0")/texts.sh"
source "$(dirname "$0")/viewer_lib.sh"
source "$(dirname "$0")/slowfs_lib.sh"
source "$(dirname "$0")/share_lib.sh"
source "$(dirname "$0")/title_watch.sh"

GUI_STUCK_MS=${GUI_STUCK_MS:-1000}
gui_begin

COUNT=600
start_dir="$GUI_TMP/start"
pictures="$GUI_TMP/pictures"
make_picture "$start_dir/start.bmp" 560 420 "$(rgb "$C_START")"

# n000.bmp ... n599.bmp, their times a minute apart in an order unrelated to their names:
# n(i) is the rank(i)-th oldest. The three newest are the coloured ones, the rest tiny.
rank() { echo $(($1 * 7919 % COUNT)); }
name_of() { printf 'n%03d.bmp' "$1"; }
mkdir -p "$pictures"
convert -size 8x8 'xc:rgb(128,128,128)' -type TrueColor "$GUI_TMP/tiny.bmp" || fail "cannot make the tiny picture"
by_rank=()
for ((i = 0; i < COUNT; i++)); do
  cp "$GUI_TMP/tiny.bmp" "$pictures/$(name_of "$i")" || fail "cannot make the pictures"
  by_rank[$(rank "$i")]=$i
done
newest=("${by_rank[COUNT - 1]}" "${by_rank[COUNT - 2]}" "${by_rank[COUNT - 3]}")
ids=(P1 P2 P3)
for k in 0 1 2; do
  make_picture "$pictures/$(name_of "${newest[k]}")" 560 420 "$(rgb "$(colour_of "${ids[k]}")")"
done
base=$(($(date +%s) - 2 * COUNT * 60))
for ((i = 0; i < COUNT; i++)); do
  touch -d "@$((base + $(rank "$i") * 60))" "$pictures/$(name_of "$i")" || fail "cannot set the time of $(name_of "$i")"
done
log "$COUNT pictures; newest first: $(name_of "${newest[0]}"), $(name_of "${newest[1]}"), $(name_of "${newest[2]}"); by name the first is $(name_of 0)"
share_in_start "$start_dir" "$pictures" 10

step "the window opens in $start_dir, newest first"
start_viewer "$start_dir"
find_client_origin
wait_until 10 "the control panel to be drawn" control_panel_drawn
check_newest_first
wait_until 10 "the ordered list to show start.bmp alone" list_shows_rows 1

step "go to the share: the ordered list fills with its pictures, the window answering meanwhile"
subfolder_row_y "$start_dir" share
: >"$SLOWFS_LOG"
title_watch_start
t0=$(now_ms)
double_click $((DIR_X + 40)) "$ROW_Y"
# The list is full of rows once the share's pictures are in it.
list_filled() {
  shot
  local rows
  rows=$(list_rows | wc -l)
  SEEN="$rows text rows in the ordered list"
  [ "$rows" -ge 3 ]
}
wait_until 30 "the ordered list to show the share's pictures" list_filled
log "the ordered list filled $(($(now_ms) - t0)) ms after the double-click"
title_watch_stop
title_kept_moving "$GUI_STUCK_MS" "while the folder on the share was read and its times"
lookups=$(slowfs_calls lookup)
log "the share answered $lookups lookups, $(slowfs_calls readdir) readdirs"
[ "$lookups" -ge "$COUNT" ] || fail "only $lookups lookups reached the share for $COUNT pictures: their times were not read through it"

step "the first three rows are the three newest pictures"
# Row 0 clicked, then the cursor key down in the list (the selected row is not read back
# from the screen as text, so clicks by row would miss).
click_list_row 0
for k in 0 1 2; do
  [ "$k" -eq 0 ] || key Down
  wait_until 10 "row $k to open $(name_of "${newest[k]}") (${ids[k]})" shows "${ids[k]}"
  wait_until 5 "the title to name $(name_of "${newest[k]}")" title_starts "$(name_of "${newest[k]}")"
done

step "F9 ends the program"
key F9
expect_exit 5
