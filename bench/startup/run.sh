#!/usr/bin/env bash
# Times `tessctl --help` against startup_floor in one hyperfine run and prints the ratio.
# Usage: bench/startup/run.sh [build-dir]   (builds both targets first)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="${1:-$here/../../build}"
if ! command -v hyperfine >/dev/null; then
  apt-get install -y hyperfine >/dev/null
fi
ninja -C "$build" tessctl startup_floor >/dev/null

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# A home where the update check is not due, and a release store on a closed loopback port.
mkdir -p "$work/home/.tessaline/tessctl"
echo "not a time" >"$work/home/.tessaline/tessctl/cktime"
export HOME="$work/home" TESSCTL_RELEASE_STORE_URL="http://127.0.0.1:1/"

hyperfine -N --warmup 30 --runs "${RUNS:-300}" --export-json "$work/times.json" \
  -n floor "$build/bin/startup_floor" \
  -n "tessctl --help" "$build/bin/tessctl --help"

python3 - "$work/times.json" <<'PY'
import json, sys
r = {x["command"]: x for x in json.load(open(sys.argv[1]))["results"]}
floor, help_ = r["floor"], r["tessctl --help"]
print(f"floor {floor['mean']*1e3:.2f} ms, tessctl --help {help_['mean']*1e3:.2f} ms, "
      f"ratio {help_['mean']/floor['mean']:.2f}x (median {help_['median']/floor['median']:.2f}x)")
PY
