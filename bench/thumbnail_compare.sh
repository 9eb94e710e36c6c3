#!/usr/bin/env bash
# The photo browser's thumbnails beside vipsthumbnail and ImageMagick on the same files, each
# on one core: a folder of camera-sized JPEGs (4000 x 3000, quality 92, EXIF, every second one
# with an embedded 160 x 120 thumbnail), CPU milliseconds per photo, the first screen (48
# photos) and the second browse from the metadata cache. Run through tools/bench --thumbnails.
#
#   tools/bench --thumbnails [count]    count: 1000; results in $BUILD_DIR/bench/results
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup --thumbnails

count=${1:-1000}
build=${BUILD_DIR:-build-bench}
out="$build/bench/results"
folder="$build/bench/thumbnail-folder-$count"
mkdir -p "$out"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DNOCTERRA_BUILD_BENCH=ON >/dev/null
cmake --build "$build" --target bench_thumbnail_browse >/dev/null

one=()
if command -v taskset >/dev/null; then one=(taskset -c 0); fi

# The folder, made once: a natural picture of mate-backgrounds at 4000 x 3000, its EXIF, and
# a copy with an embedded thumbnail made from it.
if [ "$(find "$folder" -name '*.jpg' 2>/dev/null | wc -l)" -ne "$count" ]; then
  rm -rf "$folder" && mkdir -p "$folder/.make"
  src=/usr/share/backgrounds/mate/abstract/Elephants_5640x3172.jpg
  convert "$src" -resize 4000x3000^ -gravity center -extent 4000x3000 -quality 92 "$folder/.make/plain.jpg"
  exiftool -q -overwrite_original -Make=Vantor -Model=V1 -ISO=1600 -ExposureTime=1/15 -FNumber=2.8 \
    -DateTimeOriginal="2025:11:02 21:00:00" "$folder/.make/plain.jpg"
  convert "$folder/.make/plain.jpg" -thumbnail 160x120 -quality 90 "$folder/.make/thumb.jpg"
  cp "$folder/.make/plain.jpg" "$folder/.make/embedded.jpg"
  exiftool -q -overwrite_original "-ThumbnailImage<=$folder/.make/thumb.jpg" "$folder/.make/embedded.jpg"
  for i in $(seq 1 "$count"); do
    if [ $((i % 2)) -eq 0 ]; then kind=embedded; else kind=plain; fi
    cp "$folder/.make/$kind.jpg" "$(printf '%s/photo_%04d.jpg' "$folder" "$i")"
  done
  rm -rf "$folder/.make"
fi

# CPU seconds (user + system) a command takes, its children included (read from the shell
# that waits for it).
cpu_of() {
  local me=$BASHPID before after
  before=$(awk '{print $16 + $17}' "/proc/$me/stat")
  "$@" >/dev/null 2>&1
  after=$(awk '{print $16 + $17}' "/proc/$me/stat")
  echo "scale=6; ($after - $before) / $(getconf CLK_TCK)" | bc
}

files=("$folder"/*.jpg)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cat "${files[@]}" >/dev/null # every tool finds the files in the page cache
mkdir -p "$tmp/vips" "$tmp/magick"
vips_s=$(VIPS_CONCURRENCY=1 cpu_of "${one[@]}" vipsthumbnail --size 160x120 -o "$tmp/vips/%s.jpg" "${files[@]}")
magick_s=$(OMP_NUM_THREADS=1 cpu_of "${one[@]}" mogrify -limit thread 1 -path "$tmp/magick" \
  -define jpeg:size=320x240 -thumbnail 160x120 "${files[@]}")

NOCTERRA_THUMB_FOLDER="$folder" "${one[@]}" "$build/bench/bench_thumbnail_browse" \
  --benchmark_out="$out/thumbnails.json" --benchmark_out_format=json | tee "$out/thumbnails.txt"

/usr/bin/python3 - "$out/thumbnails.json" "$count" "$vips_s" "$magick_s" > "$out/thumbnails.md" <<'PY'
import json, sys
runs = {b["name"].split("/")[0]: b for b in json.load(open(sys.argv[1]))["benchmarks"]}
count, vips, magick = int(sys.argv[2]), float(sys.argv[3]), float(sys.argv[4])
ms = lambda name: runs[name]["ms_per_photo"] if name in runs else float("nan")
first, fitted, second = ms("BM_FirstBrowse"), ms("BM_FirstBrowseFittedOnly"), ms("BM_SecondBrowse")
write = ms("BM_CacheWrite")
screen = runs.get("BM_FirstScreen", {}).get("cpu_time", float("nan"))
vips_ms, magick_ms = vips * 1000 / count, magick * 1000 / count
print(f"# Thumbnails of {count} photos, 4000 x 3000, quality 92 (half with an embedded thumbnail), one core\n")
print("| | CPU ms per photo |\n|---|---|")
print(f"| NocterraNR, first browse (embedded thumbnail of the frame's shape, else the picture fitted) | {first:.2f} |")
print(f"| NocterraNR, first browse, every picture fitted | {fitted:.2f} |")
print(f"| NocterraNR, first browse, the cache writer's rows (on its own thread) | {write:.3f} |")
print(f"| NocterraNR, second browse (metadata cache) | {second:.3f} |")
print(f"| vipsthumbnail --size 160x120 | {vips_ms:.2f} |")
print(f"| mogrify -define jpeg:size=320x240 -thumbnail 160x120 | {magick_ms:.2f} |\n")
print(f"First screen (48 photos): {screen:.0f} ms.  ")
print(f"First browse / vipsthumbnail: {first / vips_ms:.2f} (aim at most 1.25); "
      f"every picture fitted / vipsthumbnail: {fitted / vips_ms:.2f}.  ")
print(f"First browse / second browse: {first / second:.0f} (aim at least 20).")
PY
cat "$out/thumbnails.md"
