#include "tileimage.h"

#include <QBuffer>
#include <QImageReader>

namespace korvale::map {

TileImage decodeTile(QByteArrayView body)
{
    if (body.isEmpty())
        return {{}, QStringLiteral("empty reply")};
    if (body.size() > MaxTileBytes)
        return {{}, QStringLiteral("%1 bytes is more than a tile").arg(body.size())};
    QByteArray bytes = body.toByteArray();
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    const QSize size = reader.size();
    // The size is read from the header first: a huge image is never decoded.
    if (size.isValid() && (size.width() > MaxTilePixels || size.height() > MaxTilePixels || size.width() != size.height()))
        return {{}, QStringLiteral("%1x%2 is not a tile's size").arg(size.width()).arg(size.height())};
    QImage image;
    if (!reader.read(&image))
        return {{}, QStringLiteral("not an image (%1)").arg(reader.errorString())};
    if (image.width() > MaxTilePixels || image.width() != image.height())
        return {{}, QStringLiteral("%1x%2 is not a tile's size").arg(image.width()).arg(image.height())};
    return {image.convertToFormat(QImage::Format_ARGB32_Premultiplied), {}};
}

} // namespace korvale::map
