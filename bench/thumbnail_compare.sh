#!/usr/bin/env bash
# The photo browser's first browse beside vipsthumbnail and ImageMagick on the same files: a
# folder of distinct camera-sized JPEGs without embedded thumbnails (4000 x 3000, quality 92,
# EXIF, each cut from another place of another picture, with its own noise), and the same
# photos each carrying its own 160 x 120 thumbnail in EXIF IFD1 as a camera writes it, which
# the browser reads instead of decoding the picture (vipsthumbnail and ImageMagick decode it
# either way). Each folder is timed on the wall clock with the same number of threads on both
# sides: one thread (our decoder alone, one vipsthumbnail process), then `threads` (our
# decoders, as many vipsthumbnail processes side by side). Rounds are interleaved (every tool
# on every folder once per round) and given as min / median, each with the median CPU seconds
# (user and system) of all its threads and processes, and the peer's time over ours round by
# round. Ours is the decoders alone in a benchmark process (bench_thumbnail_browse), not the
# program: bench/second_start.sh times the program from exec to its last thumbnail. Run
# through tools/bench --thumbnails.
#
#   tools/bench --thumbnails [count] [rounds]    count 300, rounds 3; threads: THREADS (nproc)
#
# ALSO="name=folder ..." times other folders of JPEGs the same way in the same rounds (say, one
# made by an older photo maker), each reported with the embedded thumbnails its photos carry.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup --thumbnails

count=${1:-300}
rounds=${2:-3}
threads=${THREADS:-$(nproc)}
build=${BUILD_DIR:-build-bench}
out="$build/bench/results"
folder="$build/bench/thumbnail-distinct-$count"
camera="$build/bench/thumbnail-camera-$count"
mkdir -p "$out"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DNOCTERRA_BUILD_BENCH=ON >/dev/null
cmake --build "$build" --target bench_thumbnail_browse >/dev/null

source bench/distinct_photos.sh

# The folders, made once, several photos at a time; each checked for what its photos carry.
make_distinct_photos "$folder" "$count" "$threads"
make_camera_thumbnails "$folder" "$camera" "$threads"

# The folders timed, by name; what their photos carry is read, not assumed.
names=(none camera)
dirs=("$folder" "$camera")
for extra in ${ALSO:-}; do
  names+=("${extra%%=*}")
  dirs+=("${extra#*=}")
done
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
: > "$out/thumbnails-folders.tsv"
for i in "${!names[@]}"; do
  n=$(find "${dirs[$i]}" -maxdepth 1 -name '*.jpg' | wc -l)
  if [ "$n" -eq 0 ]; then
    echo "thumbnail_compare: ${dirs[$i]} holds no JPEG" >&2
    exit 1
  fi
  printf '%s\t%s\t%s\t%s\n' "${names[$i]}" "${dirs[$i]}" "$n" \
    "$(embedded_thumbnail_sizes "${dirs[$i]}" | awk '{printf "%s%s of %s", (NR > 1 ? ", " : ""), $1, $2}')" \
    >> "$out/thumbnails-folders.tsv"
done

# Wall and CPU seconds (user and system, its processes together) of a command.
wall_of() {
  local TIMEFORMAT='%R %U %S' times wall user system
  times=$({ time "$@" >/dev/null 2>&1; } 2>&1)
  read -r wall user system <<<"$times"
  echo "$wall $(echo "$user + $system" | bc)"
}

