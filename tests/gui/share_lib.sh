# shellcheck shell=bash disable=SC2034
# What the window tests on a slow or dead share have in common: the start folder with the
# share mounted in it as a subfolder, and the checks that read the share's call log. Source
# after gui_lib.sh, viewer_lib.sh and slowfs_lib.sh.

# share_in_start START SOURCE DELAY_MS [OPTION...]: SOURCE mirrored at START/share, every call
# waiting DELAY_MS, so that the folder list shows the share as a subfolder of START.
share_in_start() {
  local start=$1 src=$2 delay=$3
  shift 3
  slowfs_mount "$src" "$start/share" "$delay" "$@"
}

# share_called: the share's log holds a call (the viewer has reached it).
share_called() {
  SEEN="no call in the share's log"
  [ -s "$SLOWFS_LOG" ]
}
