#!/usr/bin/env bash
# Installs what is needed, builds and lists the example file's faces.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh
file=${1:-examples/block.stp}
exec build/cli/kelvornis-cli list ADVANCED_FACE "$file"
