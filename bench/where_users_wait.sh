#!/usr/bin/env bash
# Every row of bench/README.md's table "Where users wait" in one run, each beside the peer it is
# compared with, so that one load holds for all of them: the merge of five 12 MP shots (and a
# copy of their data), the viewer's frames, the zoom's frames on a virtual screen, the turned
# develop pass, the first browse (vipsthumbnail and ImageMagick), the program's second start (on
# photos without embedded thumbnails and on the same photos with a camera's) and input after the
# photo editor shows. Each stage's whole output is kept in
# $BUILD_DIR/bench/results/users-wait/ (BUILD_DIR: build-bench), with the load it ran under.
#
#   tools/bench --users-wait [photos, default 300] [rounds, default 3]
set -euo pipefail
cd "$(dirname "$0")/.."
photos=${1:-300}
rounds=${2:-3}
build=${BUILD_DIR:-build-bench}
out="$build/bench/results/users-wait"
tools/setup --thumbnails
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DNOCTERRA_BUILD_BENCH=ON >/dev/null
cmake --build "$build" --target nocterra_program bench_lowlight_merge bench_lumora_viewer bench_view_zoom \
  bench_negatron bench_thumbnail_browse >/dev/null
mkdir -p "$out"
program=$build/bin/NocterraNR

# One stage: its name, then its command; the load before it goes first in its file.
stage() {
  local name=$1
  shift
  echo "== $name (load $(cut -d' ' -f1-3 /proc/loadavg))" | tee "$out/$name.txt"
  "$@" 2>&1 | tee -a "$out/$name.txt"
}

# The merge's aim is for four threads: on four cores, then on all.
stage merge-4-cores taskset -c 0-3 "$build/bench/bench_lowlight_merge" --benchmark_filter='Merge|Copy' \
  --benchmark_repetitions="$rounds" --benchmark_counters_tabular=true
stage merge-all-cores "$build/bench/bench_lowlight_merge" --benchmark_filter='Merge|Copy' \
  --benchmark_repetitions="$rounds" --benchmark_counters_tabular=true
stage viewer "$build/bench/bench_lumora_viewer" --benchmark_repetitions="$rounds"
stage develop "$build/bench/bench_negatron" --benchmark_filter=/4000/ --benchmark_repetitions="$rounds"

# The zoom's frames as the display presenter shows them need a screen (Xvfb, ended at exit).
bin=$(dirname "$program")
SCREEN=1280x1024x24 source bench/program_screen.sh where_users_wait
for ((r = 1; r <= rounds; r++)); do
  stage "zoom-$r" "$build/bench/bench_view_zoom" --benchmark_filter=Animation
done

stage first-browse env BUILD_DIR="$build" bench/thumbnail_compare.sh "$photos" "$rounds"
stage second-start bench/second_start.sh "$program" "$photos" "$rounds"
# The same photos, each carrying its own thumbnail as a camera writes it (made by the first browse).
stage second-start-camera env PHOTOS="$build/bench/thumbnail-camera-$photos" bench/second_start.sh "$program" \
  "$photos" "$rounds"
stage editor-input env SCREEN=2560x1600x24 bench/editor_input_wait.sh "$program" "$rounds"
echo "where_users_wait: each stage's output in $out"
