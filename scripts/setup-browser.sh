#!/usr/bin/env bash
# Puts the browser helper's Node.js library beside it: the pinned `playwright` and
# `playwright-core` packages, fetched as their published tarballs (`npm pack`, checked against
# their SHA-256, no install scripts, no browser download) and unpacked into scripts/node_modules.
# The helper drives Debian's `chromium` (scripts/setup installs it). Idempotent.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
modules="$here/node_modules"

bash "$here/fetch-npm-package" playwright-core@1.66.1 \
  278b23535e0c0047aba3e773dc6733320afcc029d045664ee56b6e0d272ec743 "$modules/playwright-core"
bash "$here/fetch-npm-package" playwright@1.66.1 \
  572dae9215ae554dcb8356ca57ca636766ca7968bf0acee666156c06dc2af1c2 "$modules/playwright"
