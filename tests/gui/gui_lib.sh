# shellcheck shell=bash disable=SC2034
# Helpers for the window tests: a private X server with a window manager, the
# viewer started in a folder of pictures, real mouse and key events, and reading
# back what a person would see (the screen and the window title).
#
# A test script sources this file, calls gui_begin, then uses the helpers below.
# Every wait polls with a deadline; every failure names its step and leaves a
# screenshot in $GUI_ARTIFACTS. The trap ends everything this file started and
# removes its temporary folder, on success and on failure alike.

set -uo pipefail
# UTF-8 from the start, whatever the caller's locale: texts.sh's $'\u3000' and the lengths of
# the titles read back are taken in the locale in force when they are read.
export LANG=C.UTF-8 LC_ALL=C.UTF-8

GUI_TEST=${GUI_TEST:-gui}
GUI_ARTIFACTS=${GUI_ARTIFACTS:-}
PLIX=${PLIX:-}
GUI_STEP="setting up"
GUI_TMP=""
XVFB_PID=""
WM_PID=""
WATCHDOG_PID=""
GUI_LIMIT=${GUI_LIMIT:-240}   # seconds for the whole test, below CTest's timeout
VIEWER_PID=""
VIEWER_EXIT=""
WIN=""
CX=0 CY=0          # the client area's origin on the screen
SHOT=""            # the last screenshot
SEEN=""            # what a check last saw, told when a wait times out
GUI_AT_EXIT=()     # commands the cleanup runs first, before it stops anything (see slowfs_lib.sh)
GUI_T0=${EPOCHREALTIME/./}

# ---------------------------------------------------------------- logging

now_ms() { local t=${EPOCHREALTIME/./}; echo $((t / 1000)); }

log() {
  local t=${EPOCHREALTIME/./}
  t=$(((t - GUI_T0) / 1000))
  printf '[%4d.%03ds] %s\n' $((t / 1000)) $((t % 1000)) "$*"
}

GUI_STEP_NO=0
step() {
  GUI_STEP=$1
  GUI_STEP_NO=$((GUI_STEP_NO + 1))
  log "== $1"
  # GUI_KEEP_SHOTS=1 keeps the screen at the start of every step, to look at by hand.
  if [ -n "${GUI_KEEP_SHOTS:-}" ] && [ -n "$GUI_ARTIFACTS" ] && [ -n "$XVFB_PID" ] && [ -n "$WM_PID" ]; then
    mkdir -p "$GUI_ARTIFACTS"
    import -window root "$GUI_ARTIFACTS/$(printf '%s-%02d' "$GUI_TEST" "$GUI_STEP_NO").png" 2>/dev/null
  fi
}

fail() {
  log "FAIL in step \"$GUI_STEP\": $*"
  if [ -n "$GUI_ARTIFACTS" ] && [ -n "${DISPLAY:-}" ] && [ -n "$XVFB_PID" ]; then
    mkdir -p "$GUI_ARTIFACTS"
    local f="$GUI_ARTIFACTS/$GUI_TEST-failure.png"
    if import -window root "$f" 2>/dev/null; then log "screen at the failure: $f"; fi
  fi
  if [ -n "$WIN" ] && [ -n "$VIEWER_PID" ] && kill -0 "$VIEWER_PID" 2>/dev/null; then
    log "the title: '$(title)'"
  fi
  if [ -n "$GUI_TMP" ] && [ -s "$GUI_TMP/viewer.log" ]; then
    log "viewer output (last lines):"
    tail -n 20 "$GUI_TMP/viewer.log" | sed 's/^/    /'
  fi
  exit 1
}

