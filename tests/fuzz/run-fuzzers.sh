#!/usr/bin/env bash
# Runs every fuzz target of a build made with -DHALVO_FUZZ=ON for a fixed time over its checked-in seeds.
#   tests/fuzz/run-fuzzers.sh BUILD_DIR [SECONDS_PER_TARGET] [TARGET ...]
# New inputs go to a scratch corpus, never into the checked-in seeds; a crash or a failed property leaves
# its input in BUILD_DIR/fuzz-findings/<target>/ and makes the script fail. One summary line per target.
# HALVO_FUZZ_JOBS=N runs N targets at once.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:?build folder}" && pwd)
seconds=${2:-15}
shift $(( $# > 1 ? 2 : 1 ))
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  targets=()
  for seeds in "$here"/corpus/*/; do targets+=("$(basename "$seeds")"); done
fi

# A few hundred bytes of header may ask for gigabytes of pixels. The image layer lets such an allocation
# fail as std::bad_alloc, so allocations beyond 2 GiB fail here instead of being reported.
export ASAN_OPTIONS=${ASAN_OPTIONS:-allocator_may_return_null=1:max_allocation_size_mb=2048}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# fuzz_one TARGET: runs one target and prints its summary line; its status is the target's.
fuzz_one() {
  local target=$1 program findings log runs
  program=$(find "$build" -type f -name "$target" -perm -u+x | head -n 1)
  if [ -z "$program" ]; then
    echo "fuzz: $target was not built" >&2
    return 1
  fi
  findings="$build/fuzz-findings/$target"
  mkdir -p "$scratch/$target" "$findings"
  log="$scratch/$target.log"
  if (cd "$scratch" && TMPDIR="$scratch" "$program" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=3072 \
        -malloc_limit_mb=2560 -artifact_prefix="$findings/" -print_final_stats=1 \
        "$scratch/$target" "$here/corpus/$target") >"$log" 2>&1; then
    runs=$(grep -oE 'stat::number_of_executed_units: *[0-9]+' "$log" | grep -oE '[0-9]+$' || echo '?')
    echo "fuzz: $target clean, $runs runs in ${seconds}s"
  else
    echo "fuzz: $target FAILED; inputs in $findings" >&2
    tail -n 40 "$log" >&2
    return 1
  fi
}

# HALVO_FUZZ_JOBS targets at a time (1 unless set), each on one core; the lines come out in target order.
jobs=${HALVO_FUZZ_JOBS:-1}
status=0
pids=()
for target in "${targets[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do
    wait -n || true
  done
  fuzz_one "$target" >"$scratch/$target.summary" 2>&1 &
  pids+=($!)
done
for i in "${!targets[@]}"; do
  wait "${pids[$i]}" || status=1
  cat "$scratch/${targets[$i]}.summary"
done
exit $status
