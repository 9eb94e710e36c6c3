#!/bin/sh
# Draws the folder tree's 16x16 icons into resources/UI/Icons with ImageMagick. Run from the
# source root; the PNGs are kept in the tree, so the build does not need ImageMagick.
set -e
out=resources/UI/Icons
mkdir -p "$out"
draw() { convert -size 16x16 xc:none "$@"; }
draw -fill '#C99A3B' -draw 'rectangle 1,3 6,5' -fill '#E2B656' -draw 'rectangle 1,5 14,13' "$out/folder.png"
draw -fill '#C99A3B' -draw 'rectangle 1,3 6,5' -draw 'rectangle 1,5 12,13' \
     -fill '#F2CB6E' -draw 'polygon 3,7 15,7 13,13 1,13' "$out/folder_open.png"
draw -fill '#4C8BD6' -draw 'rectangle 1,3 14,12' -fill '#FFFFFF' -draw 'rectangle 2,4 13,11' \
     -fill '#5BA35B' -draw 'polygon 2,11 6,6 9,9 11,7 13,11' -fill '#F2D25C' -draw 'circle 11,5 12,5' "$out/picture.png"
draw -fill '#8C96A3' -draw 'circle 8,5 8,2' -draw 'ellipse 8,14 6,5 180,360' "$out/user.png"
draw -fill '#7E8A99' -draw 'rectangle 1,2 14,10' -fill '#2E5C8A' -draw 'rectangle 2,3 13,9' \
     -fill '#7E8A99' -draw 'rectangle 5,11 10,12' -draw 'rectangle 3,13 12,14' "$out/mycomputer.png"
draw -fill '#9AA3AE' -draw 'roundrectangle 1,5 14,11 2,2' -fill '#5BD66B' -draw 'rectangle 11,8 12,9' "$out/disk.png"
draw -fill '#3A6EA5' -draw 'rectangle 1,2 14,11' -fill '#8FB8E0' -draw 'rectangle 2,3 13,10' \
     -fill '#3A6EA5' -draw 'rectangle 6,12 9,14' "$out/desktop.png"
draw -fill '#B07CC6' -draw 'rectangle 1,2 4,14' -draw 'rectangle 6,2 9,14' -draw 'rectangle 11,4 14,14' "$out/librarys.png"
draw -fill '#9C8CC6' -draw 'rectangle 2,1 13,14' -fill '#FFFFFF' -draw 'rectangle 4,4 11,5' -draw 'rectangle 4,8 11,9' "$out/library_gen.png"
