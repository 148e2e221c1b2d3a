#!/usr/bin/env bash
# The latency the OpenAI-compatible gateway of `zelt-agent serve` adds in client mode (blocking and
# streamed, at 1 and at 32 concurrent clients), against a scripted upstream on loopback. Run by
# hand on an idle machine:
#   bench/gateway_latency.sh [BUILD_DIR] [REQUESTS] [CLIENTS...]
set -euo pipefail
build=${1:-build}
requests=${2:-1000}
shift $(( $# > 2 ? 2 : $# ))
exec "$build/bin/zelt_gateway_latency" "$build/bin/zelt-agent" "$requests" "$@"
