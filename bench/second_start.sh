#!/usr/bin/env bash
# How long the real program takes from exec until a folder's thumbnails are shown, on its second
# start (every thumbnail in the metadata cache) and, in the same round, its first (a fresh home,
# the cache empty), on a virtual X screen (Xvfb), driven by its UI test hook (LumAutoTest.so
# beside it). The folder holds `count` distinct 4000 x 3000 JPEGs without embedded thumbnails
# (bench/distinct_photos.sh, made once beside the program's build folder), or the `count`
# JPEGs of the folder PHOTOS names (say, bench/thumbnail_compare.sh's camera-thumbnail one); the
# profile opens the program on it without the first-run guide. Each round, in a fresh home:
# a first start, ended (SIGTERM) once its thumbnails are shown and the cache holds a row with a
# thumbnail for every photo (the cache writer flushes every 64 rows and every 5 s; rows still
# queued at a close are dropped), then a second start. Each start prints, from the exec:
#   window         the main window shown and enabled (the hook's `window`)
#   first screen   every item in view shows its thumbnail (the hook's `wait-pictures ... view`:
#                  the image of each item in view holds a picture other than the placeholder
#                  UI/Icons/IconNoThumb.png shown until its thumbnail comes)
#   every photo    the last screen does, after the hook has scrolled down STEP items at a time
#                  (12; fewer than a screen holds, so every photo's item has been in view with
#                  its thumbnail), each step as soon as the screen in view showed its thumbnails
# Only items in view are realised, so "shown" is the UI layer's items holding the picture; the
# presenter draws it at its next pass. The hook checks from a timer of TICK_MS (10) that the UI
# thread takes when it is free, so a figure is up to one tick late. The photos are read once
# before the rounds, so that they and the cache file (written by the first start) are in the
# system's page cache for both starts: what is timed is the program, not the disk.
# Pin it as a whole (Xvfb too) with taskset, e.g. `taskset -c 4-7 bench/second_start.sh ...`.
#   bench/second_start.sh <NocterraNR> [photos, default 300] [rounds, default 3]
set -euo pipefail
program=$(realpath "$1")
count=${2:-300}
rounds=${3:-3}
step=${STEP:-12}
bin=$(dirname "$program")
here=$(cd "$(dirname "$0")" && pwd)
source "$here/program_screen.sh" second_start convert exiftool python3
source "$here/distinct_photos.sh"
if [ -n "${PHOTOS:-}" ]; then
  # A folder of the caller's is used as it is, never made again.
  photos=$(realpath "$PHOTOS")
  if [ "$(find "$photos" -maxdepth 1 -name '*.jpg' | wc -l)" -ne "$count" ]; then
    echo "second_start: $photos does not hold $count JPEGs" >&2
    exit 1
  fi
else
  photos=$(realpath -m "$bin/../bench/thumbnail-distinct-$count")
  make_distinct_photos "$photos" "$count" "$(nproc)"
