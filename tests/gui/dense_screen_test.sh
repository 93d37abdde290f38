#!/usr/bin/env bash
# The viewer on a screen of twice the density (QT_SCALE_FACTOR=2): the design's places
# and sizes are twice their pixels at 96 dpi, and a picture from a file at 100 % covers
# exactly its pixel size on the screen, one picture pixel on one screen pixel; zoomed to
# 200 % each of its pixels covers two by two; a picture panned with the bar and back,
# what was drawn scrolled and the strips uncovered painted, looks as it did.
source "$(dirname "$0")/gui_lib.sh"
source "$(dirname "$0")/viewer_lib.sh"

SCALE=2

# client_origin_scaled: CX, CY below the menu bar, where the folder panel's column (clear of
# the menu's title, wider at this density) first differs from the window's right end.
client_origin_scaled() {
  window_geometry
  shot
  local panel=() right=() y
  mapfile -t panel < <(column_colours $((WX + $(at 125))))
  mapfile -t right < <(column_colours $((WX + WW - 6)))
  for ((y = 1; y < ${#right[@]}; y++)); do
    if [ "${panel[y]}" != "${right[y]}" ]; then
      CX=$WX CY=$((WY + y))
      log "client area at ($CX, $CY)"
      return 0
    fi
  done
  fail "cannot find where the client area begins below the menu bar"
}

# at PIXELS...: design pixels (96 dpi) to screen pixels.
at() { local v out=(); for v in "$@"; do out+=($((v * SCALE))); done; echo "${out[@]}"; }

# list_row_shown I: the file list in the control panel shows row I; sets ROW_Y.
list_row_shown() {
  shot
  local x y w h band top bottom
  read -r x y w h < <(at $((P2X + FILE1_X + 2)) 2 $((FILE1_W - 20)) $((FILE1_H - 4)))
  band=$(text_rows "$x" "$y" "$w" "$h" | sed -n "$(($1 + 1))p")
  SEEN="rows of text in the file list: '$band'"
  [ -n "$band" ] || return 1
  read -r top bottom <<<"$band"
  ROW_Y=$(((top + bottom) / 2))
}

# picture_shown FILE X Y W H: the client region (X, Y, W x H) is FILE pixel for pixel,
# and the column and the row just beyond it show the window's empty background.
picture_shown() {
  local file=$1 x=$2 y=$3 w=$4 h=$5 bg n
  shot
  same_region "$file" 0 0 "$w" "$h" "$x" "$y" || { SEEN="the screen's region differs from $file"; return 1; }
  bg=$(pixel "$(at 200)" "$(at 200)")
  n=$(($(colour_count $((x + w)) "$y" 1 "$h" "$bg" 1) + $(colour_count "$x" $((y + h)) "$w" 1 "$bg" 1)))
  SEEN="$n of the $((w + h)) pixels just beyond the picture show the background rgb($bg)"
  [ "$n" -eq $((w + h)) ]
}

# first_change_right X Y: the first client x right of X on row Y whose colour differs from (X, Y).
first_change_right() {
  local x=$1 y=$2 from width
  width=$((WW - x))
  convert "$SHOT" -crop "${width}x1+$((CX + x))+$((CY + y))" +repage -depth 8 txt:- 2>/dev/null |
    awk -v x0="$x" -F'[,: ]+' 'NR == 2 { from = $0; sub(/^[^#]*/, "", from); sub(/ .*/, "", from) }
      NR > 1 { c = $0; sub(/^[^#]*/, "", c); sub(/ .*/, "", c); if (c != from) { print x0 + $1; exit } }'
}

gui_begin

# A checkerboard of single pixels: any scaling or smoothing on the way to the screen
# changes it. And a larger picture to pan across.
start_dir="$GUI_TMP/start"
mkdir -p "$start_dir"
picture="$start_dir/checks.bmp"
convert -size 200x100 pattern:gray50 -type TrueColor "$picture" || fail "cannot make the picture"
convert "$picture" -scale 200% -type TrueColor "$GUI_TMP/checks-200.bmp" || fail "cannot scale the picture"
convert -size 1600x1200 -seed 7 plasma:fractal -type TrueColor "$start_dir/wide.bmp" || fail "cannot make the picture"

step "the window opens at twice the density"
start_viewer "$start_dir" QT_SCALE_FACTOR="$SCALE"
client_origin_scaled
wait_until 10 "the file list to show wide.bmp" list_row_shown 1
wide_row=$ROW_Y
wait_until 10 "the file list to show checks.bmp" list_row_shown 0

step "open checks.bmp from the file list"
click $(at $((P2X + FILE1_X + 30))) "$ROW_Y"
wait_until 10 "checks.bmp at the client's corner, 200 x 100 screen pixels, 1:1" picture_shown "$picture" 0 0 200 100

step "the control panel stands at twice its design place"
shot
edge=$(first_change_right 220 "$(at 100)")
log "the control panel's left edge at $edge"
[ "$edge" = "$(at "$P2X")" ] || fail "the control panel's left edge is at '$edge', not $(at "$P2X")"

step "zoom to 200%: each picture pixel covers two by two screen pixels"
click $(at $((P2X + AHO_X + 8)) $((AHO_Y + 8)))
click $(at $((P2X + COMBO1_X + 20)) $((COMBO1_Y + 10)))
key ctrl+a
type_text "200%"
wait_until 10 "checks.bmp at twice its size, 400 x 200 screen pixels" \
  picture_shown "$GUI_TMP/checks-200.bmp" 0 0 400 200

# picture_digest: the client's picture area left of and below the control panel.
picture_digest() {
  local left below
  left=$(region_digest 0 0 "$(at "$P2X")" "$(at 300)")
  below=$(region_digest 0 "$(at $((PICTURE2_H + 1)))" "$(at 600)" "$(at 150)")
  echo "$left $below"
}

changed_from() { shot; [ "$(picture_digest)" != "$1" ]; }
LAST_DIGEST=""
steady() {  # the picture area looks as it did at the last look
  local was=$LAST_DIGEST
  shot
  LAST_DIGEST=$(picture_digest)
  [ "$LAST_DIGEST" = "$was" ]
}
same_as() { shot; [ "$(picture_digest)" = "$1" ]; }

# pan_bar_arrow SIDE N: N clicks on the pan bar's left or right arrow.
pan_bar_arrow() {
  local x=$((P2X + 2 + HSCROLL1_X + 6))
  [ "$1" = right ] && x=$((P2X + 2 + HSCROLL1_X + HSCROLL1_W - 6))
  xdotool mousemove --sync $((CX + $(at "$x"))) $((CY + $(at $((2 + HSCROLL1_Y + 7))))) \
    click --repeat "$2" --delay 150 1 || fail "xdotool cannot click the pan bar"
}

step "open wide.bmp at 200 % and pan it with the bar there and back"
click $(at $((P2X + FILE1_X + 30))) "$wide_row"
wait_until 10 "the checkerboard to give way to wide.bmp" changed_from "$(shot; picture_digest)"
wait_until 5 "wide.bmp to be drawn and stay" steady
start=$LAST_DIGEST
pan_bar_arrow right 3
wait_until 5 "the picture to move" changed_from "$start"
pan_bar_arrow left 3
wait_until 5 "the picture back where it was, pixel for pixel, beside and below the panel" same_as "$start"

step "F9 ends the program"
key F9
expect_exit 5
