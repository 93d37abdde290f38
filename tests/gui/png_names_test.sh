#!/usr/bin/env bash
# PNG files under the listed names in a real window: a PNG named .jpg is shown at its
# natural size, and the steps after it show a PNG named .bmp and one named .acg, each told
# by its bytes, not its name.
source "$(dirname "$0")/gui_lib.sh"
source "$(dirname "$0")/texts.sh"
source "$(dirname "$0")/viewer_lib.sh"

gui_begin

# make_png FILE W H COLOUR: make_picture's picture (its marker included), as a PNG whatever
# the file's name says.
make_png() {
  local file=$1 w=$2 h=$3 colour=$4
  mkdir -p "$(dirname "$file")"
  convert -size "${w}x${h}" "xc:$colour" -fill '#ff00ff' -draw 'rectangle 40,200 79,239' \
    -type TrueColor "png:$file" || fail "cannot make the PNG $file"
  [ "$(head -c 8 "$file" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] || fail "$file is not a PNG"
}

# Newest first: a.jpg, b.jpg, c.bmp, d.acg.
start_dir="$GUI_TMP/start"
pics="$start_dir/pics"
make_picture "$start_dir/start.bmp" 200 150 "$(rgb "$C_START")"
make_png "$pics/a.jpg" 560 420 "$(rgb "$C_P1")"
make_png "$pics/b.jpg" 560 420 "$(rgb "$C_P2")"
make_png "$pics/c.bmp" 560 420 "$(rgb "$C_P3")"
make_png "$pics/d.acg" 560 420 "$(rgb "$C_AWAY")"
stamp_newer_than_reference "$pics/d.acg" "$pics/c.bmp" "$pics/b.jpg" "$pics/a.jpg"

step "a PNG named a.jpg opens from the ordered list"
start_on_folder "$start_dir" pics
click_list_row 0
wait_until 10 "a.jpg at the client's top-left corner" picture_at P1 0 0

step "the steps after it show the PNGs named c.bmp and d.acg"
click 300 300
wait_until 5 "the control panel to hide" control_panel_hidden P1
# (The first step after an open from the list also opens the plain list's first entry.)
key Delete
wait_until 5 "a.jpg or b.jpg to show" eval 'shows P1 || shows P2'
key Delete
wait_until 5 "c.bmp to show" shows P3
picture_at P3 0 0 || fail "c.bmp is not at its natural size at the top-left corner ($SEEN)"
key Delete
wait_until 5 "d.acg to show" shows AWAY

step "F9 ends the program"
key F9
expect_exit 5
