# shellcheck shell=bash disable=SC2034
# The window's title read back over time: a check of the name it starts with, and a watch
# kept in the background that tells how long the title stood still (the marquee moves it
# every 80 ms while the window's thread runs). Source after gui_lib.sh.

# title_starts NAME: the title begins with NAME and the three spaces after it.
title_starts() {
  local t
  t=$(title) || return 1
  SEEN="title '$t'"
  [[ $t == "$1   "* ]]
}

# ---------------------------------------------------------------- the title, watched

# title_watch_start: from now on the title is read every 10 ms or so in the background, each
# reading written with its time to TITLE_LOG. Reading the title asks the X server only,
# never the viewer, so the watch goes on however the viewer is.
TITLE_WATCH=""
TITLE_LOG=""
GUI_AT_EXIT+=(title_watch_end)
title_watch_start() {
  [ -z "$TITLE_WATCH" ] || fail "the title is watched already"
  TITLE_LOG="$GUI_TMP/titles.$(now_ms)"
  (
    trap 'exit 0' TERM
    while :; do
      t=$(title) && printf '%s\t%s\n' "$(now_ms)" "$t"
      sleep 0.01
    done
  ) >"$TITLE_LOG" 2>/dev/null &
  TITLE_WATCH=$!
  TITLE_WATCH_T0=$(now_ms)
}

title_watch_end() {
  [ -n "$TITLE_WATCH" ] || return 0
  kill "$TITLE_WATCH" 2>/dev/null
  wait "$TITLE_WATCH" 2>/dev/null
  TITLE_WATCH=""
}

# title_watch_stop: the watch ends; TITLE_STILL_MS is the longest time the title stood still
# from the watch's start to now (from its start to the first change, between two changes,
# from the last change to now), TITLE_CHANGES how often it changed.
title_watch_stop() {
  local t1
  t1=$(now_ms)
  TITLE_WATCH_T1=$t1
  title_watch_end
  read -r TITLE_STILL_MS TITLE_CHANGES < <(awk -F'\t' -v t0="$TITLE_WATCH_T0" -v t1="$t1" '
    NR == 1 { since = t0; last = $2; next }
    $2 != last { n++; d = $1 - since; if (d > most) most = d; since = $1; last = $2 }
    END {
      if (NR == 0) since = t0
      d = t1 - since; if (d > most) most = d
      print most, n + 0
    }' "$TITLE_LOG")
  [ -n "$TITLE_STILL_MS" ] || fail "cannot read the watch on the title"
  log "the title changed $TITLE_CHANGES times in $((t1 - TITLE_WATCH_T0)) ms, standing still $TITLE_STILL_MS ms at most"
}

# title_kept_moving BOUND_MS WHAT: fails when the title stood still longer than BOUND_MS
# during the watch just stopped (the marquee moves it every 80 ms while the window's
# thread runs).
title_kept_moving() {
  [ "$TITLE_STILL_MS" -le "$1" ] ||
    fail "the title stood still for $TITLE_STILL_MS ms $2 (the window did not answer; at most $1 ms allowed)"
  [ "$TITLE_CHANGES" -ge 1 ] || fail "the title never moved $2"
}

# title_stills: each time the title stood still during the watch last stopped, as
# "SINCE_MS MS" (SINCE_MS on now_ms's clock), the longest first.
title_stills() {
  awk -F'\t' -v t0="$TITLE_WATCH_T0" -v t1="$TITLE_WATCH_T1" '
    NR == 1 { since = t0; last = $2; next }
    $2 != last { print since, $1 - since; since = $1; last = $2 }
    END { if (NR == 0) since = t0; print since, t1 - since }' "$TITLE_LOG" | sort -k2,2nr
}
