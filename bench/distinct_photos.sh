# shellcheck shell=bash
# Sourced by the benchmarks that browse camera-sized photos: `make_distinct_photos <folder>
# <count> <parallel>` fills the folder with `count` distinct JPEGs photo_0001.jpg ... (4000 x
# 3000, quality 92, the EXIF of a camera, no embedded thumbnail), each cut from another place
# of another mate-backgrounds picture, with its own noise; `parallel` made at a time. A folder
# that already holds `count` of them is kept. Needs convert and exiftool (tools/setup).

# One photo: picture `i` of the natural pictures, cut at a place of its own, turned to
# 4000 x 3000, with noise of its own and the EXIF of a camera.
make_photo() {
  local i=$1 target=$2
  local sources=(/usr/share/backgrounds/mate/nature/*.jpg /usr/share/backgrounds/mate/abstract/Elephants_5640x3172.jpg)
  local src=${sources[$((i % ${#sources[@]}))]}
  local cut=$((60 + (i * 7) % 30)) flip=()
  if [ $((i / ${#sources[@]} % 2)) -eq 1 ]; then flip=(-flop); fi
  convert "$src" "${flip[@]}" -crop "${cut}%x${cut}%+$(((i * 37) % 200))+$(((i * 53) % 120))" +repage \
    -resize 4000x3000^ -gravity center -extent 4000x3000 -seed "$i" -attenuate 0.4 +noise Gaussian \
    -quality 92 "$target.part.jpg"
  exiftool -q -overwrite_original -Make=Vantor -Model=V1 -ISO=1600 -ExposureTime=1/15 -FNumber=2.8 \
    -DateTimeOriginal="2025:11:02 21:00:00" "$target.part.jpg"
  mv "$target.part.jpg" "$target"
}
export -f make_photo

make_distinct_photos() {
  local folder=$1 count=$2 parallel=$3
  if [ "$(find "$folder" -name 'photo_*.jpg' 2>/dev/null | wc -l)" -ne "$count" ]; then
    rm -rf "$folder" && mkdir -p "$folder"
    seq 1 "$count" | xargs -P "$parallel" -I{} bash -c 'make_photo {} "$(printf "%s/photo_%04d.jpg" "$0" {})"' "$folder"
  fi
}
