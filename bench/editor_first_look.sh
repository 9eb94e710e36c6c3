#!/usr/bin/env bash
# What the editor's first look after a merge costs a user, in the real program on a virtual X
# screen (Xvfb, SCREEN): the Sample burst brought to 12 MP is merged from the low-light panel
# and the screen and the program are watched (bench/screen_changes.c, every 2 ms) from the
# editor's launch (the moment the program prints on the monotonic clock as the editor is asked
# for, its timing line switched on by "Log.ini" beside it) to the first frame that changes the
# screen's centre and to the final look (the last change before 3 s of stillness), with the
# program's most resident memory from the launch to the final look and from the first frame to
# the end of a save. The same two times are given from the merge's end as well (the moment the
# low-light plug-in prints on the monotonic clock as the merged picture is there), which takes
# in the hand-over from the merge's worker to the editor. Then the screen is kept, the picture
# saved with Ctrl+S and Enter, and the view's picture is set beside the saved file resized once
# to the same size (ImageMagick's Lanczos): the sharpness of each (the spread of the luma's
# 4-neighbour Laplacian) and their ratio. Several programs (a before and an after) run in turn
# each round, so that one load holds for both.
#   SCREEN=1280x800x24 bench/editor_first_look.sh <NocterraNR> [<NocterraNR> ...]
# ROUNDS (default 3); SHOTS=<folder> keeps each program's screen and saved picture of round 1.
set -euo pipefail
programs=()
for p in "$@"; do programs+=("$(realpath "$p")"); done
[ ${#programs[@]} -gt 0 ] || { echo "usage: editor_first_look.sh <NocterraNR> [<NocterraNR> ...]"; exit 2; }
rounds=${ROUNDS:-3}
here=$(cd "$(dirname "$0")" && pwd)
program=${programs[0]}
bin=$(dirname "$program")
source "$here/program_screen.sh" editor_first_look convert python3 xdotool import cc
cc -O2 "$here/screen_changes.c" -o "$work/screen_changes" -lX11 -lXext
# The system's python, which has numpy (tools/setup --bench), rather than another first on PATH.
py=/usr/bin/python3
$py -c 'import numpy' || { echo "editor_first_look: numpy is missing (tools/setup --bench installs it)"; exit 1; }

for ((k = 0; k < ${#programs[@]}; k++)); do
  program=${programs[$k]}
  bin=$(dirname "$program")
  burst_program_folder "$work/bin-$k"
  # The timing lines on: the editor's launch prints its moment.
  printf '[Section]\nLOG=0\nPERFORMANCELOG=1\n' >"$work/bin-$k/Log.ini"
done

script=$merge_to_editor

for ((round = 1; round <= rounds; round++)); do
  for ((k = 0; k < ${#programs[@]}; k++)); do
    fresh_home "$round-$k"
    run=$work/run-$round-$k
    mkdir -p "$run"
    # The machine-wide level the timing lines need, in this run's own registry root.
    printf 'Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Vantrel\\TrackLog]\n"LogLevel"=dword:00000001\n' \
      >"$NOCTERRA_HKLM_ROOT/HKLM.reg"
    printf '%s\n' "$script" >"$run/script.txt"
    echo "$(date -u +%H:%M:%S) UTC, load $(cut -d' ' -f1-3 /proc/loadavg)" >"$run/load.txt"
    LUMAUTOTEST_SCRIPT=$run/script.txt LUMAUTOTEST_REPORT=$run/report.txt NOCTERRA_DEBUG_OUTPUT=$run/trace.txt \
      "$work/bin-$k/$(basename "${programs[$k]}")" >"$run/log.txt" 2>&1 &
    pid=$!
    pids+=($pid)
    "$work/screen_changes" "$pid" 600 >"$run/changes.txt" &
    watcher=$!
    pids+=($watcher)
    # The editor's window, then 3 s without a change on the screen.
    python3 - "$run/changes.txt" "$pid" <<'QUIET'
import os, subprocess, sys, time
changes, pid = sys.argv[1], int(sys.argv[2])
start = time.monotonic()
while time.monotonic() - start < 600:
    if subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "Nocterra NR - Edit"],
                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0:
        break
    time.sleep(0.05)
else:
    sys.exit("editor_first_look: the editor did not show")
while time.monotonic() - start < 600:
    if time.time() - os.path.getmtime(changes) > 3:
        break
    time.sleep(0.1)
open(changes + ".still", "w").write("%.1f\n" % (1000 * time.monotonic()))
QUIET
    import -window root "$run/screen.png"
    xdotool key ctrl+s
    sleep 2
    xdotool key Return
    for ((i = 0; i < 300; i++)); do
      saved=$(find "$HOME" -name '*.jpg' -newer "$run/screen.png" 2>/dev/null | head -n1)
      [ -n "$saved" ] && [ -s "$saved" ] && break
      sleep 0.1
    done
    sleep 0.5
    kill "$watcher" "$pid" 2>/dev/null || true
    wait "$pid" "$watcher" 2>/dev/null || true
    [ -n "$saved" ] || { echo "editor_first_look: nothing was saved (round $round, ${programs[$k]})"; continue; }
    cp "$saved" "$run/saved.jpg"
    if [ "$round" = 1 ] && [ -n "${SHOTS:-}" ]; then
      mkdir -p "$SHOTS"
      cp "$run/screen.png" "$SHOTS/screen-$k.png"
    fi
    $py - "$run" "${programs[$k]}" "${SHOTS:-}" "$round" "$k" <<'MEASURE'
import os, subprocess, sys
import numpy as np
run, program, shots, rnd, k = sys.argv[1:6]

def read(path, size=None):
    args = ["convert", path] + (["-filter", "Lanczos", "-resize", "%dx%d!" % size] if size else []) + ["-depth", "8", "rgb:-"]
    out = subprocess.run(["identify", "-format", "%w %h", path], capture_output=True, text=True).stdout.split()
    w, h = size if size else (int(out[0]), int(out[1]))
    data = subprocess.run(args, capture_output=True, check=True).stdout
    return np.frombuffer(data, np.uint8).reshape(h, w, 3).astype(np.float64)

def spread(rgb):
    l = rgb[..., 0] * 0.299 + rgb[..., 1] * 0.587 + rgb[..., 2] * 0.114
    lap = 4 * l[1:-1, 1:-1] - l[:-2, 1:-1] - l[2:, 1:-1] - l[1:-1, :-2] - l[1:-1, 2:]
    return lap.std()

# The times: from the merge's end and from the editor's launch, as the program printed them on
# the monotonic clock (the watcher's clock too); the first frame is the first change of the
# screen's centre after the launch, the final look the last change of the screen before it was
# still. A program that prints no merge end (one older than that line) has the launch's only.
import re
trace = open(run + "/trace.txt").read()
mark = re.search(r"CRetaskaMgr::Launch begin, monotonic clock ([0-9]+) us", trace)
if not mark:
    sys.exit("editor_first_look: %s printed no launch moment (trace.txt)" % program)
t0 = int(mark.group(1)) / 1000.0
end = re.search(r"CMergeJob merge end \(done\), monotonic clock ([0-9]+) us", trace)
merged = int(end.group(1)) / 1000.0 if end else None
still = float(open(run + "/changes.txt.still").read())
lines = [l.split() for l in open(run + "/changes.txt")]
rows = [(float(l[0]), l[1], l[3], int(l[5]), int(l[7]), int(l[9])) for l in lines if len(l) >= 10]
before = [r for r in rows if r[0] <= t0]
after = [r for r in rows if r[0] > t0]
if not before or not after:
    sys.exit("editor_first_look: the watcher saw nothing on one side of the launch")
centre0 = before[-1][2]
first = next((r for r in after if r[2] != centre0), None)
# The last change of the screen's pixels before it was still (lines also come for memory).
final = before[-1]
for prev, r in zip([before[-1]] + after, after):
    if r[0] < still and r[1] != prev[1]:
        final = r
launch_peak = max(r[3] for r in after if r[0] <= final[0]) / 1024
save_peak = max(r[3] for r in after if first and r[0] >= first[0]) / 1024 if first else 0
if os.environ.get("VERBOSE"):
    for r in rows:
        print("  %8.1f ms  centre %s  rss %d MB  threads %d" % (r[0] - t0, r[2], r[3] // 1024, r[5]))
screen = read(run + "/screen.png")
saved_w, saved_h = (int(v) for v in subprocess.run(["identify", "-format", "%w %h", run + "/saved.jpg"],
                                                   capture_output=True, text=True).stdout.split())
# The picture's rectangle: from the centre out to the first row and column of the screen that
# is flat (a natural picture's never is), the columns measured over the middle rows.
h, w, _ = screen.shape
luma = screen[..., 0] * 0.299 + screen[..., 1] * 0.587 + screen[..., 2] * 0.114
band = slice(h * 3 // 8, h * 5 // 8)
x0, x1 = w // 2, w // 2
while x0 > 0 and luma[band, x0 - 1].std() > 1.5:
    x0 -= 1
while x1 < w and luma[band, x1].std() > 1.5:
    x1 += 1
across = slice(x0 + 2, x1 - 2)
y0, y1 = h // 2, h // 2
while y0 > 0 and luma[y0 - 1, across].std() > 1.5:
    y0 -= 1
while y1 < h and luma[y1, across].std() > 1.5:
    y1 += 1
view = screen[y0:y1, x0:x1]
ref = read(run + "/saved.jpg", (x1 - x0, y1 - y0))
inset = 3
sv, sr = spread(view[inset:-inset, inset:-inset]), spread(ref[inset:-inset, inset:-inset])
if shots and rnd == "1":
    subprocess.run(["convert", run + "/screen.png", "-crop", "%dx%d+%d+%d" % (x1 - x0, y1 - y0, x0, y0), "+repage",
                    "%s/view-%s.png" % (shots, k)], check=True)
    subprocess.run(["convert", run + "/saved.jpg", "-filter", "Lanczos", "-resize", "%dx%d!" % (x1 - x0, y1 - y0),
                    "%s/saved-resized-%s.png" % (shots, k)], check=True)
since_end = ("merge end to first frame %s ms, to final look %.0f ms, to launch %.0f ms; "
             % ("%.0f" % (first[0] - merged) if first else "-", final[0] - merged, t0 - merged)
             if merged is not None else "no merge end printed; ")
print("%s round %s: %s; %slaunch to first frame %s ms, to final look %.0f ms; most resident %.0f MB "
      "from the launch to the final look, %.0f MB from the first frame to the end of the save "
      "(%.0f MB before the launch); "
      "view %dx%d at %d,%d of the saved %dx%d: sharpness %.2f, the saved resized once %.2f, ratio %.3f"
      % (program, rnd, open(run + "/load.txt").read().strip(), since_end,
         "%.0f" % (first[0] - t0) if first else "-", final[0] - t0, launch_peak, save_peak,
         max(r[3] for r in before) / 1024,
         x1 - x0, y1 - y0, x0, y0, saved_w, saved_h, sv, sr, sv / sr))
MEASURE
  done
done
