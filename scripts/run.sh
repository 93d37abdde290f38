#!/usr/bin/env bash
# Installs what the viewer needs, builds the viewer alone and starts it.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/setup.sh" --viewer
exec "$here/build/plix"
