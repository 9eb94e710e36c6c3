#!/usr/bin/env bash
# Real windows on a virtual X screen: the presenter's sample window and the program itself
# appear with their titles, draw something, take a click, typing with a selection, a paste and
# a copy through the desktop's clipboard, a combo box's list closed by Escape, a row of the
# list and of a popup menu chosen by a click, a caption drag and Escape; a screenshot of each
# stage is left in the output folder for a person to look at.
# Every wait is bounded, and Xvfb and the programs are ended on every path.
# The program's stage: main window with its title, the menu, the about box from the menu (Escape
# closes each), then the close button ends it.
#   smoke-xvfb.sh <present_sample> <NocterraNR> <output folder>
sample=$1
program=$2
out=$3
source "$(dirname "$0")/smoke-common.sh"

echo "smoke: sample window on $DISPLAY"
"$sample" >"$work/sample.log" 2>&1 &
sample_pid=$!
pids+=($sample_pid)
await_window '^Presenter Sample$' 100 || fail "the sample window did not appear: $(cat "$work/sample.log")"
geometry "$wid"
[ "$WIDTH" -eq 420 ] && [ "$HEIGHT" -eq 260 ] || fail "sample window is ${WIDTH}x$HEIGHT, not 420x260"
first=$wid
sleep 0.3
screenshot sample
# The native window stays the one that was shown first (not replaced by another).
await_window '^Presenter Sample$' 20 && [ "$wid" = "$first" ] || fail "the sample window was replaced: $first, then ${wid:-none}"

# The button lies 24 px in from the left, below the caption, the line of text and a gap.
point_at $((X + 84)) $((Y + 104))
xdotool click 1
wait_for 50 find_window '^Presenter Sample 1$' || fail "the click on the button did not arrive"

# Text typed quickly into the edit below the button, letters with Shift, digits and punctuation;
# compared exactly (a window name search ignores case).
point_at $((X + 100)) $((Y + 150))
xdotool click 1
typed='(test) me(Test) Night 3, ok!'
xdotool type --delay 12 "$typed"
typed_back() { [ "$(xdotool getwindowname "$wid" 2>/dev/null)" = "Typed $typed" ]; }
wait_for 50 typed_back || fail "the typed text did not arrive whole: $(xdotool getwindowname "$wid")"

# Shift+Home selects what was typed, and typing replaces it.
xdotool key shift+Home
xdotool type --delay 20 'Dawn'
wait_for 50 find_window '^Typed Dawn$' || fail "Shift+Home and typing gave: $(xdotool getwindowname "$wid")"

# The desktop's clipboard: pasted into the edit, and the edit's copy read back from it.
printf 'moon' | xclip -selection clipboard -i -quiet &
pids+=($!)
sleep 0.3
xdotool key ctrl+v
wait_for 50 find_window '^Typed Dawnmoon$' || fail "the paste gave: $(xdotool getwindowname "$wid")"
xdotool key ctrl+a ctrl+c
wait_for 50 sh -c "[ \"\$(xclip -selection clipboard -o)\" = Dawnmoon ]" ||
  fail "the copy left the clipboard at: $(xclip -selection clipboard -o 2>&1)"

# The combo box's list opens in a window of its own; Escape closes only the list.
sample_windows() { xdotool search --onlyvisible --classname "$(basename "$sample")" 2>/dev/null | sort || true; }
before=$(sample_windows)
list_open() { [ -n "$(comm -13 <(echo "$before") <(sample_windows))" ]; }
point_at $((X + 100)) $((Y + 188))
xdotool click 1
wait_for 50 list_open || fail "the combo box's list did not open"
screenshot combo
xdotool key Escape
list_closed() { ! list_open; }
wait_for 50 list_closed || fail "Escape did not close the combo box's list"
kill -0 "$sample_pid" 2>/dev/null || fail "Escape on the open list ended the sample"

# A click on a row of the combo box's list and of the popup menu chooses it; the sample keeps
# the keyboard meanwhile.
sample_popups "$sample" sample

# A drag on the caption moves the window.
x0=$X y0=$Y
point_at $((X + 300)) $((Y + 16))
xdotool mousedown 1
point_at $((X + 360)) $((Y + 66))
point_at $((X + 400)) $((Y + 116))
xdotool mouseup 1
moved() { geometry "$wid"; [ "$X" -eq $((x0 + 100)) ] && [ "$Y" -eq $((y0 + 100)) ]; }
wait_for 50 moved || { geometry "$wid"; fail "the caption drag left the window at $X,$Y (from $x0,$y0)"; }

