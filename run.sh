#!/usr/bin/env bash
# Installs what is missing, builds the programs (Release) and runs one of them with the given arguments:
#   ./run.sh sorvel [SETTINGS.f1s]          files a settings document, or registers the file type
#   ./run.sh vorlund-uninstall PRODUCT       removes an installed product
#   ./run.sh render INPUT OUTPUT [--16] [--grey] [--mask MASK] [KEY=VALUE ...]
#                                            renders a JPEG, TIFF or PNG through the lens blur
#   ./run.sh dialog PICTURE [KEY=VALUE ...]  opens the filter dialog over a JPEG, TIFF or PNG
#   ./run.sh halvo2 [IMAGE ...]              the standalone program: renders the JPEG and TIFF files and
#                                            saves each in place
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

if [ $# -lt 1 ]; then
  sed -n '2,9p' "$0" | sed 's/^# \{0,1\}//'
  exit 2
fi
program=$1
shift
case "$program" in
  sorvel) target=sorvel; path=src/sorvel/sorvel ;;
  vorlund-uninstall) target=vorlund-uninstall; path=src/uninstall/vorlund-uninstall ;;
  render) target=halvo_render_tool; path=tests/tools/halvo_render_tool ;;
  dialog) target=halvo_dialog_tool; path=tests/tools/halvo_dialog_tool ;;
  halvo2) target=halvo2; path=src/standalone/halvo2 ;;
  *) echo "run.sh: unknown program '$program'" >&2; exit 2 ;;
esac

"$here/scripts/install-deps"
build=${HALVO_BUILD_DIR:-$here/build}
launcher=()
if command -v ccache >/dev/null 2>&1; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release "${launcher[@]}" >/dev/null
cmake --build "$build" -j "$(nproc)" --target "$target" >/dev/null
# The dialog tool lives among the tests; like a host it reads the all-users data (the factory settings) of the
# hosts' prefix, bin/.. of src/standalone/halvo2.
if [ "$program" = dialog ] && [ -z "${HALVO_PREFIX:-}" ]; then
  export HALVO_PREFIX="$build/src"
fi
exec "$build/$path" "$@"