for d in "${dirs[@]}"; do cat "$d"/*.jpg >/dev/null; done # every tool finds the files in the page cache
vips_one() { VIPS_CONCURRENCY=1 vipsthumbnail --size 160x120 -o "$tmp/%s.jpg" "$@"; }
vips_many() {
  local per=$((($# + threads - 1) / threads))
  printf '%s\n' "$@" | VIPS_CONCURRENCY=1 xargs -P "$threads" -n "$per" vipsthumbnail --size 160x120 -o "$tmp/%s.jpg"
}
magick_one() { OMP_NUM_THREADS=1 mogrify -limit thread 1 -path "$tmp" -define jpeg:size=320x240 -thumbnail 160x120 "$@"; }
# The benchmark's own wall and CPU seconds (the CPU of every thread of its process).
ours() {
  NOCTERRA_THUMB_FOLDER=$1 NOCTERRA_THUMB_THREADS=$2 "$build/bench/bench_thumbnail_browse" \
    --benchmark_filter="$3" --benchmark_format=json 2>/dev/null |
    /usr/bin/python3 -c 'import json,sys; b=json.load(sys.stdin)["benchmarks"][0]; print(b["real_time"] / 1000, b["cpu_time"] / 1000)'
}
# One timing: folder name, tool, round, then the command.
timed() {
  local name=$1 tool=$2 round=$3
  shift 3
  printf '%s\t%s\t%s\t%s\n' "$name" "$tool" "$round" "$("$@")" >> "$out/thumbnails.tsv"
}

: > "$out/thumbnails.tsv"
for r in $(seq 1 "$rounds"); do
  for i in "${!names[@]}"; do
    files=("${dirs[$i]}"/*.jpg)
    timed "${names[$i]}" vips_1 "$r" wall_of vips_one "${files[@]}"
    timed "${names[$i]}" ours_1 "$r" ours "${dirs[$i]}" 1 'BM_FirstBrowse/'
    timed "${names[$i]}" vips_n "$r" wall_of vips_many "${files[@]}"
    timed "${names[$i]}" ours_n "$r" ours "${dirs[$i]}" "$threads" 'BM_FirstBrowseDecoders/'
  done
  timed none magick_1 "$r" wall_of magick_one "$folder"/*.jpg
done
NOCTERRA_THUMB_FOLDER="$folder" "$build/bench/bench_thumbnail_browse" --benchmark_filter='CacheWrite|SecondBrowse' \
  --benchmark_format=json 2>/dev/null > "$out/thumbnails-cache.json" || true

/usr/bin/python3 - "$out/thumbnails.tsv" "$out/thumbnails-folders.tsv" "$out/thumbnails-cache.json" "$threads" \
  "$rounds" "$(cut -d' ' -f1-3 /proc/loadavg)" > "$out/thumbnails.md" <<'PY'
import json, statistics, sys
wall, cpu = {}, {}
for line in open(sys.argv[1]):
    name, tool, rnd, w, c = line.split()
    wall.setdefault((name, tool), {})[int(rnd)] = float(w)
    cpu.setdefault((name, tool), []).append(float(c))
folders = [line.rstrip("\n").split("\t") for line in open(sys.argv[2])]
threads, rounds, load = int(sys.argv[4]), int(sys.argv[5]), sys.argv[6]
what = {"none": "no embedded thumbnail",
        "camera": "each with its own 160 x 120 thumbnail in EXIF IFD1, as a camera writes it"}
def cell(name, tool):
    v = list(wall.get((name, tool), {}).values())
    if not v:
        return "-"
    return f"{min(v):.2f} / {statistics.median(v):.2f} (CPU {statistics.median(cpu[(name, tool)]):.2f})"
def lead(name, peer, tool):
    p, o = wall.get((name, peer), {}), wall.get((name, tool), {})
    r = sorted(p[k] / o[k] for k in p if k in o and o[k] > 0)
    return f"{r[0]:.2f}-{r[-1]:.2f} x" if r else "-"
print("# First browse beside vipsthumbnail and ImageMagick, distinct 4000 x 3000 JPEGs, quality 92\n")
print(f"Wall seconds, min / median of {rounds} interleaved rounds, and the median CPU seconds of all threads and "
      f"processes; the peer's wall time over ours in each round; load average at the end: {load}. NocterraNR: "
      "its thumbnail decoders alone, in a benchmark process (the program from exec to its last thumbnail: "
      "bench/second_start.sh's first start).\n")
print("| photos | embedded thumbnails | threads | NocterraNR | vipsthumbnail --size 160x120 | "
      "vipsthumbnail over NocterraNR | mogrify -thumbnail 160x120 |\n|---|---|---|---|---|---|---|")
for name, folder, count, sizes in folders:
    label = what.get(name, f"{name}: {folder}")
    carried = sizes or "none"
    print(f"| {count}, {label} | {carried} | 1 | {cell(name, 'ours_1')} | {cell(name, 'vips_1')} | "
          f"{lead(name, 'vips_1', 'ours_1')} | {cell(name, 'magick_1')} |")
    print(f"| | | {threads} | {cell(name, 'ours_n')} | {cell(name, 'vips_n')} (processes side by side) | "
          f"{lead(name, 'vips_n', 'ours_n')} | - |")
print()
try:
    runs = {b["name"].split("/")[0]: b for b in json.load(open(sys.argv[3]))["benchmarks"]}
    print(f"Cache writer's rows {runs['BM_CacheWrite']['ms_per_photo']:.3f} ms per photo (its own thread); "
          f"rows read back from a warm cache {runs['BM_SecondBrowse']['ms_per_photo']:.3f} ms per photo "
          "(in-process, SQLite's pages warm: not the program's second start).")
except (OSError, KeyError, ValueError):
    pass
PY
cat "$out/thumbnails.md"
