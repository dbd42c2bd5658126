#!/usr/bin/env bash
# Times one TAB press: completion of a dataset ID with 450 and with 10,000 datasets on
# the local gateway, and completion of a command word (no gateway at all), each
# against `tessctl --help`, in one hyperfine run; prints the ratios.
# Usage: bench/completion/run.sh [build-dir]   (builds the targets first)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="${1:-$here/../../build}"
command -v hyperfine >/dev/null || { echo "hyperfine is not installed (scripts/setup.sh)" >&2; exit 1; }
ninja -C "$build" tessctl completion_bench_probe fakegw >/dev/null

work="$(mktemp -d)"
gw_pid=""
cleanup() {
  if [[ -n $gw_pid ]]; then kill "$gw_pid" 2>/dev/null || true; wait "$gw_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

# Two accounts: "small" with 450 datasets, "big" with 10,000.
python3 - "$work/seed.json" <<'PY'
import json, sys
seed = []
for account, n in (("small", 450), ("big", 10000)):
    for i in range(n):
        seed.append({"type": "gateway.Dataset",
                     "resource": {"name": f"accounts/{account}/datasets/ds-{i:05d}"}})
json.dump(seed, open(sys.argv[1], "w"))
PY
"$build/bin/fakegw" --listen 127.0.0.1:0 --port-file "$work/port" --seed "$work/seed.json" >"$work/fakegw.out" 2>&1 &
gw_pid=$!
for _ in $(seq 1 200); do [[ -s $work/port ]] && break; sleep 0.05; done
[[ -s $work/port ]] || { cat "$work/fakegw.out" >&2; exit 1; }
port=$(cat "$work/port")

# A home where the update check is not due, and a release store on a closed port.
mkdir -p "$work/home/.tessaline/tessctl"
echo "not a time" >"$work/home/.tessaline/tessctl/cktime"
printf 'gateway_address = 127.0.0.1:%s\naccount_id      = small\ninsecure        = true\n' "$port" \
  >"$work/home/.tessaline/settings.ini"
echo "api_key = bench-key" >"$work/home/.tessaline/auth.ini"
export HOME="$work/home" TESSCTL_RELEASE_STORE_URL="http://127.0.0.1:1/"

probe="$build/bin/completion_bench_probe"
# Every candidate must arrive, or the timing means nothing.
for want in small:450 big:10000; do
  acct=${want%%:*} n=${want#*:}
  got=$("$probe" __complete -a "$acct" rlor-trainer-job create --dataset "" 2>/dev/null | grep -c '^ds-' || true)
  echo "$acct: $got of $n dataset IDs offered"
  [[ $got == "$n" ]] || { echo "the listing did not finish; the timings would not mean anything" >&2; exit 1; }
done

hyperfine -N --warmup 5 --runs "${RUNS:-50}" --export-json "$work/times.json" \
  -n "tessctl --help" "$build/bin/tessctl --help" \
  -n "words" "$build/bin/tessctl __complete ver" \
  -n "ids-450" "$probe __complete -a small rlor-trainer-job create --dataset ''" \
  -n "ids-10000" "$probe __complete -a big rlor-trainer-job create --dataset ''"

python3 - "$work/times.json" <<'PY'
import json, sys
r = {x["command"]: x for x in json.load(open(sys.argv[1]))["results"]}
base = r["tessctl --help"]
print(f"tessctl --help {base['mean']*1e3:.2f} ms")
for name in ("words", "ids-450", "ids-10000"):
    x = r[name]
    print(f"{name}: {x['mean']*1e3:.2f} ms, {x['mean']/base['mean']:.2f}x tessctl --help "
          f"(median {x['median']/base['median']:.2f}x)")
PY
