#!/usr/bin/env bash
# Runs every test through CTest; its summary is the last thing printed.
set -euo pipefail
cd "$(dirname "$0")/.."
preset="${1:-release}"
exec ctest --preset "$preset" -j "$(nproc)"
