#!/usr/bin/env bash
# Bad files one after another in the real window: a folder of a few hundred
# truncated, bit-flipped, oversized and foreign files and odd entries, opened in
# turn with keypad 0 from the ordered list. The window keeps answering (the
# marquee moves the title every 80 ms; a title that stands still for longer than
# GUI_STUCK_MS means the window is stuck), the viewer never ends, and two runs
# under different MALLOC_PERTURB_ show the same pixels for every file.
source "$(dirname "$0")/gui_lib.sh"
source "$(dirname "$0")/viewer_lib.sh"

GUI_STUCK_MS=${GUI_STUCK_MS:-1000}
gui_begin
[ -x "${PLIX_CORPUS:-}" ] || fail "the corpus maker is missing: '${PLIX_CORPUS:-}'"

step "make the bad files"
start_dir="$GUI_TMP/start"
bad="$start_dir/bad"
"$PLIX_CORPUS" bad "$bad" >"$GUI_TMP/names" || fail "the corpus maker failed"
mapfile -t NAMES <"$GUI_TMP/names"
good=$(grep -m 1 -- '-bmp-bytes\.jpg$' "$GUI_TMP/names") || fail "no valid picture among the bad files"
n=${#NAMES[@]}
# A file that cannot be read. As root (CI) chmod 000 does not stop reading, so there
# it is one more picture that opens.
locked=$(printf 'b%03d-locked.bmp' $((n + 1)))
cp "$bad/$good" "$bad/$locked" && chmod 000 "$bad/$locked" || fail "cannot make $locked"
[ "$(id -u)" -ne 0 ] || log "running as root: $locked stays readable despite chmod 000"
# A name that is not UTF-8.
odd=$(printf 'b%03d-\xff\xfe.bmp' $((n + 2)))
cp "$bad/$good" "$bad/$odd" || fail "cannot make the file with a name that is not UTF-8"
NAMES+=("$locked" "$odd")
cp "$bad/$good" "$start_dir/start.bmp" || fail "cannot make the start folder's picture"
# Entries that are no regular files: the list leaves them out, the walk goes past.
mkfifo "$bad/x.jpg" && ln -s /dev/zero "$bad/z.bmp" && mkdir "$bad/w.jpg" &&
  ln -s "$bad/gone.gif" "$bad/dangling.gif" || fail "cannot make the odd entries"
# Newest first, the ordered list runs b001, b002, ... (the title names its entry).
order=()
for ((i = ${#NAMES[@]} - 1; i >= 0; i--)); do order+=("$bad/${NAMES[i]}"); done
stamp_newer_than_reference "${order[@]}"
log "${#NAMES[@]} files in $bad"

# wait_title PREFIX: polls the title until it starts with PREFIX; fails when the title
# stands still for longer than GUI_STUCK_MS meanwhile, or after 15 s.
wait_title() {
  local want=$1 t last="" changed now deadline
  changed=$(now_ms)
  deadline=$((changed + 15000))
  while :; do
    t=$(title) || fail "cannot read the title while waiting for $want"
    [[ $t == "$want"* ]] && return 0
    now=$(now_ms)
    if [ "$t" != "$last" ]; then last=$t changed=$now; fi
    [ $((now - changed)) -le "$GUI_STUCK_MS" ] ||
      fail "the title stood still for $((now - changed)) ms waiting for $want: '$t'"
    [ "$now" -lt "$deadline" ] || fail "the title never showed $want (last: '$t')"
    kill -0 "$VIEWER_PID" 2>/dev/null || fail "the viewer ended while waiting for $want"
    sleep 0.02
  done
}

# The picture area: the client's rows 32 to 271, 320 wide (the pictures are 160 x 240),
# below the position badge in the top-left corner, which comes and goes with the steps.
picture_digest() {
  import -window root -crop "320x240+$CX+$((CY + 32))" -depth 8 rgb:- 2>/dev/null | md5sum | cut -c 1-32
}

# steady_digest: the digest once two readings in a row agree (the paint may follow
# the title by a moment).
steady_digest() {
  local a b i
  a=$(picture_digest)
  for i in 1 2 3 4 5 6; do
    b=$(picture_digest)
    [ "$a" = "$b" ] && { echo "$a"; return 0; }
    a=$b
    sleep 0.05
  done
  fail "the picture area keeps changing"
}

# walk TAG FILL: starts the viewer with fresh memory filled with the byte FILL (glibc's
# MALLOC_PERTURB_; ASan's malloc_fill_byte in the sanitizer build), opens every entry of
# the folder in turn and writes the digest of each into $GUI_TMP/TAG.
walk() {
  local tag=$1 fill=$2 i prefix
  step "run $tag: open the folder of bad files newest first (memory filled with $fill)"
  ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}malloc_fill_byte=$fill:max_malloc_fill_size=16777216" \
    start_on_folder "$start_dir" bad MALLOC_PERTURB_="$fill"
  click_list_row 0
  wait_title "${NAMES[0]:0:5}"
  click 60 60   # on the picture (the first entry shows the placeholder)
  wait_until 5 "the control panel to hide" control_panel_hidden_here

  step "run $tag: keypad 0 through ${#NAMES[@]} entries"
  : >"$GUI_TMP/$tag"
  for ((i = 0; i < ${#NAMES[@]}; i++)); do
    prefix=${NAMES[i]:0:5}
    if [ "$i" -gt 0 ]; then
      key KP_0
      wait_title "$prefix"
    fi
    # A GIF of several frames plays: which frame a reading meets depends on
    # the moment, so a file holding a GIF (whatever its name) is not compared
    # between the runs; the still pictures are.
    if [ -f "$bad/${NAMES[i]}" ] && [ "$(head -c 3 "$bad/${NAMES[i]}" 2>/dev/null)" = GIF ]; then
      echo "may-play ${NAMES[i]}" >>"$GUI_TMP/$tag"
    else
      echo "$(steady_digest) ${NAMES[i]}" >>"$GUI_TMP/$tag"
    fi
  done
  log "run $tag: $(cut -d ' ' -f 1 "$GUI_TMP/$tag" | sort -u | wc -l) different pictures"
  wait_title "${NAMES[-1]:0:5}"   # still answering after the last one
  key F9
  expect_exit 10
}

# The control panel is gone: its place shows the window's background like the rest
# of the area beside the small picture.
control_panel_hidden_here() {
  shot
  local a b
  a=$(pixel $((P2X + 10)) 10)
  b=$(pixel 1000 600)
  SEEN="($((P2X + 10)), 10) is '$a', (1000, 600) is '$b'"
  [ "$a" = "$b" ]
}

walk first 85
walk second 170

step "the same pictures in both runs"
if ! diff "$GUI_TMP/first" "$GUI_TMP/second" >"$GUI_TMP/diff"; then
  [ -n "$GUI_ARTIFACTS" ] && mkdir -p "$GUI_ARTIFACTS" && cp "$GUI_TMP/diff" "$GUI_ARTIFACTS/$GUI_TEST-digests.diff"
  fail "the pictures differ between the runs: $(grep -c '^<' "$GUI_TMP/diff") files ($(grep '^<' "$GUI_TMP/diff" | head -n 5 | cut -d ' ' -f 3 | tr '\n' ' '))"
fi
digest_of() { grep -a -m 1 -F -- " $1" "$GUI_TMP/first" | cut -d ' ' -f 1; }
valid=$(digest_of "$good")
refused=$(grep -m 1 -- '-tiff-bytes\.jpg$' "$GUI_TMP/names")
[ "$valid" != "$(digest_of "$refused")" ] ||
  fail "a valid picture and a refused file look the same: nothing was drawn"
[ "$(digest_of "$odd")" = "$valid" ] || fail "the picture with a name that is not UTF-8 did not open"
