# shellcheck shell=bash disable=SC2034
# The viewer's controls on the screen and the checks that read them, in client pixels
# (the design places in twips divided by 15).

# The design places, written from the window's design at build time: NAME_X, NAME_Y,
# NAME_W and NAME_H for every control (PICTURE2_X, FILE2_W, COMMAND3_0_Y ...).
# shellcheck source=/dev/null
source "${PLIX_DESIGN:?the design places (design.sh in the build tree) are not given}"

# The picture colours of the fixtures, the marker and the badge.
C_START="224 192 32"
C_P1="208 48 32"
C_P2="48 176 64"
C_P3="32 80 208"
C_FAV="32 176 176"
C_AWAY="240 128 32"
C_MARK="255 0 255"
C_BADGE_STOPPED="64 64 64"
C_BADGE_RUNNING="0 0 200"
PICTURES=(P1 P2 P3 START FAV AWAY)

P2X=$PICTURE2_X                # the control panel's left edge
LIST_X=$((P2X + FILE2_X))      # File1 and FILE2, in the control panel
LIST_W=$FILE2_W
LIST_H=$FILE2_H
# shellcheck disable=SC2153  # the DIR1_ names come from design.sh
DIR_X=$DIR1_X DIR_Y=$DIR1_Y DIR_W=$DIR1_W DIR_H=$DIR1_H   # Dir1, in the folder panel at (0, 0)

colour_of() { local v="C_$1"; echo "${!v}"; }

# stamp_newer_than_reference FILE...: modification times an hour apart, oldest first, all
# later than the reference file beside the viewer.
stamp_newer_than_reference() {
  local ref base f i=0
  ref="$(dirname "$PLIX")/ooo"
  [ -f "$ref" ] || fail "the reference file $ref is missing"
  base=$(stat -c %Y "$ref")
  [ "$base" -ge "$(date +%s)" ] || base=$(date +%s)
  for f in "$@"; do
    i=$((i + 1))
    touch -d "@$((base + i * 3600))" "$f" || fail "cannot set the time of $f"
  done
}

# ---------------------------------------------------------------- lists

# list_rows: the rows of text of the list in the control panel (File1 or FILE2).
list_rows() { text_rows $((LIST_X + 2)) 2 $((LIST_W - 20)) $((LIST_H - 4)); }

control_panel_drawn() {  # the control panel's list shows some entry
  shot
  local rows
  rows=$(list_rows | wc -l)
  SEEN="$rows text rows in the file list"
  [ "$rows" -ge 1 ]
}

list_shows_rows() {  # list_shows_rows N: the list in the control panel shows N rows of text
  shot
  local rows
  rows=$(list_rows | wc -l)
  SEEN="$rows text rows in the list: $(list_rows | tr '\n' ',')"
  [ "$rows" -eq "$1" ]
}

click_list_row() {  # click_list_row I: a click on row I of the list in the control panel
  shot
  local band top bottom
  band=$(list_rows | sed -n "$(($1 + 1))p")
  [ -n "$band" ] || fail "the list shows no row $1 (rows: $(list_rows | tr '\n' ','))"
  read -r top bottom <<<"$band"
  click $((LIST_X + 30)) $(((top + bottom) / 2))
}

