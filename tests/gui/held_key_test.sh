#!/usr/bin/env bash
# The next key held down over a folder of large pictures: the presses come faster than the
# pictures decode, and the window ends on the entry the last press asked for, with its name
# in the title and its place on the badge; no picture of an earlier press is drawn after it.
source "$(dirname "$0")/gui_lib.sh"
source "$(dirname "$0")/texts.sh"
source "$(dirname "$0")/viewer_lib.sh"

gui_begin

COUNT=40     # pictures in the folder
PRESSES=25   # presses of Delete, from the first entry

# tint I: the colour of picture I, "r g b"; every two apart by 60 in some channel.
LEVELS=(40 100 160 220)
BLUES=(40 130 220)
tint() { echo "${LEVELS[$(($1 % 4))]} ${LEVELS[$(($1 / 4 % 4))]} ${BLUES[$(($1 / 16))]}"; }

# tint_at_centre: the index of the picture whose tint (400, 300) shows, or nothing.
tint_at_centre() {
  local c i
  c=$(pixel 400 300)
  for ((i = 0; i < COUNT; i++)); do
    if near "$c" "$(tint "$i")"; then echo "$i"; return 0; fi
  done
}

name_of() { printf 't%02d.jpg' "$1"; }

shows_tint() {  # shows_tint I: the picture I fills the client area's top-left part
  shot
  local now
  now=$(tint_at_centre)
  SEEN="(400, 300) is '$(pixel 400 300)', picture '${now}'"
  [ "$now" = "$1" ] && near "$(pixel 20 100)" "$(tint "$1")"
}

# badge_digest: a digest of the badge's box (its grey background and its text), or nothing.
badge_digest() {
  local box
  box=$(colour_box 0 0 200 40 "$C_BADGE_STOPPED" 3)
  [ -n "$box" ] || return 0
  # shellcheck disable=SC2086
  region_digest $box
}

badge_read() {  # sets BADGE when the badge is shown
  shot
  BADGE=$(badge_digest)
  SEEN="no badge at the top-left corner"
  [ -n "$BADGE" ]
}

title_starts() {  # title_starts NAME: the title begins with NAME
  local t
  t=$(title) || return 1
  SEEN="title '$t'"
  [[ $t == "$1   "* ]]
}

title_names() {  # title_names NAME: the title scrolls the help text after NAME
  title_scrolls "$1" "$(help_text_b)"
}

pics="$GUI_TMP/start/pics"
mkdir -p "$pics"
make_picture "$GUI_TMP/start/start.bmp" 200 150 "$(rgb "$C_START")"
# Four at a time: colour and file name to each convert.
# shellcheck disable=SC2016  # the sh of xargs expands $0 and $1
for ((i = 0; i < COUNT; i++)); do
  echo "$(rgb "$(tint "$i")") $pics/$(name_of "$i")"
done | xargs -P 4 -n 2 sh -c 'convert -size 3000x2000 "xc:$0" -interlace JPEG -quality 92 "$1"' ||
  fail "cannot make the pictures"
# Newest first, the ordered list runs t00.jpg, t01.jpg, ...: t00.jpg is stamped last.
mapfile -t oldest_first < <(for ((i = COUNT - 1; i >= 0; i--)); do echo "$pics/$(name_of "$i")"; done)
stamp_newer_than_reference "${oldest_first[@]}"

step "the window opens; pick the folder of $COUNT pictures, newest first"
start_on_folder "$GUI_TMP/start" pics

step "open the first entry and hide the control panel"
click_list_row 0
wait_until 10 "$(name_of 0) to fill the window" shows_tint 0
click 700 600
wait_until 5 "the control panel to hide" shows_tint 0
wait_until 5 "the title to name $(name_of 0)" title_names "$(name_of 0)"
wait_until 5 "the badge to be hidden" badge_hidden

step "$PRESSES presses of Delete at the pace of a held key"
t0=$(now_ms)
xdotool key --repeat "$PRESSES" --repeat-delay 40 Delete || fail "xdotool cannot press Delete"
log "the presses took $(($(now_ms) - t0)) ms"
# The title names the entry as soon as a press is handled: from then on every press is.
wait_until 5 "the title to name $(name_of "$PRESSES") as the last press is handled" title_starts "$(name_of "$PRESSES")"
log "the last press was handled $(($(now_ms) - t0)) ms after the first"
# Every picture drawn from then on, in the order seen.
seen=()
settled=""
deadline=$(($(now_ms) + 8000))
while [ "$(now_ms)" -lt "$deadline" ]; do
  shot
  now=$(tint_at_centre)
  [ -n "$now" ] && { [ ${#seen[@]} -eq 0 ] || [ "${seen[-1]}" != "$now" ]; } && seen+=("$now")
  if [ "$now" = "$PRESSES" ] && [ -z "$settled" ]; then
    settled=$(now_ms)
    BADGE=$(badge_digest)
    log "$(name_of "$PRESSES") shown $((settled - t0)) ms after the first press"
  fi
  [ -n "$settled" ] && [ $(($(now_ms) - settled)) -ge 2000 ] && break
  sleep 0.05
done
log "pictures seen after the last press: ${seen[*]}"
[ -n "$settled" ] || fail "$(name_of "$PRESSES") never showed; pictures seen: ${seen[*]}"
[ "${seen[-1]}" = "$PRESSES" ] || fail "picture ${seen[-1]} was drawn after $(name_of "$PRESSES"); seen: ${seen[*]}"
# Each press gives way to the next, so nothing but the last press's picture is drawn after
# the last press: at most the picture on show then comes before it.
[ ${#seen[@]} -le 2 ] || fail "pictures of earlier presses were drawn after the last press; seen: ${seen[*]}"
[ ${#seen[@]} -eq 1 ] || [ "${seen[0]}" -lt "$PRESSES" ] || fail "the pictures came in a wrong order: ${seen[*]}"
wait_until 5 "the title to name $(name_of "$PRESSES")" title_names "$(name_of "$PRESSES")"
held_badge=$BADGE
[ -n "$held_badge" ] || fail "the badge was not shown when $(name_of "$PRESSES") arrived"

step "the badge agrees with one step back and forth to the same entry"
wait_until 5 "the badge to be hidden" badge_hidden
key Insert
wait_until 10 "$(name_of $((PRESSES - 1))) after one step back" shows_tint $((PRESSES - 1))
key Delete
# The badge shows for a second from the key, however long the picture takes to come.
wait_until 2 "the badge to show" badge_read
wait_until 10 "$(name_of "$PRESSES") after one step on" shows_tint "$PRESSES"
[ "$BADGE" = "$held_badge" ] || fail "the badge after the held key differs from the badge of one step to the same entry"
wait_until 5 "the title to name $(name_of "$PRESSES")" title_names "$(name_of "$PRESSES")"

step "F9 ends the program"
key F9
expect_exit 5
