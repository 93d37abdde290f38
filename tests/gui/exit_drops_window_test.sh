#!/usr/bin/env bash
# The exit takes the window off the screen at once even when the process cannot end yet:
# a probe window ends through the viewer's exit while a child process holds a copy of its
# connection to the X server (as the process itself does while a thread is stuck in the
# kernel). The window goes, the child still running.
source "$(dirname "$0")/gui_lib.sh"

gui_begin
[ -x "${PLIX_EXIT_PROBE:-}" ] || fail "the probe binary is missing: '${PLIX_EXIT_PROBE:-}'"

BOUND_MS=1000   # from the exit to the window's going
TITLE="plix exit probe"
go="$GUI_TMP/go"

probe_window() { [ -n "$(xdotool search --name "^$TITLE\$" 2>/dev/null)" ]; }
probe_window_gone() { ! probe_window; }

step "the probe's window is shown"
QT_QPA_PLATFORM=xcb "$PLIX_EXIT_PROBE" "$TITLE" "$go" >"$GUI_TMP/probe.out" 2>"$GUI_TMP/viewer.log" &
probe=$!
wait_until 20 "the probe's window to be shown" probe_window

step "the probe ends through the exit, a child holding its connection"
touch "$go"
t0=$(now_ms)
deadline=$((t0 + 10000))
while kill -0 "$probe" 2>/dev/null; do
  [ "$(now_ms)" -lt "$deadline" ] || fail "the probe still runs 10 s after it was told to end"
  sleep 0.02
done
wait "$probe"
code=$?
[ "$code" -eq 0 ] || fail "the probe ended with code $code, not 0"
child=$(head -n 1 "$GUI_TMP/probe.out")
[[ $child =~ ^[0-9]+$ ]] || fail "the probe told no child: '$(cat "$GUI_TMP/probe.out")'"
VIEWER_PID=$child   # stopped at the end, as a viewer would be
wait_until 5 "the probe's window to go" probe_window_gone
gone=$(($(now_ms) - t0))
log "the window went $gone ms after the probe was told to end"
[ "$gone" -le "$BOUND_MS" ] || fail "the window stayed $gone ms after the exit"
kill -0 "$child" 2>/dev/null || fail "the child ended with the probe: nothing held the connection"
