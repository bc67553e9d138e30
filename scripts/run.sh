#!/usr/bin/env bash
# Installs what is needed, builds and starts the viewer on the example part (or on FILE).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh
file=${1:-examples/block.stp}
exec build/app/kelvornis "$file"
