#!/usr/bin/env bash
# CPU time the idle program takes per second of wall time, with its main window and the
# first-run guide shown on a virtual X screen (Xvfb) and nothing happening.
#   bench/idle_cpu.sh <NocterraNR> [seconds, default 10] [start-up seconds left out, default 12]
set -euo pipefail
program=$1
seconds=${2:-10}
warmup=${3:-12}
for tool in Xvfb xdotool; do
  command -v "$tool" >/dev/null || { echo "idle_cpu: $tool is missing (tools/setup installs it)"; exit 1; }
done
work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
# A private home: a first start, so the guide shows.
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_DATA_HOME=$work/home/.local/share \
  XDG_CACHE_HOME=$work/home/.cache XDG_RUNTIME_DIR=$work/run NOCTERRA_HKLM_ROOT=$work/hklm
mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$NOCTERRA_HKLM_ROOT"
mkdir -m 0700 -p "$XDG_RUNTIME_DIR"
unset WAYLAND_DISPLAY
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
pids+=($!)
for ((i = 0; i < 100; i++)); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=:$(head -n1 "$work/display") NOCTERRA_PRESENTER=sdl
"$program" >"$work/program.log" 2>&1 &
program_pid=$!
pids+=($program_pid)
# Started, laid out, guide shown, the sample's thumbnails read and stored: a loaded machine
# needs its time for that.
sleep "$warmup"
ticks() { awk '{print $14 + $15}' "/proc/$program_pid/stat"; }
hz=$(getconf CLK_TCK)
before=$(ticks)
start=$(date +%s.%N)
sleep "$seconds"
after=$(ticks)
end=$(date +%s.%N)
awk -v t=$((after - before)) -v hz="$hz" -v s="$start" -v e="$end" \
  'BEGIN { printf "idle_cpu: %.2f%% of one core (%.3f s of CPU over %.1f s)\n", 100 * t / hz / (e - s), t / hz, e - s }'
