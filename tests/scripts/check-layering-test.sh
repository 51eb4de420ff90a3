#!/usr/bin/env bash
# Runs scripts/check-layering on trees made here: a clean one, then one offence at a time.
set -uo pipefail
check=$1
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
failures=0

make_tree() {
  rm -rf "$tree"/*
  mkdir -p "$tree"/src/{platform,image/app,image/resample,render,filter,dialog,standalone,plugin,sorvel} \
    "$tree"/tools/testhost "$tree"/tests/{support/image,support/filter,image,render,dialog,standalone,plugin,tools,fuzz}
  cat > "$tree/CMakeLists.txt" <<'CM'
set(HALVO_LAYERS platform image render blur filter controls settings dialog
    standalone|plugin<tools/testhost)
set(HALVO_PLATFORM_ONLY sorvel uninstall)
set(HALVO_TEST_FOLDERS tools=standalone fuzz=*)
set(HALVO_TEST_USES plugin>tools/testhost)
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
  # The two hosts: each on the layers below and on what both need there, neither on the other; the stand-in
  # editor on the plug-in.
  echo 'halvo_library(halvo_resample SOURCES a.cpp LIBS halvo_image)' > "$tree/src/image/resample/CMakeLists.txt"
  echo 'halvo_library(halvo_standalone SOURCES a.cpp LIBS halvo_dialog halvo_resample)' > "$tree/src/standalone/CMakeLists.txt"
  echo 'add_executable(halvo2 main.cpp)' >> "$tree/src/standalone/CMakeLists.txt"
  echo 'halvo_library(halvo_plugin SOURCES a.cpp LIBS halvo_dialog halvo_resample)' > "$tree/src/plugin/CMakeLists.txt"
  printf '#include "dialog/FilterDialog.h"\n#include "image/resample/ResizeImage.h"\n' > "$tree/src/standalone/Adapter.cpp"
  printf '#include "dialog/FilterDialog.h"\n#include "image/resample/ResizeImage.h"\n' > "$tree/src/plugin/Adapter.cpp"
  printf '#include "plugin/VlHostInterface.h"\n' >> "$tree/tools/testhost/Host.cpp"
  echo 'target_link_libraries(halvo-testhost PRIVATE halvo_plugin)' >> "$tree/tools/testhost/CMakeLists.txt"
  # Tests: their own layer and those below, the helpers of those layers, and the helpers on Qt alone.
  echo 'add_library(halvo_test_main STATIC TestMain.cpp)' > "$tree/tests/support/CMakeLists.txt"
  printf '#include <QString>\n' > "$tree/tests/support/QtPrinters.h"
  echo 'add_library(halvo_test_image STATIC Fake.cpp)' > "$tree/tests/support/image/CMakeLists.txt"
  echo 'target_link_libraries(halvo_test_image PUBLIC halvo_image halvo_test_main)' >> "$tree/tests/support/image/CMakeLists.txt"
  printf '#include "image/Image.h"\n#include "support/QtPrinters.h"\n' > "$tree/tests/support/image/Fake.h"
  echo 'add_library(halvo_test_filter STATIC TestFilter.cpp)' > "$tree/tests/support/filter/CMakeLists.txt"
  echo 'target_link_libraries(halvo_test_filter PUBLIC halvo_filter halvo_test_image)' >> "$tree/tests/support/filter/CMakeLists.txt"
  printf '#include "filter/Filter.h"\n#include "support/image/Fake.h"\n' > "$tree/tests/support/filter/TestFilter.h"
  echo 'halvo_test(render_tests SOURCES Stage.cpp LIBS halvo_render halvo_test_image)' > "$tree/tests/render/CMakeLists.txt"
  printf '#include "render/Stage.h"\n#include "support/image/Fake.h"\n#include "support/QtPrinters.h"\n#include "Local.h"\n' \
    > "$tree/tests/render/Stage.cpp"
  printf '#include "dialog/FilterDialog.h"\n#include "render/Stage.h"\n#include "support/filter/TestFilter.h"\n' \
    > "$tree/tests/dialog/Shell.cpp"
  echo 'add_test(NAME run COMMAND halvo-testhost)' > "$tree/tests/plugin/CMakeLists.txt"
  echo 'halvo_test(plugin_tests SOURCES Run.cpp LIBS halvo_plugin halvo_resample)' >> "$tree/tests/plugin/CMakeLists.txt"
  printf '#include "plugin/Adapter.h"\n#include "image/resample/ResizeImage.h"\n' > "$tree/tests/plugin/Run.cpp"
  echo 'halvo_test(standalone_tests SOURCES Run.cpp LIBS halvo_standalone halvo_test_filter)' > "$tree/tests/standalone/CMakeLists.txt"
  printf '#include "standalone/Adapter.h"\n' > "$tree/tests/standalone/Run.cpp"
  printf '#include "tools/RenderFiles.h"\n#include "dialog/FilterDialog.h"\n' > "$tree/tests/tools/Tool.cpp"
  printf '#include "sorvel/Document.h"\n#include "dialog/FilterDialog.h"\n' > "$tree/tests/fuzz/Fuzzer.cpp"
  printf '#include "standalone/ImageIO.h"\n#include "plugin/Adapter.h"\n' >> "$tree/tests/fuzz/Fuzzer.cpp"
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

# Tests.
make_tree
printf '#include "render/Stage.h"\n' > "$tree/tests/image/Up.cpp"
expect 1 '^tests/image/Up\.cpp:1: image includes "render/Stage\.h": render lies above image$'

make_tree
printf '#include "support/filter/TestFilter.h"\n' > "$tree/tests/render/Live.cpp"
expect 1 '^tests/render/Live\.cpp:1: render includes "support/filter/TestFilter\.h": filter lies above render$'

make_tree
echo 'halvo_test(more SOURCES More.cpp LIBS halvo_test_filter)' >> "$tree/tests/render/CMakeLists.txt"
expect 1 '^tests/render/CMakeLists\.txt:2: render links halvo_test_filter: filter lies above render$'

make_tree
printf '#include "image/Image.h"\n' > "$tree/tests/support/Helper.h"
expect 1 '^tests/support/Helper\.h:1: support includes "image/Image\.h": the helpers right in tests/support use no folder'

make_tree
printf '#include "render/Stage.h"\n' >> "$tree/tests/support/image/Fake.h"
expect 1 '^tests/support/image/Fake\.h:3: image includes "render/Stage\.h": render lies above image$'

make_tree
printf '#include "support/QtPrinters.h"\n' > "$tree/src/image/Print.cpp"
expect 1 '^src/image/Print\.cpp:1: image includes "support/QtPrinters\.h": tests/support is for tests$'

make_tree
printf '#include "plugin/Main.h"\n' >> "$tree/tests/tools/Tool.cpp"
expect 1 '^tests/tools/Tool\.cpp:3: standalone includes "plugin/Main\.h": standalone and plugin are peers: neither uses the other$'

make_tree
echo 'add_test(NAME run COMMAND halvo-testhost)' > "$tree/tests/dialog/CMakeLists.txt"
expect 1 '^tests/dialog/CMakeLists\.txt:1: dialog links halvo-testhost: tools/testhost lies above dialog$'

# The hosts are peers: no use between them, in either direction, nor from the stand-in editor, which stands
# on the plug-in alone.
make_tree
printf '#include "standalone/resample/ResizeImage.h"\n' >> "$tree/src/plugin/Adapter.cpp"
expect 1 '^src/plugin/Adapter\.cpp:3: plugin includes "standalone/resample/ResizeImage\.h": plugin and standalone are peers: neither uses the other$'

make_tree
printf 'target_link_libraries(halvo2 PRIVATE halvo_standalone\n  halvo_plugin)\n' >> "$tree/src/standalone/CMakeLists.txt"
expect 1 '^src/standalone/CMakeLists\.txt:4: standalone links halvo_plugin: standalone and plugin are peers: neither uses the other$'

make_tree
printf '#include "plugin/PluginMain.h"\n' >> "$tree/src/standalone/Adapter.cpp"
expect 1 '^src/standalone/Adapter\.cpp:3: standalone includes "plugin/PluginMain\.h": standalone and plugin are peers'

make_tree
echo 'halvo_library(halvo_plugin SOURCES a.cpp LIBS halvo_dialog halvo_standalone)' > "$tree/src/plugin/CMakeLists.txt"
expect 1 '^src/plugin/CMakeLists\.txt:1: plugin links halvo_standalone: plugin and standalone are peers'

make_tree
printf '#include "standalone/ImageIO.h"\n' >> "$tree/tools/testhost/Host.cpp"
expect 1 '^tools/testhost/Host\.cpp:4: tools/testhost includes "standalone/ImageIO\.h": tools/testhost and standalone are peers'

make_tree
printf '#include "tools/testhost/TestHost.h"\n' > "$tree/src/plugin/Up.cpp"
expect 1 '^src/plugin/Up\.cpp:1: plugin includes "tools/testhost/TestHost\.h": tools/testhost lies above plugin$'

make_tree
echo 'add_test(NAME drive COMMAND halvo-testhost)' >> "$tree/tests/standalone/CMakeLists.txt"
expect 1 '^tests/standalone/CMakeLists\.txt:2: standalone links halvo-testhost: standalone and tools/testhost are peers'

make_tree
printf '#include "standalone/Adapter.h"\n' >> "$tree/tests/plugin/Run.cpp"
expect 1 '^tests/plugin/Run\.cpp:3: plugin includes "standalone/Adapter\.h": plugin and standalone are peers'

make_tree
mkdir -p "$tree/tests/misc"
printf '#include "image/Image.h"\n' > "$tree/tests/misc/Odd.cpp"
expect 1 '^tests/misc/Odd\.cpp:1: tests/misc includes "image/Image\.h": this folder has no place in HALVO_LAYERS$'

if [ "$failures" -ne 0 ]; then
  echo "$failures case(s) failed"
  exit 1
fi
echo "all layering cases passed"
