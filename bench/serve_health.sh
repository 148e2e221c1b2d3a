#!/usr/bin/env bash
# Requests per second of GET /health: `zelt-agent serve` beside the bare Beast server, each under
# the same wrk load, and the resident memory of an idle `serve`. Run by hand on an idle machine:
#   bench/serve_health.sh [BUILD_DIR] [SECONDS] [ROUNDS]
# With several rounds the two servers take turns (which goes first alternates), each round prints
# its figures, and the summary gives the medians: on a busy machine a single pair of runs says
# more about the other load than about the servers.
set -euo pipefail
build=${1:-build}
seconds=${2:-10}
rounds=${3:-1}
agent="$build/bin/zelt-agent"
bare="$build/bin/zelt_bare_beast_health"
data=$(mktemp -d)
serve_pid=""
bare_pid=""
stop() {
  for pid in $serve_pid $bare_pid; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$data"
}
trap stop EXIT

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
wait_up() { for _ in $(seq 200); do curl -fs "http://127.0.0.1:$1/health" >/dev/null && return 0; sleep 0.05; done; return 1; }
rps() { wrk -t2 -c32 -d"${seconds}s" "http://127.0.0.1:$1/health" | awk '/Requests\/sec/ {print $2}'; }
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

serve_port=$(free_port)
ZELT_DATA_DIR="$data" ZELT_AGENT_NO_REEXEC=1 ZELT_DISABLE_OS_KEYRING=1 ZELT_DISABLE_MANAGED_AI=1 \
  "$agent" serve --bind "127.0.0.1:$serve_port" >"$data/serve.out" 2>&1 &
serve_pid=$!
bare_port=$(free_port)
"$bare" "$bare_port" &
bare_pid=$!
wait_up "$serve_port"
wait_up "$bare_port"
sleep 1
idle_rss=$(awk '/VmRSS/ {print $2, $3}' "/proc/$serve_pid/status")

serve_all=()
bare_all=()
ratio_all=()
for round in $(seq "$rounds"); do
  if [ $((round % 2)) -eq 1 ]; then
    serve_rps=$(rps "$serve_port")
    bare_rps=$(rps "$bare_port")
  else
    bare_rps=$(rps "$bare_port")
    serve_rps=$(rps "$serve_port")
  fi
  ratio=$(awk -v a="$serve_rps" -v b="$bare_rps" 'BEGIN { printf "%.3f", a / b }')
  [ "$rounds" -gt 1 ] && echo "round $round: serve $serve_rps, bare $bare_rps, ratio $ratio (load $(cut -d' ' -f1 /proc/loadavg))"
  serve_all+=("$serve_rps")
  bare_all+=("$bare_rps")
  ratio_all+=("$ratio")
done
echo "serve /health:       $(printf '%s\n' "${serve_all[@]}" | median) requests/s"
echo "bare Beast /health:  $(printf '%s\n' "${bare_all[@]}" | median) requests/s"
printf 'ratio:               %.2f\n' "$(printf '%s\n' "${ratio_all[@]}" | median)"
echo "idle serve resident: $idle_rss"
