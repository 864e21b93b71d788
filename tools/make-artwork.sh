#!/bin/sh
# Draws the program's pictures: a lattice mast sending radio waves.
#
#   tools/make-artwork.sh [output-folder [icon-folder]]
#
# The program's own pictures go to output-folder (default: resources/images);
# the desktop icon, at the sizes of the hicolor theme, to
# icon-folder/<size>x<size>/example.korvale.Korvale.png (default:
# packaging/icons), from where the package installs them. The same drawing
# as SVG, for any size, is packaging/icons/scalable/example.korvale.Korvale.svg:
# change both together.
#
# The picture is drawn once on a 96-unit grid at eight times the largest
# size and scaled down, so every size gets smooth edges from one drawing.
# Needs ImageMagick 6 (convert). The PNGs are committed; run this only when
# the artwork changes.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
out=${1:-"$here/../resources/images"}
icons=${2:-"$here/../packaging/icons"}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

mast='#23415f'
wave='#2b7bc4'
wave_far='#6aa8de'
emitter='#e8731a'

# Wave arcs centre on the emitter at (48,32); IM angles run clockwise from +x.
convert -size 768x768 xc:none \
    -draw "
        scale 8,8
        stroke-linecap round
        stroke-linejoin round
        fill none

        stroke '$wave_far' stroke-width 4.5
        ellipse 48,32 34,34 -38,38
        ellipse 48,32 34,34 142,218
        stroke '$wave' stroke-width 5
        ellipse 48,32 23,23 -42,42
        ellipse 48,32 23,23 138,222
        ellipse 48,32 13,13 -48,48
        ellipse 48,32 13,13 132,228

        stroke '$mast' stroke-width 4.5
        polyline 30,90 48,38 66,90
        line 40,61 56,61
        line 36,74 60,74
        line 40,61 60,74
        line 24,90 72,90

        stroke none fill '$emitter'
        circle 48,32 48,39
    " "$work/master.png"

# PNG32: 8-bit RGBA whatever the colours, so the icon keeps its alpha channel.
convert "$work/master.png" -filter Lanczos -resize 48x48 -define png:exclude-chunks=date,time "PNG32:$out/korvale.png"
convert "$work/master.png" -filter Lanczos -resize 75x75 -define png:exclude-chunks=date,time "PNG32:$out/logo.png"
convert "$work/master.png" -filter Lanczos -resize 90x90 -define png:exclude-chunks=date,time "PNG32:$out/about.png"

for size in 48 64 128 256; do
    mkdir -p "$icons/${size}x${size}"
    convert "$work/master.png" -filter Lanczos -resize "${size}x${size}" -define png:exclude-chunks=date,time \
        "PNG32:$icons/${size}x${size}/example.korvale.Korvale.png"
done
