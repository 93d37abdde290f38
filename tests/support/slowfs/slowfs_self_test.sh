#!/usr/bin/env bash
# plix_slowfs and its shell helper on small mirrors: names, types, links and contents as in
# the source, the types straight from the listing; every write refused, by the kernel and by
# the program itself; a dead share holds its callers until it is revived, and a caller
# killed while it waits ends at once; many calls are served at once, each waiting the delay;
# the kernel keeps what a lookup found for the cache time, and nothing with --cache-s=0;
# SIGTERM unmounts with callers waiting on a dead share, so does the helper, and a test
# that fails with a dead share leaves no mount and no program behind.
GUI_LIMIT=${GUI_LIMIT:-60}
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../../gui/gui_lib.sh"
source "$here/../../gui/slowfs_lib.sh"

gui_prepare
need_tools stat find ls cmp awk mkfifo fusermount3

# ended PID: the process has ended (gone, or a zombie waiting to be reaped); SEEN its state.
ended() {
  local state
  state=$(sed 's/.*) //; s/ .*//' "/proc/$1/stat" 2>/dev/null)
  SEEN="state '${state:-gone}'"
  [ -z "$state" ] || [ "$state" = Z ]
}

# still_waiting PID WHAT: the process has not ended.
still_waiting() {
  ended "$1" && fail "$2 returned on a dead share ($SEEN): $(cat "$GUI_TMP/caller.out" 2>/dev/null)"
  log "still waiting ($SEEN)"
}

logged() { grep -qxF "$1" "$SLOWFS_LOG"; }

# A caller in the background on the share, its output in caller.out: CALLER_PID.
caller() {
  "$@" >"$GUI_TMP/caller.out" 2>&1 &
  CALLER_PID=$!
}

# reaped PID SECONDS WHAT: the process ends within SECONDS; its exit code in REAPED.
reaped() {
  local t0
  t0=$(now_ms)
  wait_until "$2" "$3 to end" ended "$1"
  wait "$1"
  REAPED=$?
  log "$3 ended after $(($(now_ms) - t0)) ms with code $REAPED"
}

src="$GUI_TMP/src"
mnt="$GUI_TMP/mnt"

step "a source folder of files, folders, links and a pipe"
mkdir -p "$src/sub/deeper" "$src/写真" || fail "cannot make the source"
printf 'hello\n' >"$src/a.txt"
: >"$src/empty"
head -c 300000 /dev/urandom >"$src/big.bin"   # several reads
printf 'にゃー\n' >"$src/写真/猫 1.jpg"
printf 'deep\n' >"$src/sub/deeper/x.bmp"
ln -s a.txt "$src/link"
ln -s sub/deeper "$src/dirlink"
ln -s nowhere "$src/dangling"
mkfifo "$src/pipe"

step "mount the mirror, 5 ms a call"
slowfs_mount "$src" "$mnt" 5

step "the listing gives every entry's type: no entry is looked up"
listing() { (cd "$1" && ls -1 -U -a --file-type . | LC_ALL=C sort); }
want=$(listing "$src")
got=$(listing "$mnt")
[ "$got" = "$want" ] || fail "the listing with types differs: '$got', not '$want'"
lookups=$(grep -c '^lookup ' "$SLOWFS_LOG")
[ "$lookups" -eq 0 ] || fail "the typed listing looked entries up: $(grep '^lookup ' "$SLOWFS_LOG" | tr '\n' ' ')"

step "names, types, sizes, link targets and contents mirror the source"
tree() { (cd "$1" && find . -printf '%y %s %m %l %p\n' | LC_ALL=C sort); }
want=$(tree "$src")
got=$(tree "$mnt")
[ "$got" = "$want" ] || fail "the mirror differs from the source: $(diff <(echo "$want") <(echo "$got") | tr '\n' ' ')"
for f in a.txt empty big.bin "写真/猫 1.jpg" sub/deeper/x.bmp link dirlink/x.bmp; do
  cmp -s "$src/$f" "$mnt/$f" || fail "the contents of $f differ"
done
[ "$(slowfs_calls read /big.bin)" -ge 2 ] || fail "300,000 bytes read in one call: $(grep '^read /big.bin' "$SLOWFS_LOG" | tr '\n' ' ')"

