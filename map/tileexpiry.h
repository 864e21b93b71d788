// How long a tile may be kept before asking its server again, from the
// reply's headers: Cache-Control max-age first, then Expires (taken
// relative to the server's Date, so a wrong clock here does not matter),
// and without either the tile usage policies' seven days. The headers come
// from a server: anything that does not parse makes the tile stale at
// once, never kept longer.
#pragma once

#include <QByteArrayView>
#include <QDateTime>

#include <chrono>
#include <optional>

namespace korvale::map {

inline constexpr std::chrono::hours DefaultTileLifetime{7 * 24};
// A max-age past a year is taken as a year.
inline constexpr std::chrono::hours MaxTileLifetime{365 * 24};

struct TileHeaders
{
    QByteArrayView cacheControl; // the Cache-Control header's value, empty when missing
    QByteArrayView expires;      // Expires
    QByteArrayView date;         // Date
};

// When a tile received at receivedUtc stops being fresh.
QDateTime tileExpiry(const TileHeaders &headers, const QDateTime &receivedUtc);

// An HTTP date (IMF-fixdate "Sun, 06 Nov 1994 08:49:37 GMT", or the
// obsolete RFC 850 and asctime forms) in UTC; nullopt when it is none.
std::optional<QDateTime> parseHttpDate(QByteArrayView text);

} // namespace korvale::map
