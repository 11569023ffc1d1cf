#!/usr/bin/env bash
# Builds Tagomatic with AddressSanitizer and UndefinedBehaviorSanitizer and
# runs every test (unit, end-to-end, two-station and tmux tests).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/install-deps.sh"
cmake -S "$top" -B "$top/build" -DCMAKE_BUILD_TYPE=Debug -DTAGOMATIC_SANITIZE=ON -DTAGOMATIC_TESTS=ON >/dev/null
cmake --build "$top/build" -j"$(nproc)"
cd "$top/build"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --output-on-failure -j"$(nproc)"
