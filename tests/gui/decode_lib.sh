# shellcheck shell=bash disable=SC2034
# Helpers for the window tests over slow and hostile pictures: the viewer's processor
# time, and hostile JPEG files made with plix_jpeg_forge.

PLIX_JPEG_FORGE=${PLIX_JPEG_FORGE:-}

# forge_jpeg OUT WIDTH HEIGHT [EMPTY_SCANS]: a small progressive JPEG declaring WIDTH x
# HEIGHT, followed by EMPTY_SCANS scans without data; without EMPTY_SCANS, a baseline JPEG
# declaring that size whose data covers only its first rows.
forge_jpeg() {
  local out=$1 w=$2 h=$3 scans=${4:-} src="$GUI_TMP/forge-source.jpg"
  [ -x "$PLIX_JPEG_FORGE" ] || fail "the JPEG tool is missing: '$PLIX_JPEG_FORGE'"
  mkdir -p "$(dirname "$out")"
  if [ -n "$scans" ]; then
    convert -size 64x64 'xc:rgb(200,100,50)' -interlace JPEG -quality 90 "$src" || fail "cannot make $src"
  else
    convert -size 64x64 'xc:rgb(200,100,50)' -interlace none -quality 90 "$src" || fail "cannot make $src"
  fi
  "$PLIX_JPEG_FORGE" "$src" "$out" "$w" "$h" ${scans:+"$scans"} || fail "cannot forge $out"
}

cpu_ticks() {  # the viewer's processor time so far, in clock ticks
  awk '{ print $14 + $15 }' "/proc/$VIEWER_PID/stat" 2>/dev/null
}

# busy_decoding: the viewer took at least a third of a processor over the last 300 ms,
# far more than its window alone takes; that is a decode under way.
busy_decoding() {
  local a b
  a=$(cpu_ticks)
  sleep 0.3
  b=$(cpu_ticks)
  SEEN="$((b - a)) clock ticks of processor time in 300 ms"
  [ $((b - a)) -ge $(($(getconf CLK_TCK) / 10)) ]
}

# gone_within MS: the viewer ends within MS milliseconds with code 0. Also tells when its
# main thread had ended (the process a zombie while its other threads end).
gone_within() {
  local ms=$1 t0 pid=$VIEWER_PID ended="" state=""
  t0=$(now_ms)
  VIEWER_PID=""   # its end is expected now
  while kill -0 "$pid" 2>/dev/null; do
    [ $(($(now_ms) - t0)) -lt 5000 ] || { VIEWER_PID=$pid; fail "the viewer still runs 5 s later"; }
    if [ -z "$ended" ]; then
      read -r _ _ state _ <"/proc/$pid/stat" 2>/dev/null
      [ "$state" = Z ] && ended=$(($(now_ms) - t0))
    fi
    sleep 0.01
  done
  local took=$(($(now_ms) - t0))
  wait "$pid"
  VIEWER_EXIT=$?
  log "the viewer ended after $took ms with code $VIEWER_EXIT (its main thread after ${ended:-?} ms)"
  [ "$took" -le "$ms" ] || fail "the viewer took $took ms to end, more than $ms ms"
  [ "$VIEWER_EXIT" -eq 0 ] || fail "the viewer ended with code $VIEWER_EXIT, not 0"
}
