#!/usr/bin/env bash
# S on a 12-megapixel photo, then another program pastes it (xclip, run again until the
# clipboard offers the PNG): the window goes on answering all the while (the title's marquee,
# moved every 80 ms, never stands still for long), and the paste is a PNG of the picture's
# size and pixels.
source "$(dirname "$0")/gui_lib.sh"
source "$(dirname "$0")/texts.sh"
source "$(dirname "$0")/viewer_lib.sh"

gui_begin
need_tools xclip compare

GAP_MS=${GUI_GAP_MS:-500}   # the longest the title may stand still during the paste

start_dir="$GUI_TMP/start"
pics="$start_dir/pics"
photo="$pics/photo.jpg"
out="$GUI_TMP/pasted.png"
make_picture "$start_dir/start.bmp" 200 150 "$(rgb "$C_START")"
mkdir -p "$pics"
# Photo-like for the encoder: a gradient under noise, which hardly compresses.
convert -size 4000x3000 gradient:'#204080-#e0c060' -seed 7 -attenuate 0.3 +noise Gaussian -quality 90 "$photo" ||
  fail "cannot make the photo"

step "open the photo, then hide the control panel"
start_on_folder "$start_dir" pics
click_list_row 0
wait_until 10 "the title to name photo.jpg" title_scrolls photo.jpg "$(help_text_b)"
shot
list_area=($((LIST_X + 2)) 2 $((LIST_W - 20)) $((LIST_H - 4)))
panel=$(region_digest "${list_area[@]}")
click 700 600
wait_until 5 "the control panel to hide" region_differs "${list_area[@]}" "$panel"
wait_until 5 "the title to scroll" title_scrolls photo.jpg "$(help_text_b)"

step "S, then paste the picture with xclip while the title is watched"
timeout 5 xclip -selection clipboard -t image/png -o >"$out" 2>/dev/null && [ -s "$out" ] &&
  fail "the clipboard offers a PNG before S"
samples="$GUI_TMP/titles"
(
  while :; do
    t=$(title) || t="?"
    printf '%s\t%s\n' "$(now_ms)" "$t"
  done
) >"$samples" &
sampler=$!
sleep 0.3
t0=$(now_ms)
key s
tries=0
pasted=""
while [ $(($(now_ms) - t0)) -lt 20000 ]; do
  tries=$((tries + 1))
  # Until the copy is offered xclip ends with an error (no owner), or with nothing written
  # (an owner without a PNG).
  if timeout 10 xclip -selection clipboard -t image/png -o >"$out" 2>/dev/null && [ -s "$out" ]; then
    pasted=$(now_ms)
    break
  fi
  sleep 0.02
done
sleep 0.3
kill "$sampler" 2>/dev/null
wait "$sampler" 2>/dev/null
[ -n "$pasted" ] || fail "no PNG could be pasted within 20 s of S ($tries runs of xclip)"
log "pasted $((pasted - t0)) ms after S ($tries runs of xclip, $(stat -c %s "$out") bytes)"

# The longest time the title stood still between S and the paste's end.
read -r n changes longest at < <(awk -F'\t' -v t0="$t0" -v t1="$pasted" '
  $1 >= t0 && $1 <= t1 { n++; if ($2 != prev) { if (last == "") last = t0; if ($1 - last > gap) { gap = $1 - last; at = $1 - t0 } last = $1; c++ } prev = $2; next }
  $1 < t0 { prev = $2 }
  END { if (last == "") last = t0; if (t1 - last > gap) { gap = t1 - last; at = t1 - t0 } printf "%d %d %d %d\n", n, c, gap, at }' "$samples")
log "$n readings of the title, $changes changes; it stood still at most $longest ms (until $at ms after S)"
[ "$n" -ge 10 ] || fail "only $n readings of the title during the paste"
[ "$longest" -le "$GAP_MS" ] || fail "the title stood still for $longest ms during the paste (until $at ms after S)"

step "the paste is a PNG of the photo, the one type offered"
targets=$(timeout 10 xclip -selection clipboard -t TARGETS -o 2>/dev/null | tr '\n' ' ')
grep -qw 'image/png' <<<"$targets" || fail "the clipboard's types are '$targets', without image/png"
format=$(identify -format '%m %wx%h' "$out" 2>/dev/null)
[ "$format" = "PNG 4000x3000" ] || fail "the paste is '$format', not a PNG of 4000 x 3000"
# Two JPEG decoders may round a little apart, no more.
error=$(compare -metric PAE "$out" "$photo" null: 2>&1 | sed 's/.*(\(.*\)).*/\1/')
log "largest difference from ImageMagick's reading of the photo: $error"
awk -v e="$error" 'BEGIN { exit !(e + 0 <= 0.04) }' || fail "the paste differs from the photo by up to $error"

step "F9 ends the program"
key F9
expect_exit 5
