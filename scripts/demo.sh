#!/usr/bin/env bash
# The main job: installs what is missing, builds, and runs `cfgrepo demo`, a
# whole scenario through the real plug-in inside the host framework.
# Arguments are passed on to the demo (for example --dir DIR).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/setup.sh" normal
exec "$top/build/bin/cfgrepo" demo "$@"
