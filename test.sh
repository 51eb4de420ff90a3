#!/usr/bin/env bash
# Installs what is missing, builds everything (Release, warnings as errors) and runs every test.
set -euo pipefail
cd "$(dirname "$0")"

scripts/install-deps

# Each folder uses only the folders below it.
scripts/check-layering

build=${HALVO_BUILD_DIR:-build}
jobs=$(nproc)
launcher=()
if command -v ccache >/dev/null 2>&1; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DHALVO_WERROR=ON "${launcher[@]}"
cmake --build "$build" -j "$jobs"

export QT_QPA_PLATFORM=offscreen

# The thread-heavy tests once more under ThreadSanitizer, in a build of their own with just what they need.
# Debian's Qt is not instrumented: the suppressions cover reports that lie wholly inside Qt, and our code
# restates the handovers Qt makes for it (src/image/ThreadSanitizerAnnotations.h).
tsan_build=${HALVO_TSAN_BUILD_DIR:-build-tsan}
tsan_targets=(image_pyramid_tests PreviewTileTest)
cmake -S . -B "$tsan_build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DHALVO_WERROR=ON -DHALVO_SANITIZE=thread \
  -DHALVO_BUILD_BENCH=OFF "${launcher[@]}"
cmake --build "$tsan_build" -j "$jobs" --target "${tsan_targets[@]}"
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 ignore_noninstrumented_modules=1 suppressions=$PWD/tests/image/tsan.supp" \
  ctest --test-dir "$tsan_build" --output-on-failure -j "$jobs" -R '^(ImagePyramid|Preview(Tile|Pixmap))'

# The whole suite last, so that its summary closes the run.
ctest --test-dir "$build" --output-on-failure -j "$jobs"
