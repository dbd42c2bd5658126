#!/usr/bin/env bash
# Sets up, builds, and runs tessctl against the local test gateway.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
bash "$here/scripts/setup.sh"
build=${TESSCTL_BUILD_DIR:-$here/build}
cmake -S "$here" -B "$build" -G Ninja >/dev/null
ninja -C "$build" -j "$(nproc)" tessctl
"$build/bin/tessctl" --help
