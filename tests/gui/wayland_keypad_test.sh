#!/usr/bin/env bash
# The keypad on native Wayland, its keys sent through the compositor by wtype's virtual
# keyboard: with both panels hidden keypad 0 and Delete step to the ordered list's next
# picture, keypad 1 and Insert back (the screen and the title the compositor reports follow), keypad − shows
# the control panel, keypad * ends the program, and so does F9.
source "$(dirname "$0")/wayland_lib.sh"
source "$(dirname "$0")/texts.sh"
source "$(dirname "$0")/title_watch.sh"
source "$(dirname "$0")/viewer_lib.sh"

wl_begin

# The working folder holds one picture and the folder "pics" with three. Listing order p1,
# p2, p3; newest first p3, p1, p2: the first step, which also opens the plain list's first
# entry (p1, as the slideshow's double toggle selects it), goes where the ordered list goes.
start_dir="$GUI_TMP/start"
pics="$start_dir/pics"
make_picture "$start_dir/start.bmp" 200 150 "$(rgb "$C_START")"
make_picture "$pics/p1.bmp" 560 420 "$(rgb "$C_P1")"
make_picture "$pics/p2.bmp" 560 420 "$(rgb "$C_P2")"
make_picture "$pics/p3.bmp" 560 420 "$(rgb "$C_P3")"
stamp_newer_than_reference "$pics/p2.bmp" "$pics/p1.bmp" "$pics/p3.bmp"
chmod -R a+rX "$start_dir"

# open_first: the viewer, the folder pics picked newest first (a double-click in the folder
# list), p3.bmp opened from the ordered list, then a click on it hides the control panel.
open_first() {
  start_on_folder "$start_dir" pics
  wait_until 10 "the ordered list to show the three pictures" list_shows_rows 3
  click_list_row 0
  wait_until 10 "p3.bmp at the client's top-left corner with the folder panel hidden" picture_at P3 0 0
  wait_until 5 "the title to name p3.bmp" title_scrolls p3.bmp "$(help_text_b)"
  click 450 380
  wait_until 5 "the control panel to hide" control_panel_hidden P3
}

# press_shows KEY ID NAME: KEY shows the picture ID, the file NAME, and the title names it.
press_shows() {
  step "$1 steps to $3"
  key "$1"
  wait_until 5 "$3 to show after $1" shows "$2"
  wait_until 5 "the title to name $3 after $1" title_starts "$3"
  log "title: '$(title)'"
}

step "open p3.bmp, the newest, with both panels hidden"
open_first

press_shows KP_0 P1 p1.bmp
press_shows KP_0 P2 p2.bmp
press_shows KP_1 P1 p1.bmp
press_shows KP_1 P3 p3.bmp
press_shows Delete P1 p1.bmp
press_shows Insert P3 p3.bmp

step "keypad − shows the control panel"
key KP_Subtract
control_panel_shown() {
  shot
  local c rows
  c=$(pixel 400 100)
  rows=$(list_rows | wc -l)
  SEEN="(400, 100) is '$c', $rows text rows in the file list"
  ! near "$c" "$C_P3" && [ "$rows" -ge 1 ]
}
wait_until 5 "the control panel with its file list to show after keypad −" control_panel_shown

step "a click on the picture hides it again; keypad * ends the program"
click 450 380
wait_until 5 "the control panel to hide" control_panel_hidden P3
key KP_Multiply
expect_exit 5

step "F9 ends the program with both panels hidden"
open_first
key F9
expect_exit 5
expect_quiet_viewer
