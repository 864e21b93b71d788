#include "tileurl.h"

#include <array>
#include <utility>

namespace korvale::map {

using namespace Qt::StringLiterals;

namespace {

struct Placeholder
{
    QStringView name;
    TileUrlTemplate::Field field;
};

constexpr std::array Placeholders{
    Placeholder{u"z", TileUrlTemplate::Field::Zoom},
    Placeholder{u"x", TileUrlTemplate::Field::X},
    Placeholder{u"y", TileUrlTemplate::Field::Y},
    Placeholder{u"s", TileUrlTemplate::Field::Subdomain},
};

QString at(qsizetype index)
{
    return QStringLiteral(" at character %1").arg(index + 1);
}

// Where the host part ends: the first '/', '?' or '#' after the scheme.
bool schemeAndHost(QStringView text, QString *error)
{
    qsizetype hostStart = -1;
    if (text.startsWith(u"https://", Qt::CaseInsensitive))
        hostStart = 8;
    else if (text.startsWith(u"http://", Qt::CaseInsensitive))
        hostStart = 7;
    if (hostStart < 0) {
        const qsizetype colon = text.indexOf(u':');
        *error = colon > 0 ? QStringLiteral("the tile URL must start with http:// or https://, not %1://")
                                     .arg(text.left(colon).toString())
                           : QStringLiteral("the tile URL must start with http:// or https://");
        return false;
    }
    qsizetype hostEnd = hostStart;
    while (hostEnd < text.size() && text[hostEnd] != u'/' && text[hostEnd] != u'?' && text[hostEnd] != u'#')
        ++hostEnd;
    if (hostEnd == hostStart) {
        *error = QStringLiteral("the tile URL has no host name");
        return false;
    }
    QString host = text.mid(hostStart, hostEnd - hostStart).toString();
    // The server must stay one: only the sub-domain may vary.
    if (host.remove(QStringLiteral("{s}")).contains(u'{')) {
        *error = QStringLiteral("only {s} may stand in the tile URL's host name");
        return false;
    }
    if (host.contains(u'@')) {
        *error = QStringLiteral("the tile URL must not carry a user name or password");
        return false;
    }
    return true;
}

// The first path segment of text that is "." or ".." once "%2e" is read
// as the dot it stands for, or -1. Such a segment is resolved away before
// a request is made, so the server would be asked for another URL than the
// one written. Placeholders expand to digits or a letter: a segment that
// holds one is never a dot segment.
qsizetype dotSegmentAt(QStringView text, qsizetype *length)
{
    qsizetype at = text.indexOf(u"://") + 3;
    while (at < text.size() && text[at] != u'/' && text[at] != u'?' && text[at] != u'#')
        ++at;
    while (at < text.size() && text[at] == u'/') {
        const qsizetype start = at + 1;
        qsizetype end = start;
        while (end < text.size() && text[end] != u'/' && text[end] != u'?' && text[end] != u'#')
            ++end;
        const QString segment = text.sliced(start, end - start).toString().replace(u"%2e"_s, u"."_s, Qt::CaseInsensitive);
        if (segment == u"." || segment == u"..") {
            *length = end - start;
            return start;
        }
        at = end;
    }
    return -1;
}

} // namespace

std::optional<TileUrlTemplate> TileUrlTemplate::parse(QStringView text, QString *error)
{
    QString ignored;
    if (!error)
        error = &ignored;
    if (text.isEmpty()) {
        *error = QStringLiteral("the tile URL is empty");
        return std::nullopt;
    }
    if (text.size() > MaxTileUrlLength) {
        *error = QStringLiteral("the tile URL is longer than %1 characters").arg(MaxTileUrlLength);
        return std::nullopt;
    }
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i].unicode() <= 0x20 || text[i].unicode() == 0x7f) {
            *error = QStringLiteral("the tile URL holds a blank or control character") + at(i);
            return std::nullopt;
        }
    }
    if (!schemeAndHost(text, error))
        return std::nullopt;

    qsizetype dotsLength = 0;
    if (const qsizetype dots = dotSegmentAt(text, &dotsLength); dots >= 0) {
        *error = QStringLiteral("\"%1\"").arg(text.sliced(dots, dotsLength).toString()) + at(dots)
                + QStringLiteral(" is a dot segment, which would be resolved away");
        return std::nullopt;
    }

    TileUrlTemplate result;
    result.m_text = text.toString();
    std::array<int, Placeholders.size()> seen{};
    QString literal;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'}') {
            *error = QStringLiteral("a } without its {") + at(i);
            return std::nullopt;
        }
        if (c != u'{') {
            literal += c;
            continue;
        }
        const qsizetype close = text.indexOf(u'}', i + 1);
        const qsizetype nextOpen = text.indexOf(u'{', i + 1);
        if (close < 0 || (nextOpen >= 0 && nextOpen < close)) {
            *error = QStringLiteral("a { without its }") + at(i);
            return std::nullopt;
        }
        const QStringView name = text.mid(i + 1, close - i - 1);
        qsizetype found = -1;
        for (qsizetype p = 0; p < qsizetype(Placeholders.size()); ++p) {
            if (Placeholders[p].name == name)
                found = p;
        }
        if (found < 0) {
            *error = QStringLiteral("unknown placeholder {%1}").arg(name.left(20).toString()) + at(i)
                    + QStringLiteral(" (known: {z}, {x}, {y}, {s})");
            return std::nullopt;
        }
        if (++seen[found] > 1 && Placeholders[found].field != Field::Subdomain) {
            *error = QStringLiteral("{%1} appears more than once").arg(name.toString());
            return std::nullopt;
        }
        if (!literal.isEmpty())
            result.m_parts.emplace_back(std::exchange(literal, QString()));
        result.m_parts.emplace_back(Placeholders[found].field);
        i = close;
    }
    if (!literal.isEmpty())
        result.m_parts.emplace_back(literal);
    for (qsizetype p = 0; p < 3; ++p) {
        if (seen[p] == 0) {
            *error = QStringLiteral("{%1} is missing: the URL must hold {z}, {x} and {y}")
                             .arg(Placeholders[p].name.toString());
            return std::nullopt;
        }
    }
    // Every tile's URL must be valid: numbers of one to six digits after a
    // '%' could make a bad escape at one zoom and a good one at another.
    for (int z = MinZoom; z <= MaxZoom; ++z) {
        const int last = (1 << z) - 1;
        for (const TileId tile : {TileId{z, 0, 0}, TileId{z, last, last}, TileId{z, last / 3, last / 7}}) {
            const QUrl sample(result.expand(tile), QUrl::StrictMode);
            if (!sample.isValid() || sample.host().isEmpty()) {
                *error = QStringLiteral("the tile URL is not a valid URL: %1").arg(sample.errorString());
                return std::nullopt;
            }
            if (sample.adjusted(QUrl::NormalizePathSegments) != sample) {
                *error = QStringLiteral("the tile URL's path would change as it is normalised");
                return std::nullopt;
            }
        }
    }
    return result;
}

QString TileUrlTemplate::expand(TileId tile) const
{
    QString out;
    out.reserve(m_text.size() + 16);
    for (const Part &part : m_parts) {
        if (const auto *literal = std::get_if<QString>(&part)) {
            out += *literal;
            continue;
        }
        switch (std::get<Field>(part)) {
        case Field::Zoom: out += QString::number(tile.z); break;
        case Field::X: out += QString::number(tile.x); break;
        case Field::Y: out += QString::number(tile.y); break;
        case Field::Subdomain: out += QChar(u'a' + (unsigned(tile.x) + unsigned(tile.y)) % 3); break;
        }
    }
    return out;
}

QUrl TileUrlTemplate::url(TileId tile) const
{
    return QUrl(expand(tile), QUrl::StrictMode);
}

QString TileUrlTemplate::host() const
{
    return url({}).host().toLower();
}

} // namespace korvale::map
