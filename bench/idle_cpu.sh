#!/usr/bin/env bash
# CPU time the idle program takes per second of wall time on a virtual X screen (Xvfb), in four
# states after real use, each in a fresh home and a run of its own, driven there by the
# program's UI test hook (LumAutoTest.so beside it) and then left alone:
#   guide     a first start: the Sample folder's thumbnails written, the first-run guide shown
#   browse    a first browse of a folder of 300 photos (their thumbnails written)
#   lowlight  the Sample burst in the photo bin, the low-light panel shown
#   editor    the photo editor open on the merged burst
#   bench/idle_cpu.sh <NocterraNR> [seconds measured, default 20] [seconds left alone first,
#                     default 20] [states, default all four]
# Also prints the wake-ups a second (voluntary context switches of all the program's threads).
set -euo pipefail
program=$(realpath "$1")
seconds=${2:-20}
settle=${3:-20}
states=${4:-guide browse lowlight editor}
bin=$(dirname "$program")
source "$(dirname "$0")/program_screen.sh" idle_cpu convert

# 300 photos of their own (the cache keys them by path): the Sample shots brought to 1200 wide.
photos=$work/photos300
mkdir -p "$photos"
for i in 1 2 3 4 5 6; do convert "$bin/Sample/Night_0$i.jpg" -resize 1200x "$photos/base_$i.jpg"; done
for ((n = 0; n < 300; n++)); do cp "$photos/base_$((n % 6 + 1)).jpg" "$(printf '%s/Shot_%03d.jpg' "$photos" "$n")"; done
rm "$photos"/base_*.jpg

# The script of each state; the hook's own timer ends with the script's last line.
script_for() {
  local main="window Vantrel Nocterra NR
timeout 60000
wait-visible Tree_PC"
  case $1 in
  guide) printf '%s\nwait-count Tmg_PicsList 6\nwait-visible Can_EdtGuide\n' "$main" ;;
  browse) printf '%s\nwait-count Tmg_PicsList 300\n' "$main" ;;
  lowlight | editor)
    printf '%s\nkey Esc\nwait-count Tmg_PicsList 6\n' "$main"
    printf 'retry 60000 1500\nhover-item Tmg_PicsList 1\nhover-item Tmg_PicsList 0\n'
    printf 'wait-item-visible Tmg_PicsList 4 Itm_PrvSel\nend\nclick-item Tmg_PicsList 0\n'
    printf 'wait-enabled Btn_Press\nkey Enter\nwait-visible Pan_LowLight\nkey Esc\n'
    [ "$1" = editor ] && printf 'click Btn_LLMerge\ntimeout 180000\nwindow RetaskaEditFrame\n'
    ;;
  esac
  printf 'snapshot %s\n' "$work/$1.png"
}

ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
switches() {
  local sum=0 n
  for s in /proc/"$1"/task/*/status; do
    n=$(awk '/^voluntary_ctxt_switches/ {print $2}' "$s" 2>/dev/null || echo 0)
    sum=$((sum + ${n:-0}))
  done
  echo "$sum"
}
hz=$(getconf CLK_TCK)
for state in $states; do
  fresh_home "$state"
  # A first browse opens on the 300 photos: the folder the last run chose, no guide.
  [ "$state" = browse ] && seed_profile "$photos"
  script_for "$state" >"$work/$state.txt"
  LUMAUTOTEST_SCRIPT=$work/$state.txt LUMAUTOTEST_REPORT=$work/$state-report.txt \
    "$program" >"$work/$state.log" 2>&1 &
  pid=$!
  pids+=($pid)
  # The state is reached when the script's last line drew its snapshot.
  for ((i = 0; i < 3000; i++)); do
    [ -s "$work/$state.png" ] && break
    if grep -q '^FAIL' "$work/$state-report.txt" 2>/dev/null || ! kill -0 "$pid" 2>/dev/null; then break; fi
    sleep 0.1
  done
  if [ ! -s "$work/$state.png" ]; then
    echo "idle_cpu: $state was not reached:"
    cat "$work/$state-report.txt" "$work/$state.log" 2>/dev/null | tail -n 20
    exit 1
  fi
  sleep "$settle"
  before=$(ticks "$pid")
  woken=$(switches "$pid")
  start=$(date +%s.%N)
  sleep "$seconds"
  after=$(ticks "$pid")
  woken=$(($(switches "$pid") - woken))
  end=$(date +%s.%N)
  awk -v name="$state" -v t=$((after - before)) -v w="$woken" -v hz="$hz" -v s="$start" -v e="$end" \
    'BEGIN { printf "idle_cpu %-8s %5.2f%% of one core (%.3f s of CPU over %.1f s), %.1f wake-ups/s\n",
             name, 100 * t / hz / (e - s), t / hz, e - s, w / (e - s) }'
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
done
