#!/usr/bin/env bash
# Builds Tagomatic and runs it on a working directory (default ./run),
# preparing the directory with the delivered data files on first use.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-$top/run}
"$top/scripts/install-deps.sh"
cmake -S "$top" -B "$top/build" >/dev/null
cmake --build "$top/build" -j"$(nproc)" --target tagomatic tagomatic-setup
"$top/build/tagomatic-setup" "$dir"
cd "$dir"
exec "$top/build/tagomatic"
