# shellcheck shell=bash disable=SC2034
# A slow network share for the window tests and benchmarks, and one whose server has gone:
# plix_slowfs mirrors a folder read-only, every call waiting a given time, and stops
# answering while its flag file exists. Source this file after gui_lib.sh and mount after
# gui_begin (or gui_prepare):
#
#   slowfs_mount "$GUI_TMP/pictures" "$GUI_TMP/share" 10    # 10 ms a call
#   start_viewer "$GUI_TMP/share"
#   slowfs_kill                                            # the share stops answering
#   ...
#   slowfs_revive                                          # and answers again
#
# $PLIX_SLOWFS names the program (CTest sets it). Where FUSE cannot mount (no /dev/fuse,
# not permitted) slowfs_mount fails the test and says so. When the test ends, passed or
# failed, every share is revived, unmounted and its program ended, before the viewer is
# stopped, so that nothing waits on a dead share.
#
# While a share is dead, touch it only from processes in the background: the test's own
# shell would wait with them. A share still dead a little before the test's time limit
# (GUI_LIMIT) comes back by itself, so that the test can still end itself.
#
# The call log, $SLOWFS_LOG, has one line per call as it reaches the share: its kind and its
# path under the mountpoint ("lookup /a.jpg", "getattr /", "readdir /sub 0",
# "read /a.jpg 0 131072"); `: >"$SLOWFS_LOG"` empties it.

declare -F fail >/dev/null || { echo "slowfs_lib.sh: source gui_lib.sh first" >&2; exit 1; }

PLIX_SLOWFS=${PLIX_SLOWFS:-}
SLOWFS_MNT=""    # the share mounted last: the one the functions below take by default
SLOWFS_LOG=""    # its call log
SLOWFS_FLAG=""   # its flag file: while it exists the share does not answer
SLOWFS_COUNT=0
SLOWFS_AT=""
declare -A SLOWFS_PIDS=() SLOWFS_FLAGS=() SLOWFS_LOGS=() SLOWFS_REVIVERS=()
GUI_AT_EXIT+=(slowfs_cleanup)

# slowfs_mounted MOUNTPOINT: mounted, read from the mount table without touching the mount.
slowfs_mounted() {
  local m=${1// /\\040}
  awk -v m="$m" '$5 == m { found = 1 } END { exit !found }' /proc/self/mountinfo
}

# slowfs_mount SOURCE MOUNTPOINT DELAY_MS [OPTION...]: SOURCE mirrored at MOUNTPOINT (made if
# missing), every call waiting DELAY_MS; the options go to plix_slowfs (--cache-s=0: the
# kernel keeps nothing; -o rw: writes reach the program, which refuses them). Waits until
# mounted. Sets SLOWFS_MNT, SLOWFS_LOG and SLOWFS_FLAG.
slowfs_mount() {
  local src=$1 mnt=$2 delay=$3
  shift 3
  [ -n "$GUI_TMP" ] || fail "slowfs_mount needs the test's temporary folder: call gui_begin first"
  [ -n "$PLIX_SLOWFS" ] && [ -x "$PLIX_SLOWFS" ] ||
    fail "plix_slowfs is not built ('$PLIX_SLOWFS'): it needs libfuse3-dev when CMake configures (scripts/setup.sh installs it)"
  [ -c /dev/fuse ] ||
    fail "FUSE cannot mount here: /dev/fuse is missing (a container needs --device /dev/fuse and the right to mount)"
  command -v fusermount3 >/dev/null 2>&1 || fail "fusermount3 is missing (Debian's fuse3; scripts/setup.sh installs it)"
  [ -d "$src" ] || fail "no folder $src to mirror"
  mkdir -p "$mnt" || fail "cannot make the mountpoint $mnt"
  mnt=$(cd "$mnt" && pwd -P)
  [ -z "${SLOWFS_PIDS[$mnt]:-}" ] && ! slowfs_mounted "$mnt" || fail "$mnt is mounted already"

  SLOWFS_COUNT=$((SLOWFS_COUNT + 1))
  local base="$GUI_TMP/slowfs-$SLOWFS_COUNT"
  rm -f "$base.dead"
  SLOWFS_FLAGS[$mnt]=$base.dead
  SLOWFS_LOGS[$mnt]=$base.log
  "$PLIX_SLOWFS" "$src" "$mnt" -f --delay-ms="$delay" --dead-while="$base.dead" --log="$base.log" "$@" \
    >"$base.out" 2>&1 &
  SLOWFS_PIDS[$mnt]=$!
  SLOWFS_MNT=$mnt SLOWFS_LOG=$base.log SLOWFS_FLAG=$base.dead

  local deadline=$(($(now_ms) + 10000)) said
  until slowfs_mounted "$mnt"; do
    if ! kill -0 "${SLOWFS_PIDS[$mnt]}" 2>/dev/null; then
      wait "${SLOWFS_PIDS[$mnt]}" 2>/dev/null
      unset "SLOWFS_PIDS[$mnt]"
      said=$(tail -n 3 "$base.out" | tr '\n' ' ')
      case $said in
        *"device not found"* | *"not permitted"* | *"Permission denied"* | *"fusermount"* | *"/dev/fuse"*)
          fail "FUSE cannot mount here: plix_slowfs could not mount $mnt: $said" ;;
        *) fail "plix_slowfs ended without mounting $mnt: $said" ;;
      esac
    fi
    [ "$(now_ms)" -lt "$deadline" ] || fail "plix_slowfs did not mount $mnt within 10 s: $(tail -n 3 "$base.out")"
    sleep 0.02
  done
  log "slow share at $mnt: $src, ${delay} ms a call${*:+, $*}"
}

