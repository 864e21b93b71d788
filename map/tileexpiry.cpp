#include "tileexpiry.h"

#include <QLocale>
#include <QString>

#include <array>

namespace korvale::map {

namespace {

// The max-age of a Cache-Control value: nullopt without one, 0 for
// no-cache or no-store (and for a max-age that is not a number).
std::optional<qint64> maxAge(QByteArrayView value)
{
    std::optional<qint64> age;
    for (const QByteArray &part : value.toByteArray().toLower().split(',')) {
        const QByteArrayView directive = QByteArrayView(part).trimmed();
        if (directive == "no-cache" || directive == "no-store")
            return 0;
        if (!directive.startsWith("max-age"))
            continue;
        QByteArrayView number = directive.sliced(7).trimmed();
        if (!number.startsWith('='))
            return 0;
        number = number.sliced(1).trimmed();
        if (number.startsWith('"') && number.endsWith('"') && number.size() >= 2)
            number = number.sliced(1, number.size() - 2);
        if (number.isEmpty())
            return 0;
        qint64 seconds = 0;
        for (char c : number) {
            if (c < '0' || c > '9')
                return 0;
            seconds = std::min<qint64>(seconds * 10 + (c - '0'), std::chrono::seconds(MaxTileLifetime).count());
        }
        age = seconds;
    }
    return age;
}

} // namespace

std::optional<QDateTime> parseHttpDate(QByteArrayView text)
{
    if (text.size() > 64)
        return std::nullopt;
    const QString simplified = QString::fromLatin1(text).simplified();
    static const std::array<QString, 3> Formats{
        QStringLiteral("ddd, dd MMM yyyy hh:mm:ss 'GMT'"), // IMF-fixdate
        QStringLiteral("dddd, dd-MMM-yy hh:mm:ss 'GMT'"),  // RFC 850
        QStringLiteral("ddd MMM d hh:mm:ss yyyy"),         // asctime, blanks simplified
    };
    for (const QString &format : Formats) {
        QDateTime parsed = QLocale::c().toDateTime(simplified, format);
        if (!parsed.isValid())
            continue;
        QDate date = parsed.date();
        // RFC 850's two-digit years: those over 50 years ahead are past ones.
        if (format.contains(u"-yy ") && date.year() < 1970)
            date = date.addYears(100);
        return QDateTime(date, parsed.time(), Qt::UTC);
    }
    return std::nullopt;
}

QDateTime tileExpiry(const TileHeaders &headers, const QDateTime &receivedUtc)
{
    if (const auto age = maxAge(headers.cacheControl))
        return receivedUtc.addSecs(*age);
    if (!headers.expires.isEmpty()) {
        const auto expires = parseHttpDate(headers.expires);
        if (!expires)
            return receivedUtc;
        const auto date = parseHttpDate(headers.date);
        const qint64 lifetime = date ? date->secsTo(*expires) : receivedUtc.secsTo(*expires);
        return receivedUtc.addSecs(std::clamp<qint64>(lifetime, 0, std::chrono::seconds(MaxTileLifetime).count()));
    }
    return receivedUtc.addSecs(std::chrono::seconds(DefaultTileLifetime).count());
}

} // namespace korvale::map
