#!/usr/bin/env bash
# Installs the MCP servers the tests talk to over standard streams (the reference servers and
# the protocol's own library they run on), exactly as tests/fixtures/mcp_peers/package-lock.json
# pins them: `npm ci --ignore-scripts` checks every package's integrity and runs no install
# scripts. Idempotent: nothing happens while the installed tree came from the same lock file.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
peers="$here/../tests/fixtures/mcp_peers"
stamp="$peers/node_modules/.zelt-lock-sha256"
want=$(sha256sum "$peers/package-lock.json" | cut -d' ' -f1)

if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$want" ]; then
  exit 0
fi
if ! command -v npm >/dev/null 2>&1; then
  echo "setup-mcp-peers: npm is missing (scripts/setup installs it)" >&2
  exit 1
fi
echo "setup-mcp-peers: npm ci in tests/fixtures/mcp_peers" >&2
(cd "$peers" && npm ci --ignore-scripts --no-audit --no-fund --loglevel=error)
echo "$want" > "$stamp"
