#!/usr/bin/env bash
# Pictures whatever their names say, in a real window: a WebP named .jpg opens from the list
# at its place, pixel for pixel, and the keypad steps over a folder of mixed formats (the
# WebP, a JPEG, a BMP, a GIF, an AVIF and a JPEG XL, the last two by libraries the viewer
# loads only when it first decodes one), each one shown in turn.
source "$(dirname "$0")/gui_lib.sh"
source "$(dirname "$0")/texts.sh"
source "$(dirname "$0")/viewer_lib.sh"

gui_begin
need_tools cwebp avifenc cjxl

C_AV="160 64 160"
C_XL="128 128 32"

# The folder's pictures, newest first: the file, its colour's ID and the format it is
# written in. Each is a solid picture with the magenta marker (make_picture), written
# through a PNG by the format's own encoder where ImageMagick does not name it by the file.
entries=(
  "w.jpg FAV webp"
  "p1.jpg P1 jpeg"
  "p2.bmp P2 bmp"
  "p3.gif P3 gif"
  "p4.jpg AV avif"
  "p5.jpg XL jxl"
  # Further formats join the folder here, each a line with a colour of its own.
)

start_dir="$GUI_TMP/start"
pics="$start_dir/pics"
make_picture "$start_dir/start.bmp" 200 150 "$(rgb "$C_START")"

# make_entry FILE ID FORMAT: the picture FILE in pics, in FORMAT.
make_entry() {
  local file=$1 id=$2 format=$3 png="$GUI_TMP/source.png"
  case "$format" in
  webp)
    make_picture "$png" 560 420 "$(rgb "$(colour_of "$id")")"
    mkdir -p "$pics"
    cwebp -quiet -lossless "$png" -o "$pics/$file" || fail "cannot make $file with cwebp"
    [ "$(head -c 12 "$pics/$file" | tail -c 4)" = WEBP ] || fail "$file is not a WebP"
    ;;
  avif)
    make_picture "$png" 560 420 "$(rgb "$(colour_of "$id")")"
    mkdir -p "$pics"
    avifenc -l "$png" "$pics/$file" >/dev/null || fail "cannot make $file with avifenc"
    ;;
  jxl)
    make_picture "$png" 560 420 "$(rgb "$(colour_of "$id")")"
    mkdir -p "$pics"
    cjxl -d 0 --quiet "$png" "$pics/$file" >/dev/null 2>&1 || fail "cannot make $file with cjxl"
    ;;
  jpeg | bmp | gif) make_picture "$pics/$file" 560 420 "$(rgb "$(colour_of "$id")")" ;;
  *) fail "no way to make a picture in $format" ;;
  esac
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