xdotool key Escape
wait_for 50 sh -c "! kill -0 $sample_pid 2>/dev/null" || fail "Escape did not end the sample"

title=$(sed -n 's:.*Key="IDS_APPTITLE">\([^<]*\)<.*:\1:p' "$(dirname "$program")/UI/language/en/App_String.xml" | head -n1)
[ -n "$title" ] || fail "no IDS_APPTITLE in the program's string table"
echo "smoke: $program, main window \"$title\""
"$program" >"$work/program.log" 2>&1 &
program_pid=$!
pids+=($program_pid)
await_window "^$title\$" 150 || fail "the main window did not appear: $(tail -n 20 "$work/program.log")"
sleep 0.5
screenshot program

# The title-row menu (fifth button from the right) opens a popup window; its last item is the
# about box, which Escape closes. Escape closes the menu too. Windows the program shows by
# itself (a first-run guide) are left alone: only windows that come after the clicks count.
ours() { xdotool search --onlyvisible --classname "$(basename "$program")" 2>/dev/null | sort || true; }
base=$(ours)
fresh() { comm -13 <(echo "$base") <(ours); }
some_fresh() { [ -n "$(fresh)" ]; }
gone() { ! ours | grep -qx "$1"; }
main=$wid
geometry "$main"
menu_button() {
  point_at $((X + WIDTH - 144)) $((Y + 16))
  xdotool click 1
}
menu_button
wait_for 50 some_fresh || fail "the menu did not open"
menu=$(fresh | head -n1)
screenshot menu
xdotool key Escape
wait_for 50 gone "$menu" || fail "Escape did not close the menu"
menu_button
wait_for 50 some_fresh || fail "the menu did not open again"
menu=$(fresh | head -n1)
geometry "$menu"
point_at $((X + 30)) $((Y + HEIGHT - 18))
xdotool click 1
wait_for 50 gone "$menu" || fail "the menu stayed open after its item was clicked"
wait_for 50 some_fresh || fail "no about box appeared from the menu"
about=$(fresh | head -n1)
screenshot about
# The about box is a named dialog, transient for the main window; the main window has an icon.
props=$(xprop -id "$about" WM_NAME _NET_WM_WINDOW_TYPE WM_TRANSIENT_FOR)
grep -q '_NET_WM_WINDOW_TYPE(ATOM) = _NET_WM_WINDOW_TYPE_DIALOG' <<<"$props" || fail "the about box is no dialog: $props"
grep -q "WM_TRANSIENT_FOR(WINDOW): window id # $(printf '0x%x' "$main")\$" <<<"$props" ||
  fail "the about box is not transient for the main window $(printf '0x%x' "$main"): $props"
grep -q '^WM_NAME(.*) = "About' <<<"$props" || fail "the about box has no title of its own: $props"
# Read whole first: grep -q would stop early and the writer's SIGPIPE fail the pipeline.
icons=$(xprop -id "$main" _NET_WM_ICON)
grep -q 'Icon (64 x 64)' <<<"$icons" || fail "the main window has no 64x64 icon: ${icons:0:200}"
xdotool key Escape
wait_for 50 gone "$about" || fail "Escape did not close the about box"

# A held key that opens a dialog opens it only: Up highlights the menu's last item and a held
# Enter brings the about box, which Enter closes; its repeats, which the display sends to the
# box as a fresh press once the focus has moved there, leave it open. The next press closes it.
geometry "$main"
menu_button
wait_for 50 some_fresh || fail "the menu did not open for the held Enter"
menu=$(fresh | head -n1)
xdotool key Up
xdotool keydown Return
wait_for 50 gone "$menu" || fail "the held Enter did not choose the menu's last item"
wait_for 50 some_fresh || fail "the held Enter on the menu's last item brought no about box"
about=$(fresh | head -n1)
sleep 1.5 # past the display's repeat delay: repeats come
xdotool keyup Return
sleep 0.3
ours | grep -qx "$about" || { xdotool keyup Return; fail "the held Enter that opened the about box closed it too"; }
screenshot about-held-enter
xdotool key Return
wait_for 50 gone "$about" || fail "the next Enter did not close the about box"

# The close button sits at the right end of the title row.
geometry "$main"
screenshot program-after
point_at $((X + WIDTH - 16)) $((Y + 16))
xdotool click 1
wait_for 100 sh -c "! kill -0 $program_pid 2>/dev/null" || fail "the close button did not end the program"
wait "$program_pid" || fail "the program ended with code $?: $(tail -n 20 "$work/program.log")"
echo "smoke: passed"
