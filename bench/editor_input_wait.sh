#!/usr/bin/env bash
# How long input waits after the photo editor shows on a merge of 12 MP shots, in the real
# program on a virtual X screen (Xvfb), driven by its UI test hook (LumAutoTest.so beside it).
# The Sample burst is brought to 4000 x 3000 in a program folder of its own (the program and
# its Sample copied, the rest linked), merged from the low-light panel, and from the moment the
# editor's window shows the hook presses Tab 60 times, one press a step. The hook steps from a
# thread timer, which the UI thread takes only when it has nothing else queued, so a press
# waits as long as the thread is busy. Each round prints how long the first press after the
# window's line waited and the longest time between two presses (the report file is watched
# every 2 ms; the timer ticks every 50 ms, so about 50 ms is an idle thread).
# The editor opens a picture reduced for the screen when it is larger: SCREEN=4096x3072x24
# (the screen Xvfb makes) opens it whole, SCREEN=2560x1600x24 halved (1280 x 800 quartered).
#   bench/editor_input_wait.sh <NocterraNR> [rounds, default 3]
set -euo pipefail
program=$(realpath "$1")
rounds=${2:-3}
bin=$(dirname "$program")
source "$(dirname "$0")/program_screen.sh" editor_input_wait convert python3

folder=$work/bin
burst_program_folder "$folder"

script="$merge_to_editor
$(for ((i = 0; i < ${PRESSES:-60}; i++)); do echo "key Tab"; done)
snapshot $work/editor.png"

for ((round = 1; round <= rounds; round++)); do
  fresh_home "$round"
  printf '%s\n' "$script" >"$work/script.txt"
  report=$work/report-$round.txt
  : >"$report"
  rm -f "$work/editor.png"
  # WRAP runs the program under another (perf record -g -o FILE --, for a profile).
  LUMAUTOTEST_SCRIPT=$work/script.txt LUMAUTOTEST_REPORT=$report ${WRAP:-} "$folder/$(basename "$program")" \
    >"$work/log-$round.txt" 2>&1 &
  pid=$!
  pids+=($pid)
  # Stamps each report line as it appears; ends with the snapshot, a failure or the program.
  python3 - "$report" "$pid" "$work/editor.png" <<'WATCH'
import os, sys, time
report, pid, png = sys.argv[1], int(sys.argv[2]), sys.argv[3]
seen, stamps, start = 0, [], time.monotonic()
def read():
    global seen
    with open(report) as f:
        lines = f.read().splitlines()
    now = time.monotonic()
    for line in lines[seen:]:
        stamps.append((now, line))
    seen = len(lines)
import subprocess
mapped = None
while time.monotonic() - start < 600:
    read()
    # The editor's window on the X screen: when the user first sees it.
    if mapped is None and subprocess.run(["xdotool", "search", "--onlyvisible", "--name", os.environ.get("EDITOR_TITLE", "Nocterra NR - Edit")],
                                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0:
        mapped = time.monotonic()
    if any(l.startswith(("FAIL", "failed", "done")) for _, l in stamps) or os.path.exists(png):
        break
    try:
        os.kill(pid, 0)
    except OSError:
        break
    time.sleep(0.002)
time.sleep(0.1)
read()
tabs = [t for t, l in stamps if l.startswith("ok") and l.endswith(": key Tab")]
shown = [t for t, l in stamps if l.startswith("ok") and "window RetaskaEditFrame" in l]
if len(tabs) < 2 or not shown:
    print("editor_input_wait: the editor was not reached:", *[l for _, l in stamps[-5:]], sep="\n  ")
    sys.exit(1)
if mapped is not None:
    print("editor_input_wait: the editor's window was on the screen %.0f ms before the hook's first step in it"
          % (1000 * (shown[0] - mapped)))
if os.environ.get("VERBOSE"):
    for t, l in stamps:
        print("  %8.0f ms  %s" % (1000 * (t - shown[0]), l))
gaps = [(b - a, a) for a, b in zip(tabs, tabs[1:])]
longest, at = max(gaps)
print("editor_input_wait: the first press waited %.0f ms; over the %.1f s after the editor showed the "
      "longest wait between presses was %.0f ms (%.0f ms after it showed; the hook's timer ticks every 50 ms)"
      % (1000 * (tabs[1] - tabs[0]), tabs[-1] - shown[0], 1000 * longest, 1000 * (at - shown[0])))
WATCH
  if [ "$round" = 1 ] && [ -n "${SHOT:-}" ]; then
    for ((i = 0; i < 100; i++)); do [ -s "$work/editor.png" ] && break; sleep 0.1; done
    sleep 0.5
    cp "$work/editor.png" "$SHOT"
  fi
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
done
