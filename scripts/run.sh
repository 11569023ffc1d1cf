#!/usr/bin/env bash
# Builds Tagomatic (optimised, in build-release/) and runs it on a working
# directory (default ./run), preparing the directory with the delivered data
# files on first use.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-$top/run}
build=$top/build-release
"$top/scripts/install-deps.sh"
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release -DTAGOMATIC_TESTS=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target tagomatic tagomatic-setup
"$build/tagomatic-setup" "$dir"
exec "$build/tagomatic" -C "$dir"
