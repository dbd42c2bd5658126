#!/usr/bin/env bash
# Renders a 1,000-item deployment list as JSON and as a table, against `jq .` and
# `column -t` on the same data, in one hyperfine run; prints the time ratios and the
# peak memory of one page against ten pages. "floor" is the same program listing
# nothing: the start-up that every command pays.
# Usage: bench/render/run.sh [build-dir]   (builds render_bench first)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="${1:-$here/../../build}"
for tool in hyperfine jq column; do
  command -v "$tool" >/dev/null || { echo "run.sh needs $tool" >&2; exit 1; }
done
ninja -C "$build" render_bench >/dev/null
bin="$build/bin/render_bench"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
"$bin" data-reply >"$work/reply.bin"
"$bin" data-reply --items 0 >"$work/empty.bin"
"$bin" data-json >"$work/items.json"
"$bin" data-tsv >"$work/items.tsv"
# Both sides read the same data: our runner the reply's bytes, as the connection
# hands them over; jq the JSON that we print; column the cells of our table.
export TZ=UTC

hyperfine -N --warmup 10 --runs "${RUNS:-100}" --export-json "$work/times.json" \
  -n "floor" "$bin text --reply $work/empty.bin" \
  -n "tessctl json" "$bin json --reply $work/reply.bin" \
  -n "jq ." "jq . $work/items.json" \
  -n "tessctl text" "$bin text --reply $work/reply.bin" \
  -n "column -t" "column -t -s '	' $work/items.tsv" >/dev/null

peak() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -1; }
json_1="$(peak "$bin" json --items 1000 --pages 1)"
json_10="$(peak "$bin" json --items 1000 --pages 10)"
text_1="$(peak "$bin" text --items 1000 --pages 1)"
text_10="$(peak "$bin" text --items 1000 --pages 10)"

python3 - "$work/times.json" "$json_1" "$json_10" "$text_1" "$text_10" <<'PY'
import json, sys
r = {x["command"]: x for x in json.load(open(sys.argv[1]))["results"]}
floor = r["floor"]["mean"]
def line(ours, peer):
    a, b = r[ours], r[peer]
    print(f"{ours}: {a['mean']*1e3:.2f} ms, {peer}: {b['mean']*1e3:.2f} ms, "
          f"ratio {a['mean']/b['mean']:.2f}x (median {a['median']/b['median']:.2f}x); "
          f"without the {floor*1e3:.2f} ms start-up of an empty list {(a['mean']-floor)/b['mean']:.2f}x")
line("tessctl json", "jq .")
line("tessctl text", "column -t")
j1, j10, t1, t10 = map(int, sys.argv[2:6])
print(f"peak memory, JSON: 1 page {j1} KiB, 10 pages {j10} KiB; table: 1 page {t1} KiB, 10 pages {t10} KiB")
PY