# slowfs_share [MOUNTPOINT]: SLOWFS_AT, the share's mountpoint as slowfs_mount keeps it, or a
# failure. Never touches the mount (it may be dead): only its parent folder is resolved.
slowfs_share() {
  local mnt=${1:-$SLOWFS_MNT}
  [ -n "$mnt" ] || fail "no slow share mounted"
  if [ -z "${SLOWFS_PIDS[$mnt]:-}" ]; then
    mnt=${mnt%/}
    mnt="$(cd "$(dirname "$mnt")" 2>/dev/null && pwd -P)/$(basename "$mnt")"
  fi
  [ -n "${SLOWFS_PIDS[$mnt]:-}" ] || fail "no slow share mounted at $mnt"
  SLOWFS_AT=$mnt
}

# slowfs_use MOUNTPOINT: the share the functions below take by default, with its SLOWFS_LOG and
# SLOWFS_FLAG.
slowfs_use() {
  slowfs_share "$1"
  SLOWFS_MNT=$SLOWFS_AT SLOWFS_LOG=${SLOWFS_LOGS[$SLOWFS_AT]} SLOWFS_FLAG=${SLOWFS_FLAGS[$SLOWFS_AT]}
}

# slowfs_kill [MOUNTPOINT]: the share stops answering; every call waits until it is revived.
slowfs_kill() {
  slowfs_share "${1:-}"
  local mnt=$SLOWFS_AT
  : >"${SLOWFS_FLAGS[$mnt]}" || fail "cannot make the flag ${SLOWFS_FLAGS[$mnt]}"
  if [ -z "${SLOWFS_REVIVERS[$mnt]:-}" ]; then
    # Back a little before the watchdog ends the test, so that the test's shell can end
    # even when it waits on the share.
    local left=$((GUI_T0 / 1000 + GUI_LIMIT * 1000 - 1500 - $(now_ms)))
    [ $left -gt 0 ] || left=0
    (
      trap 'kill "$sp" 2>/dev/null; exit 0' TERM
      sleep "$((left / 1000)).$(printf '%03d' $((left % 1000)))" & sp=$!
      wait "$sp" && rm -f "${SLOWFS_FLAGS[$mnt]}"
    ) >/dev/null 2>&1 &
    SLOWFS_REVIVERS[$mnt]=$!
  fi
  log "slow share at $mnt: dead"
}

# slowfs_revive [MOUNTPOINT]: the share answers again; the calls that waited go on.
slowfs_revive() {
  slowfs_share "${1:-}"
  local mnt=$SLOWFS_AT
  rm -f "${SLOWFS_FLAGS[$mnt]}"
  if [ -n "${SLOWFS_REVIVERS[$mnt]:-}" ]; then
    kill "${SLOWFS_REVIVERS[$mnt]}" 2>/dev/null
    wait "${SLOWFS_REVIVERS[$mnt]}" 2>/dev/null
    unset "SLOWFS_REVIVERS[$mnt]"
  fi
  log "slow share at $mnt: answering"
}

# slowfs_umount [MOUNTPOINT]: revived, unmounted (lazily when in use) and its program ended.
slowfs_umount() {
  slowfs_share "${1:-}"
  local mnt=$SLOWFS_AT
  slowfs_unmount_quietly "$mnt"
  slowfs_mounted "$mnt" && fail "$mnt is still mounted"
  log "slow share at $mnt: unmounted"
}

slowfs_unmount_quietly() {
  local mnt=$1 pid=${SLOWFS_PIDS[$1]}
  # Revived first: nothing may wait on the share while it goes.
  rm -f "${SLOWFS_FLAGS[$mnt]}"
  if [ -n "${SLOWFS_REVIVERS[$mnt]:-}" ]; then
    kill "${SLOWFS_REVIVERS[$mnt]}" 2>/dev/null
    wait "${SLOWFS_REVIVERS[$mnt]}" 2>/dev/null
  fi
  if slowfs_mounted "$mnt"; then
    fusermount3 -u -q "$mnt" 2>/dev/null || fusermount3 -u -z -q "$mnt" 2>/dev/null ||
      umount -l "$mnt" 2>/dev/null || log "cannot unmount $mnt"
  fi
  stop_pid "$pid"
  # Its program killed before it could unmount: the mount is left without a server.
  if slowfs_mounted "$mnt"; then
    fusermount3 -u -z -q "$mnt" 2>/dev/null || umount -l "$mnt" 2>/dev/null || log "cannot unmount $mnt"
  fi
  unset "SLOWFS_PIDS[$mnt]" "SLOWFS_REVIVERS[$mnt]"
}

# slowfs_cleanup: every share unmounted and its program ended (the test's end runs it).
slowfs_cleanup() {
  local mnt
  for mnt in "${!SLOWFS_PIDS[@]}"; do slowfs_unmount_quietly "$mnt"; done
}

# slowfs_pid [MOUNTPOINT]: the share's program.
slowfs_pid() {
  slowfs_share "${1:-}" >&2   # told even inside $(...)
  local mnt=$SLOWFS_AT
  echo "${SLOWFS_PIDS[$mnt]}"
}

# slowfs_calls KIND [PATH] [MOUNTPOINT]: how many calls of KIND (on PATH, "/a.jpg") the share
# has logged.
slowfs_calls() {
  local kind=$1 path=${2:-}
  slowfs_share "${3:-}" >&2
  local mnt=$SLOWFS_AT
  awk -v k="$kind" -v p="$path" '
    p == "" && $1 == k { n++ }
    p != "" && ($0 == k " " p || index($0, k " " p " ") == 1) { n++ }
    END { print n + 0 }' "${SLOWFS_LOGS[$mnt]}" 2>/dev/null || echo 0
}
