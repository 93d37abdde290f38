#!/usr/bin/env bash
# Odd files where the settings live never hold up the window: with PLIX.conf a FIFO, a link
# to /dev/zero or a 51 MB file, or a folder named PLIX.conf.lock from long ago, the title
# keeps scrolling after a click on "位置保存" and on "位置読込", and the files stay as they
# were. Once the odd files are gone, the next save writes the drive and the folder.
source "$(dirname "$0")/gui_lib.sh"
source "$(dirname "$0")/texts.sh"
source "$(dirname "$0")/viewer_lib.sh"

gui_begin

home="$GUI_TMP/pics"
saved="$GUI_TMP/saved"
make_picture "$home/one.bmp" 200 150 "$(rgb "$C_START")"
make_picture "$saved/two.bmp" 200 150 "$(rgb "$C_AWAY")"
conf="$XDG_CONFIG_HOME/PLIX.conf"
lock="$conf.lock"

# what_is FILE: its kind, where a link points, its size and digest; never opens a FIFO.
what_is() {
  local f=$1
  if [ -L "$f" ]; then echo "link to $(readlink "$f")"
  elif [ -p "$f" ]; then echo "fifo"
  elif [ -d "$f" ]; then echo "folder of $(stat -c %Y "$f")"
  elif [ -f "$f" ]; then echo "file of $(stat -c %s "$f") bytes, $(md5sum <"$f" | cut -c1-32)"
  else echo "missing"
  fi
}

title_moved_from() {  # title_moved_from TITLE: the title is no longer TITLE
  local t
  t=$(title) || return 1
  SEEN="title '$t'"
  [ -n "$t" ] && [ "$t" != "$1" ]
}

# click_and_answer X Y WHAT: a click on the button at (X, Y); once the click has been
# handled, the title still moves on.
click_and_answer() {
  click "$1" "$2"
  sleep 0.3
  local before
  before=$(title)
  wait_until 2 "the title to scroll on after the click on $3" title_moved_from "$before"
}

save_and_restore() {
  click_and_answer $((8 + 28)) $((152 + 8)) "位置保存"
  click_and_answer $((80 + 28)) $((152 + 8)) "位置読込"
}

step "the window opens in $home"
start_viewer "$home"
find_client_origin
wait_until 10 "the file list to show one.bmp" control_panel_drawn
wait_until 5 "the folder list to show $home" folder_list_shows "$home"
wait_until 10 "the title to scroll" title_moved_from ""

make_fifo() { mkfifo "$conf"; }
make_zero_link() { ln -s /dev/zero "$conf"; }
make_large_file() {
  { printf '[TAWREN]\nfolda1=/\nfolda2=%s\n' "$saved"
    head -c 51M < <(yes 'pad=xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx')
  } >"$conf"
}
make_old_lock_folder() {
  printf '[TAWREN]\nfolda1=/\nfolda2=%s\n' "$saved" >"$conf"
  mkdir "$lock"
  touch -d '-60 seconds' "$lock"
}

for odd in make_fifo make_zero_link make_large_file make_old_lock_folder; do
  step "${odd#make_}: the window answers, the files stay as they were"
  rm -rf "$conf" "$lock"
  "$odd" || fail "cannot make the odd file"
  conf_before=$(what_is "$conf")
  lock_before=$(what_is "$lock")
  log "PLIX.conf: $conf_before; PLIX.conf.lock: $lock_before"
  save_and_restore
  [ "$(what_is "$conf")" = "$conf_before" ] || fail "PLIX.conf changed: now $(what_is "$conf")"
  [ "$(what_is "$lock")" = "$lock_before" ] || fail "PLIX.conf.lock changed: now $(what_is "$lock")"
done

step "the restore read the folder saved beside the old lock folder"
wait_until 5 "the folder list to show $saved" folder_list_shows "$saved"

step "with the odd files gone, a save writes the drive and the folder"
rm -rf "$conf" "$lock"
click_and_answer $((8 + 28)) $((152 + 8)) "位置保存"
# The save is made on a worker of its own: it comes a moment after the click.
saved_alone() {
  SEEN="the file holds '$(tr '\n' ' ' <"$conf" 2>/dev/null)', beside it: $(ls -A "$XDG_CONFIG_HOME" | tr '\n' ' ')"
  grep -qx "folda2=$saved" "$conf" 2>/dev/null && grep -q '^folda1=' "$conf" &&
    [ "$(ls -A "$XDG_CONFIG_HOME")" = "PLIX.conf" ]
}
wait_until 5 "the save to write both keys and leave nothing beside PLIX.conf" saved_alone

step "F9 ends the program"
key F9
expect_exit 5
