#!/usr/bin/env bash
# Pictures whatever their names say, in a real window: a WebP named .jpg opens from the list
# at its place, pixel for pixel, and the keypad steps over a folder with every format the
# decoder reads (JPEG, BMP, GIF, PNG, WebP, AVIF, JPEG XL), each under a listed name that is
# not its own, each one shown in turn at its natural size.
source "$(dirname "$0")/gui_lib.sh"
source "$(dirname "$0")/texts.sh"
source "$(dirname "$0")/viewer_lib.sh"

gui_begin
need_tools convert cwebp avifenc cjxl

# Colours of this folder's own, beside viewer_lib's.
C_AVIF="160 96 200"
C_JXL="128 128 32"

# The folder's pictures, newest first: the file, its colour's ID and the format it is
# written in. Each is a solid picture with the magenta marker (make_picture's), written
# losslessly where the format allows, so that its pixels on screen are the colour asked.
# The keypad steps in the order of the names, the WebP's coming last: the first step after
# the open from the list goes to the first name.
entries=(
  "w.jpg FAV webp"
  "p1.bmp P1 jpeg"
  "p2.acg P2 bmp"
  "p3.jpg P3 gif"
  "p4.jpg AWAY png"
  "p5.bmp AVIF avif"
  "p6.acg JXL jxl"
)

start_dir="$GUI_TMP/start"
pics="$start_dir/pics"
make_picture "$start_dir/start.bmp" 200 150 "$(rgb "$C_START")"

# magic FILE OFFSET COUNT: the file's bytes from OFFSET, in hex.
magic() { head -c $(($2 + $3)) "$1" | tail -c "$3" | od -An -tx1 | tr -d ' \n'; }

# make_entry FILE ID FORMAT: the picture FILE in pics, in FORMAT whatever its name says:
# ImageMagick writes the formats it is told by a prefix, the others' own encoders write
# theirs from a PNG. Each file's first bytes are checked to be its format's.
make_entry() {
  local file=$1 id=$2 format=$3 out="$pics/$1" png="$GUI_TMP/source.png" want
  mkdir -p "$pics"
  convert -size 560x420 "xc:$(rgb "$(colour_of "$id")")" -fill '#ff00ff' \
    -draw 'rectangle 40,200 79,239' -type TrueColor "png:$png" || fail "cannot make $png"
  case "$format" in
  jpeg | bmp | gif | png) convert "$png" -type TrueColor "$format:$out" ;;
  webp) cwebp -quiet -lossless "$png" -o "$out" ;;
  avif) avifenc --lossless "$png" "$out" >/dev/null ;;
  jxl) cjxl "$png" "$out" -d 0 >/dev/null 2>&1 ;;
  *) fail "no way to make a picture in $format" ;;
  esac || fail "cannot make $file in $format"
  case "$format" in
  jpeg) want=$(magic "$out" 0 3) && [ "$want" = ffd8ff ] ;;
  bmp) [ "$(head -c 2 "$out")" = BM ] ;;
  gif) [ "$(head -c 4 "$out")" = GIF8 ] ;;
  png) [ "$(magic "$out" 0 8)" = 89504e470d0a1a0a ] ;;
  webp) [ "$(head -c 4 "$out")" = RIFF ] && [ "$(head -c 12 "$out" | tail -c 4)" = WEBP ] ;;
  avif) [ "$(head -c 12 "$out" | tail -c 8)" = ftypavif ] ;;
  jxl) want=$(magic "$out" 0 2) && [ "$want" = ff0a ] || [ "$(magic "$out" 0 12)" = 0000000c4a584c200d0a870a ] ;;
  esac || fail "$file is not a $format file"
}

files=()
for entry in "${entries[@]}"; do
  read -r file id format <<<"$entry"
  make_entry "$file" "$id" "$format"
  files=("$pics/$file" "${files[@]}")   # oldest first, for the stamps
done
stamp_newer_than_reference "${files[@]}"

step "the window opens on the folder pics, newest first"
start_on_folder "$start_dir" pics

read -r file id _ <<<"${entries[0]}"
step "open the newest entry, $file, a WebP under a JPEG's name"
click_list_row 0
wait_until 10 "$file at the client's top-left corner with the folder panel hidden" picture_at "$id" 0 0
wait_until 5 "the title to start with $file" title_scrolls "$file" "$(help_text_b)"
click 300 300
wait_until 5 "the control panel to hide" control_panel_hidden "$id"
wait_until 5 "$file where the control panel was, at its natural size" picture_at "$id" 0 0

for entry in "${entries[@]:1}"; do
  read -r file id format <<<"$entry"
  step "keypad 0 steps to $file ($format)"
  key KP_0
  wait_until 10 "$file at the client's top-left corner" picture_at "$id" 0 0
done

read -r file id _ <<<"${entries[0]}"
step "keypad 1 steps back over them all to $file"
for ((i = 1; i < ${#entries[@]}; i++)); do key KP_1; done
wait_until 10 "$file at the client's top-left corner" picture_at "$id" 0 0

step "F9 ends the program"
key F9
expect_exit 5
