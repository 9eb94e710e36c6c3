#!/usr/bin/env bash
# Under a window manager (openbox) on a small screen (1024x768): a click on a row of the
# presenter sample's combo box's list and of its popup menu chooses it; the program's main
# window lies inside the screen with its close button reachable, the about box is a named
# dialog transient for the main window and placed on screen, and the close button ends the
# program. Screenshots of each stage are left in the output folder.
#   smoke-wm.sh <present_sample> <NocterraNR> <output folder>
sample=$1
program=$2
out=$3
smoke_screen=1024x768
smoke_tools=(openbox)
source "$(dirname "$0")/smoke-common.sh"

openbox >"$work/openbox.log" 2>&1 &
pids+=($!)
wm_running() { xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id'; }
wait_for 100 wm_running || fail "openbox did not start: $(cat "$work/openbox.log")"

"$sample" >"$work/sample.log" 2>&1 &
sample_pid=$!
pids+=($sample_pid)
await_window '^Presenter Sample$' 100 || fail "the sample window did not appear: $(cat "$work/sample.log")"
sleep 0.3
sample_popups "$sample" wm-sample
kill "$sample_pid"
wait "$sample_pid" 2>/dev/null || true

title=$(sed -n 's:.*Key="IDS_APPTITLE">\([^<]*\)<.*:\1:p' "$(dirname "$program")/UI/language/en/App_String.xml" | head -n1)
[ -n "$title" ] || fail "no IDS_APPTITLE in the program's string table"
"$program" >"$work/program.log" 2>&1 &
program_pid=$!
pids+=($program_pid)
await_window "^$title\$" 150 || fail "the main window did not appear: $(tail -n 20 "$work/program.log")"
main=$wid
sleep 0.5
screenshot wm-program

# Every edge of a window inside the 1024x768 screen.
on_screen() {
  geometry "$1"
  [ "$X" -ge 0 ] && [ "$Y" -ge 0 ] && [ $((X + WIDTH)) -le 1024 ] && [ $((Y + HEIGHT)) -le 768 ]
}
on_screen "$main" || fail "the main window lies at $X,$Y ${WIDTH}x$HEIGHT, outside the 1024x768 screen"

ours() { xdotool search --onlyvisible --classname "$(basename "$program")" 2>/dev/null | sort || true; }
base=$(ours)
fresh() { comm -13 <(echo "$base") <(ours); }
some_fresh() { [ -n "$(fresh)" ]; }
gone() { ! ours | grep -qx "$1"; }

# The title-row menu, then its last item: the about box.
geometry "$main"
point_at $((X + WIDTH - 144)) $((Y + 16))
xdotool click 1
wait_for 50 some_fresh || fail "the menu did not open"
menu=$(fresh | head -n1)
on_screen "$menu" || fail "the menu lies at $X,$Y ${WIDTH}x$HEIGHT, outside the screen"
point_at $((X + 30)) $((Y + HEIGHT - 18))
xdotool click 1
wait_for 50 gone "$menu" || fail "the menu stayed open after its item was clicked"
wait_for 50 some_fresh || fail "no about box appeared from the menu"
about=$(fresh | head -n1)
screenshot wm-about
props=$(xprop -id "$about" WM_NAME _NET_WM_WINDOW_TYPE WM_TRANSIENT_FOR)
grep -q '_NET_WM_WINDOW_TYPE(ATOM) = _NET_WM_WINDOW_TYPE_DIALOG' <<<"$props" || fail "the about box is no dialog: $props"
grep -q "WM_TRANSIENT_FOR(WINDOW): window id # $(printf '0x%x' "$main")\$" <<<"$props" ||
  fail "the about box is not transient for the main window: $props"
grep -q '^WM_NAME(.*) = "About' <<<"$props" || fail "the about box has no title of its own: $props"
on_screen "$about" || fail "the about box lies at $X,$Y ${WIDTH}x$HEIGHT, outside the screen"
xdotool key Escape
wait_for 50 gone "$about" || fail "Escape did not close the about box"

geometry "$main"
point_at $((X + WIDTH - 16)) $((Y + 16))
xdotool click 1
wait_for 100 sh -c "! kill -0 $program_pid 2>/dev/null" || fail "the close button did not end the program"
wait "$program_pid" || fail "the program ended with code $?: $(tail -n 20 "$work/program.log")"
echo "smoke: passed"
