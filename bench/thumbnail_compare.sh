#!/usr/bin/env bash
# The photo browser's first browse beside vipsthumbnail and ImageMagick on the same files: a
# folder of distinct camera-sized JPEGs without embedded thumbnails (4000 x 3000, quality 92,
# EXIF, each cut from another place of another picture, with its own noise), timed on the wall
# clock with the same number of threads on both sides: one thread (our decoder alone, one
# vipsthumbnail process), then `threads` (our decoders, as many vipsthumbnail processes side
# by side). Photos that carry an embedded thumbnail are a separate, smaller folder, reported
# apart: their thumbnail is read in well under a millisecond while vipsthumbnail always decodes.
# Rounds are interleaved (every tool once per round) and given as min / median, each with the
# median CPU seconds (user and system) of all its threads and processes. Ours is the decoders
# alone in a benchmark process (bench_thumbnail_browse), not the program: bench/second_start.sh
# times the program from exec to its last thumbnail. Run through tools/bench --thumbnails.
#
#   tools/bench --thumbnails [count] [rounds]    count 300, rounds 3; threads: THREADS (nproc)
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup --thumbnails

count=${1:-300}
rounds=${2:-3}
threads=${THREADS:-$(nproc)}
build=${BUILD_DIR:-build-bench}
out="$build/bench/results"
folder="$build/bench/thumbnail-distinct-$count"
embedded="$build/bench/thumbnail-embedded-48"
mkdir -p "$out"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DNOCTERRA_BUILD_BENCH=ON >/dev/null
cmake --build "$build" --target bench_thumbnail_browse >/dev/null

source bench/distinct_photos.sh

# The folders, made once, several photos at a time.
make_distinct_photos "$folder" "$count" "$threads"
if [ "$(find "$embedded" -name 'photo_*.jpg' 2>/dev/null | wc -l)" -ne 48 ]; then
  rm -rf "$embedded" && mkdir -p "$embedded"
  for i in $(seq 1 48); do
    from=$(printf '%s/photo_%04d.jpg' "$folder" "$i")
    to=$(printf '%s/photo_%04d.jpg' "$embedded" "$i")
    convert "$from" -thumbnail 160x120 -quality 90 "$embedded/thumb.jpg"
    cp "$from" "$to"
    exiftool -q -overwrite_original "-ThumbnailImage<=$embedded/thumb.jpg" "$to"
  done
  rm -f "$embedded/thumb.jpg"
fi

# Wall and CPU seconds (user and system, its processes together) of a command.
wall_of() {
  local TIMEFORMAT='%R %U %S' times wall user system
  times=$({ time "$@" >/dev/null 2>&1; } 2>&1)
  read -r wall user system <<<"$times"
  echo "$wall $(echo "$user + $system" | bc)"
}

files=("$folder"/photo_*.jpg)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cat "${files[@]}" "$embedded"/*.jpg >/dev/null # every tool finds the files in the page cache
per=$(((count + threads - 1) / threads))
vips_one() { VIPS_CONCURRENCY=1 vipsthumbnail --size 160x120 -o "$tmp/%s.jpg" "$@"; }
vips_many() {
  printf '%s\n' "$@" | VIPS_CONCURRENCY=1 xargs -P "$threads" -n "$per" vipsthumbnail --size 160x120 -o "$tmp/%s.jpg"
}
magick_one() { OMP_NUM_THREADS=1 mogrify -limit thread 1 -path "$tmp" -define jpeg:size=320x240 -thumbnail 160x120 "$@"; }
# The benchmark's own wall and CPU milliseconds (the CPU of every thread of its process).
ours() {
  NOCTERRA_THUMB_FOLDER=$1 NOCTERRA_THUMB_THREADS=$2 "$build/bench/bench_thumbnail_browse" \
    --benchmark_filter="$3" --benchmark_format=json 2>/dev/null |
    /usr/bin/python3 -c 'import json,sys; b=json.load(sys.stdin)["benchmarks"][0]; print(b["real_time"] / 1000, b["cpu_time"] / 1000)'
}

: > "$out/thumbnails.tsv"
for r in $(seq 1 "$rounds"); do
  printf 'vips_1\t%s\n' "$(wall_of vips_one "${files[@]}")" >> "$out/thumbnails.tsv"
  printf 'ours_1\t%s\n' "$(ours "$folder" 1 'BM_FirstBrowse/')" >> "$out/thumbnails.tsv"
  printf 'vips_n\t%s\n' "$(wall_of vips_many "${files[@]}")" >> "$out/thumbnails.tsv"
  printf 'ours_n\t%s\n' "$(ours "$folder" "$threads" 'BM_FirstBrowseDecoders/')" >> "$out/thumbnails.tsv"
  printf 'magick_1\t%s\n' "$(wall_of magick_one "${files[@]}")" >> "$out/thumbnails.tsv"
  printf 'vips_emb\t%s\n' "$(wall_of vips_one "$embedded"/*.jpg)" >> "$out/thumbnails.tsv"
  printf 'ours_emb\t%s\n' "$(ours "$embedded" 1 'BM_FirstBrowse/')" >> "$out/thumbnails.tsv"
done
NOCTERRA_THUMB_FOLDER="$folder" "$build/bench/bench_thumbnail_browse" --benchmark_filter='CacheWrite|SecondBrowse' \
  --benchmark_format=json 2>/dev/null > "$out/thumbnails-cache.json" || true

/usr/bin/python3 - "$out/thumbnails.tsv" "$out/thumbnails-cache.json" "$count" "$threads" "$rounds" \
  "$(cut -d' ' -f1-3 /proc/loadavg)" > "$out/thumbnails.md" <<'PY'
import json, statistics, sys
times = {}
cpu = {}
for line in open(sys.argv[1]):
    name, wall, used = line.split()
    times.setdefault(name, []).append(float(wall))
    cpu.setdefault(name, []).append(float(used))
count, threads, rounds, load = int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5]), sys.argv[6]
def cell(name):
    v = times.get(name)
    return f"{min(v):.2f} / {statistics.median(v):.2f} (CPU {statistics.median(cpu[name]):.2f})" if v else "-"
print(f"# First browse of {count} distinct photos, 4000 x 3000, quality 92, no embedded thumbnail\n")
print(f"Wall seconds, min / median of {rounds} interleaved rounds, and the median CPU seconds of all threads and "
      f"processes; load average at the end: {load}. NocterraNR: its thumbnail decoders alone, in a benchmark "
      "process (the program from exec to its last thumbnail: bench/second_start.sh's first start).\n")
print("| threads | NocterraNR | vipsthumbnail --size 160x120 | mogrify -thumbnail 160x120 |\n|---|---|---|---|")
print(f"| 1 | {cell('ours_1')} | {cell('vips_1')} | {cell('magick_1')} |")
print(f"| {threads} | {cell('ours_n')} | {cell('vips_n')} (processes side by side) | - |\n")
print(f"48 photos with an embedded 160 x 120 thumbnail, one thread: NocterraNR {cell('ours_emb')}, "
      f"vipsthumbnail {cell('vips_emb')} (it decodes the picture).  ")
try:
    runs = {b["name"].split("/")[0]: b for b in json.load(open(sys.argv[2]))["benchmarks"]}
    print(f"Cache writer's rows {runs['BM_CacheWrite']['ms_per_photo']:.3f} ms per photo (its own thread); "
          f"rows read back from a warm cache {runs['BM_SecondBrowse']['ms_per_photo']:.3f} ms per photo "
          "(in-process, SQLite's pages warm: not the program's second start).")
except (OSError, KeyError, ValueError):
    pass
PY
cat "$out/thumbnails.md"
