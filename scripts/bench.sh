#!/usr/bin/env bash
# Builds the benches (optimised, in build-release/) and runs them: each
# measures what a user sees (the whole process, the real terminal in tmux where
# there is one) and prints its figures beside a peer measured in the same
# rounds, with the ratio. With names (viewer import startup airbill find
# recipient_list log_report report backup), only those. TAGOMATIC_BENCH_RUNS sets the
# rounds of each; the output is also kept in build-release/bench-DATE.txt.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$top/build-release
"$top/scripts/install-deps.sh" --bench
names=("$@")
[ ${#names[@]} -eq 0 ] && names=(viewer import startup airbill find recipient_list log_report report backup)
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release -DTAGOMATIC_TESTS=OFF >/dev/null
targets=()
for n in "${names[@]}"; do targets+=("bench_${n}_bench"); done
cmake --build "$build" -j"$(nproc)" --target "${targets[@]}"
log=$build/bench-$(date +%Y%m%d-%H%M%S).txt
{
  echo "Tagomatic benches, $(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"
  for n in "${names[@]}"; do
    echo
    echo "== $n"
    stdbuf -oL "$build/bench_${n}_bench"
  done
} 2>&1 | tee "$log"
