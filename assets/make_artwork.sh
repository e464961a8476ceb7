#!/usr/bin/env bash
# Draws the window's pictures with ImageMagick: the window icons, the wood-floor background and
# the four playback buttons. Run it from anywhere; it rewrites assets/icons/.
set -euo pipefail
out="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/icons"
mkdir -p "$out/output"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

# Window icon: a webcam, dark body with a blue lens, on a rounded light tile.
convert -size 256x256 xc:none \
  -fill '#FAFAFA' -stroke '#333333' -strokewidth 6 -draw 'roundrectangle 10,10 246,246 40,40' \
  -fill '#333333' -stroke none -draw 'roundrectangle 48,70 208,190 30,30' \
  -fill '#333333' -draw 'polygon 98,190 158,190 178,232 78,232' \
  -fill '#FAFAFA' -draw 'circle 128,130 128,80' \
  -fill '#2F6FB0' -draw 'circle 128,130 128,95' \
  -fill '#14395E' -draw 'circle 128,130 128,112' \
  -fill '#FFFFFF' -draw 'circle 114,116 114,106' \
  -fill '#E04848' -draw 'circle 186,92 186,84' \
  "$tmp/webcam.png"
convert "$tmp/webcam.png" -define icon:auto-resize=256,128,64,48,32,16 "$out/webcam.ico"
# The same picture as the desktop entry's icon of the installed program (not one of the window's).
convert "$tmp/webcam.png" "$out/../orvane.png"
convert "$tmp/webcam.png" -resize 128x128 "$tmp/webcam128.png"
# ICNS: the 'icns' header, then one 'ic07' entry (128 x 128 PNG).
python3 - "$tmp/webcam128.png" "$out/webcam.icns" <<'PY'
import struct, sys
png = open(sys.argv[1], "rb").read()
entry = b"ic07" + struct.pack(">I", 8 + len(png)) + png
open(sys.argv[2], "wb").write(b"icns" + struct.pack(">I", 8 + len(entry)) + entry)
PY

# Background: light oak planks, grain from stretched noise, a darker seam every 160 pixels.
convert -size 1920x1200 xc: -seed 7 +noise Random -channel G -separate +channel \
  -virtual-pixel tile -blur 0x2 -resize 4%x100% -resize 1920x1200\! \
  -auto-level -level 10%,90% "$tmp/grain.png"
convert "$tmp/grain.png" -colorspace gray -colorspace sRGB -type TrueColor +level-colors '#B8895A','#DDBE92' \
  -fill '#8A6440' -draw "$(for y in $(seq 0 160 1200); do printf 'rectangle 0,%d 1920,%d ' "$y" "$((y + 2))"; done)" \
  -fill '#8A6440' -draw "$(for i in 0 1 2 3 4 5 6 7; do
      y=$((i * 160)); x=$(( (i * 677) % 1500 + 200 )); printf 'rectangle %d,%d %d,%d ' "$x" "$y" "$((x + 2))" "$((y + 160))"; done)" \
  -quality 88 "$out/wood_floor.jpg"

# Playback buttons: a dark disc with a light symbol, on a transparent 640 x 640 canvas.
button() {
  convert -size 640x640 xc:none -fill '#333333' -draw 'circle 320,320 320,24' \
    -fill '#FAFAFA' -draw "$2" "$out/output/$1"
}
button play-2935460_640.png 'polygon 250,180 250,460 470,320'
button stop-2935470_640.png 'rectangle 200,200 440,440'
button previous-2935461_640.png 'rectangle 180,190 220,450 polygon 460,190 460,450 240,320'
button next-2935458_640.png 'rectangle 420,190 460,450 polygon 180,190 180,450 400,320'
