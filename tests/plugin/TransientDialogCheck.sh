#!/usr/bin/env bash
# Under an X server (with-xvfb): the test host shows its own editor window and records a run with the filter
# dialog wanted. The dialog must be transient for the editor's window. Takes a picture of the screen with the
# dialog, accepts it with a key press, and then checks that the silent replay of the recorded run, in the same
# program, wrote the same pixels as the recorded run did.
#   TransientDialogCheck.sh TESTHOST PLUGIN PICTURE SCREEN_GRAB OUTPUT_FOLDER
set -euo pipefail
testhost=$1 plugin=$2 picture=$3 grab=$4 out=$5
mkdir -p "$out"
rm -f "$out"/run-*.pnm "$out/transient-dialog.png"
"$testhost" "$plugin" "$picture" "$out/dialog-result.ppm" --host-window --play record,replay --play-info 1 \
  --run-outputs "$out/run-" >"$out/dialog-testhost.txt" 2>"$out/dialog-testhost-errors.txt" &
pid=$!
dialog=""
# The first start on a fresh machine may build font caches: wait up to two minutes.
for _ in $(seq 1 1200); do
  dialog=$(xdotool search --onlyvisible --name '^Vorlund ' 2>/dev/null | head -1 || true)
  [ -n "$dialog" ] && break
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
if [ -z "$dialog" ]; then
  echo "the plug-in showed no dialog"
  kill "$pid" 2>/dev/null || true
  cat "$out/dialog-testhost.txt" "$out/dialog-testhost-errors.txt"
  exit 1
fi
# Time for the first preview to be drawn; the picture is for people to look at, the checks do not depend on it.
sleep 1
host=$(sed -n 's/^host window: //p' "$out/dialog-testhost.txt")
transient=$(xprop -id "$dialog" WM_TRANSIENT_FOR | sed -n 's/.*window id # //p')
title=$(xprop -id "$dialog" WM_NAME | sed -n 's/^WM_NAME([A-Z_0-9]*) = //p')
"$grab" "$out/transient-dialog.png" || echo "no screenshot"
xdotool windowfocus --sync "$dialog" key Return || true
# Return presses OK, the default button; a dialog still open after that has not taken it.
for _ in $(seq 1 600); do
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
if kill -0 "$pid" 2>/dev/null; then
  echo "the dialog did not take the Return key"
  kill "$pid" 2>/dev/null || true
fi
status=0
wait "$pid" || status=$?
echo "host window $host, dialog $dialog $title transient for ${transient:-nothing}, test host exit $status"
cat "$out/dialog-testhost.txt"
[ -n "$host" ] && [ -n "$transient" ] && [ $((host)) -eq $((transient)) ] && [ "$status" -eq 0 ] || exit 1
grep -q '^run record: 1=0 2=0 3=0 4=0 5=0$' "$out/dialog-testhost.txt" || { echo "the recorded run did not render"; exit 1; }
grep -q '^run replay: 2=0 3=0 4=0 5=0$' "$out/dialog-testhost.txt" || { echo "the replay did not render"; exit 1; }
cmp "$out/run-1-record.pnm" "$out/run-2-replay.pnm" || { echo "the replay differs from the recorded run"; exit 1; }
# The run must have changed the picture, or equal outputs would prove nothing: the pixels of both files are
# their last bytes (the same size; the headers may be written differently).
size=$(($(stat -c %s "$out/run-1-record.pnm") - 20))
if cmp -s <(tail -c "$size" "$picture") <(tail -c "$size" "$out/run-1-record.pnm"); then
  echo "the recorded run left the picture as it was"
  exit 1
fi
echo "recorded and replayed runs wrote the same changed picture"
