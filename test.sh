#!/usr/bin/env bash
# Installs what is missing, builds everything (Release, warnings as errors) and runs every test.
set -euo pipefail
cd "$(dirname "$0")"

scripts/install-deps

build=${HALVO_BUILD_DIR:-build}
jobs=$(nproc)
launcher=()
if command -v ccache >/dev/null 2>&1; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DHALVO_WERROR=ON "${launcher[@]}"
cmake --build "$build" -j "$jobs"

export QT_QPA_PLATFORM=offscreen
ctest --test-dir "$build" --output-on-failure -j "$jobs"
