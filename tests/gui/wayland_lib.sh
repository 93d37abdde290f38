# shellcheck shell=bash disable=SC2034
# Helpers for the window tests on native Wayland: a private headless sway, the viewer on
# Qt's Wayland platform, real input through the compositor (keys from wtype's virtual
# keyboard, clicks from sway's own seat cursor) and reading back what a person would see
# (the output with grim, the window's place and title from sway's tree). A headless sway has
# no input devices: plix_wl_seat plugs a virtual pointer and keyboard into its seat first.
#
# A test script sources this file first, then texts.sh and viewer_lib.sh, calls wl_begin and
# uses the helpers below and gui_lib.sh's (waits, pixels, colours, text rows): this file
# gives gui_lib.sh's X11 helpers (shot, title, click, key, window_geometry, start_viewer,
# fail) their Wayland meaning, so that viewer_lib.sh's checks work unchanged.
#
# sway refuses to run as root: as root, sway, the viewer and every client run as the user
# nobody, each with a clean environment naming only the private home and runtime folder.
# The viewer runs from a copy in the temporary folder, its reference file beside it, so that
# a build tree that user cannot read still serves. GUI_SWAY_DEBUG=1 in the environment has
# sway log everything; a failure keeps sway's log in $GUI_ARTIFACTS.

source "$(dirname "${BASH_SOURCE[0]}")/gui_lib.sh"

WL_AS=()           # the command prefix that runs a program as the unprivileged user
WL_USER=""         # that user, "user:group", or nothing when the test is not root
WL_ENV=()          # the clean environment every program started here gets
WL_DISPLAY=""      # the compositor's socket, in XDG_RUNTIME_DIR
SWAYSOCK=""
OUTPUT=HEADLESS-1
SCREEN_W=1280 SCREEN_H=1024

# ---------------------------------------------------------------- running as the user

# as_user PROGRAM [ARGS...]: PROGRAM as the unprivileged user, with the clean environment
# and the compositor's sockets; VAR=VALUE words before PROGRAM add to its environment.
as_user() {
  "${WL_AS[@]}" env -i "${WL_ENV[@]}" ${WL_DISPLAY:+WAYLAND_DISPLAY=$WL_DISPLAY} ${SWAYSOCK:+SWAYSOCK=$SWAYSOCK} "$@"
}

# wl_user_options NAME: WL_NAME, the sanitizer options in the variable NAME with a copy of
# every suppressions file they name, in the temporary folder where the user can read it.
wl_user_options() {
  local value=${!1:-} part parts=() i=0
  printf -v "WL_$1" '%s' ""
  [ -n "$value" ] || return 0
  local IFS=:
  for part in $value; do
    if [[ $part == suppressions=* ]]; then
      i=$((i + 1))
      local copy="$GUI_TMP/app/$1.$i.supp"
      cp "${part#suppressions=}" "$copy" || fail "cannot copy the suppressions file ${part#suppressions=}"
      part="suppressions=$copy"
    fi
    parts+=("$part")
  done
  printf -v "WL_$1" '%s' "${parts[*]}"
}

# ---------------------------------------------------------------- the compositor

