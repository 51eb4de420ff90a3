#!/usr/bin/env bash
# Runs scripts/check-layering on trees made here: a clean one, then one offence at a time.
set -uo pipefail
check=$1
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
failures=0

make_tree() {
  rm -rf "$tree"/*
  mkdir -p "$tree"/src/{platform,image/app,render,filter,dialog,sorvel} "$tree"/tools/testhost
  cat > "$tree/CMakeLists.txt" <<'CM'
set(HALVO_LAYERS platform image render blur filter controls settings dialog standalone plugin
    tools/testhost)
set(HALVO_PLATFORM_ONLY sorvel uninstall)
CM
  echo 'halvo_library(halvo_platform SOURCES a.cpp)' > "$tree/src/platform/CMakeLists.txt"
  echo 'halvo_library(halvo_image SOURCES a.cpp LIBS halvo_platform)' > "$tree/src/image/CMakeLists.txt"
  echo 'halvo_library(halvo_image_app SOURCES a.cpp LIBS halvo_image)' > "$tree/src/image/app/CMakeLists.txt"
  printf 'halvo_library(halvo_render SOURCES a.cpp\n  LIBS halvo_image halvo_platform)\n' > "$tree/src/render/CMakeLists.txt"
  echo 'halvo_library(halvo_filter SOURCES a.cpp LIBS halvo_render halvo_image_app)' > "$tree/src/filter/CMakeLists.txt"
  echo 'halvo_library(halvo_dialog SOURCES a.cpp LIBS halvo_filter) # not halvo_plugin' > "$tree/src/dialog/CMakeLists.txt"
  echo 'add_executable(sorvel main.cpp)' > "$tree/src/sorvel/CMakeLists.txt"
  echo 'target_link_libraries(sorvel PRIVATE halvo_platform)' >> "$tree/src/sorvel/CMakeLists.txt"
  echo 'add_executable(halvo-testhost main.cpp)' > "$tree/tools/testhost/CMakeLists.txt"
  printf '#include "image/VlRect.h"\n#include "render/RenderStage.h"\n#include "filter/Filter.h"\n#include <vector>\n#include "ui_Form.h"\n' > "$tree/src/filter/Filter.cpp"
  printf '#include "image/app/Base.h"\n#include "platform/IPrompt.h"\n' > "$tree/src/render/Stage.h"
  printf '#include "platform/Registry.h"\n' > "$tree/src/sorvel/main.cpp"
  printf '#include "filter/Filter.h"\n#include "dialog/FilterDialog.h"\n' > "$tree/tools/testhost/Host.cpp"
}

# expect CODE PATTERN: runs the check and compares its exit code and output.
expect() {
  local code=$1 pattern=$2 output status
  output=$("$check" "$tree" 2>&1)
  status=$?
  if [ "$status" -ne "$code" ] || ! grep -qE -- "$pattern" <<<"$output"; then
    echo "FAILED: expected exit $code and /$pattern/, got exit $status:"
    echo "$output"
    failures=$((failures + 1))
  fi
}

make_tree
expect 0 '^$'

make_tree
printf '#include "image/Image.h"\n  #  include "filter/GeneralFilter.h"\n' > "$tree/src/render/Up.cpp"
expect 1 '^src/render/Up\.cpp:2: render includes "filter/GeneralFilter\.h": filter lies above render$'

make_tree
printf '#include "dialog/FilterDialog.h"\n' > "$tree/src/image/app/Base.h"
expect 1 '^src/image/app/Base\.h:1: image includes "dialog/FilterDialog\.h": dialog lies above image$'

make_tree
printf '#include "render/RenderStage.h"\n' > "$tree/src/sorvel/Use.cpp"
expect 1 '^src/sorvel/Use\.cpp:1: sorvel includes "render/RenderStage\.h": sorvel may use platform only$'

make_tree
printf '#include "sorvel/CommandLineInfo.h"\n' > "$tree/src/dialog/Use.cpp"
expect 1 'dialog includes "sorvel/CommandLineInfo\.h": sorvel is a program of its own$'

make_tree
printf '#include "tools/testhost/Host.h"\n' > "$tree/src/dialog/Use.cpp"
expect 1 'dialog includes "tools/testhost/Host\.h": tools/testhost lies above dialog$'

make_tree
printf 'halvo_library(halvo_render SOURCES a.cpp\n  LIBS halvo_image\n  halvo_filter)\n' > "$tree/src/render/CMakeLists.txt"
expect 1 '^src/render/CMakeLists\.txt:3: render links halvo_filter: filter lies above render$'

make_tree
echo 'target_link_libraries(sorvel PRIVATE halvo_image)' >> "$tree/src/sorvel/CMakeLists.txt"
expect 1 '^src/sorvel/CMakeLists\.txt:3: sorvel links halvo_image: sorvel may use platform only$'

make_tree
sed -i '/HALVO_LAYERS/,/)/d' "$tree/CMakeLists.txt"
expect 2 'no HALVO_LAYERS list'

if [ "$failures" -ne 0 ]; then
  echo "$failures case(s) failed"
  exit 1
fi
echo "all layering cases passed"
