#!/usr/bin/env bash
# Stepping through the pictures of a far share (30 ms a call): one opened from the ordered
# list, the panels hidden, then keypad 0 and Delete on through the list and keypad 1 and
# Insert back; every picture stepped to reaches the screen, named in the title.
source "$(dirname "$0")/gui_lib.sh"
source "$(dirname "$0")/texts.sh"
source "$(dirname "$0")/viewer_lib.sh"
source "$(dirname "$0")/slowfs_lib.sh"
source "$(dirname "$0")/share_lib.sh"
source "$(dirname "$0")/title_watch.sh"

gui_begin

COUNT=8
# tint I: the colour of picture I, "r g b"; every two apart by 60 in some channel.
LEVELS=(40 100 160 220)
tint() { echo "${LEVELS[$(($1 % 4))]} ${LEVELS[$(($1 / 4 % 4))]} 130"; }
name_of() { printf 'p%d.jpg' "$1"; }

shows_tint() {  # shows_tint I: the picture I fills the client area's top-left part
  shot
  local c f
  c=$(pixel 400 300)
  f=$(pixel 20 100)
  SEEN="(400, 300) is '$c', (20, 100) is '$f', not picture $1's '$(tint "$1")'"
  near "$c" "$(tint "$1")" && near "$f" "$(tint "$1")"
}

control_panel_hidden_tint() {  # the picture I shows where the control panel was
  shot
  local c
  c=$(pixel $((P2X + 10)) 10)
  SEEN="($((P2X + 10)), 10) is '$c'"
  near "$c" "$(tint "$1")"
}

start_dir="$GUI_TMP/start"
pictures="$GUI_TMP/pictures"
make_picture "$start_dir/start.bmp" 200 150 "$(rgb "$C_START")"
mkdir -p "$pictures"
# shellcheck disable=SC2016  # the sh of xargs expands $0 and $1
for ((i = 1; i <= COUNT; i++)); do
  echo "$(rgb "$(tint "$i")") $pictures/$(name_of "$i")"
done | xargs -P 4 -n 2 sh -c 'convert -size 3000x2000 "xc:$0" -quality 92 "$1"' ||
  fail "cannot make the pictures"
# Newest first the ordered list runs p8, p1, p2, ... p7, so that the first step after the
# open from the list, which also opens the plain list's first entry (p1, as the slideshow's
# off and on selects it), goes where the ordered list goes.
order=()
for ((i = COUNT - 1; i >= 1; i--)); do order+=("$pictures/$(name_of "$i")"); done
stamp_newer_than_reference "${order[@]}" "$pictures/$(name_of "$COUNT")"
share_in_start "$start_dir" "$pictures" 30

step "the window opens; pick the share, newest first"
start_on_folder "$start_dir" share
list_full() {  # the list shows more rows than the one of the start folder
  shot
  local rows
  rows=$(list_rows | wc -l)
  SEEN="$rows text rows in the ordered list"
  [ "$rows" -ge 3 ]
}
wait_until 10 "the ordered list to show the share's pictures" list_full

step "open $(name_of "$COUNT") and hide the control panel"
click_list_row 0
wait_until 10 "$(name_of "$COUNT") to fill the window" shows_tint "$COUNT"
click 700 600
wait_until 5 "the control panel to hide" control_panel_hidden_tint "$COUNT"

# step_to KEY I: KEY pressed, the picture I on the screen and named in the title.
step_to() {
  local t0
  t0=$(now_ms)
  key "$1"
  wait_until 10 "$1 to bring $(name_of "$2") to the screen" shows_tint "$2"
  log "$1: $(name_of "$2") on the screen after $(($(now_ms) - t0)) ms"
  wait_until 5 "the title to name $(name_of "$2")" title_starts "$(name_of "$2")"
}

step "keypad 0 and Delete step on through the share's pictures"
keys=(KP_0 Delete)
for ((i = 1; i < COUNT; i++)); do step_to "${keys[i % 2]}" "$i"; done
reads=$(slowfs_calls read)
log "$reads reads reached the share"
[ "$reads" -ge "$COUNT" ] || fail "only $reads reads reached the share: the pictures did not come through it"

step "keypad 1 and Insert step back"
step_to KP_1 $((COUNT - 2))
step_to Insert $((COUNT - 3))
step_to KP_1 $((COUNT - 4))

step "F9 ends the program"
key F9
expect_exit 5
