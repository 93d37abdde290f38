#!/usr/bin/env bash
# The window stands up: maximised under a window manager, the folder panel and the
# control panel at their places with the start-up picture beside the folder panel, the
# lists showing the working folder, the start-up text scrolling in the title; the credits
# banner glides in and out; F9 ends the program at once, and so does closing the window.
# A start prints nothing, even where XDG_RUNTIME_DIR is not set.
source "$(dirname "$0")/gui_lib.sh"
source "$(dirname "$0")/texts.sh"
source "$(dirname "$0")/viewer_lib.sh"

gui_begin

start_dir="$GUI_TMP/start"
make_picture "$start_dir/first.bmp" 64 64 '#20a040'

step "the window opens maximised"
# As in a session started without a login manager: no XDG_RUNTIME_DIR.
runtime_dir=$XDG_RUNTIME_DIR
unset XDG_RUNTIME_DIR
start_viewer "$start_dir"
export XDG_RUNTIME_DIR=$runtime_dir
window_geometry
log "frame ${FW}x${FH}+${FX}+${FY}, client window ${WW}x${WH}+${WX}+${WY}"
[ "$FX" -eq 0 ] && [ "$FY" -eq 0 ] && [ "$FW" -eq 1280 ] && [ "$FH" -eq 1024 ] ||
  fail "the maximised window's frame is ${FW}x${FH}+${FX}+${FY}, not the whole 1280x1024 screen"
find_client_origin

# The start-up picture has Image1's design size. Between the panels it shows from the
# folder panel's right edge to the control panel's left edge.
shown_from=$((PICTURE1_W - IMAGE1_X))   # its first column beside the folder panel
shown=$((P2X - PICTURE1_W))             # how many of its columns show
hidden_from=$((P2X - IMAGE1_X))         # its first column under the control panel
step "the start-up picture stands at ($IMAGE1_X, 0) beside the folder panel"
[ -f "$PLIX_STARTUP_PICTURE" ] || fail "the start-up picture's file is missing: $PLIX_STARTUP_PICTURE"
startup_visible() {
  shot
  SEEN="client ($PICTURE1_W, 0) is $(pixel "$PICTURE1_W" 0), (200, 75) is $(pixel 200 75)"
  same_region "$PLIX_STARTUP_PICTURE" "$shown_from" 0 "$shown" "$IMAGE1_H" "$PICTURE1_W" 0
}
wait_until 10 "columns $shown_from to $((hidden_from - 1)) of the start-up picture at client ($PICTURE1_W, 0) to ($((P2X - 1)), $((IMAGE1_H - 1)))" startup_visible
# Its first columns lie under the folder panel (0 to $((PICTURE1_W - 1))), its right part under
# the control panel (from $P2X).
same_region "$PLIX_STARTUP_PICTURE" 0 0 "$shown_from" "$IMAGE1_H" "$IMAGE1_X" 0 &&
  fail "column $IMAGE1_X shows the start-up picture: the folder panel does not cover it"
same_region "$PLIX_STARTUP_PICTURE" "$hidden_from" 0 $((IMAGE1_W - hidden_from)) "$IMAGE1_H" "$P2X" 0 &&
  fail "the start-up picture shows from x $P2X: the control panel does not cover it"
same_region "$PLIX_STARTUP_PICTURE" $((hidden_from - 1)) 0 1 "$IMAGE1_H" $((P2X - 1)) 0 ||
  fail "column $((P2X - 1)) is covered: the control panel starts left of $P2X"

step "the folder list shows the working folder, the file list its picture"
wait_until 5 "the folder list to show $start_dir" folder_list_shows "$start_dir"
wait_until 5 "the file list to show first.bmp" list_shows_rows 1

step "the start-up text scrolls in the title"
intro=$(intro_text "$PLIX_FEEDBACK_MAIL" "$PLIX_HOMEPAGE")
first_title=""
title_is_intro() {
  local t
  t=$(title) || return 1
  SEEN="title '$t'"
  marquee_matches "$t" "" "$intro" || return 1
  [ -n "$first_title" ] || { first_title=$t; return 1; }
  [ "$t" != "$first_title" ]
}
wait_until 10 "the title to show the start-up text and move on" title_is_intro
log "title: '$(title)'"

step "製作 glides the credits banner in and out again"
wait_until 5 "the banner's band to be empty" banner_gone
click $((P2X + COMMAND2_X + COMMAND2_W / 2)) $((COMMAND2_Y + COMMAND2_H / 2))   # 製作
wait_until 5 "the banner to glide into view" banner_in_view
log "banner seen: $SEEN"
wait_until 5 "the banner to glide out of the window" banner_gone

title_has_text() { [[ $(title) == "   "?* ]]; }

step "F9 ends the program"
key F9
expect_exit 5

step "the viewer printed nothing"
[ ! -s "$GUI_TMP/viewer.log" ] || fail "the viewer printed: $(head -n 5 "$GUI_TMP/viewer.log")"

step "closing the window ends the program"
start_viewer "$start_dir"
wait_until 10 "the title to scroll" title_has_text
key alt+F4                                           # openbox closes the active window
expect_exit 5