need_tools() {
  local t missing=()
  for t in "$@"; do command -v "$t" >/dev/null 2>&1 || missing+=("$t"); done
  [ ${#missing[@]} -eq 0 ] || fail "missing tools: ${missing[*]} (scripts/setup.sh installs them)"
}

# ---------------------------------------------------------------- cleanup

stop_pid() {  # pid: TERM, then KILL if it lingers
  local pid=$1 i
  [ -n "$pid" ] || return 0
  kill -0 "$pid" 2>/dev/null || { wait "$pid" 2>/dev/null; return 0; }
  kill "$pid" 2>/dev/null
  for i in $(seq 30); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -9 "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  return 0
}

gui_cleanup() {
  local rc=$?
  trap - EXIT INT TERM
  [ -n "$WATCHDOG_PID" ] && kill "$WATCHDOG_PID" 2>/dev/null
  local c
  for c in "${GUI_AT_EXIT[@]}"; do "$c"; done
  stop_pid "$VIEWER_PID"
  stop_pid "$WM_PID"
  stop_pid "$XVFB_PID"
  sanitizer_reports || rc=1
  [ -n "$GUI_TMP" ] && rm -rf "$GUI_TMP"
  if [ $rc -eq 0 ]; then log "PASS $GUI_TEST"; else log "FAILED $GUI_TEST (exit $rc)"; fi
  exit $rc
}

# In a sanitizer build every viewer started here writes its reports into
# $GUI_TMP/sanitizer.PID (see start_viewer): any such report fails the test, and
# is kept in $GUI_ARTIFACTS.
sanitizer_reports() {
  local f found=0
  [ -n "$GUI_TMP" ] || return 0
  for f in "$GUI_TMP"/sanitizer.*; do
    [ -s "$f" ] || continue
    found=1
    log "a sanitizer report from the viewer (${f##*/}):"
    head -n 40 "$f" | sed 's/^/    /'
    if [ -n "$GUI_ARTIFACTS" ]; then
      mkdir -p "$GUI_ARTIFACTS"
      cp "$f" "$GUI_ARTIFACTS/$GUI_TEST-${f##*/}.log" && log "kept in $GUI_ARTIFACTS/$GUI_TEST-${f##*/}.log"
    fi
  done
  [ $found -eq 0 ]
}

gui_signalled() {
  log "stopped by a signal (the test ends itself after ${GUI_LIMIT}s)"
  exit 130
}

# ---------------------------------------------------------------- waiting

# wait_until SECONDS "what we wait for" command [args...]: polls every 100 ms.
wait_until() {
  local secs=$1 what=$2
  shift 2
  local deadline=$(($(now_ms) + secs * 1000))
  SEEN=""
  while :; do
    if "$@"; then return 0; fi
    if [ -n "$VIEWER_PID" ] && ! kill -0 "$VIEWER_PID" 2>/dev/null; then
      fail "the viewer ended while waiting for: $what"
    fi
    [ "$(now_ms)" -lt "$deadline" ] || fail "timed out after ${secs}s waiting for: $what${SEEN:+ (last seen: $SEEN)}"
    sleep 0.1
  done
}

# ---------------------------------------------------------------- X server

# gui_prepare: the traps, the watchdog, the temporary folder and a private home, without
# a display (gui_begin calls it; a test that needs no window may call it alone).
gui_prepare() {
  trap gui_cleanup EXIT
  trap gui_signalled INT TERM
  # Past the limit the test ends itself, so that the trap still cleans up (a test killed
  # by CTest's timeout could not).
  (
    trap 'kill "$sp" 2>/dev/null; exit 0' TERM
    sleep "$GUI_LIMIT" & sp=$!
    wait "$sp" && kill -TERM $$
  ) >/dev/null 2>&1 &
  WATCHDOG_PID=$!
  # Under /tmp, whatever TMPDIR says, so that the folder list's chain stays short.
  GUI_TMP=$(mktemp -d /tmp/plix-gui.XXXXXX) || fail "cannot make a temporary folder"
  GUI_TMP=$(cd "$GUI_TMP" && pwd -P)
  [ -n "$GUI_ARTIFACTS" ] && rm -f "$GUI_ARTIFACTS/$GUI_TEST-failure.png"
  mkdir -p "$GUI_TMP/home/.config" "$GUI_TMP/run"
  chmod 700 "$GUI_TMP/run"
  export HOME="$GUI_TMP/home" XDG_CONFIG_HOME="$GUI_TMP/home/.config"
  export XDG_CACHE_HOME="$GUI_TMP/home/.cache" XDG_DATA_HOME="$GUI_TMP/home/.local/share"
  export XDG_RUNTIME_DIR="$GUI_TMP/run"
  unset WAYLAND_DISPLAY XAUTHORITY SESSION_MANAGER DBUS_SESSION_BUS_ADDRESS
  export LANG=C.UTF-8 LC_ALL=C.UTF-8 NO_AT_BRIDGE=1
}

gui_begin() {  # starts Xvfb and openbox with a private home
  gui_prepare
  need_tools Xvfb openbox xdotool xprop xwininfo import convert identify
  [ -x "$PLIX" ] || fail "the viewer binary is missing: '$PLIX'"

  step "start the X server"
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -dpi 96 -nolisten tcp -noreset \
    3>"$GUI_TMP/display" >"$GUI_TMP/xvfb.log" 2>&1 &
  XVFB_PID=$!
  local deadline=$(($(now_ms) + 15000))
  until grep -q '^[0-9]' "$GUI_TMP/display" 2>/dev/null; do
    kill -0 "$XVFB_PID" 2>/dev/null || fail "Xvfb ended: $(tail -n 3 "$GUI_TMP/xvfb.log")"
    [ "$(now_ms)" -lt "$deadline" ] || fail "Xvfb did not report its display"
    sleep 0.05
  done
  DISPLAY=":$(head -n 1 "$GUI_TMP/display")"
  export DISPLAY
  log "display $DISPLAY"

  step "start the window manager"
  openbox --sm-disable >"$GUI_TMP/openbox.log" 2>&1 &
  WM_PID=$!
  wait_until 15 "openbox to manage the screen" wm_running
}

wm_running() {
  kill -0 "$WM_PID" 2>/dev/null || fail "openbox ended: $(tail -n 3 "$GUI_TMP/openbox.log")"
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'
}

# ---------------------------------------------------------------- fixtures

# make_picture FILE WIDTH HEIGHT COLOUR: a solid picture with a magenta square
# marker at (40, 200), 40 x 40, so that its place on the screen can be found.
make_picture() {
  local file=$1 w=$2 h=$3 colour=$4
  mkdir -p "$(dirname "$file")"
  convert -size "${w}x${h}" "xc:$colour" -fill '#ff00ff' -draw 'rectangle 40,200 79,239' \
    -type TrueColor "$file" || fail "cannot make the picture $file"
}

# ---------------------------------------------------------------- the viewer

# start_viewer FOLDER [VAR=VALUE...]: the viewer with FOLDER as its working folder and
# the variables in its environment.
start_viewer() {
  local folder=$1
  shift
  VIEWER_EXIT=""
  # A sanitizer build's reports go to files, checked when the test ends (a build
  # without sanitizers ignores these variables).
  (cd "$folder" && exec env -u QT_SCREEN_SCALE_FACTORS -u QT_FONT_DPI -u QT_STYLE_OVERRIDE \
      QT_QPA_PLATFORM=xcb QT_SCALE_FACTOR=1 QT_AUTO_SCREEN_SCALE_FACTOR=0 \
      ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}log_path=$GUI_TMP/sanitizer" \
      UBSAN_OPTIONS="${UBSAN_OPTIONS:+$UBSAN_OPTIONS:}log_path=$GUI_TMP/sanitizer" \
      "$@" "$PLIX") \
    >>"$GUI_TMP/viewer.log" 2>&1 &
  VIEWER_PID=$!
  WIN=""
  wait_until 20 "the viewer's window to be shown" find_window
  wait_until 20 "the window to be maximised" window_maximised
  log "window $WIN"
}

find_window() {
  WIN=$(xdotool search --onlyvisible --pid "$VIEWER_PID" 2>/dev/null | tail -n 1)
  [ -n "$WIN" ]
}

window_maximised() {
  local s
  s=$(xprop -id "$WIN" _NET_WM_STATE 2>/dev/null) || return 1
  [[ $s == *_NET_WM_STATE_MAXIMIZED_VERT* && $s == *_NET_WM_STATE_MAXIMIZED_HORZ* ]]
}

# window_geometry: sets WX WY WW WH (the client window) and FX FY FW FH (with its frame).
window_geometry() {
  local info ext l r t b
  info=$(xwininfo -id "$WIN") || fail "cannot read the window's geometry"
  WX=$(awk '/Absolute upper-left X/ {print $NF}' <<<"$info")
  WY=$(awk '/Absolute upper-left Y/ {print $NF}' <<<"$info")
  WW=$(awk '/^ *Width:/ {print $NF}' <<<"$info")
  WH=$(awk '/^ *Height:/ {print $NF}' <<<"$info")
  ext=$(xprop -id "$WIN" _NET_FRAME_EXTENTS 2>/dev/null | sed -n 's/.*= *//p' | tr -d ' ')
  IFS=, read -r l r t b <<<"${ext:-0,0,0,0}"
  FX=$((WX - l)) FY=$((WY - t)) FW=$((WW + l + r)) FH=$((WH + t + b))
}

# expect_exit SECONDS: the viewer ends within SECONDS with code 0.
expect_exit() {
  local secs=$1 t0
  t0=$(now_ms)
  local pid=$VIEWER_PID
  VIEWER_PID=""   # its end is expected now
  local deadline=$((t0 + secs * 1000))
  while kill -0 "$pid" 2>/dev/null; do
    [ "$(now_ms)" -lt "$deadline" ] || { VIEWER_PID=$pid; fail "the viewer still runs ${secs}s after the exit key"; }
    sleep 0.05
  done
  wait "$pid"
  VIEWER_EXIT=$?
  log "the viewer ended after $(($(now_ms) - t0)) ms with code $VIEWER_EXIT"
  [ "$VIEWER_EXIT" -eq 0 ] || fail "the viewer ended with code $VIEWER_EXIT, not 0"
}

# ---------------------------------------------------------------- the title

title() {
  local t
  t=$(xprop -id "$WIN" -notype _NET_WM_NAME 2>/dev/null) || return 1
  t=${t#*= \"}
  t=${t%\"}
  t=${t//\\\"/\"}
  t=${t//\\\\/\\}
  printf '%s' "$t"
}

# ---------------------------------------------------------------- the screen

shot() {
  SHOT="$GUI_TMP/shot.ppm"
  import -window root "$SHOT" 2>/dev/null || fail "cannot take a screenshot"
}

keep_shot() {  # keep_shot NAME: a copy of the last screenshot, to compare later
  cp "$SHOT" "$GUI_TMP/$1.ppm"
}

# pixel X Y: "r g b" of the client point (X, Y) in the last screenshot.
pixel() {
  convert "$SHOT" -crop "1x1+$((CX + $1))+$((CY + $2))" -depth 8 txt:- 2>/dev/null |
    sed -n '2s/^[^(]*(\([0-9]*\),\([0-9]*\),\([0-9]*\).*/\1 \2 \3/p'
}

# near "r g b" "r g b" [TOL]: every channel within TOL (default 12).
near() {
  local a b tol=${3:-12} i d
  read -ra a <<<"$1"
  read -ra b <<<"$2"
  [ ${#a[@]} -eq 3 ] && [ ${#b[@]} -eq 3 ] || return 1
  for i in 0 1 2; do
    d=$((a[i] - b[i]))
    [ $d -lt 0 ] && d=$((-d))
    [ $d -le "$tol" ] || return 1
  done
}

rgb() { local ch; read -ra ch <<<"$1"; printf 'rgb(%d,%d,%d)' "${ch[0]}" "${ch[1]}" "${ch[2]}"; }

# colour_mask X Y W H "r g b" FUZZ%: the region, the colour white and all else black, with a
# black border of one pixel; prints FORMAT evaluated on it.
colour_mask_format() {
  local x=$1 y=$2 w=$3 h=$4 c=$5 fuzz=$6 fmt=$7
  convert "$SHOT" -crop "${w}x${h}+$((CX + x))+$((CY + y))" +repage -fuzz "$fuzz%" \
    -fill black +opaque "$(rgb "$c")" -fill white -opaque "$(rgb "$c")" \
    -bordercolor black -border 1 -format "$fmt" info: 2>/dev/null
}

# colour_count X Y W H "r g b" [FUZZ%]: how many pixels of the region have the colour.
colour_count() {
  colour_mask_format "$1" "$2" "$3" "$4" "$5" "${6:-6}" '%[fx:round(mean*w*h)]'
}

# colour_box X Y W H "r g b" [FUZZ%]: "x y w h", the client box of the colour's pixels in
# the region, or nothing.
colour_box() {
  local n box
  n=$(colour_count "$@")
  [ "${n:-0}" -gt 0 ] || return 0
  box=$(colour_mask_format "$1" "$2" "$3" "$4" "$5" "${6:-6}" '%@')
  [[ $box =~ ^([0-9]+)x([0-9]+)\+([0-9]+)\+([0-9]+)$ ]] || return 0
  echo "$((BASH_REMATCH[3] - 1 + $1)) $((BASH_REMATCH[4] - 1 + $2)) ${BASH_REMATCH[1]} ${BASH_REMATCH[2]}"
}

# same_region FILE SX SY W H X Y: the picture FILE's part (SX, SY, W x H) equals the client
# region at (X, Y) of the last screenshot, pixel for pixel.
same_region() {
  local file=$1 sx=$2 sy=$3 w=$4 h=$5 x=$6 y=$7 a b
  a=$(convert "$file" -crop "${w}x${h}+${sx}+${sy}" +repage -alpha off -depth 8 rgb:- | md5sum)
  b=$(convert "$SHOT" -crop "${w}x${h}+$((CX + x))+$((CY + y))" +repage -alpha off -depth 8 rgb:- | md5sum)
  [ "$a" = "$b" ]
}

# region_digest X Y W H: a digest of a client region of the last screenshot.
region_digest() {
  convert "$SHOT" -crop "${3}x${4}+$((CX + $1))+$((CY + $2))" +repage -depth 8 rgb:- | md5sum
}

# region_differs X Y W H DIGEST: the region no longer looks as it did.
region_differs() {
  shot
  [ "$(region_digest "$1" "$2" "$3" "$4")" != "$5" ]
}

# ---------------------------------------------------------------- mouse and keys

click() {  # click X Y (client coordinates)
  xdotool mousemove --sync $((CX + $1)) $((CY + $2)) click 1 || fail "xdotool cannot click"
}

double_click() {
  xdotool mousemove --sync $((CX + $1)) $((CY + $2)) click --repeat 2 --delay 60 1 ||
    fail "xdotool cannot double-click"
}

key() {  # key NAME... (X key names: Right, KP_0, F9, t)
  xdotool key --delay 40 "$@" || fail "xdotool cannot press $*"
}

type_text() {
  xdotool type --delay 60 "$1" || fail "xdotool cannot type $1"
}

twips() { echo $(($1 / 15)); }  # twips to pixels at 96 dpi

# ---------------------------------------------------------------- the client area

# column_colours X: the colours of the 80 rows below the client window's top in column X.
column_colours() {
  convert "$SHOT" -crop "1x80+$1+$WY" -depth 8 txt:- 2>/dev/null |
    sed -n 's/^0,\([0-9]*\):.*#\([0-9A-Fa-f]\{6\}\).*/\2/p'
}

# find_client_origin: CX, CY, the client area's origin. The menu bar spans the client
# window's top and the client area begins below it, the folder panel at its top-left corner.
# Two readings: the first row where the column at x 100 (over the folder panel, clear of
# the menu's title) differs from the column at the window's right end (only the bar and the
# empty window there) is the panel's top edge; and the first row at the right end whose
# colour differs from the bar's is the bar's bottom (a one-pixel line there is the bar's own).
find_client_origin() {
  window_geometry
  shot
  local panel=() right=() y by_panel="" by_bar=""
  mapfile -t panel < <(column_colours $((WX + 100)))
  mapfile -t right < <(column_colours $((WX + WW - 6)))
  [ ${#panel[@]} -ge 40 ] && [ ${#right[@]} -ge 40 ] || fail "cannot read the window's top rows"
  for ((y = 1; y < ${#right[@]} - 1; y++)); do
    if [ -z "$by_panel" ] && [ "${panel[y]}" != "${right[y]}" ]; then by_panel=$y; fi
    if [ -z "$by_bar" ] && [ "${right[y]}" != "${right[0]}" ]; then
      if [ "${right[y + 1]}" = "${right[0]}" ]; then by_bar=$((y + 1)); else by_bar=$y; fi
    fi
  done
  [ -n "$by_panel$by_bar" ] || fail "cannot find where the client area begins below the menu bar"
  [ -z "$by_panel" ] || [ -z "$by_bar" ] || [ "$by_panel" -eq "$by_bar" ] ||
    log "note: the folder panel's top edge ($by_panel) and the menu bar's bottom ($by_bar) disagree; taking the panel's"
  CX=$WX
  CY=$((WY + ${by_panel:-$by_bar}))
  log "client area at ($CX, $CY): menu bar $((CY - WY)) px high"
}

# text_rows X Y W H: the rows of text in a client region of the last screenshot, one
# "top bottom" line (client y) for each band of rows holding dark pixels.
text_rows() {
  local x=$1 y=$2 w=$3 h=$4
  convert "$SHOT" -crop "${w}x${h}+$((CX + x))+$((CY + y))" +repage -colorspace Gray \
    -threshold 45% -negate -scale "1x${h}!" -depth 8 txt:- 2>/dev/null |
    awk -v y0="$y" -F'[,:() ]+' 'NR > 1 {
        row = $2; ink = ($4 > 0)
        if (ink && start < 0) start = row
        if (!ink && start >= 0) { print y0 + start, y0 + row - 1; start = -1 }
      }
      BEGIN { start = -1 }
      END { if (start >= 0) print y0 + start, y0 + row }'
}

# same_pixels A B: the two pictures have the same pixels (transparency left aside); SEEN
# gains how many differ.
same_pixels() {
  local a b
  a=$(convert "$1" -alpha off -depth 8 rgb:- | md5sum)
  b=$(convert "$2" -alpha off -depth 8 rgb:- | md5sum)
  SEEN="$SEEN; $(compare -metric AE "$1" "$2" null: 2>&1) pixels differ"
  [ "$a" = "$b" ]
}
