// A tile server's URL template, as settings.ini gives it: the URL of one
// tile with {z}, {x} and {y} where the zoom and the tile's column and row
// go, and optionally {s} for one of the server's sub-domains (a, b or c):
// "https://tile.openstreetmap.org/{z}/{x}/{y}.png".
//
// The text comes from a file the user (or anyone) may edit: it is checked
// before any request is made from it, and a fault gets a message naming it.
#pragma once

#include "mercator.h"

#include <QString>
#include <QStringView>
#include <QUrl>

#include <optional>
#include <variant>
#include <vector>

namespace korvale::map {

inline constexpr QStringView DefaultTileUrl = u"https://tile.openstreetmap.org/{z}/{x}/{y}.png";
inline constexpr QStringView DefaultAttribution = u"© OpenStreetMap contributors";
// Longer templates are refused: no tile server needs one.
inline constexpr qsizetype MaxTileUrlLength = 1024;

class TileUrlTemplate
{
public:
    enum class Field { Zoom, X, Y, Subdomain };

    // The template of text, or nullopt with *error set to what is wrong and
    // where: "the tile URL must start with http:// or https://", "unknown
    // placeholder {q} at character 31", "{x} is missing", ... Never throws.
    static std::optional<TileUrlTemplate> parse(QStringView text, QString *error);

    // The URL of a tile; {s} takes a, b or c by the tile's column and row,
    // so that one tile always comes from the same sub-domain (and cache).
    QUrl url(TileId tile) const;
    // The text parsed.
    const QString &text() const { return m_text; }
    // The server's host name, lower case.
    QString host() const;

private:
    using Part = std::variant<QString, Field>;
    TileUrlTemplate() = default;
    QString expand(TileId tile) const;

    QString m_text;
    std::vector<Part> m_parts;
};

} // namespace korvale::map
