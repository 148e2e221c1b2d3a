#!/usr/bin/env bash
# Requests per second of GET /health: `zelt-agent serve` beside the bare Beast server, each under
# the same wrk load, and the resident memory of an idle `serve`. Run by hand on an idle machine:
#   bench/serve_health.sh [BUILD_DIR] [SECONDS]
set -euo pipefail
build=${1:-build}
seconds=${2:-10}
agent="$build/bin/zelt-agent"
bare="$build/bin/zelt_bare_beast_health"
data=$(mktemp -d)
trap 'kill $serve_pid $bare_pid 2>/dev/null || true; rm -rf "$data"' EXIT

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
wait_up() { for _ in $(seq 200); do curl -fs "http://127.0.0.1:$1/health" >/dev/null && return 0; sleep 0.05; done; return 1; }
rps() { wrk -t2 -c32 -d"${seconds}s" "http://127.0.0.1:$1/health" | awk '/Requests\/sec/ {print $2}'; }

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

serve_rps=$(rps "$serve_port")
bare_rps=$(rps "$bare_port")
echo "serve /health:       $serve_rps requests/s"
echo "bare Beast /health:  $bare_rps requests/s"
awk -v a="$serve_rps" -v b="$bare_rps" 'BEGIN { printf "ratio:               %.2f\n", a / b }'
echo "idle serve resident: $idle_rss"
