#!/usr/bin/env bash
# Sets up, builds and starts the viewer.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/setup.sh"
exec "$here/build/plix"
