# The frame of the real-window smoke tests, sourced by them: strict mode with a reason for
# every way out, the tools check (exit 77 with a line), a private home, Xvfb on a free display,
# bounded waits, window lookup and geometry, screenshots that must show something, and the
# sample's popups chosen by a click.
# The caller sets `out` (screenshot folder), optionally `smoke_screen` (WIDTHxHEIGHT) and
# `smoke_tools` (more commands it needs).
smoke_tools=("${smoke_tools[@]+"${smoke_tools[@]}"}")
set -eEuo pipefail
# Every way out says why: a failing command names its line, and an exit that no check
# explained (an unset variable, a signal) gives its status.
exec 2>&1
explained=0
trap 'status=$?; explained=1; echo "smoke: FAILED: line $LINENO: \`$BASH_COMMAND\` ended with status $status"' ERR

for tool in Xvfb xdotool xclip xprop import convert "${smoke_tools[@]}"; do
  if ! command -v "$tool" >/dev/null; then
    echo "smoke: $tool is missing (tools/setup installs it): skipped"
    exit 77
  fi
done

mkdir -p "$out"
work=$(mktemp -d)
pids=()
cleanup() {
  local status=$?
  if [ "$status" -ne 0 ] && [ "$status" -ne 77 ] && [ "$explained" -eq 0 ]; then
    echo "smoke: FAILED: ended with status $status after \`$BASH_COMMAND\`"
  fi
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

# A private home, as every test has.
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_DATA_HOME=$work/home/.local/share \
  XDG_CACHE_HOME=$work/home/.cache XDG_RUNTIME_DIR=$work/run NOCTERRA_HKLM_ROOT=$work/hklm
mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$NOCTERRA_HKLM_ROOT"
mkdir -m 0700 -p "$XDG_RUNTIME_DIR"
unset WAYLAND_DISPLAY

fail() {
  explained=1
  echo "smoke: FAILED: $*"
  exit 1
}

# Polls a command for at most $1 tenths of a second.
wait_for() {
  local tries=$1
  shift
  for ((i = 0; i < tries; i++)); do
    if "$@" >/dev/null 2>&1; then return 0; fi
    sleep 0.1
  done
  return 1
}

# Xvfb picks a free display itself and writes its number to fd 3.
Xvfb -displayfd 3 -screen 0 "${smoke_screen:-1280x800}x24" -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
pids+=($!)
wait_for 100 test -s "$work/display" || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
export DISPLAY=:$(head -n1 "$work/display")
export NOCTERRA_PRESENTER=sdl

# Moves the pointer and waits until the server has it there (xdotool's own --sync waits for a
# motion, for 15 s, when the pointer is there already).
point_at() {
  xdotool mousemove "$1" "$2"
  wait_for 20 sh -c "xdotool getmouselocation | grep -q '^x:$1 y:$2 '" || fail "the pointer did not move to $1,$2"
}

# xdotool ends with an X error (BadWindow) when a window goes away while it looks at it, which a
# starting program's short-lived windows do on a loaded machine: every query is retried, and a
# result counts only when it is whole.
find_window() {
  local id
  id=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n1) || true
  [ -n "$id" ] && echo "$id"
}
# Waits at most $2 tenths of a second for a window named like $1; its id into $wid.
await_window() {
  local tries=$2
  for ((k = 0; k < tries; k++)); do
    wid=$(find_window "$1") && return 0
    sleep 0.1
  done
  return 1
}
# The window's place and size into X, Y, WIDTH and HEIGHT.
geometry() {
  local text
  for ((k = 0; k < 20; k++)); do
    text=$(xdotool getwindowgeometry --shell "$1" 2>/dev/null) || text=
    if grep -q '^WIDTH=[0-9]' <<<"$text" && grep -q '^X=-\?[0-9]' <<<"$text"; then
      eval "$(grep -E '^(X|Y|WIDTH|HEIGHT)=-?[0-9]+$' <<<"$text")"
      return 0
    fi
    sleep 0.1
  done
  fail "cannot read the geometry of window $1"
}

# A screenshot of the whole X screen that shows more than a few flat colours. A window is
# mapped before its first drawing, which a loaded machine delays: taken again until it shows.
screenshot() {
  local colours=0
  for ((k = 0; k < 30; k++)); do
    import -window root "$out/$1.png" 2>/dev/null || true
    colours=$(convert "$out/$1.png" -format '%k' info: 2>/dev/null) || colours=0
    [ "$colours" -ge 8 ] && break
    sleep 0.2
  done
  echo "smoke: $out/$1.png ($colours colours)"
  [ "$colours" -ge 8 ] || fail "the screenshot $1 is blank ($colours colours)"
}


# The presenter sample's popups, with the sample window at $wid (the combo box's list closed):
# a click on a row of the combo box's list and on a row of the popup menu chooses it, the sample
# window keeping the X keyboard focus while each is open (the window lets go of its focused
# element when it loses the keyboard, as the program's windows do, and the list closed unchanged
# under the press). Screenshots <prefix>-list and <prefix>-menu; ends with the sample window's
# geometry in X, Y, WIDTH and HEIGHT.
#   sample_popups <present_sample> <screenshot prefix>
sample_popups() {
  local name prefix=$2 owner=$wid before popup
  name=$(basename "$1")
  sample_windows() { xdotool search --onlyvisible --classname "$name" 2>/dev/null | sort || true; }
  before=$(sample_windows)
  new_popup() { popup=$(comm -13 <(echo "$before") <(sample_windows) | head -n1) && [ -n "$popup" ]; }
  popup_gone() { ! sample_windows | grep -qx "$popup"; }
  keys_with_owner() { [ "$(xdotool getwindowfocus 2>/dev/null)" = "$owner" ]; }
  geometry "$owner"
  point_at $((X + 100)) $((Y + 188))
  xdotool click 1
  wait_for 50 new_popup || fail "the combo box's list did not open"
  wait_for 20 keys_with_owner || fail "the combo box's list took the keyboard: focus on $(xdotool getwindowfocus)"
  geometry "$popup"
  screenshot "$prefix-list"
  # The second row, "Night": 20 px rows below a 1 px border.
  point_at $((X + 30)) $((Y + 31))
  xdotool click 1
  wait_for 50 popup_gone || fail "a click on the list's row left the list open"
  wait_for 50 find_window '^Picked Night$' ||
    fail "a click on the list's row \"Night\" did not choose it: the sample says \"$(xdotool getwindowname "$owner")\""
  geometry "$owner"
  point_at $((X + 210)) $((Y + 104))
  xdotool click 1
  wait_for 50 new_popup || fail "the sample's menu did not open"
  wait_for 20 keys_with_owner || fail "the menu took the keyboard: focus on $(xdotool getwindowfocus)"
  geometry "$popup"
  screenshot "$prefix-menu"
  # The third row, "Dawn": 24 px rows below a 1 px border.
  point_at $((X + 30)) $((Y + 1 + 2 * 24 + 12))
  xdotool click 1
  wait_for 50 popup_gone || fail "a click on the menu's row left the menu open"
  wait_for 50 find_window '^Menu Dawn$' ||
    fail "a click on the menu's row \"Dawn\" did not choose it: the sample says \"$(xdotool getwindowname "$owner")\""
  wid=$owner
  geometry "$owner"
}
