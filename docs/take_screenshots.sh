#!/bin/sh
# Takes the README's pictures of the real window under Xvfb: in English into docs/, and with the
# shipped Japanese labels into docs/ja/.
# Usage: docs/take_screenshots.sh BUILD_DIR CAMERA_VIDEO VIDEO_TO_PROCESS
# The model bundles and label_japanese.json must be in BUILD_DIR/bin (./scripts/setup puts them
# there).
set -eu
build=$(cd "$1" && pwd)
docs=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$2" "$work/camera.mp4"
cp "$3" "$work/squats.mp4"
mkdir -p "$docs/ja"
# Relative paths keep this machine's folders out of the pictures.
cd "$work"
for language in english japanese; do
  pictures="$docs"
  [ "$language" = japanese ] && pictures="$docs/ja"
  xvfb-run -a -s "-screen 0 1280x1024x24" \
    "$build/bin/orvane_window_screenshots" camera.mp4 squats.mp4 "$build/bin" . "$pictures" \
    "$language"
done
