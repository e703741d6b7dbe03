#!/usr/bin/env bash
# The main job: installs what is missing, builds, and runs the demo.
# Arguments are passed on to the demo program.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/setup.sh" normal
exec "$top/build/bin/orva-demo" "$@"
