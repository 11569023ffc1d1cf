#!/usr/bin/env bash
# Builds Tagomatic with AddressSanitizer and UndefinedBehaviorSanitizer and
# warnings as errors (in build-test/) and runs every test (unit, end-to-end,
# two-station, spooler and tmux tests).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$top/build-test
"$top/scripts/install-deps.sh" --tests
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Debug -DTAGOMATIC_SANITIZE=ON -DTAGOMATIC_TESTS=ON \
  -DTAGOMATIC_WERROR=ON >/dev/null
cmake --build "$build" -j"$(nproc)"
cd "$build"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --output-on-failure -j"$(nproc)"
