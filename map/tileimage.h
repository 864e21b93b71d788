// The body of a tile reply (or a tile file) turned into an image. The bytes
// come from a server or a folder we do not control: the size is capped
// before decoding, and a body that is not an image of a tile's size gives a
// reason instead.
#pragma once

#include <QByteArrayView>
#include <QImage>
#include <QString>

namespace korvale::map {

// Larger bodies are refused undecoded: a 256-pixel tile is 5-60 kB as PNG.
inline constexpr qsizetype MaxTileBytes = 1024 * 1024;
// Tiles of 256 or 512 pixels a side (the "retina" tiles some servers give).
inline constexpr int MaxTilePixels = 512;

struct TileImage
{
    QImage image;  // premultiplied ARGB, ready to draw; null on error
    QString error; // why not: "not an image", "1200x1200 is not a tile's size", ...
};

TileImage decodeTile(QByteArrayView body);

} // namespace korvale::map
