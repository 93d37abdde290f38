#!/usr/bin/env bash
# Ending while a picture takes seconds to decode: F9, and the window manager's close of the
# window, end the program at once with code 0, the decode left unfinished.
source "$(dirname "$0")/gui_lib.sh"
source "$(dirname "$0")/texts.sh"
source "$(dirname "$0")/viewer_lib.sh"
source "$(dirname "$0")/decode_lib.sh"

gui_begin

BOUND_MS=500   # from the key to the process's end

# The folder pics: a.jpg, b.jpg, then three pictures that take seconds each (8000 x 8000 declared,
# 250 scans without data; every scan walks every block). Newest first: a, b, s1, s2, s3.
start_dir="$GUI_TMP/start"
pics="$start_dir/pics"
make_picture "$start_dir/start.bmp" 200 150 "$(rgb "$C_START")"
make_picture "$pics/a.jpg" 560 420 "$(rgb "$C_P1")"
make_picture "$pics/b.jpg" 560 420 "$(rgb "$C_P2")"
for s in s1 s2 s3; do forge_jpeg "$pics/$s.jpg" 8000 8000 250; done
stamp_newer_than_reference "$pics/s3.jpg" "$pics/s2.jpg" "$pics/s1.jpg" "$pics/b.jpg" "$pics/a.jpg"

# open_slow_picture: a.jpg opened from the ordered list, the panels hidden, then Delete
# twice: s1.jpg is asked for and decodes. (The first step after an open from the list also
# opens the plain list's first entry, as the slideshow's off and on selects it.)
open_slow_picture() {
  start_on_folder "$start_dir" pics
  click_list_row 0
  wait_until 10 "a.jpg at the client's top-left corner" picture_at P1 0 0
  click 300 300
  wait_until 5 "the control panel to hide" control_panel_hidden P1
  key Delete
  wait_until 5 "a.jpg or b.jpg to show" eval 'shows P1 || shows P2'
  key Delete
  wait_until 3 "the viewer to decode s1.jpg" busy_decoding
  # Its coarse view may show by now (each block's mean, from the first scan): the rest is
  # still being decoded as long as the viewer keeps a processor busy.
  shows P1 || shows P2 || busy_decoding ||
    fail "s1.jpg decoded sooner than it should; the test needs a slower picture ($SEEN)"
}

step "F9 while s1.jpg decodes"
open_slow_picture
xdotool key F9 || fail "xdotool cannot press F9"
gone_within "$BOUND_MS"

step "the window manager's close while s1.jpg decodes"
open_slow_picture
# openbox closes the active window on Alt+F4, asking it to close as its close button does.
xdotool key alt+F4 || fail "xdotool cannot press Alt+F4"
gone_within "$BOUND_MS"
