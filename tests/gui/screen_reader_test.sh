#!/usr/bin/env bash
# The window as a screen reader and a person without a mouse meet it: over a private session
# bus and accessibility bus (at-spi2-core), a real AT-SPI client (pyatspi, a11y_walk.py) walks
# the viewer's tree. Every control shown has its name and role and one object has the focus;
# Tab visits the controls in reading order and back with Shift+Tab, and the focus moving into
# the file list opens nothing; the cursor keys, pressing an entry through the interface and
# selecting its row through the list's table each open that picture, read back from the screen.
source "$(dirname "$0")/gui_lib.sh"
source "$(dirname "$0")/viewer_lib.sh"

PYTHON=/usr/bin/python3            # the system's, which has pyatspi
WALK="$(dirname "$0")/a11y_walk.py"
BUS_LAUNCHER=/usr/libexec/at-spi-bus-launcher
SESSION_BUS_PID=""
A11Y_BUS_PID=""

gui_begin
need_tools dbus-daemon
[ -x "$BUS_LAUNCHER" ] || fail "at-spi2-core's $BUS_LAUNCHER is missing (scripts/setup.sh installs it)"
"$PYTHON" -c 'import pyatspi' 2>/dev/null || fail "pyatspi is missing for $PYTHON (scripts/setup.sh installs python3-pyatspi)"

# stop_tree PID: the process and, first, the processes it started (the accessibility bus
# and its registry, started by the launcher and by that bus).
stop_tree() {
  local pid=$1 child
  [ -n "$pid" ] || return 0
  for child in $(pgrep -P "$pid" 2>/dev/null); do stop_tree "$child"; done
  stop_pid "$pid"
}
stop_buses() {
  stop_tree "$A11Y_BUS_PID"
  stop_tree "$SESSION_BUS_PID"
}
GUI_AT_EXIT+=(stop_buses)

step "start a session bus and the accessibility bus"
dbus-daemon --session --nofork --nopidfile --print-address=3 3>"$GUI_TMP/session_bus" \
  >"$GUI_TMP/session_bus.log" 2>&1 &
SESSION_BUS_PID=$!
bus_address_written() { grep -q '^unix:' "$GUI_TMP/session_bus" 2>/dev/null; }
wait_until 10 "the session bus to tell its address" bus_address_written
DBUS_SESSION_BUS_ADDRESS=$(head -n 1 "$GUI_TMP/session_bus")
export DBUS_SESSION_BUS_ADDRESS
"$BUS_LAUNCHER" --launch-immediately >"$GUI_TMP/a11y_bus.log" 2>&1 &
A11Y_BUS_PID=$!
a11y_bus_up() { "$PYTHON" -c 'import pyatspi; pyatspi.Registry.getDesktop(0).childCount' >/dev/null 2>&1; }
wait_until 15 "the accessibility bus and its registry to answer" a11y_bus_up

# walk REQUEST [ARGS]: the AT-SPI client's answer about the viewer; fails on its failure.
walk() {
  local out
  out=$("$PYTHON" "$WALK" "$VIEWER_PID" "$@" 2>"$GUI_TMP/walk.err") || {
    SEEN=$(cat "$GUI_TMP/walk.err")
    return 1
  }
  printf '%s' "$out"
}
walk_ok() { walk "$@" >/dev/null; }
told() {  # told WANT REQUEST [ARGS]: the client's answer is WANT
  local want=$1 got
  shift
  got=$(walk "$@") || return 1
  SEEN="'$got'"
  [ "$got" = "$want" ]
}

# The working folder holds three pictures, listed p1, p2, p3 by the plain file list.
start_dir="$GUI_TMP/start"
make_picture "$start_dir/p1.bmp" 560 420 "$(rgb "$C_P1")"
make_picture "$start_dir/p2.bmp" 560 420 "$(rgb "$C_P2")"
make_picture "$start_dir/p3.bmp" 560 420 "$(rgb "$C_P3")"

step "the window opens with its accessibility on"
start_viewer "$start_dir" QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 DBUS_SESSION_BUS_ADDRESS="$DBUS_SESSION_BUS_ADDRESS"
find_client_origin
wait_until 10 "the control panel to be drawn" control_panel_drawn

step "every control shown has its name and role, one object has the focus"
wait_until 20 "the controls to be named, the hidden ones not shown" walk_ok names
wait_until 5 "the window to be named for the program alone" told "PLIX" name frame
wait_until 5 "the picture view to say that no picture is open" told "画像なし" name image
wait_until 5 "the window to hold the focus at first" told "filler 'PLIX'" focused

step "Tab goes through the folder panel, the control panel and the window"
order=(
  "combo box 'ドライブ'" "list 'フォルダー'" "push button '位置保存'" "push button '位置読込'"
  "push button '戻る'" "scroll bar '間隔'" "scroll bar '縦スクロール'" "list 'ファイル一覧'"
  "push button '製作'" "push button '勝手表示 ﾀｲﾏｰ→'" "check box '拡大する'" "text '拡大率'"
  "check box '新しい順から'" "scroll bar '横スクロール'" "filler 'PLIX'"
)
for want in "${order[@]}"; do
  key Tab
  wait_until 5 "Tab to reach $want" told "$want" focused
  if [ "$want" = "list 'ファイル一覧'" ]; then
    # The focus in the list has chosen nothing: no picture, the folder panel still there.
    told "画像なし" name image || fail "the focus moving into the file list opened $SEEN"
    told "PLIX" name frame || fail "the window is named $SEEN after the focus moved into the file list"
    shot
    c=$(pixel 20 100)
    for id in P1 P2 P3; do near "$c" "$(colour_of "$id")" && fail "the focus moving into the file list opened $id"; done
  fi
done

step "Shift+Tab goes back the same way"
for ((i = ${#order[@]} - 2; i >= 7; i--)); do
  key shift+Tab
  wait_until 5 "Shift+Tab to reach ${order[i]}" told "${order[i]}" focused
done
walk_ok names || fail "after the walk round the window: $SEEN"

step "the cursor keys in the focused file list open its first entry"
key Down
wait_until 10 "p1.bmp at the client's top-left corner with the folder panel hidden" picture_at P1 0 0
wait_until 5 "the picture view to be named for p1.bmp" told "p1.bmp" name image
wait_until 5 "the window to be named for p1.bmp" told "PLIX — p1.bmp" name frame
wait_until 5 "the file list's entry to hold the focus inside it, nothing else" told "list 'ファイル一覧'" focused

step "an entry pressed through the interface opens as a click does"
walk press ファイル一覧 1 >/dev/null || fail "cannot press the file list's entry 1: $SEEN"
wait_until 10 "p2.bmp shown, pressed through the interface" picture_at P2 0 0
wait_until 5 "the window to be named for p2.bmp" told "PLIX — p2.bmp" name frame

step "a row selected through the list's table opens as well"
walk select ファイル一覧 2 >/dev/null || fail "cannot select the file list's row 2: $SEEN"
wait_until 10 "p3.bmp shown, its row selected through the interface" picture_at P3 0 0
wait_until 5 "the picture view to be named for p3.bmp" told "p3.bmp" name image
wait_until 5 "one object to hold the focus still" told "list 'ファイル一覧'" focused

step "F9 ends the program"
key F9
expect_exit 5
