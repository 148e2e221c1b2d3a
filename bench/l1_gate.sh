#!/usr/bin/env bash
# Wall time of one level-1 gate run of each compiled-in case set: `zelt-agent --self-evolution-gate`
# with a "config" change of task.max_tool_rounds to its own value, so both sides replay every case.
# Run by hand on an idle machine:
#   bench/l1_gate.sh [BUILD_DIR] [ROUNDS]
# Prints, per set and round, the process's wall time and the gate's own duration_ms (from just
# after the case set was read), then the medians.
set -euo pipefail
build=${1:-build}
rounds=${2:-3}
agent="$build/bin/zelt-agent"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

for split in heldout validation; do
  printf '{"agent_id":"developer","kind":"config","field":"task.max_tool_rounds","baseline_value":8,"new_value":8,"baseline_soul":null,"prompt_language":"zh","local_light_mode":false,"split":"%s"}' \
    "$split" >"$work/input.json"
  : >"$work/wall" && : >"$work/gate"
  for round in $(seq "$rounds"); do
    rm -rf "$work/data" && mkdir "$work/data"
    start=$(date +%s%N)
    ZELT_DATA_DIR="$work/data" ZELT_AGENT_NO_REEXEC=1 ZELT_DISABLE_OS_KEYRING=1 TMPDIR="$work" \
      "$agent" --self-evolution-gate "$work/input.json" >"$work/out" 2>/dev/null
    wall=$((($(date +%s%N) - start) / 1000000))
    gate=$(python3 -c 'import json,sys; o=json.load(open(sys.argv[1])); print(o["duration_ms"], o["cases_total"])' "$work/out")
    echo "$split round $round: wall ${wall} ms, gate ${gate% *} ms, ${gate#* } cases"
    echo "$wall" >>"$work/wall"
    echo "${gate% *}" >>"$work/gate"
  done
  echo "$split median: wall $(median <"$work/wall") ms, gate $(median <"$work/gate") ms"
done
