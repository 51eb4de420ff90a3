#!/usr/bin/env bash
# Under an X server (with-xvfb): the test host shows its own editor window, the plug-in refuses a layer with
# protected transparency with its box, and that box must be transient for the editor's window. Takes a
# picture of the screen with the box, then closes the box with a key press.
#   TransientBoxCheck.sh TESTHOST PLUGIN PICTURE SCREEN_GRAB OUTPUT_FOLDER
set -euo pipefail
testhost=$1 plugin=$2 picture=$3 grab=$4 out=$5
mkdir -p "$out"
"$testhost" "$plugin" "$picture" "$out/result.ppm" --host-window --play record --play-info 1 --filter-case 6 \
  >"$out/testhost.txt" 2>"$out/testhost-errors.txt" &
pid=$!
box=""
# The first start on a fresh machine may build font caches: wait up to two minutes.
for _ in $(seq 1 1200); do
  box=$(xdotool search --onlyvisible --name '^Halvo 2$' 2>/dev/null | head -1 || true)
  [ -n "$box" ] && break
  sleep 0.1
done
if [ -z "$box" ]; then
  echo "the plug-in showed no box"
  kill "$pid" 2>/dev/null || true
  cat "$out/testhost-errors.txt"
  exit 1
fi
sleep 0.5
host=$(sed -n 's/^host window: //p' "$out/testhost.txt")
transient=$(xprop -id "$box" WM_TRANSIENT_FOR | sed -n 's/.*window id # //p')
"$grab" "$out/transient-box.png" || echo "no screenshot"
xdotool windowfocus --sync "$box" key Return || true
status=0
wait "$pid" || status=$?
echo "host window $host, box $box transient for ${transient:-nothing}, test host exit $status"
cat "$out/testhost.txt"
[ -n "$host" ] && [ -n "$transient" ] && [ $((host)) -eq $((transient)) ] && [ "$status" -eq 0 ]
