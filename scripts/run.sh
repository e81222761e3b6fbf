#!/usr/bin/env bash
# Builds the project (scripts/setup.sh) and starts the desktop application netsdk-tool, which
# searches the local network for devices as soon as it starts. Arguments go to the program.
# Usage: scripts/run.sh [program arguments...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build/release
"$root/scripts/setup.sh" "$build" >/dev/null
exec "$build/app/main/netsdk-tool" "$@"
