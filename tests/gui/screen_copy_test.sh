#!/usr/bin/env bash
# The picture view's tests that need a real X server (pictures put on the
# screen from their own memory, read back from the server), under this test's
# own Xvfb and openbox.
source "$(dirname "$0")/gui_lib.sh"

gui_begin
[ -x "${PLIX_SCREEN_COPY_TESTS:-}" ] || fail "the test binary is missing: '${PLIX_SCREEN_COPY_TESTS:-}'"

step "the picture view's tests on the X server"
QT_QPA_PLATFORM=xcb "$PLIX_SCREEN_COPY_TESTS" >"$GUI_TMP/tests.log" 2>&1
code=$?
cat "$GUI_TMP/tests.log"
[ "$code" -eq 0 ] || fail "the tests ended with code $code"
log "passed"
