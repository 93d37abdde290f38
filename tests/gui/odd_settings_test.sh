#!/usr/bin/env bash
# Odd files where the settings live never hold up the window: with PLIX.conf a FIFO, a link
# to /dev/zero or a 51 MB file, or a folder named PLIX.conf.lock from long ago, the title
# keeps scrolling after a click on "位置読込" and on "位置保存". A PLIX.conf that cannot be
# read is told ("位置を読み込めませんでした: …"), and the save keeps it aside, as it was, and
# writes a fresh one; a save that cannot take the lock, or goes into a read-only settings
# folder, is told ("位置を保存できませんでした: …") in a box of its own while the title goes
# on scrolling. Once the odd files are gone, the next save writes the drive and the folder.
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

# message_shows TEXT: a window of the viewer called TEXT shows (its id in MSG).
message_shows() {
  local w
  MSG=""
  SEEN="the viewer's windows:"
  for w in $(xdotool search --onlyvisible --pid "$VIEWER_PID" 2>/dev/null); do
    local name
    name=$(xdotool getwindowname "$w" 2>/dev/null)
    SEEN="$SEEN '$name'"
    [ "$name" = "$1" ] && MSG=$w
  done
  [ -n "$MSG" ]
}
message_gone() { ! xdotool getwindowname "$MSG" >/dev/null 2>&1 || ! xwininfo -id "$MSG" 2>/dev/null | grep -q IsViewable; }

# told TEXT: the viewer tells TEXT in a box of its own, the title scrolls on while it shows,
# and the box closes on its OK (Return); the window has the keys again.
told() {
  wait_until 5 "the message '$1'" message_shows "$1"
  local before
  before=$(title)
  wait_until 2 "the title to scroll on while the message shows" title_moved_from "$before"
  xdotool windowactivate --sync "$MSG" key Return || fail "cannot answer the message"
  wait_until 5 "the message to close" message_gone
  xdotool windowactivate --sync "$WIN" || fail "cannot give the window the keys again"
}

# A click on "位置保存" again: the pointer leaves the button first, as a pointer already
# where it is sent never reports that it got there.
save_again() {
  xdotool mousemove 0 0 || fail "xdotool cannot move the pointer"
  click_and_answer $((8 + 28)) $((152 + 8)) "位置保存"
}

not_regular="位置を読み込めませんでした: 設定ファイルが通常のファイルではありません"
too_large="位置を読み込めませんでした: 設定ファイルが大きすぎます"
locked="位置を保存できませんでした: 設定ファイルがロックされています"
read_only="位置を保存できませんでした: 設定フォルダーに書き込めません"

# the odd file, what a restore tells, what a save tells
cases=("make_fifo|$not_regular|" "make_zero_link|$not_regular|" "make_large_file|$too_large|"
       "make_old_lock_folder||$locked")
for c in "${cases[@]}"; do
  IFS='|' read -r odd restore_told save_told <<<"$c"
  step "${odd#make_}: the window answers; a file that cannot be read is told and kept aside"
  rm -rf "$conf" "$lock" "$conf".damaged-*
  "$odd" || fail "cannot make the odd file"
  conf_before=$(what_is "$conf")
  lock_before=$(what_is "$lock")
  log "PLIX.conf: $conf_before; PLIX.conf.lock: $lock_before"
  click_and_answer $((80 + 28)) $((152 + 8)) "位置読込"
  if [ -n "$restore_told" ]; then told "$restore_told"; fi
  click_and_answer $((8 + 28)) $((152 + 8)) "位置保存"
  if [ -n "$save_told" ]; then
    told "$save_told"
    [ "$(what_is "$conf")" = "$conf_before" ] || fail "PLIX.conf changed: now $(what_is "$conf")"
  else
    kept_aside() {
      local aside
      aside=$(ls -d "$conf".damaged-* 2>/dev/null | head -n 1)
      SEEN="beside PLIX.conf: $(ls -A "$XDG_CONFIG_HOME" | tr '\n' ' '); PLIX.conf: $(what_is "$conf")"
      [ -n "$aside" ] && [ "$(what_is "$aside")" = "$conf_before" ] && [ -f "$conf" ] && [ ! -L "$conf" ] &&
        grep -qx "folda2=$home" "$conf"
    }
    wait_until 5 "the odd PLIX.conf kept aside as it was and a fresh one saved" kept_aside
  fi
  [ "$(what_is "$lock")" = "$lock_before" ] || fail "PLIX.conf.lock changed: now $(what_is "$lock")"
done

step "the restore read the folder saved beside the old lock folder"
wait_until 5 "the folder list to show $saved" folder_list_shows "$saved"

step "a save into a read-only settings folder is told, and the window answers"
rm -rf "$conf" "$lock" "$conf".damaged-*
# Read-only as a file system (root writes past a folder's permissions), or by its permissions.
read_only_by=""
if [ "$(id -u)" = 0 ]; then
  if mount -t tmpfs -o ro,size=64k tmpfs "$XDG_CONFIG_HOME" 2>/dev/null; then
    read_only_by=mount
    unmount_config() { umount -l "$XDG_CONFIG_HOME" 2>/dev/null; }
    GUI_AT_EXIT+=(unmount_config)
    writable_again() { umount "$XDG_CONFIG_HOME"; }
  fi
else
  chmod a-w "$XDG_CONFIG_HOME" && read_only_by=permissions
  writable_again() { chmod u+w "$XDG_CONFIG_HOME"; }
fi
if [ -n "$read_only_by" ]; then
  log "the settings folder is read-only (by $read_only_by)"
  save_again
  told "$read_only"
  writable_again || fail "cannot make the settings folder writable again"
else
  log "SKIP: root here cannot mount a read-only folder"
fi

step "with the odd files gone, a save writes the drive and the folder"
rm -rf "$conf" "$lock" "$conf".damaged-*
save_again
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
