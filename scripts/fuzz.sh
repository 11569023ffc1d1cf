#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang and runs each for a bounded
# time, starting from its seed corpus:
#   scripts/fuzz.sh [SECONDS] [NAME...]     (default: 30 s, every target)
# New inputs go to a scratch folder, never into the tree. A crash stops the
# run with status 1 and leaves the input in build-fuzz/artifacts/.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
secs=${1:-30}
shift || true
"$top/scripts/install-deps.sh" clang libclang-rt-14-dev
build="$top/build-fuzz"
cmake -S "$top" -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTAGOMATIC_FUZZ=ON -DTAGOMATIC_WERROR=ON >/dev/null
names=("$@")
if [ ${#names[@]} -eq 0 ]; then
  for src in "$top"/fuzz/*_fuzz.cpp; do
    n=$(basename "$src" _fuzz.cpp)
    names+=("$n")
  done
fi
targets=()
for n in "${names[@]}"; do targets+=("fuzz_$n"); done
cmake --build "$build" -j"$(nproc)" --target "${targets[@]}"
mkdir -p "$build/artifacts"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
for n in "${names[@]}"; do
  mkdir -p "$scratch/$n"
  log="$scratch/$n.log"
  start=$(date +%s%N)
  if ! "$build/fuzz/fuzz_$n" -max_total_time="$secs" -print_final_stats=1 \
      -artifact_prefix="$build/artifacts/$n-" "$scratch/$n" "$top/fuzz/corpus/$n" >"$log" 2>&1; then
    tail -n 40 "$log"
    echo "fuzz $n: FAILED (input in $build/artifacts/)"
    exit 1
  fi
  ms=$((($(date +%s%N) - start) / 1000000))
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  echo "fuzz $n: $runs executions in $((ms / 1000)).$((ms % 1000 / 100)) s, no failure"
done
