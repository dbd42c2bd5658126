#!/usr/bin/env bash
# Sets up, builds both editions and runs every test.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
bash "$here/scripts/setup.sh"
build=${TESSCTL_BUILD_DIR:-$here/build}
jobs=$(nproc)
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
ninja -C "$build" -j "$jobs"

# Every run of the tool checks the release store; tests point it at a quiet one on loopback.
port_file=$(mktemp -u)
python3 "$here/scripts/quiet_store.py" "$here/tests/update/quiet_store" "$port_file" &
store_pid=$!
trap 'kill "$store_pid" 2>/dev/null || true; rm -f "$port_file"' EXIT
for _ in $(seq 100); do [ -s "$port_file" ] && break; sleep 0.1; done
export TESSCTL_RELEASE_STORE_URL="http://127.0.0.1:$(cat "$port_file")/"

ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 300
