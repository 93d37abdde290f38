#!/usr/bin/env bash
# The whole road of one folder in a real window: pick a folder newest first, open an
# entry, zoom it, hide the panels and pan with the keys, step with the keypad, run and
# stop the slideshow, copy the picture to the clipboard, end with F9.
source "$(dirname "$0")/gui_lib.sh"
source "$(dirname "$0")/texts.sh"
source "$(dirname "$0")/viewer_lib.sh"

gui_begin
need_tools xclip

# The working folder holds one picture and the folder "pics" with three, each a solid
# colour with a magenta marker. Listing order p1, p2, p3; newest first p3, p1, p2.
start_dir="$GUI_TMP/start"
pics="$start_dir/pics"
make_picture "$start_dir/start.bmp" 200 150 "$(rgb "$C_START")"
make_picture "$pics/p1.bmp" 560 420 "$(rgb "$C_P1")"
make_picture "$pics/p2.jpg" 560 420 "$(rgb "$C_P2")"
make_picture "$pics/p3.gif" 560 420 "$(rgb "$C_P3")"
stamp_newer_than_reference "$pics/p2.jpg" "$pics/p1.bmp" "$pics/p3.gif"

step "the window opens"
start_viewer "$start_dir"
find_client_origin

step "set the slideshow interval to 1 second with the interval bar"
# The bar's up arrow, 20 clicks: 30 (3 s) to 10 (1 s).
wait_until 10 "the control panel to be drawn" control_panel_drawn
label3=($((P2X + LABEL3_X)) $((LABEL3_Y - 1)) 40 14)      # Label3, "3秒"
interval_text=$(region_digest "${label3[@]}")
xdotool mousemove --sync $((CX + P2X + VSCROLL2_X + 8)) $((CY + VSCROLL2_Y + 5)) click --repeat 20 --delay 40 1 ||
  fail "xdotool cannot click the interval bar"
wait_until 5 "the interval text beneath the bar to change" region_differs "${label3[@]}" "$interval_text"

step "check newest first"
check_newest_first

step "pick the folder pics in the folder list"
pick_subfolder "$start_dir" pics
wait_until 10 "the ordered list to show the three entries of pics" list_shows_rows 3

step "open the first entry of the ordered list, the newest: p3.gif"
click_list_row 0
wait_until 10 "p3.gif at the client's top-left corner with the folder panel hidden" picture_at P3 0 0
wait_until 5 "the title to start with p3.gif and scroll the help text" title_scrolls p3.gif "$(help_text_b)"

step "zoom to 200%"
click $((P2X + AHO_X + 8)) $((AHO_Y + 8))            # 拡大する
click $((P2X + COMBO1_X + 20)) $((COMBO1_Y + 10))    # the zoom field
key ctrl+a
type_text "200%"
wait_until 10 "p3.gif at twice its size" zoomed_picture_at P3 0 0

step "a click on the picture hides the control panel"
click 700 600
wait_until 5 "the control panel to hide" control_panel_hidden P3

step "pan with the cursor keys"
key Right Right Right Right Right Right Right Right Right Right
key Down Down Down Down Down Down Down Down Down Down
expect_pan 10 10 P3
key Left Left Left
expect_pan 7 10 P3

# The step's double toggle of the slideshow selects the plain list's first entry, p1.bmp
# as well, so it is opened from there too, with the plain list's help text; the title's
# name comes from the ordered list as newest first is checked.
step "keypad 0 steps to the next entry, p1.bmp, at the same pan place; the badge flashes"
wait_until 5 "the badge to be hidden" badge_hidden
key KP_0
wait_until 3 "the badge to show" badge_shown "$C_BADGE_STOPPED"
expect_pan 7 10 P1
wait_until 5 "the title to start with p1.bmp" title_scrolls p1.bmp "$(help_text_a)"
wait_until 3 "the badge to hide after a second" badge_hidden

step "keypad 1 steps back to p3.gif"
key KP_1
expect_pan 7 10 P3
wait_until 5 "the title to start with p3.gif" title_scrolls p3.gif "$(help_text_b)"

step "keypad 0 again: p1.bmp, opened from the ordered list"
key KP_0
expect_pan 7 10 P1
wait_until 5 "the title to start with p1.bmp" title_scrolls p1.bmp "$(help_text_b)"

step "T starts the slideshow: p2.jpg, p3.gif, p1.bmp in turn"
key t
wait_until 3 "the badge to turn blue" badge_shown "$C_BADGE_RUNNING"
wait_until 6 "the slideshow to show p2.jpg" shows P2
t1=$(now_ms)
wait_until 6 "the slideshow to show p3.gif" shows P3
t2=$(now_ms)
wait_until 6 "the slideshow to show p1.bmp" shows P1
t3=$(now_ms)
log "steps after $((t2 - t1)) ms and $((t3 - t2)) ms"
interval=$(((t3 - t1) / 2))
[ "$interval" -ge 500 ] && [ "$interval" -le 2500 ] ||
  fail "the slideshow steps every $interval ms, not every second as the interval bar was set"

step "T stops the slideshow"
key t
wait_until 3 "the badge to turn grey" badge_shown "$C_BADGE_STOPPED"
shot
stopped_at=$(which_picture)
[ -n "$stopped_at" ] || fail "no known picture is shown after stopping"
log "stopped at $stopped_at; watching for $((2 * interval + 500)) ms"
deadline=$(($(now_ms) + 2 * interval + 500))
while [ "$(now_ms)" -lt "$deadline" ]; do
  shot
  now=$(which_picture)
  [ "$now" = "$stopped_at" ] || fail "the picture changed from $stopped_at to '${now}' after the slideshow stopped"
  sleep 0.2
done

step "S copies the picture, at its natural size, to the clipboard"
key KP_1 KP_1                                      # back to the first entry, p3.gif
wait_until 5 "p3.gif to show" shows P3
key s
wait_until 10 "the clipboard to offer p3.gif as a PNG picture" clipboard_holds "$pics/p3.gif"

step "F9 ends the program"
key F9
expect_exit 5
