#!/usr/bin/env bash
# Checks the formatting, sets everything up (packages, build) and runs the whole test suite.
# Tests labelled "netns" create network namespaces and need root; as another user they skip.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build/release
"$root/scripts/check_format.sh"
"$root/scripts/setup.sh" "$build"
ctest --test-dir "$build" --output-on-failure -j"$(nproc)" --timeout 600 "$@"