# wl_begin: the traps, the temporary folder, the user, then sway on a headless output of
# 1280 x 1024 at scale 1, without a bar or Xwayland.
wl_begin() {
  gui_prepare
  need_tools sway swaymsg grim wtype wl-paste jq setpriv convert identify
  [ -x "$PLIX" ] || fail "the viewer binary is missing: '$PLIX'"
  [ -n "${PLIX_WL_SEAT:-}" ] && [ -x "$PLIX_WL_SEAT" ] ||
    fail "plix_wl_seat is not built (it needs libwayland-dev and wayland-scanner; scripts/setup.sh installs them)"

  step "the user the compositor and the viewer run as"
  if [ "$(id -u)" -eq 0 ]; then
    id nobody >/dev/null 2>&1 || fail "sway refuses root, and there is no user nobody to run it as"
    local group
    group=$(id -gn nobody)
    WL_USER="nobody:$group"
    WL_AS=(setpriv --reuid=nobody --regid="$group" --clear-groups)
    log "running as root: sway, the viewer and the clients run as $WL_USER"
  else
    log "running as $(id -un): sway, the viewer and the clients run directly"
  fi
  # The viewer, its reference file and the sanitizers' suppressions, where the user reads them.
  mkdir -p "$GUI_TMP/app" || fail "cannot make $GUI_TMP/app"
  cp "$PLIX" "$GUI_TMP/app/plix" || fail "cannot copy the viewer $PLIX"
  local ref
  ref="$(dirname "$PLIX")/ooo"
  [ -f "$ref" ] && { cp -p "$ref" "$GUI_TMP/app/ooo" || fail "cannot copy the reference file $ref"; }
  PLIX="$GUI_TMP/app/plix"
  cp "$PLIX_WL_SEAT" "$GUI_TMP/app/plix_wl_seat" || fail "cannot copy $PLIX_WL_SEAT"
  wl_user_options ASAN_OPTIONS
  wl_user_options UBSAN_OPTIONS
  wl_user_options LSAN_OPTIONS
  chmod -R a+rX "$GUI_TMP" || fail "cannot open $GUI_TMP to others"
  if [ -n "$WL_USER" ]; then
    # Its home and runtime folder its own; the folder itself its own too, for the
    # sanitizers' reports, which the viewer writes beside everything else.
    chown -R "$WL_USER" "$GUI_TMP" || fail "cannot hand $GUI_TMP to $WL_USER"
  fi
  chmod 700 "$XDG_RUNTIME_DIR"
  WL_ENV=(HOME="$HOME" XDG_CONFIG_HOME="$XDG_CONFIG_HOME" XDG_CACHE_HOME="$XDG_CACHE_HOME"
    XDG_DATA_HOME="$XDG_DATA_HOME" XDG_RUNTIME_DIR="$XDG_RUNTIME_DIR" PATH=/usr/local/bin:/usr/bin:/bin
    LANG=C.UTF-8 LC_ALL=C.UTF-8 NO_AT_BRIDGE=1)
  as_user test -x "$PLIX" -a -r "$GUI_TMP/app" -a -w "$HOME" -a -w "$XDG_RUNTIME_DIR" -a -w "$GUI_TMP" ||
    fail "the user ${WL_USER:-$(id -un)} cannot run $PLIX or write its home"

  step "start the compositor"
  cat >"$GUI_TMP/sway.cfg" <<EOF
output $OUTPUT resolution ${SCREEN_W}x${SCREEN_H} position 0 0 scale 1
xwayland disable
focus_follows_mouse no
EOF
  chmod 644 "$GUI_TMP/sway.cfg"
  (cd "$GUI_TMP" && exec "${WL_AS[@]}" env -i "${WL_ENV[@]}" WLR_BACKENDS=headless WLR_RENDERER=pixman \
      WLR_LIBINPUT_NO_DEVICES=1 sway ${GUI_SWAY_DEBUG:+-d} -c "$GUI_TMP/sway.cfg") >"$GUI_TMP/sway.log" 2>&1 &
  WM_PID=$!
  local deadline=$(($(now_ms) + 15000)) s
  while :; do
    kill -0 "$WM_PID" 2>/dev/null ||
      fail "the compositor (sway, headless) cannot start here: $(tail -n 5 "$GUI_TMP/sway.log" | tr '\n' ' ')"
    WL_DISPLAY=""
    SWAYSOCK=""
    for s in "$XDG_RUNTIME_DIR"/wayland-[0-9]*; do [[ $s == *.lock || ! -S $s ]] || WL_DISPLAY=${s##*/}; done
    for s in "$XDG_RUNTIME_DIR"/sway-ipc.*.sock; do [ -S "$s" ] && SWAYSOCK=$s; done
    if [ -n "$WL_DISPLAY" ] && [ -n "$SWAYSOCK" ] && output_ready; then break; fi
    [ "$(now_ms)" -lt "$deadline" ] ||
      fail "the compositor (sway, headless) did not offer its output within 15 s: $(tail -n 5 "$GUI_TMP/sway.log" | tr '\n' ' ')"
    sleep 0.05
  done
  log "sway on $WL_DISPLAY, output $OUTPUT ${SCREEN_W}x${SCREEN_H}"

  step "plug a pointer and a keyboard into the compositor's seat"
  as_user "$GUI_TMP/app/plix_wl_seat" >"$GUI_TMP/seat.log" 2>&1 &
  SEAT_PID=$!
  wait_until 10 "plix_wl_seat to plug its devices in" seat_ready
  pointer_aside
}

SEAT_PID=""
GUI_AT_EXIT+=(seat_end)
seat_end() { stop_pid "$SEAT_PID"; SEAT_PID=""; }

seat_ready() {
  kill -0 "$SEAT_PID" 2>/dev/null || fail "plix_wl_seat ended: $(tail -n 3 "$GUI_TMP/seat.log" | tr '\n' ' ')"
  grep -qx ready "$GUI_TMP/seat.log" || return 1
  local caps
  caps=$(as_user swaymsg -t get_seats 2>/dev/null | jq -r '.[] | select(.name == "seat0") | .capabilities')
  SEEN="seat0's capabilities: '$caps'"
  [ "$caps" = 3 ]   # a pointer and a keyboard
}

output_ready() {  # the output is on, at its mode and scale 1
  local o
  o=$(as_user swaymsg -t get_outputs 2>/dev/null) || return 1
  [ "$(jq -r --arg n "$OUTPUT" '.[] | select(.name == $n) | "\(.active) \(.current_mode.width)x\(.current_mode.height) \(.scale == 1)"' <<<"$o")" = \
    "true ${SCREEN_W}x${SCREEN_H} true" ]
}

# ---------------------------------------------------------------- the output's scale

# set_output_scale SCALE: the compositor scales the output by SCALE ("2", "1.5"), and the
# viewer's window has taken the new logical size; OUTPUT_SCALE is what sway reports then.
set_output_scale() {
  as_user swaymsg output "$OUTPUT" scale "$1" >/dev/null || fail "sway does not set the scale $1"
  wait_until 5 "sway to report the scale $1" output_scale_is "$1"
  if [ -n "$WIN" ]; then wait_until 5 "the window to fill the output at the scale $1" window_fills_output; fi
}

# output_scale: the output's scale as sway reports it ("2.0").
output_scale() {
  as_user swaymsg -t get_outputs 2>/dev/null | jq -r --arg n "$OUTPUT" '.[] | select(.name == $n) | .scale'
}

output_scale_is() {
  OUTPUT_SCALE=$(output_scale)
  SEEN="scale $OUTPUT_SCALE"
  awk -v a="$OUTPUT_SCALE" -v b="$1" 'BEGIN { exit !(a + 0 == b + 0) }'
}

# ---------------------------------------------------------------- the viewer's window

# viewer_node: the viewer's window in sway's tree, as JSON, or nothing.
viewer_node() {
  [ -n "$VIEWER_PID" ] || return 1
  as_user swaymsg -t get_tree 2>/dev/null |
    jq -c --argjson pid "$VIEWER_PID" 'first(.. | objects | select(.pid? == $pid and .type == "con"))' 2>/dev/null
}

# start_viewer FOLDER [VAR=VALUE...]: the viewer, as the user, on Qt's Wayland platform,
# with FOLDER as its working folder and the variables in its environment; its output,
# both streams, goes to viewer.log.
start_viewer() {
  local folder=$1
  shift
  VIEWER_EXIT=""
  (cd "$folder" && exec "${WL_AS[@]}" env -i "${WL_ENV[@]}" WAYLAND_DISPLAY="$WL_DISPLAY" QT_QPA_PLATFORM=wayland \
      ${WL_LSAN_OPTIONS:+LSAN_OPTIONS="$WL_LSAN_OPTIONS"} \
      ASAN_OPTIONS="${WL_ASAN_OPTIONS:+$WL_ASAN_OPTIONS:}log_path=$GUI_TMP/sanitizer" \
      UBSAN_OPTIONS="${WL_UBSAN_OPTIONS:+$WL_UBSAN_OPTIONS:}log_path=$GUI_TMP/sanitizer" \
      "$@" "$PLIX") \
    >>"$GUI_TMP/viewer.log" 2>&1 &
  VIEWER_PID=$!
  WIN=""
  wait_until 20 "the viewer's window to be mapped by the compositor" find_window
  wait_until 20 "the window to fill the output" window_fills_output
  pointer_aside
  log "window $WIN"
}

find_window() {
  local n
  n=$(viewer_node) || return 1
  WIN=$(jq -r '.id // empty' <<<"$n")
  [ -n "$WIN" ] && [ "$(jq -r .visible <<<"$n")" = true ]
}

# window_geometry: WX WY WW WH, the client surface on the output, and FX FY FW FH, with the
# compositor's title bar and borders (sway's rect is the container without the title bar,
# window_rect the surface within it).
window_geometry() {
  local n
  n=$(viewer_node) || fail "the viewer's window is not in the compositor's tree"
  read -r FX FY FW FH WX WY WW WH < <(jq -r '[.rect.x, .rect.y - .deco_rect.height, .rect.width,
      .rect.height + .deco_rect.height, .rect.x + .window_rect.x, .rect.y + .window_rect.y,
      .window_rect.width, .window_rect.height] | map(tostring) | join(" ")' <<<"$n")
  [ -n "$WH" ] || fail "cannot read the window's place from the compositor's tree"
}

# window_fills_output: the window, the only one, is tiled over the whole output: its frame is
# the output, its surface the frame without the borders and the title bar.
window_fills_output() {
  window_geometry
  SEEN="frame ${FW}x${FH}+${FX}+${FY}, surface ${WW}x${WH}+${WX}+${WY}"
  [ "$FX" -eq 0 ] && [ "$FY" -eq 0 ] && [ "$FW" -eq $((SCREEN_W * 1000 / $(scale_milli))) ] &&
    [ "$FH" -eq $((SCREEN_H * 1000 / $(scale_milli))) ] &&
    [ $((FW - WW)) -le 8 ] && [ "$WX" -ge "$FX" ] && [ $((WX + WW)) -le $((FX + FW)) ] &&
    [ "$WY" -gt "$FY" ] && [ $((FH - WH)) -le 40 ] && [ $((WY + WH)) -le $((FY + FH)) ]
}

scale_milli() {  # the output's scale in thousandths
  awk -v s="$(output_scale)" 'BEGIN { printf "%d\n", s * 1000 + 0.5 }'
}

# title: the window's title as the compositor has it.
title() {
  local n
  n=$(viewer_node) || return 1
  [ -n "$n" ] || return 1
  jq -j '.name // ""' <<<"$n"
}

# expect_quiet_viewer: the viewer wrote nothing on its output, neither a warning of Qt's nor
# of the compositor's.
expect_quiet_viewer() {
  [ -s "$GUI_TMP/viewer.log" ] || return 0
  log "the viewer wrote:"
  sed 's/^/    /' "$GUI_TMP/viewer.log" | head -n 20
  : >"$GUI_TMP/viewer.log.shown"
  fail "the viewer wrote $(wc -l <"$GUI_TMP/viewer.log") lines on its output in a normal run"
}

# ---------------------------------------------------------------- failing

fail() {
  log "FAIL in step \"$GUI_STEP\": $*"
  if [ -n "$GUI_ARTIFACTS" ] && [ -n "$SWAYSOCK" ] && kill -0 "$WM_PID" 2>/dev/null; then
    mkdir -p "$GUI_ARTIFACTS"
    local f="$GUI_ARTIFACTS/$GUI_TEST-failure.png"
    if as_user grim - >"$f" 2>/dev/null; then log "screen at the failure: $f"; fi
  fi
  if [ -n "$WIN" ] && [ -n "$VIEWER_PID" ] && kill -0 "$VIEWER_PID" 2>/dev/null; then
    log "the title: '$(title)'"
  elif [ -n "$VIEWER_PID" ]; then
    wait "$VIEWER_PID"
    log "the viewer ended with code $?"
  fi
  if [ -n "$GUI_TMP" ] && [ -s "$GUI_TMP/viewer.log" ] && [ ! -e "$GUI_TMP/viewer.log.shown" ]; then
    log "viewer output (last lines):"
    tail -n 20 "$GUI_TMP/viewer.log" | sed 's/^/    /'
  fi
  if [ -n "$GUI_TMP" ] && [ -s "$GUI_TMP/sway.log" ]; then
    log "sway's output (last lines):"
    tail -n 10 "$GUI_TMP/sway.log" | sed 's/^/    /'
    if [ -n "$GUI_ARTIFACTS" ]; then
      mkdir -p "$GUI_ARTIFACTS"
      cp "$GUI_TMP/sway.log" "$GUI_ARTIFACTS/$GUI_TEST-sway.log" && log "sway's log kept in $GUI_ARTIFACTS/$GUI_TEST-sway.log"
    fi
  fi
  exit 1
}

step() {
  GUI_STEP=$1
  GUI_STEP_NO=$((GUI_STEP_NO + 1))
  log "== $1"
  # GUI_KEEP_SHOTS=1 keeps the screen at the start of every step, to look at by hand.
  if [ -n "${GUI_KEEP_SHOTS:-}" ] && [ -n "$GUI_ARTIFACTS" ] && [ -n "$SWAYSOCK" ]; then
    mkdir -p "$GUI_ARTIFACTS"
    as_user grim - >"$GUI_ARTIFACTS/$(printf '%s-%02d' "$GUI_TEST" "$GUI_STEP_NO").png" 2>/dev/null
  fi
}

# ---------------------------------------------------------------- the screen

shot() {  # the whole output, in its own pixels
  SHOT="$GUI_TMP/shot.ppm"
  as_user grim -t ppm - >"$SHOT" 2>/dev/null && [ -s "$SHOT" ] || fail "grim cannot read the output back"
}

# ---------------------------------------------------------------- pointer and keys

# The pointer is sway's own seat cursor, moved and pressed by sway's commands: the viewer
# gets the motion and the button as from a mouse. Coordinates are the output's, in logical
# pixels (at scale 1 the output's own).
pointer() {
  as_user swaymsg -q seat seat0 cursor "$@" || fail "sway cannot move or press its cursor ($*)"
}

# The compositor draws the cursor into the output, where grim reads it back: after a click
# it rests in the output's bottom-right corner, over sway's border, away from the window.
pointer_aside() {
  local w h
  read -r w h < <(as_user swaymsg -t get_outputs 2>/dev/null |
    jq -r --arg n "$OUTPUT" '.[] | select(.name == $n) | "\(.rect.width) \(.rect.height)"')
  pointer set $((${w:-$SCREEN_W} - 1)) $((${h:-$SCREEN_H} - 1))
}

click() {  # click X Y (client coordinates)
  pointer set $((CX + $1)) $((CY + $2))
  pointer press button1
  pointer release button1
  pointer_aside
}

double_click() {
  pointer set $((CX + $1)) $((CY + $2))
  pointer press button1
  pointer release button1
  pointer press button1
  pointer release button1
  pointer_aside
}

# key NAME...: each a key pressed and released through wtype's virtual keyboard (keysym
# names: KP_0, KP_Subtract, Insert, F9, s; ctrl+a holds Control). wtype plugs in a keyboard
# of its own for each run, with a keymap of the keys it sends; plix_wl_seat's keyboard keeps
# the seat's keyboard in place meanwhile (without it the first key of a run is lost, and Qt
# warns of a keyboard leaving that it had not entered).
key() {
  local k m mods=() name
  for k in "$@"; do
    mods=()
    name=$k
    while [[ $name == *+?* ]]; do
      case ${name%%+*} in
        ctrl) mods+=(ctrl) ;;
        shift) mods+=(shift) ;;
        alt) mods+=(alt) ;;
        super) mods+=(logo) ;;
        *) fail "no modifier '${name%%+*}' in '$k'" ;;
      esac
      name=${name#*+}
    done
    local args=()
    for m in "${mods[@]}"; do args+=(-M "$m"); done
    args+=(-k "$name")
    for m in "${mods[@]}"; do args+=(-m "$m"); done
    as_user wtype "${args[@]}" || fail "wtype cannot press $k"
    sleep 0.04
  done
}

type_text() {
  as_user wtype -d 60 "$1" || fail "wtype cannot type $1"
}

# ---------------------------------------------------------------- clipboard

# wl_clipboard_holds FILE: another client, pasting with wl-paste, gets a PNG of FILE's size and
# pixels from the clipboard.
wl_clipboard_holds() {
  local clip="$GUI_TMP/clip.png" types size want
  types=$(as_user timeout 5 wl-paste -l 2>/dev/null | tr '\n' ' ')
  SEEN="clipboard types: '$types'"
  [[ " $types " == *" image/png "* ]] || return 1
  as_user timeout 5 wl-paste -n -t image/png >"$clip" 2>/dev/null || return 1
  size=$(identify -format '%m %wx%h' "$clip" 2>/dev/null)
  want=$(identify -format 'PNG %wx%h' "$1" 2>/dev/null)
  SEEN="$SEEN; the paste is '$size', the picture $want"
  [ "$size" = "$want" ] || return 1
  same_pixels "$clip" "$1"
}
