#!/usr/bin/env bash
# S on native Wayland, and another client pastes with wl-paste: the clipboard offers
# image/png, and the paste is a PNG of the picture's size and pixels. Then S on a
# 12-megapixel photo: the window goes on answering all the while the copy is made and
# pasted (the title's marquee, moved every 80 ms, never stands still for long). Then a
# paster that takes the first byte and holds the pipe for 5 s without reading: the window
# answers all the while, another paste meanwhile and the one after get the whole photo, and
# the viewer keeps no pipe once the stuck paster has gone; one that holds its pipe unread for
# longer is given up on, its pipe dropped while it lives.
source "$(dirname "$0")/wayland_lib.sh"
source "$(dirname "$0")/texts.sh"
source "$(dirname "$0")/title_watch.sh"
source "$(dirname "$0")/viewer_lib.sh"

wl_begin
need_tools compare

GAP_MS=${GUI_GAP_MS:-500}   # the longest the title may stand still during the paste

# The folder "pics": b_check.bmp, a checkerboard with coloured blocks, and a_photo.jpg, a
# photo-like 4000 x 3000. Newest first b_check.bmp, a_photo.jpg: the step from the first to
# the second also opens the plain list's first entry, a_photo.jpg as well.
start_dir="$GUI_TMP/start"
pics="$start_dir/pics"
check="$pics/b_check.bmp"
photo="$pics/a_photo.jpg"
make_picture "$start_dir/start.bmp" 200 150 "$(rgb "$C_START")"
make_picture "$check" 480 360 "$(rgb "$C_P2")"
convert "$check" \( -size 100x80 pattern:checkerboard \) -geometry +200+40 -composite \
  -fill '#0000ff' -draw 'rectangle 300,250 339,289' -fill '#ffffff' -draw 'point 479,359' \
  -type TrueColor "$check" || fail "cannot make $check"
# Photo-like for the encoder: a gradient under noise, which hardly compresses.
convert -size 4000x3000 gradient:'#204080-#e0c060' -seed 7 -attenuate 0.3 +noise Gaussian -quality 90 "$photo" ||
  fail "cannot make the photo"
stamp_newer_than_reference "$photo" "$check"
chmod -R a+rX "$start_dir"

step "open b_check.bmp from the ordered list, then hide the control panel"
start_on_folder "$start_dir" pics
wait_until 10 "the ordered list to show both pictures" list_shows_rows 2
click_list_row 0
wait_until 10 "the title to name b_check.bmp" title_scrolls b_check.bmp "$(help_text_b)"
click 420 340
wait_until 5 "the control panel to hide" control_panel_hidden P2

step "before S the clipboard offers no picture"
types=$(as_user timeout 5 wl-paste -l 2>/dev/null | tr '\n' ' ')
log "the clipboard's types before S: '$types'"
[[ " $types " != *" image/png "* ]] || fail "the clipboard offers image/png before S"

step "S: wl-paste gets b_check.bmp as a PNG, pixel for pixel"
key s
wait_until 10 "the clipboard to offer b_check.bmp as a PNG" wl_clipboard_holds "$check"
log "$SEEN"
types=$(as_user timeout 5 wl-paste -l 2>/dev/null | tr '\n' ' ')
log "the clipboard's types: '$types'"
[ "$types" = "image/png " ] || fail "the clipboard offers '$types', not image/png alone"

step "keypad 0 steps to the photo"
key KP_0
wait_until 10 "the title to name a_photo.jpg" title_starts a_photo.jpg

step "S, then paste the photo with wl-paste while the title is watched"
out="$GUI_TMP/pasted.png"
title_watch_start
sleep 0.3
t0=$(now_ms)
key s
tries=0
pasted=""
while [ $(($(now_ms) - t0)) -lt 20000 ]; do
  tries=$((tries + 1))
  # Until the photo's copy is offered, the clipboard still holds b_check.bmp's.
  if as_user timeout 10 wl-paste -n -t image/png >"$out" 2>/dev/null &&
    [ "$(identify -format '%wx%h' "$out" 2>/dev/null)" = 4000x3000 ]; then
    pasted=$(now_ms)
    break
  fi
  sleep 0.05
done
sleep 0.3
title_watch_stop
[ -n "$pasted" ] || fail "no PNG of the photo could be pasted within 20 s of S ($tries runs of wl-paste)"
log "pasted $((pasted - t0)) ms after S ($tries runs of wl-paste, $(stat -c %s "$out") bytes)"
title_kept_moving "$GAP_MS" "while the photo was copied and pasted"

