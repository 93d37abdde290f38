#!/usr/bin/env bash
# Steps on a dead share: the share stops answering while a picture of it is on show, and 60
# steps through its pictures follow. The title names each picture at once, the viewer's
# threads stay a few more than before however many steps are made, and once the share
# answers again the picture stepped to last reaches the screen.
source "$(dirname "$0")/gui_lib.sh"
source "$(dirname "$0")/texts.sh"
source "$(dirname "$0")/viewer_lib.sh"
source "$(dirname "$0")/slowfs_lib.sh"
source "$(dirname "$0")/share_lib.sh"
source "$(dirname "$0")/title_watch.sh"

gui_begin

COUNT=64
LEVELS=(40 100 160 220)
tint() { echo "${LEVELS[$(($1 % 4))]} ${LEVELS[$(($1 / 4 % 4))]} ${LEVELS[$(($1 / 16 % 4))]}"; }
name_of() { printf 'p%02d.bmp' "$1"; }

start_dir="$GUI_TMP/start"
pictures="$GUI_TMP/pictures"
make_picture "$start_dir/start.bmp" 200 150 "$(rgb "$C_START")"
mkdir -p "$pictures"
# shellcheck disable=SC2016  # the sh of xargs expands $0 and $1
for ((i = 0; i < COUNT; i++)); do
  echo "$(rgb "$(tint "$i")") $pictures/$(name_of "$i")"
done | xargs -P 4 -n 2 sh -c 'convert -size 640x480 "xc:$0" -type TrueColor "$1"' || fail "cannot make the pictures"

share_in_start "$start_dir" "$pictures" 5

threads() { find "/proc/$VIEWER_PID/task" -mindepth 1 -maxdepth 1 | wc -l; }
# shows_named: the picture the title names is at the client's top-left part.
shows_named() {
  local t n c
  t=$(title) || return 1
  n=${t%%.bmp*}
  n=${n#p}
  SEEN="title '$t'"
  [[ $n =~ ^[0-9]+$ ]] || return 1
  shot
  c=$(pixel 20 100)
  SEEN="title '$t', (20, 100) is '$c', not '$(tint $((10#$n)))'"
  near "$c" "$(tint $((10#$n)))"
}

step "the window opens; pick the share"
start_on_folder "$start_dir" share
list_full() {
  shot
  local rows
  rows=$(list_rows | wc -l)
  SEEN="$rows text rows in the ordered list"
  [ "$rows" -ge 3 ]
}
wait_until 10 "the ordered list to show the share's pictures" list_full
click_list_row 0
wait_until 10 "the first picture to fill the window" shows_named
first=$(title)
click 700 600  # the control panel hides: the keys step through the pictures
sleep 1
before=$(threads)
log "$before threads with the share answering"

step "the share dies; 60 steps through its pictures"
slowfs_kill
: >"$SLOWFS_LOG"
keys=(KP_0 Delete)
for ((i = 0; i < 60; i++)); do
  key "${keys[i % 2]}"
  sleep 0.05
done
sleep 1
after=$(threads)
log "$after threads after 60 steps on the dead share"
last=$(title)
log "the title: '$last'"
[[ $last == p*.bmp* ]] || fail "the title names no picture of the share: '$last'"
[ "${last%%.bmp*}" != "${first%%.bmp*}" ] || fail "the steps did not leave the first picture: '$last'"
[ "$after" -le $((before + 6)) ] || fail "$after threads after 60 steps on the dead share, $before before"

step "the window still answers: the title follows a step back at once"
key KP_1
wait_until 5 "the title to change" bash -c "[ \"\$(xprop -id $WIN -notype _NET_WM_NAME)\" != *'$last'* ]"
[ "$(threads)" -le $((before + 6)) ] || fail "$(threads) threads after one more step"

step "the share answers again: the picture stepped to reaches the screen"
slowfs_revive
wait_until 20 "the picture named in the title on the screen" shows_named

step "F9 ends the program"
key F9
expect_exit 5
