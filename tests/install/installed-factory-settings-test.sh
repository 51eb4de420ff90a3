#!/usr/bin/env bash
# The factory settings where the hosts look for them: in <prefix>/share, the prefix being bin/.. of the host's
# program (or of the plug-in file), both in the build tree and after `cmake --install`. The install holds the
# programs, the plug-in and the shipped documents, and no other settings document.
#   installed-factory-settings-test.sh BUILD_DIR HALVO2 PLUGIN_FILE
set -euo pipefail
build=$1
halvo2=$2
plugin=$3
document="share/Vorlund/Halvo 2/Halvo/Factory Default.f1s"

fail() {
  echo "installed-factory-settings-test: $*" >&2
  exit 1
}

for host in "$halvo2" "$plugin"; do
  prefix=$(cd "$(dirname "$host")/.." && pwd)
  [ -f "$prefix/$document" ] || fail "the build tree's $(basename "$host") finds no $prefix/$document"
done
built="$(cd "$(dirname "$halvo2")/.." && pwd)/$document"

installed=$(mktemp -d)
trap 'rm -rf "$installed"' EXIT
cmake --install "$build" --prefix "$installed" >/dev/null
for file in bin/halvo2 bin/sorvel bin/vorlund-uninstall "lib/Vorlund Halvo 2.8bf" "$document"; do
  [ -e "$installed/$file" ] || fail "the install holds no $file"
done
cmp -s "$built" "$installed/$document" || fail "the installed document differs from the build's"
documents=$(find "$installed" -name '*.f1s' | wc -l)
[ "$documents" -eq 1 ] || fail "the install holds $documents settings documents, not the one that ships"
echo "factory settings beside the build tree's hosts and in the install"