step "the paste is a PNG of the photo"
format=$(identify -format '%m %wx%h' "$out" 2>/dev/null)
[ "$format" = "PNG 4000x3000" ] || fail "the paste is '$format', not a PNG of 4000 x 3000"
# Two JPEG decoders may round a little apart, no more.
error=$(compare -metric PAE "$out" "$photo" null: 2>&1 | sed 's/.*(\(.*\)).*/\1/')
log "largest difference from ImageMagick's reading of the photo: $error"
awk -v e="$error" 'BEGIN { exit !(e + 0 <= 0.04) }' || fail "the paste differs from the photo by up to $error"

step "a paster holds the pipe for 5 s without reading while the title is watched"
# The pipes the viewer holds, counted from /proc (the write ends of pastes included).
viewer_pipes() { find "/proc/$VIEWER_PID/fd" -lname 'pipe:*' 2>/dev/null | wc -l; }
pipes_before=$(viewer_pipes)
first="$GUI_TMP/stuck.first"
: >"$first"
chmod a+w "$first"
title_watch_start
sleep 0.3
t0=$(now_ms)
# The stuck paster: one byte taken, then the pipe held unread until the sleep ends.
as_user sh -c 'wl-paste -n -t image/png | { dd bs=1 count=1 of="$1" 2>/dev/null; sleep 5; }' sh "$first" \
  >/dev/null 2>&1 &
stuck=$!
wait_until 5 "the stuck paster to take its first byte" test -s "$first"
[ "$(od -An -tx1 -N1 "$first" | tr -d ' ')" = 89 ] || fail "the stuck paster's first byte is not a PNG's"
log "the stuck paster took its first byte $(($(now_ms) - t0)) ms after it started"
sleep 0.5
[ "$(viewer_pipes)" -gt "$pipes_before" ] || fail "the viewer holds no pipe of the stuck paster's"
during="$GUI_TMP/pasted.during.png"
as_user timeout 10 wl-paste -n -t image/png >"$during" 2>/dev/null || fail "no paste while the stuck paster held its pipe"
log "a paste $(($(now_ms) - t0)) ms after the stuck paster started got $(stat -c %s "$during") bytes"
wait "$stuck"
log "the stuck paster ended $(($(now_ms) - t0)) ms after it started"
sleep 0.3
title_watch_stop
[ $((TITLE_WATCH_T1 - t0)) -ge 5000 ] || fail "the stuck paster held its pipe for less than 5 s"
title_kept_moving "$GAP_MS" "while a paster held its pipe without reading"
cmp -s "$during" "$out" || fail "the paste made while the paster was stuck is not the photo's PNG"

step "after the stuck paster the next paste gets the photo, and the viewer has let its pipe go"
after="$GUI_TMP/pasted.after.png"
as_user timeout 10 wl-paste -n -t image/png >"$after" 2>/dev/null || fail "no paste after the stuck paster"
cmp -s "$after" "$out" || fail "the paste after the stuck paster is not the photo's PNG"
pipes_now() { SEEN="$(viewer_pipes) pipes, $pipes_before before the stuck paster"; [ "$(viewer_pipes)" -le "$pipes_before" ]; }
wait_until 5 "the viewer to hold no more pipes than before the stuck paster" pipes_now

step "a paster that never reads again is given up on: its pipe is dropped while it still holds it"
: >"$first"
t0=$(now_ms)
as_user sh -c 'wl-paste -n -t image/png | { dd bs=1 count=1 of="$1" 2>/dev/null; sleep 14; }' sh "$first" \
  >/dev/null 2>&1 &
stuck=$!
wait_until 5 "the stuck paster to take its first byte" test -s "$first"
sleep 0.5
[ "$(viewer_pipes)" -gt "$pipes_before" ] || fail "the viewer holds no pipe of the stuck paster's"
wait_until 13 "the viewer to let the stuck paster's pipe go" pipes_now
log "the stuck paster's pipe was dropped $(($(now_ms) - t0)) ms after it started"
kill -0 "$stuck" 2>/dev/null || fail "the stuck paster ended before the viewer let its pipe go"
as_user timeout 10 wl-paste -n -t image/png >"$after" 2>/dev/null || fail "no paste beside the stuck paster"
cmp -s "$after" "$out" || fail "the paste beside the stuck paster is not the photo's PNG"
wait "$stuck"

step "F9 ends the program"
key F9
expect_exit 5
expect_quiet_viewer
