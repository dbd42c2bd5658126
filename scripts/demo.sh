#!/usr/bin/env bash
# Sets up, builds, and runs tessctl against the local test gateway on loopback:
# nothing leaves the machine.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
[ "${TESSCTL_SKIP_SETUP:-}" = 1 ] || bash "$here/scripts/setup.sh"
build=${TESSCTL_BUILD_DIR:-$here/build}
cmake -S "$here" -B "$build" -G Ninja >/dev/null
ninja -C "$build" -j "$(nproc)" tessctl tessctl-admin fakegw

work=$(mktemp -d)
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; rm -rf "$work"; }
trap cleanup EXIT

wait_for() { for _ in $(seq 100); do [ -s "$1" ] && return 0; sleep 0.1; done; echo "demo: $1 never appeared" >&2; return 1; }

# A release store with nothing to announce, so the start-up check stays on loopback.
python3 "$here/scripts/quiet_store.py" "$here/tests/update/quiet_store" "$work/store.port" &
pids+=($!)
wait_for "$work/store.port"
export TESSCTL_RELEASE_STORE_URL="http://127.0.0.1:$(cat "$work/store.port")/"

# The local gateway with an account and a deployment in it.
cat >"$work/seed.json" <<'JSON'
[
  {"type": "gateway.Account", "resource": {"name": "accounts/demo", "displayName": "Demo account"}},
  {"type": "gateway.Deployment", "resource": {"name": "accounts/demo/deployments/chat", "displayName": "chat",
    "baseModel": "accounts/demo/models/llama", "minReplicaCount": 1, "maxReplicaCount": 2}}
]
JSON
"$build/bin/fakegw" --listen 127.0.0.1:0 --port-file "$work/gw.port" --seed "$work/seed.json" --log "$work/calls.jsonl" &
pids+=($!)
wait_for "$work/gw.port"

# A local OpenID provider stands in for the platform's sign-in; it starts with one grant
# for demo@example.com, as `tessctl signin` would leave behind.
node "$here/tests/peers/oidc/provider.js" --email demo@example.com >"$work/oidc.json" 2>"$work/oidc.log" &
pids+=($!)
wait_for "$work/oidc.json"
field() { python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))[sys.argv[2]])' "$work/oidc.json" "$1"; }

export HOME="$work/home"
mkdir -p "$HOME/.tessaline"
printf 'gateway_address = 127.0.0.1:%s\naccount_id = demo\ninsecure = true\n' "$(cat "$work/gw.port")" >"$HOME/.tessaline/settings.ini"
printf 'issuer_url = %s\nclient_id = %s\nrefresh_token = %s\n' "$(field issuer)" "$(field client_id)" "$(field refresh_token)" >"$HOME/.tessaline/auth.ini"
chmod 600 "$HOME/.tessaline/"*.ini

run() { echo; echo "\$ $*"; "$@"; }
tessctl="$build/bin/tessctl"
run "$tessctl" version
run "$tessctl" whoami
echo; echo "\$ $tessctl token --format kubectl | cut -c1-100"
"$tessctl" token --format kubectl | cut -c1-100
run "$tessctl" --account-id sandbox whoami
echo
echo "demo: done"