fi
cat "$photos"/*.jpg >/dev/null

# First the screen in view, then down the list a step at a time.
shown="wait-pictures Tmg_PicsList view Img_Pic \\UI\\Icons\\IconNoThumb.png"
# SHOT=<prefix> saves each start's first and last screen as <prefix><start>-<round>-first.png
# and -last.png, which adds their drawing to the figures.
script_for() {
  local shot=${SHOT:+$SHOT$1-$2}
  printf 'window Vantrel Nocterra NR\ntimeout 120000\nwait-count Tmg_PicsList %s\n%s\n' "$count" "$shown"
  [ -z "$shot" ] || printf 'snapshot %s-first.png\n' "$shot"
  for ((k = step - 1; k < count - 1; k += step)); do printf 'hover-item Tmg_PicsList %s\n%s\n' "$k" "$shown"; done
  printf 'hover-item Tmg_PicsList %s\n%s\n' "$((count - 1))" "$shown"
  [ -z "$shot" ] || printf 'snapshot %s-last.png\n' "$shot"
  return 0
}

# Starts the program and stamps the report's lines as they come (the file is watched every
# 2 ms); prints the two figures in ms from the exec. A first start is ended once the cache
# holds every photo's row.
start_once() {
  local kind=$1 round=$2
  script_for "$kind" "$round" >"$work/script.txt"
  LUMAUTOTEST_SCRIPT=$work/script.txt LUMAUTOTEST_REPORT=$work/$kind-$round-report.txt LUMAUTOTEST_TICK_MS=${TICK_MS:-10} \
    python3 - "$program" "$work/$kind-$round-report.txt" "$kind" "$work/$kind-$round.log" \
    "$XDG_DATA_HOME/Vantrel/NocterraNR/NocterraNR_1_2.db" "$count" <<'START'
import sqlite3, subprocess, sys, time
program, report, kind, log, db, count = sys.argv[1:7]
open(report, "w").close()
start = time.monotonic()
child = subprocess.Popen([program], stdout=open(log, "w"), stderr=subprocess.STDOUT)
seen, stamps = 0, []
def read():
    global seen
    with open(report) as f:
        lines = f.read().splitlines()
    now = time.monotonic()
    stamps.extend((now, line) for line in lines[seen:])
    seen = len(lines)
while time.monotonic() - start < 600:
    read()
    if any(l in ("done", "failed") for _, l in stamps) or child.poll() is not None:
        break
    time.sleep(0.002)
read()
waits = [t for t, l in stamps if l.startswith("ok ") and ": wait-pictures " in l]
if not any(l == "done" for _, l in stamps) or len(waits) < 2:
    child.kill()
    print(f"second_start: the {kind} start did not show its thumbnails:", *[l for _, l in stamps[-5:]], sep="\n  ", file=sys.stderr)
    sys.exit(1)
def rows():
    try:
        with sqlite3.connect(f"file:{db}?mode=ro", uri=True, timeout=1) as c:
            return c.execute("SELECT COUNT(*) FROM tblFile WHERE ThumbDataSize > 0 AND FrameWidth > 0").fetchone()[0]
    except sqlite3.Error:
        return 0
written = 0
for _ in range(600 if kind == "first" else 0):
    written = rows()
    if written == int(count):
        break
    time.sleep(0.1)
child.terminate()
child.wait()
if kind == "first" and written != int(count):
    print(f"second_start: the first start left {written} of {count} thumbnails in the cache", file=sys.stderr)
    sys.exit(1)
window = next(t for t, l in stamps if l.startswith("ok 1: window"))
print(" ".join(f"{1000 * (t - start):.0f}" for t in (window, waits[0], waits[-1])))
START
}

: >"$work/figures.txt"
for ((round = 1; round <= rounds; round++)); do
  fresh_home "$round"
  seed_profile "$photos"
  first=$(start_once first "$round")
  second=$(start_once second "$round")
  echo "second_start round $round: first start $first ms, second start $second ms (window, first screen, every photo)"
  echo "first $first" >>"$work/figures.txt"
  echo "second $second" >>"$work/figures.txt"
done
python3 - "$work/figures.txt" "$count" "$rounds" "$(cut -d' ' -f1-3 /proc/loadavg)" \
  "$(taskset -cp $$ 2>/dev/null | sed 's/.*: //')" <<'SUMMARY'
import statistics, sys
rows = [line.split() for line in open(sys.argv[1])]
count, rounds, load, cores = sys.argv[2:6]
print(f"second_start: {count} photos, {rounds} rounds, load average {load}, cores {cores}; ms from exec, min / median")
for kind in ("first", "second"):
    for i, what in enumerate(("window", "first screen of thumbnails", "every photo's thumbnail")):
        v = [float(r[1 + i]) for r in rows if r[0] == kind]
        print(f"  {kind} start, {what}: {min(v):.0f} / {statistics.median(v):.0f} (all: {', '.join(f'{x:.0f}' for x in v)})")
SUMMARY
