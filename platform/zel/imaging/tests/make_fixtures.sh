#!/usr/bin/env bash
# Makes the picture fixtures of the imaging tests into the folder given as $1: one source
# picture in many formats and layouts, each with a reference of raw R, G, B bytes
# (`convert -background white -flatten`) to compare the readers against.
set -euo pipefail
out=$1
mkdir -p "$out"
cd "$out"
# The real ImageMagick, not a stand-in that may come first on PATH.
im=convert
if [ -x /usr/bin/convert ]; then im=/usr/bin/convert; fi

ref() { "$im" "$1" -background white -flatten -depth 8 "rgb:$1.rgb"; }

# Sources: a colourful picture with odd sides (row padding), and one with an alpha ramp.
"$im" -size 61x47 -seed 7 plasma:fractal -depth 8 PNG24:base.png
"$im" -size 61x47 gradient:white-black gradient.png
"$im" base.png gradient.png -alpha off -compose CopyOpacity -composite PNG32:rgba.png
"$im" -size 400x300 -seed 3 plasma:fractal -blur 0x2 -depth 8 PNG24:large.png

# PNG
cp base.png png_rgb8.png
"$im" base.png -depth 16 PNG48:png_rgb16.png
cp rgba.png png_rgba.png
"$im" base.png -colorspace Gray -depth 8 PNG:png_grey8.png
"$im" base.png -colorspace Gray -depth 16 PNG:png_grey16.png
"$im" base.png -colors 16 PNG8:png_palette.png
"$im" base.png -interlace PNG PNG24:png_interlaced.png

# TIFF: 8 and 16 bits, contiguous and planar, grey, palette, RGBA, tiles
"$im" base.png -depth 8 -compress none tif_rgb8.tif
"$im" base.png -depth 16 tif_rgb16.tif
tiffcp -p separate tif_rgb8.tif tif_planar8.tif
"$im" base.png -depth 16 -interlace Plane tif_planar16.tif
"$im" base.png -colorspace Gray -depth 8 tif_grey8.tif
"$im" base.png -colorspace Gray -depth 16 tif_grey16.tif
"$im" base.png -colors 16 -type Palette tif_palette.tif
"$im" rgba.png -depth 8 tif_rgba.tif
tiffcp -t -w 16 -l 16 -c lzw tif_rgb8.tif tif_tiled.tif

# GIF: red is the transparent colour; an interlaced one too
"$im" -size 40x30 xc:red -fill blue -draw "rectangle 5,5 20,20" -fill lime -draw "circle 30,20 34,24" \
  -transparent red gif_transparent.gif
"$im" base.png -colors 64 -interlace GIF gif_interlaced.gif

# BMP, TGA, PCX (in-house readers)
"$im" base.png BMP3:bmp_rgb24.bmp
"$im" base.png -colors 16 -type Palette BMP3:bmp_palette.bmp
"$im" rgba.png BMP:bmp_rgba.bmp
"$im" base.png -orient TopLeft -depth 8 tga_rgb.tga
"$im" base.png -orient TopLeft -depth 8 -compress RLE tga_rle.tga
"$im" rgba.png -orient TopLeft -depth 8 tga_rgba.tga
"$im" base.png pcx_rgb.pcx
"$im" base.png -colors 16 -type Palette pcx_palette.pcx

for f in png_*.png tif_*.tif gif_*.gif bmp_*.bmp tga_*.tga pcx_*.pcx; do ref "$f"; done

# JPEG: colour, grey, CMYK; references are ImageMagick's own decode
"$im" large.png -quality 92 jpg_rgb.jpg
"$im" large.png -colorspace Gray -quality 92 jpg_grey.jpg
"$im" base.png -colorspace CMYK -quality 95 jpg_cmyk.jpg
"$im" large.png -interlace JPEG -quality 92 jpg_progressive.jpg
for f in jpg_*.jpg; do "$im" "$f" -colorspace sRGB -depth 8 "rgb:$f.rgb"; done
# Reduced decodes as libjpeg's own tool makes them
for n in 2 4 8; do djpeg -scale 1/$n -pnm jpg_rgb.jpg > "jpg_rgb_s$n.ppm"; done

# EXIF: tags, orientation and an embedded thumbnail
"$im" large.png -resize 160x120 -quality 80 thumb.jpg
cp jpg_rgb.jpg exif.jpg
exiftool -q -overwrite_original -Make=Acme -Model="Night Cam 3" -Software=Shooter -Orientation#=6 \
  "-DateTimeOriginal=2012:05:17 14:03:59" -ExposureTime=1/30 -FNumber=2.8 -ISO=800 -ExifIFD:Flash#=16 -MeteringMode#=5 \
  -ExposureCompensation=-0.7 -FocalLength=35 "-ThumbnailImage<=thumb.jpg" exif.jpg
cp tif_rgb8.tif exif.tif
exiftool -q -overwrite_original -Make=Acme -Model="Tiff Cam" exif.tif

# Formats that fail cleanly
"$im" base.png psd_image.psd

# Headers claiming far more than their few bytes hold: a TGA of 16384 x 16384 true-colour
# pixels over 30 bytes, a PNG with a text chunk claiming 1.38 GB, a JPEG frame of 16384 x 16384.
{ printf '\0\0\2\0\0\0\0\0\0\0\0\0\0\100\0\100\30\40'; head -c 30 /dev/zero; } > claim_tga.tga
"$im" -size 1x1 xc:gray -depth 8 PNG24:tiny.png
perl -e 'binmode STDOUT; local $/; open(F, "<", "tiny.png") or die; binmode F; $d = <F>;
  print substr($d, 0, 33), pack("N", 0x52400000), "tEXtComment\0", "x" x 100' > claim_text.png
"$im" -size 16x16 xc:gray -quality 90 tiny.jpg
perl -e 'binmode STDOUT; local $/; open(F, "<", "tiny.jpg") or die; binmode F; $d = <F>;
  $at = index($d, "\xFF\xC0"); die if $at < 0; substr($d, $at + 5, 4) = pack("nn", 16384, 16384); print $d' \
  > claim_jpeg.jpg

touch stamp
