#!/usr/bin/env bash
# tools/desktop-entry writes a valid entry that starts this tree's program (for no file type), and
# the icon, under XDG_DATA_HOME (a temporary one here), and --remove takes both away.
#   desktop-entry.sh <source folder> <build folder>
set -euo pipefail
root=$1
export NOCTERRA_BUILD_DIR=$2
data=$(mktemp -d)
trap 'rm -rf "$data"' EXIT
export XDG_DATA_HOME=$data
program=$NOCTERRA_BUILD_DIR/bin/NocterraNR
"$root/tools/desktop-entry" >/dev/null
entry=$data/applications/nocterranr.desktop
icon=$data/icons/hicolor/scalable/apps/nocterranr.svg
[ -s "$entry" ] || { echo "no desktop entry"; exit 1; }
[ -s "$icon" ] || { echo "no icon"; exit 1; }
grep -Fqx "Exec=\"$program\"" "$entry" || { echo "wrong Exec line:"; grep '^Exec' "$entry"; exit 1; }
# The program does not open a file it is handed: the entry offers it for none.
if grep -E '^MimeType=|%[fFuU]' "$entry"; then echo "the entry offers the program for files"; exit 1; fi
grep -qx 'Icon=nocterranr' "$entry" || { echo "wrong Icon line"; exit 1; }
if command -v desktop-file-validate >/dev/null; then desktop-file-validate "$entry"; fi
"$root/tools/desktop-entry" --remove >/dev/null
[ ! -e "$entry" ] && [ ! -e "$icon" ] || { echo "--remove left files"; exit 1; }
echo "desktop-entry test: passed"
