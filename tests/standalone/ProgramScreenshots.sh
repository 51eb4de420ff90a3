#!/usr/bin/env bash
# Under an X server (with-xvfb): drives the real program with xdotool and saves its windows as pictures for a
# person to look at: the main window with files handed over by a second start, the error box for an
# unreadable file, the filter dialog on a generated photo once its preview had time to render, the main
# window during the batch with both progress bars and the batch's list of errors. Checks that the program
# then ends with 0, and that with HALVO_ROOT set it wrote nothing outside that folder (its settings store
# included): home, XDG and temporary folders point at a folder of their own that must stay empty.
#   ProgramScreenshots.sh HALVO2 WINDOW_GRAB OUTPUT_FOLDER
set -euo pipefail
program=$1 grab=$2 out=$3
mkdir -p "$out"
rm -f "$out"/*.png
work=$(mktemp -d)
pid=""
cleanup() {
  if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then kill "$pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
export HALVO_ROOT=$work/root
outside=$work/outside
mkdir -p "$HALVO_ROOT" "$outside"/{home,config,data,cache,runtime,tmp}
chmod 700 "$outside/runtime"
unset HALVO_PROMPT_SCRIPT QT_QPA_PLATFORM HALVO_RUNTIME_DIR HALVO_USER_APPDATA HALVO_COMMON_APPDATA \
  HALVO_PROGRAM_FILES HALVO_PROGRAM_FILES_X86 HALVO_REGISTRY_DIR
# The program alone runs with these; the helpers here may write where they like.
program_env=(HOME="$outside/home" XDG_CONFIG_HOME="$outside/config" XDG_DATA_HOME="$outside/data"
  XDG_CACHE_HOME="$outside/cache" XDG_RUNTIME_DIR="$outside/runtime" TMPDIR="$outside/tmp")

fail() {
  echo "$1"
  cat "$work/halvo2.txt" 2>/dev/null || true
  exit 1
}
# Waits up to SECONDS for a visible window whose title matches PATTERN and prints its id.
find_window() {
  local pattern=$1 seconds=$2 id=""
  for _ in $(seq 1 $((seconds * 10))); do
    id=$(xdotool search --onlyvisible --name "$pattern" 2>/dev/null | tail -1 || true)
    [ -n "$id" ] && { echo "$id"; return 0; }
    kill -0 "$pid" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}
shot() {
  if "$grab" grab "$1" "$out/$2"; then echo "wrote $out/$2"; else fail "could not grab $2"; fi
}

"$grab" photo "$work/garden.jpg" 900 600
"$grab" photo "$work/harbour at dusk.jpg" 2400 1600
"$grab" photo "$work/market street.jpg" 2400 1600
printf 'no picture' >"$work/portrait <studio>.jpg"

# The first start shows the empty window; a second start hands its files over and leaves.
env "${program_env[@]}" "$program" >"$work/halvo2.txt" 2>&1 &
pid=$!
main=$(find_window '^Halvo 2$' 40) || fail "the program showed no window"
timeout 20 env "${program_env[@]}" "$program" "$work/portrait <studio>.jpg" "$work/garden.jpg" "$work/harbour at dusk.jpg" \
  "$work/market street.jpg" || fail "the second start did not hand its files over"
sleep 1
shot "$main" main-window-files.png

# A click on "Run Halvo", centred at the window's foot; the unreadable file comes first, so the error box opens.
eval "$(xdotool getwindowgeometry --shell "$main")"
xdotool mousemove --window "$main" $((WIDTH / 2)) $((HEIGHT - 20)) click 1
box=""
for _ in $(seq 1 300); do
  box=$(xdotool search --onlyvisible --name '^Halvo 2$' 2>/dev/null | grep -vx "$main" | tail -1 || true)
  [ -n "$box" ] && break
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
[ -n "$box" ] || fail "no error box for the unreadable file"
sleep 0.5
shot "$box" error-dialog.png
xdotool windowfocus --sync "$box" key Return || true

# The filter dialog on the first readable file, given time to render its preview; then a click on
# "Apply to Rest", the second button of the column at its top right corner.
dialog=$(find_window '^Vorlund Halvo 2' 40) || fail "the filter dialog did not open"
sleep 5
shot "$dialog" filter-dialog.png
eval "$(xdotool getwindowgeometry --shell "$dialog")"
xdotool mousemove --window "$dialog" $((WIDTH - 46)) 42 click 1

# The batch over the two remaining files: the main window with both bars while it renders. Pictures are taken
# until the list of errors comes up (the batch has ended; the window keeps its bars behind it); the last one
# before it is kept.
other_window() {
  xdotool search --onlyvisible --name '^Halvo 2$' 2>/dev/null | grep -vx "$main" | tail -1 || true
}
sleep 0.3
"$grab" grab "$main" "$work/batch.png" || fail "could not grab the batch"
box=""
for _ in $(seq 1 12); do
  sleep 0.4
  box=$(other_window)
  [ -z "$box" ] || break
  kill -0 "$pid" 2>/dev/null || fail "the program ended during the batch"
  "$grab" grab "$main" "$work/batch.png" || fail "could not grab the batch"
done
cp "$work/batch.png" "$out/main-window-batch.png"
echo "wrote $out/main-window-batch.png"

# The batch's list of errors (the unreadable file); OK ends the run and the program.
for _ in $(seq 1 300); do
  [ -z "$box" ] || break
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
  box=$(other_window)
done
[ -n "$box" ] || fail "no list of errors after the batch"
sleep 0.5
shot "$box" batch-errors.png
xdotool windowfocus --sync "$box" key Return || true
for _ in $(seq 1 200); do
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
kill -0 "$pid" 2>/dev/null && fail "the program did not end after the run"
status=0
wait "$pid" || status=$?
pid=""
[ "$status" -eq 0 ] || fail "the program ended with $status"
echo "the program ran the batch and ended"

written=$(find "$outside" -mindepth 1 ! -type d)
[ -z "$written" ] || fail "with HALVO_ROOT set the program wrote outside it: $written"
[ -f "$HALVO_ROOT/Config/Vorlund/Halvo 2.conf" ] || fail "no settings store below HALVO_ROOT"
echo "the program wrote nothing outside HALVO_ROOT"
