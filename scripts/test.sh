#!/usr/bin/env bash
# Sets everything up (packages, build), checks the formatting and runs the whole test suite.
# Tests labelled "netns" create network namespaces and need root; as another user they skip.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build/release
"$root/scripts/setup.sh" "$build"
"$root/scripts/check_format.sh"
ctest --test-dir "$build" --output-on-failure -j"$(nproc)" --timeout 600 "$@"