step "every write fails: read-only"
before=$(tree "$src")
writes=(
  "touch 'MNT/new'" "mkdir 'MNT/dir'" "rm 'MNT/a.txt'" "rmdir 'MNT/sub/deeper'" "mv 'MNT/a.txt' 'MNT/b.txt'"
  "echo more >>'MNT/a.txt'" "truncate -s 0 'MNT/a.txt'" "chmod 600 'MNT/a.txt'" "touch -d 2001-01-01 'MNT/a.txt'"
  "ln -s a 'MNT/l'" "ln 'MNT/a.txt' 'MNT/h'" "mkfifo 'MNT/f'"
)
command -v setfattr >/dev/null 2>&1 && writes+=("setfattr -n user.x -v 1 'MNT/a.txt'")
check_writes() {  # MOUNTPOINT
  local w out
  for w in "${writes[@]}"; do
    w=${w//MNT/$1}
    out=$(bash -c "$w" 2>&1) && fail "'$w' succeeded on the mirror"
    [[ $out == *"Read-only file system"* ]] || fail "'$w' failed otherwise than read-only: $out"
  done
}
check_writes "$mnt"

step "with the kernel letting writes through (-o rw), the program refuses them itself"
slowfs_mount "$src" "$GUI_TMP/rw" 0 -o rw
check_writes "$GUI_TMP/rw"
for kind in create mkdir unlink rmdir rename setattr symlink link mknod; do
  [ "$(slowfs_calls "$kind")" -ge 1 ] || fail "no $kind call reached the program: $(tr '\n' ' ' <"$SLOWFS_LOG")"
done
slowfs_umount
[ "$(tree "$src")" = "$before" ] || fail "the source changed: $(diff <(echo "$before") <(tree "$src") | tr '\n' ' ')"
slowfs_use "$mnt"

# Names never looked up yet, so that no cache answers for the share.
mkdir -p "$src/late"
for f in one two three four five; do echo "$f" >"$src/late/$f"; done

step "a dead share: a stat waits until the share answers again, then answers rightly"
slowfs_kill
caller stat -c '%s %F' "$mnt/late/one"
wait_until 5 "the stat to reach the share" logged "lookup /late"
sleep 0.3
still_waiting "$CALLER_PID" "the stat"
slowfs_revive
reaped "$CALLER_PID" 2 "the stat"
[ "$REAPED" -eq 0 ] && [ "$(cat "$GUI_TMP/caller.out")" = "4 regular file" ] ||
  fail "the stat answered '$(cat "$GUI_TMP/caller.out")' (code $REAPED), not '4 regular file'"

for sig in KILL TERM; do
  step "a caller waiting on the dead share and sent SIG$sig ends at once"
  : >"$SLOWFS_LOG"
  slowfs_kill
  caller stat "$mnt/late/two"
  wait_until 5 "the stat to reach the share" grep -q '^lookup /late' "$SLOWFS_LOG"
  sleep 0.1
  still_waiting "$CALLER_PID" "the stat"
  kill -s "$sig" "$CALLER_PID"
  reaped "$CALLER_PID" 2 "the stat sent SIG$sig"
  [ "$REAPED" -gt 128 ] || fail "the stat ended with code $REAPED, not by the signal"
done
step "the share still serves once revived"
slowfs_revive
[ "$(timeout 10 cat "$mnt/late/two")" = two ] || fail "the file late/two reads wrongly after the interrupted calls"

step "32 stats at once at 50 ms a call are served at once"
par="$GUI_TMP/par"
mkdir -p "$src/par"
for i in $(seq 32); do : >"$src/par/f$i"; done
slowfs_mount "$src" "$par" 50
stat "$par/par" >/dev/null || fail "cannot stat $par/par"
t0=$(now_ms)
pids=()
for i in $(seq 32); do
  stat -c %n "$par/par/f$i" >/dev/null &
  pids+=($!)
done
for p in "${pids[@]}"; do wait "$p" || fail "a stat of the 32 failed"; done
took=$(($(now_ms) - t0))
log "32 stats took $took ms"
[ "$(grep -c '^lookup /par/f' "$SLOWFS_LOG")" -eq 32 ] || fail "not one lookup per file: $(grep -c '^lookup /par/f' "$SLOWFS_LOG")"
[ "$took" -ge 50 ] || fail "32 stats took $took ms: less than one call's 50 ms"
[ "$took" -lt 800 ] || fail "32 stats took $took ms: the calls were not served at once (one after another: 1600 ms)"

step "the kernel keeps what a lookup found: two stats of a file, one lookup"
mkdir -p "$src/cache"
for i in 1 2 3 4 5 6; do : >"$src/cache/c$i"; done
slowfs_mount "$src" "$GUI_TMP/cached" 0
for i in 1 2 3 4 5 6; do
  stat "$GUI_TMP/cached/cache/c$i" >/dev/null && stat "$GUI_TMP/cached/cache/c$i" >/dev/null || fail "cannot stat c$i"
done
for i in 1 2 3 4 5 6; do
  n=$(slowfs_calls lookup "/cache/c$i")
  [ "$n" -eq 1 ] && [ "$(slowfs_calls getattr "/cache/c$i")" -eq 0 ] ||
    fail "c$i: $n lookups and $(slowfs_calls getattr "/cache/c$i") getattrs for two stats, not one lookup"
done

step "with --cache-s=0 the kernel keeps nothing: every stat reaches the share"
slowfs_mount "$src" "$GUI_TMP/uncached" 0 --cache-s=0
for i in 1 2 3; do
  stat "$GUI_TMP/uncached/cache/c$i" >/dev/null && stat "$GUI_TMP/uncached/cache/c$i" >/dev/null || fail "cannot stat c$i"
done
for i in 1 2 3; do
  n=$(slowfs_calls lookup "/cache/c$i")
  [ "$n" -ge 2 ] || fail "c$i: $n lookups for two stats without caching"
done

step "SIGTERM unmounts, with a caller waiting on the dead share"
slowfs_use "$mnt"
: >"$SLOWFS_LOG"
slowfs_kill
caller stat "$mnt/late/three"
wait_until 5 "the stat to reach the share" grep -q '^lookup /late' "$SLOWFS_LOG"
daemon=$(slowfs_pid "$mnt")
kill -TERM "$daemon"
wait_until 3 "plix_slowfs to end on SIGTERM" ended "$daemon"
reaped "$CALLER_PID" 2 "the stat"
[ "$REAPED" -ne 0 ] || fail "the stat succeeded on a share that went away"
slowfs_mounted "$mnt" && fail "$mnt is still mounted after SIGTERM"
slowfs_umount "$mnt"

step "the helper unmounts a dead share with a caller waiting on it"
slowfs_use "$par"
: >"$SLOWFS_LOG"
slowfs_kill
caller stat "$par/late/four"
wait_until 5 "the stat to reach the share" grep -q '^lookup /late' "$SLOWFS_LOG"
t0=$(now_ms)
slowfs_umount "$par"
log "unmounted in $(($(now_ms) - t0)) ms"
reaped "$CALLER_PID" 2 "the stat"

step "a test failing with a dead share and a caller waiting leaves no mount and no program"
cat >"$GUI_TMP/failing.sh" <<EOF
source "$here/../../gui/gui_lib.sh"
source "$here/../../gui/slowfs_lib.sh"
gui_prepare
slowfs_mount "$src" "\$GUI_TMP/share" 5
echo "\$SLOWFS_MNT \$(slowfs_pid) \$GUI_TMP" >"$GUI_TMP/failing.info"
slowfs_kill
stat "\$SLOWFS_MNT/late/five" >/dev/null 2>&1 &
until grep -q '^lookup /late' "\$SLOWFS_LOG"; do sleep 0.05; done
fail "on purpose"
EOF
GUI_TEST=failing timeout 20 bash "$GUI_TMP/failing.sh" >"$GUI_TMP/failing.out" 2>&1
rc=$?
sed 's/^/    /' "$GUI_TMP/failing.out"
[ "$rc" -eq 1 ] || fail "the failing test ended with code $rc, not 1"
read -r fmnt fpid ftmp <"$GUI_TMP/failing.info"
slowfs_mounted "$fmnt" && fail "the failing test left $fmnt mounted"
kill -0 "$fpid" 2>/dev/null && fail "the failing test left plix_slowfs ($fpid) running"
[ ! -e "$ftmp" ] || fail "the failing test left its folder $ftmp"
