# shellcheck shell=bash
# Sourced by the benchmarks that browse camera-sized photos. `make_distinct_photos <folder>
# <count> <parallel>` fills the folder with `count` distinct JPEGs photo_0001.jpg ... (4000 x
# 3000, quality 92, the EXIF of a camera, no embedded thumbnail), each cut from another place
# of another mate-backgrounds picture, with its own noise; `parallel` made at a time.
# `make_camera_thumbnails <from> <folder> <parallel>` fills the folder with the same photos,
# each carrying in EXIF IFD1 a 160 x 120 thumbnail made from that photo, as a camera writes it.
# A folder that already holds the right photos is kept; either fails if a photo it leaves does
# not carry what its folder promises. Needs convert and exiftool (tools/setup).

# One photo: picture `i` of the natural pictures, cut at a place of its own, turned to
# 4000 x 3000, with noise of its own and the EXIF of a camera. The source's metadata is
# stripped: its embedded thumbnail would show the uncropped source in the browser.
make_photo() {
  local i=$1 target=$2
  local sources=(/usr/share/backgrounds/mate/nature/*.jpg /usr/share/backgrounds/mate/abstract/Elephants_5640x3172.jpg)
  local src=${sources[$((i % ${#sources[@]}))]}
  local cut=$((60 + (i * 7) % 30)) flip=()
  if [ $((i / ${#sources[@]} % 2)) -eq 1 ]; then flip=(-flop); fi
  convert "$src" -strip "${flip[@]}" -crop "${cut}%x${cut}%+$(((i * 37) % 200))+$(((i * 53) % 120))" +repage \
    -resize 4000x3000^ -gravity center -extent 4000x3000 -seed "$i" -attenuate 0.4 +noise Gaussian \
    -quality 92 "$target.part.jpg"
  exiftool -q -overwrite_original -Make=Vantor -Model=V1 -ISO=1600 -ExposureTime=1/15 -FNumber=2.8 \
    -DateTimeOriginal="2025:11:02 21:00:00" "$target.part.jpg"
  mv "$target.part.jpg" "$target"
}
export -f make_photo

# The photo `from` copied to `target` with a thumbnail of its own in IFD1: 160 x 120, 4:2:2,
# no metadata of its own, as cameras write it.
make_camera_thumbnail() {
  local from=$1 target=$2
  convert -define jpeg:size=320x240 "$from" -thumbnail 160x120 -strip -sampling-factor 2x1 -quality 90 \
    "$target.thumb.jpg"
  cp "$from" "$target.part.jpg"
  exiftool -q -overwrite_original "-ThumbnailImage<=$target.thumb.jpg" "$target.part.jpg"
  rm -f "$target.thumb.jpg"
  mv "$target.part.jpg" "$target"
}
export -f make_camera_thumbnail

# The photos of a folder that carry an embedded picture (an EXIF or JFIF thumbnail, a preview).
photos_with_embedded_picture() {
  [ -d "$1" ] || return 0
  # shellcheck disable=SC2016 # exiftool's own expressions
  exiftool -q -q -if '$ThumbnailImage or $PreviewImage' -p '$FileName' -ext jpg "$1" || true
}

# The sizes of the embedded thumbnails of a folder's photos, with how many photos have each.
embedded_thumbnail_sizes() {
  local folder=$1 sizes
  [ -d "$folder" ] || return 0
  sizes=$(mktemp -d)
  exiftool -q -q -b -ThumbnailImage -w "$sizes/%f.jpg" -ext jpg "$folder" || true
  if compgen -G "$sizes/*.jpg" >/dev/null; then identify -format '%wx%h\n' "$sizes"/*.jpg | sort | uniq -c; fi
  rm -rf "$sizes"
}

photo_count() { find "$1" -maxdepth 1 -name 'photo_*.jpg' 2>/dev/null | wc -l; }

make_distinct_photos() {
  local folder=$1 count=$2 parallel=$3
  # A folder made before the sources' metadata was stripped carries their thumbnails: made again.
  if [ "$(photo_count "$folder")" -ne "$count" ] || [ -n "$(photos_with_embedded_picture "$folder")" ]; then
    rm -rf "$folder" && mkdir -p "$folder"
    seq 1 "$count" | xargs -P "$parallel" -I{} bash -c 'make_photo {} "$(printf "%s/photo_%04d.jpg" "$0" {})"' "$folder"
  fi
  local carrying
  carrying=$(photos_with_embedded_picture "$folder")
  if [ "$(photo_count "$folder")" -ne "$count" ] || [ -n "$carrying" ]; then
    echo "make_distinct_photos: $folder does not hold $count photos without embedded pictures:" "${carrying//$'\n'/ }" >&2
    return 1
  fi
}

make_camera_thumbnails() {
  local from=$1 folder=$2 parallel=$3 count
  count=$(photo_count "$from")
  local want="$count 160x120"
  if [ "$(embedded_thumbnail_sizes "$folder" | xargs)" != "$want" ] || [ "$(photo_count "$folder")" -ne "$count" ] ||
    [ -n "$(find "$from" -maxdepth 1 -name 'photo_*.jpg' -newer "$folder/.made" 2>/dev/null)" ]; then
    rm -rf "$folder" && mkdir -p "$folder"
    find "$from" -maxdepth 1 -name 'photo_*.jpg' -printf '%f\n' |
      xargs -P "$parallel" -I{} bash -c 'make_camera_thumbnail "$0/{}" "$1/{}"' "$from" "$folder"
    touch "$folder/.made"
  fi
  local sizes
  sizes=$(embedded_thumbnail_sizes "$folder" | xargs)
  if [ "$sizes" != "$want" ] || [ "$(photo_count "$folder")" -ne "$count" ]; then
    echo "make_camera_thumbnails: $folder holds thumbnails of ${sizes:-no size}, not $want" >&2
    return 1
  fi
}