# chain_rows FOLDER: how many rows the folder list gives the chain from the volume's
# root down to FOLDER (the root's row included).
chain_rows() {
  local root rel
  root=$(df -P "$1" | awk 'NR == 2 {print $6}')
  rel=${1#"$root"}
  rel=${rel#/}
  if [ -z "$rel" ]; then echo 1; else echo $((1 + $(tr -cd / <<<"$rel/" | wc -c))); fi
}

subfolders() {  # the subfolders of a folder, in the folder list's order
  find "$1" -mindepth 1 -maxdepth 1 -type d ! -name '.*' -printf '%f\n' | sort -f -V
}

folder_rows() { text_rows $((DIR_X + 2)) $((DIR_Y + 2)) $((DIR_W - 20)) $((DIR_H - 4)); }

# folder_list_shows FOLDER: the folder list shows FOLDER's chain and its subfolders.
folder_list_shows() {
  shot
  local want n
  want=$(($(chain_rows "$1") + $(subfolders "$1" | wc -l)))
  n=$(folder_rows | wc -l)
  SEEN="$n rows of text in the folder list, not $want for $1 ($(folder_rows | tr '\n' ','))"
  [ "$n" -eq "$want" ]
}

check_newest_first() {  # a click on 新しい順から, the control panel shown
  shot
  local box
  box=$(region_digest $((P2X + JUN_X)) "$JUN_Y" 16 17)
  click $((P2X + JUN_X + 8)) $((JUN_Y + 8))
  wait_until 5 "the check box 新しい順から to show its check" region_differs $((P2X + JUN_X)) "$JUN_Y" 16 17 "$box"
}

# start_on_folder START NAME [VAR=VALUE...]: the viewer started in START (with the
# variables in its environment), the ordered list newest first, on START's subfolder NAME.
start_on_folder() {
  local start=$1 name=$2
  shift 2
  start_viewer "$start" "$@"
  find_client_origin
  wait_until 10 "the control panel to be drawn" control_panel_drawn
  check_newest_first
  pick_subfolder "$start" "$name"
  wait_until 10 "the ordered list to show the entries of $name" control_panel_drawn
}

# subfolder_row_y START NAME: ROW_Y, the client y of the middle of the subfolder NAME's row in
# the folder list, which shows the chain from the volume's root down to START, then its
# subfolders. Reads START's subfolders: while a share below START is dead, call it from
# before.
subfolder_row_y() {
  local start=$1 name=$2 chain subs=() i idx=-1 bands=()
  chain=$(chain_rows "$start")
  mapfile -t subs < <(subfolders "$start")
  for i in "${!subs[@]}"; do [ "${subs[i]}" = "$name" ] && idx=$((chain + i)); done
  [ "$idx" -ge 0 ] || fail "no subfolder $name in $start"
  wait_until 10 "the folder list to show $start" folder_list_shows "$start"
  mapfile -t bands < <(folder_rows)
  log "folder list rows (client y): ${bands[*]}; $name is row $idx"
  local top bottom
  read -r top bottom <<<"${bands[idx]}"
  ROW_Y=$(((top + bottom) / 2))
}

# pick_subfolder START NAME: a double-click on the row of the subfolder NAME in the folder
# list, which shows the chain from the volume's root down to START, then its subfolders.
pick_subfolder() {
  subfolder_row_y "$1" "$2"
  double_click $((DIR_X + 40)) "$ROW_Y"
}

# ---------------------------------------------------------------- the picture

# marker_box: "x y w h" of the magenta marker on the screen, or nothing.
marker_box() {
  colour_box 0 0 $((1280 - CX)) $((1024 - CY)) "$C_MARK" 12
}

within() { local d=$(($1 - $2)); [ ${d#-} -le "$3" ]; }

# box_near "x y w h" X Y W H TOL
box_near() {
  local b
  read -ra b <<<"$1"
  [ ${#b[@]} -eq 4 ] && within "${b[0]}" "$2" "$6" && within "${b[1]}" "$3" "$6" &&
    within "${b[2]}" "$4" "$6" && within "${b[3]}" "$5" "$6"
}

# picture_at ID X Y: the picture ID at its natural size at client (X, Y).
picture_at() {
  local id=$1 x=$2 y=$3 c m
  shot
  c=$(pixel $((x + 400)) $((y + 300)))
  m=$(marker_box)
  SEEN="($((x + 400)), $((y + 300))) is '$c', the marker at '$m'"
  near "$c" "$(colour_of "$id")" && box_near "$m" $((x + 40)) $((y + 200)) 40 40 1 || return 1
  if [ "$x" -eq 0 ] && [ "$y" -eq 0 ]; then   # the folder panel is hidden
    c=$(pixel 20 100)
    SEEN="$SEEN; (20, 100) in the folder panel's place is '$c'"
    near "$c" "$(colour_of "$id")"
  fi
}

# picture_beside_folder_panel: the picture at Image1's design place, the folder panel shown.
picture_beside_folder_panel() {
  shot
  local c m p
  c=$(pixel $((IMAGE1_X + 300)) 300)
  m=$(marker_box)
  p=$(pixel 20 100)
  SEEN="($((IMAGE1_X + 300)), 300) is '$c', the marker at '$m', (20, 100) in the folder panel is '$p'"
  near "$c" "$C_FAV" && box_near "$m" $((IMAGE1_X + 40)) 200 40 40 1 && ! near "$p" "$C_FAV"
}

# zoomed_picture_at ID X Y: the picture ID at twice its size at client (X, Y).
zoomed_picture_at() {
  local id=$1 x=$2 y=$3 c m
  shot
  c=$(pixel $((x + 700)) $((y + 500)))
  m=$(marker_box)
  SEEN="($((x + 700)), $((y + 500))), beyond the natural size, is '$c'; the marker at '$m'"
  near "$c" "$(colour_of "$id")" && box_near "$m" $((x + 80)) $((y + 400)) 80 80 1
}

control_panel_hidden() {  # control_panel_hidden ID: the picture shows where the panel was
  shot
  local a b
  a=$(pixel 400 100)
  b=$(pixel $((P2X + 10)) 10)
  SEEN="(400, 100) is '$a', ($((P2X + 10)), 10) is '$b'"
  near "$a" "$(colour_of "$1")" && near "$b" "$(colour_of "$1")"
}

# expect_pan H V ID: the zoomed picture ID (1120 x 840) placed for the pan values H and V:
# Left = -(H / 100 x (1.5 x width - window width)), Top likewise with the heights.
expect_pan() {
  local h=$1 v=$2 id=$3 ex ey
  window_geometry
  read -r ex ey < <(awk -v h="$h" -v v="$v" -v fw="$FW" -v fh="$FH" 'BEGIN {
      rx = 1.5 * 1120 - fw; if (rx < 0) rx = 0
      ry = 1.5 * 840 - fh; if (ry < 0) ry = 0
      printf "%d %d\n", 80 - h / 100 * rx + 0.5, 400 - v / 100 * ry + 0.5 }')
  EXPECT_MARK="$ex $ey"
  wait_until 5 "$id zoomed with its marker at ($ex, $ey) for the pan values $h, $v" pan_shows "$id" "$ex" "$ey"
}

pan_shows() {
  local id=$1 ex=$2 ey=$3 c m
  shot
  c=$(pixel 400 300)
  m=$(marker_box)
  SEEN="(400, 300) is '$c', the marker at '$m'"
  near "$c" "$(colour_of "$id")" && box_near "$m" "$ex" "$ey" 80 80 2
}

shows() {  # shows ID: the picture ID is shown (at (400, 300))
  shot
  local c
  c=$(pixel 400 300)
  SEEN="(400, 300) is '$c' ($(which_picture))"
  near "$c" "$(colour_of "$1")"
}

which_picture() {  # the ID of the picture whose colour (400, 300) shows, from the last shot
  local c id
  c=$(pixel 400 300)
  for id in "${PICTURES[@]}"; do
    if near "$c" "$(colour_of "$id")"; then echo "$id"; return 0; fi
  done
}

# ---------------------------------------------------------------- the credits banner

# The banner's band: Image2's top, 80 pixels high, from the left edge; before and after
# a run it shows only the window's empty background.
BANNER_Y=$IMAGE2_Y

# banner_band: "white black other" pixel counts of the band's first 300 columns, read with
# a quick grab of that band alone (the glide lasts well under a second).
banner_band() {
  local f="$GUI_TMP/band.ppm"
  import -window root -crop "300x80+$CX+$((CY + BANNER_Y))" "$f" 2>/dev/null || return 1
  convert "$f" -depth 8 -format %c histogram:info:- 2>/dev/null | awk '
    { n = $1 + 0 }
    /#FFFFFF/ { w += n; next }
    /#000000/ { b += n; next }
    { o += n }
    END { printf "%d %d %d\n", w, b, o }'
}

banner_in_view() {  # the banner's white and its black lettering in the band
  local w b o
  read -r w b o < <(banner_band)
  SEEN="white $w, black $b, other $o pixels in the banner's band"
  [ "${w:-0}" -ge 2000 ] && [ "${b:-0}" -ge 300 ]
}

banner_gone() {  # only the empty background in the band
  local w b o
  read -r w b o < <(banner_band)
  SEEN="white $w, black $b, other $o pixels in the banner's band"
  [ "${w:-1}" -eq 0 ] && [ "${b:-1}" -eq 0 ]
}

# ---------------------------------------------------------------- badge and title

badge_shown() {  # badge_shown "r g b": the badge at the top-left corner with that background
  shot
  local n
  n=$(colour_count 0 0 100 30 "$1" 3)
  SEEN="$n pixels of rgb($1) at the top-left corner"
  [ "${n:-0}" -ge 30 ]
}

badge_hidden() {
  shot
  local a b
  a=$(colour_count 0 0 100 30 "$C_BADGE_STOPPED" 3)
  b=$(colour_count 0 0 100 30 "$C_BADGE_RUNNING" 3)
  SEEN="$a grey and $b blue pixels at the top-left corner"
  [ "${a:-0}" -lt 5 ] && [ "${b:-0}" -lt 5 ]
}

# title_scrolls NAME TEXT: the title shows NAME and a window onto TEXT, and moves on.
TITLE_FIRST=""
title_scrolls() {
  local t
  t=$(title) || return 1
  SEEN="title '$t'"
  if ! marquee_matches "$t" "$1" "$2"; then TITLE_FIRST=""; return 1; fi
  if [ -z "$TITLE_FIRST" ]; then TITLE_FIRST=$t; return 1; fi
  [ "$t" != "$TITLE_FIRST" ] || return 1
  TITLE_FIRST=""
}

# ---------------------------------------------------------------- clipboard

clipboard_holds() {  # clipboard_holds FILE: the clipboard's PNG equals FILE pixel for pixel
  local clip="$GUI_TMP/clip.png" targets size want
  targets=$(timeout 5 xclip -selection clipboard -t TARGETS -o 2>/dev/null | tr '\n' ' ')
  SEEN="clipboard targets: '$targets'"
  [[ " $targets " == *" image/png "* ]] || return 1
  timeout 5 xclip -selection clipboard -t image/png -o >"$clip" 2>/dev/null || return 1
  size=$(identify -format '%wx%h' "$clip" 2>/dev/null)
  want=$(identify -format '%wx%h' "$1" 2>/dev/null)
  SEEN="$SEEN; the clipboard's PNG is '$size', the picture $want"
  [ "$size" = "$want" ] || return 1
  same_pixels "$clip" "$1"
}
