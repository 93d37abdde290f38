#!/usr/bin/env bash
# The window stands up on native Wayland: sway tiles it over the whole output, the lists
# show the working folder, the start-up text scrolls in the title the compositor reports,
# F9 ends the program, and so does the compositor closing the window; the viewer writes
# no warning of Qt's or the compositor's all the while.
source "$(dirname "$0")/wayland_lib.sh"
source "$(dirname "$0")/texts.sh"
source "$(dirname "$0")/viewer_lib.sh"

wl_begin

start_dir="$GUI_TMP/start"
make_picture "$start_dir/first.bmp" 64 64 '#20a040'

step "the window opens over the whole output"
start_viewer "$start_dir"
window_geometry
log "frame ${FW}x${FH}+${FX}+${FY}, surface ${WW}x${WH}+${WX}+${WY}"
app_id=$(viewer_node | jq -r '.app_id // empty')
shell=$(viewer_node | jq -r '.shell // empty')
log "app_id '$app_id', shell '$shell'"
[ "$shell" = xdg_shell ] || fail "the window is a '$shell' surface, not a native Wayland (xdg_shell) one"
find_client_origin

step "the viewer draws its window out to the corners sway gives it"
# The window's empty background, well right of and below the panels, reaches the surface's
# last column and row: the viewer took the tiled size rather than its own.
drawn_to_corners() {
  shot
  local inside corner_r corner_b beyond
  inside=$(pixel 900 700)
  corner_r=$(CX=0 CY=0 pixel $((WX + WW - 1)) $((WY + 300)))
  corner_b=$(CX=0 CY=0 pixel $((WX + 300)) $((WY + WH - 1)))
  beyond=$(CX=0 CY=0 pixel $((WX + WW - 1)) $((WY + WH)))
  SEEN="the background '$inside', the last column '$corner_r', the last row '$corner_b', sway's border below '$beyond'"
  near "$inside" "$corner_r" 0 && near "$inside" "$corner_b" 0 && ! near "$inside" "$beyond" 0
}
wait_until 5 "the viewer's background to reach the surface's right and bottom edges" drawn_to_corners
log "$SEEN"

step "the folder list shows the working folder, the file list its picture"
wait_until 10 "the folder list to show $start_dir" folder_list_shows "$start_dir"
wait_until 5 "the file list to show first.bmp" list_shows_rows 1

step "the start-up text scrolls in the title the compositor reports"
intro=$(intro_text "$PLIX_FEEDBACK_MAIL" "$PLIX_HOMEPAGE")
title_is_intro() {
  local t
  t=$(title) || return 1
  SEEN="title '$t'"
  marquee_matches "$t" "" "$intro"
}
wait_until 10 "the title to show the start-up text" title_is_intro
first=$(title)
sleep 0.5
second=$(title)
log "titles 0.5 s apart: '$first', '$second'"
marquee_matches "$second" "" "$intro" || fail "the title '$second' is no window onto the start-up text"
[ "$first" != "$second" ] || fail "the title stood still for 0.5 s: '$first'"

step "F9 ends the program"
key F9
expect_exit 5
expect_quiet_viewer

step "the compositor closing the window ends the program"
start_viewer "$start_dir"
wait_until 10 "the title to show the start-up text" title_is_intro
as_user swaymsg -q "[pid=$VIEWER_PID] kill" || fail "sway cannot close the window"
expect_exit 5
expect_quiet_viewer
