// A tile server's reply: its Cache-Control, Expires and Date headers and
// its body. The input is three header lines and the body after an empty
// line. Whatever they hold, the expiry is never before the reply nor more
// than a year after it, and the body is either a tile's image (square, at
// most 512 pixels) or an error, never both.

#include "tileexpiry.h"
#include "tileimage.h"

#include <QByteArray>
#include <QDateTime>

#include <cstdio>
#include <cstdlib>

namespace {

[[noreturn]] void fault(const char *what)
{
    std::fprintf(stderr, "tile reply: %s\n", what);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using namespace korvale::map;
    const QByteArray input = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    const qsizetype split = input.indexOf("\n\n");
    const QByteArray head = split < 0 ? input : input.left(split);
    const QByteArray body = split < 0 ? QByteArray() : input.mid(split + 2);
    const QList<QByteArray> lines = head.split('\n');
    const TileHeaders headers{lines.value(0), lines.value(1), lines.value(2)};

    const QDateTime received(QDate(2024, 2, 29), QTime(23, 59, 59), Qt::UTC);
    const QDateTime expiry = tileExpiry(headers, received);
    if (!expiry.isValid() || expiry < received || received.secsTo(expiry) > 366LL * 24 * 3600)
        fault("expiry out of range");
    if (const auto date = parseHttpDate(headers.date); date && (!date->isValid() || date->timeSpec() != Qt::UTC))
        fault("a date that is not valid UTC");

    const TileImage tile = decodeTile(body);
    if (tile.image.isNull() == tile.error.isEmpty())
        fault("an image and an error, or neither");
    if (!tile.image.isNull()
        && (tile.image.width() != tile.image.height() || tile.image.width() > MaxTilePixels))
        fault("an image of a size no tile has");
    return 0;
}
