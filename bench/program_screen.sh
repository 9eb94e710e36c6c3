# Sourced by the scripts that drive the real program on a virtual X screen, once `program` and
# `bin` (its folder) are set: checks the tools and the UI test hook beside the program, makes
# the work folder `work` (removed at exit, after every process in `pids` has been ended),
# starts Xvfb (SCREEN, default 1280x800x24) and exports DISPLAY. Arguments: the caller's name
# for messages, then the tools it needs besides Xvfb.
screen_caller=$1
shift
for tool in Xvfb "$@"; do
  command -v "$tool" >/dev/null || { echo "$screen_caller: $tool is missing (tools/setup installs it)"; exit 1; }
done
[ -f "$bin/LumAutoTest.so" ] || { echo "$screen_caller: $bin/LumAutoTest.so is missing (tools/run builds it)"; exit 1; }
[ -f "$bin/Sample/Night_01.jpg" ] || { echo "$screen_caller: $bin/Sample is missing (tools/run builds it)"; exit 1; }
work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
unset WAYLAND_DISPLAY
Xvfb -displayfd 3 -screen 0 "${SCREEN:-1280x800x24}" -nolisten tcp 3>"$work/display" 2>/dev/null &
pids+=($!)
for ((i = 0; i < 100; i++)); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=:$(head -n1 "$work/display") NOCTERRA_PRESENTER=sdl
