#!/usr/bin/env bash
# Installs what is missing, builds everything (Release, warnings as errors) and runs every test; then the
# readers of outside input under sanitizers and their fuzz targets. Quiet when green: each step's output
# goes to a log under build-logs/ that is shown only when the step fails; the run ends in a short summary.
set -euo pipefail
cd "$(dirname "$0")"

logs=${HALVO_LOG_DIR:-$PWD/build-logs}
mkdir -p "$logs"
started=$SECONDS
# Each step's wall time and the processor time of everything it ran (user and system, all cores), one line a
# step: the processor time tells a step's cost on a machine that other work shares.
times="$logs/step-times.txt"
: >"$times"
ticks=$(getconf CLK_TCK)
# children_cpu: the processor time, in clock ticks, of this shell's children that have ended so far.
children_cpu() {
  local stat
  read -r stat </proc/$$/stat
  stat=${stat##*) }
  set -- $stat
  echo $(( ${14} + ${15} ))
}
# step NAME COMMAND...: runs the command with its output in NAME.log; on failure shows the log's end.
step() {
  local name=$1 wall=$SECONDS cpu
  shift
  cpu=$(children_cpu)
  if ! "$@" >"$logs/$name.log" 2>&1; then
    echo "test.sh: $name failed; the end of $logs/$name.log:" >&2
    tail -n 150 "$logs/$name.log" >&2
    exit 1
  fi
  printf '%-26s %6d s wall %7d s processor\n' "$name" $((SECONDS - wall)) $((($(children_cpu) - cpu) / ticks)) \
    >>"$times"
}
# run_tests NAME CTEST_ARGUMENTS...: a ctest run as a step, then its one-line result.
run_tests() {
  local name=$1
  shift
  step "$name" ctest --output-on-failure "$@"
  echo "$name: $(grep -E 'tests passed|tests failed' "$logs/$name.log" | tail -n 1)"
}

# run_programs LOG_PREFIX PROGRAM...: test programs (each one process that runs all its tests in turn) side by
# side, as many at a time as there are cores, each with its output in LOG_PREFIX-<name>.log; fails with the end
# of the log of every program that failed.
run_programs() {
  local prefix=$1 program pid status
  local -a failed=()
  local -A running=()
  shift
  reap() {
    status=0
    wait -n -p pid "${!running[@]}" || status=$?
    [ "$status" -eq 0 ] || failed+=("${running[$pid]}")
    unset "running[$pid]"
  }
  for program in "$@"; do
    while [ "${#running[@]}" -ge "$jobs" ]; do reap; done
    "$program" --gtest_brief=1 >"$prefix-${program##*/}.log" 2>&1 &
    running[$!]=$program
  done
  while [ "${#running[@]}" -gt 0 ]; do reap; done
  for program in "${failed[@]}"; do
    echo "${program##*/} failed; the end of $prefix-${program##*/}.log:"
    tail -n 150 "$prefix-${program##*/}.log"
  done
  [ "${#failed[@]}" -eq 0 ]
}

step install-deps scripts/install-deps

# Each folder uses only the folders below it.
step check-layering scripts/check-layering

build=${HALVO_BUILD_DIR:-build}
jobs=$(nproc)
launcher=()
if command -v ccache >/dev/null 2>&1; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  # Paths below this tree count relative to it, and the build folder is left out of the sanitizer builds'
  # keys (their debug information names it), so a clone elsewhere finds what another clone compiled.
  export CCACHE_BASEDIR=$PWD CCACHE_NOHASHDIR=1
fi

step configure cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DHALVO_WERROR=ON "${launcher[@]}"
step build cmake --build "$build" -j "$jobs"
# The benchmarks are not part of the test build, but must keep building.
step bench-build cmake --build "$build" -j "$jobs" --target halvo_benchmarks

export QT_QPA_PLATFORM=offscreen
# Qt wants a private runtime folder; one for the whole run instead of a warning per test.
XDG_RUNTIME_DIR=$(mktemp -d)
# The test programs run outside ctest below (the sanitizer steps) keep their transform plans here, never in
# the user's own cache; under ctest every test has the build's own cache folder.
XDG_CACHE_HOME=$(mktemp -d)
export XDG_RUNTIME_DIR XDG_CACHE_HOME
trap 'rm -rf "$XDG_RUNTIME_DIR" "$XDG_CACHE_HOME"' EXIT

# The thread-heavy tests once more under ThreadSanitizer, in a build of their own with just what they need: the
# image pyramid, the preview's passes, the workers' calls to the GUI thread (RunOnOwnerThread), the batch with
# every render worker held (HeldRender), the transform plans (every FftwPlanCache* suite, the transforms) and the
# layered blur's planes and job groups.
# Debian's Qt is not instrumented: the suppressions name the Qt frames of reports that lie wholly inside Qt,
# and our code restates the handovers Qt makes for it (src/image/ThreadSanitizerAnnotations.h). The longest
# history is kept: on two busy cores the default one loses the older stack of a report.
tsan_build=${HALVO_TSAN_BUILD_DIR:-build-tsan}
tsan_targets=(image_pyramid_tests PreviewTileTest PreviewSceneTest RunOnOwnerThreadTest test_standalone_window
  blur_fft_test blur_lens_test)
tsan_tests='^(ImagePyramid|Preview(Tile|Pixmap)|TileRendering\.|HeldPasses\.|RunOnOwnerThread\.|HeldRender\.'
tsan_tests+='|FftwPlanCache[A-Za-z]*\.|TestSuiteCacheFolder\.|FftDescriptor[A-Za-z]*\.|FftPlan[A-Za-z]*\.'
tsan_tests+='|LensBlurPlanes\.|JobGroup\.)'
step tsan-configure cmake -S . -B "$tsan_build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DHALVO_WERROR=ON \
  -DHALVO_SANITIZE=thread -DHALVO_BUILD_BENCH=OFF "${launcher[@]}"
step tsan-build cmake --build "$tsan_build" -j "$jobs" --target "${tsan_targets[@]}"
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 history_size=7 ignore_noninstrumented_modules=1 suppressions=$PWD/tests/image/tsan.supp" \
  run_tests tsan-tests --test-dir "$tsan_build" -j "$jobs" -R "$tsan_tests"

# The readers of outside input (image files, settings documents, Sorvel's documents, region and colour
# texts, the host's record and tables), the plug-in in process and in the stand-in editor, and the blur (its
# cell grid, planes and block transforms) once more under AddressSanitizer and UndefinedBehaviorSanitizer, in
# a clang build of their own that also makes the libFuzzer targets of tests/fuzz; then each fuzz target runs
# for a short fixed time over its seeds. The test programs run whole; impossible allocations come back as
# std::bad_alloc. The plug-in's tests run one to a process, as in the whole suite: the plug-in keeps what it
# learns of its host for the life of the process, as it does in an editor.
asan_build=${HALVO_ASAN_BUILD_DIR:-build-asan}
# The test programs run side by side, the longest first.
asan_tests=(standalone/test_imageio blur/blur_lens_test image/image_tests blur/blur_stage_test sorvel/sorvel_test
  filter/filter_tests blur/blur_kernel_test blur/blur_fft_test render/RegionListTest render/SelectionCoverageTest
  testhost/testhost_tests blur/blur_gaussian_test blur/blur_tile_test)
step asan-configure cmake -S . -B "$asan_build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DHALVO_WERROR=ON \
  -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 -DHALVO_SANITIZE=address,undefined -DHALVO_FUZZ=ON \
  -DHALVO_BUILD_BENCH=OFF "${launcher[@]}"
step asan-build cmake --build "$asan_build" -j "$jobs" --target halvo_fuzzers "${asan_tests[@]##*/}" plugin_tests \
  halvo_plugin_file halvo-testhost halvo_test_plugin
export ASAN_OPTIONS=allocator_may_return_null=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
step asan-tests run_programs "$logs/asan" "${asan_tests[@]/#/$asan_build/tests/}"
echo "asan-tests: ${#asan_tests[@]} test programs clean under AddressSanitizer and UndefinedBehaviorSanitizer"
# Every suite of the plug-in's test program, and the stand-in editor's runs of the plug-in file.
plugin_suites=$("$asan_build/tests/plugin/plugin_tests" --gtest_list_tests | sed -n 's/^\([A-Za-z0-9_/]*\)\.$/\1/p' |
  paste -sd '|')
run_tests asan-plugin --test-dir "$asan_build" -j "$jobs" -R "^($plugin_suites|PluginInTestHost|PluginRun|PluginFile)\."
unset ASAN_OPTIONS UBSAN_OPTIONS
HALVO_FUZZ_JOBS=$jobs step fuzz tests/fuzz/run-fuzzers.sh "$asan_build" "${HALVO_FUZZ_SECONDS:-15}"
echo "fuzz: $(grep -c ' clean, ' "$logs/fuzz.log") targets clean, ${HALVO_FUZZ_SECONDS:-15} s each"

# The whole suite last, so that its summary closes the run (after the step times, which include it).
step tests ctest --output-on-failure --test-dir "$build" -j "$jobs"
echo "test.sh: the steps of at least 30 s (wall, processor): $(awk '$2 >= 30 || $5 >= 30 { printf "%s%s %d/%d s", sep, $1, $2, $5; sep = ", " }' "$times")"
echo "tests: $(grep -E 'tests passed|tests failed' "$logs/tests.log" | tail -n 1)"
echo "test.sh: green in $(( (SECONDS - started) / 60 )) min $(( (SECONDS - started) % 60 )) s"
