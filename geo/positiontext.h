// A position as the operator types it in the settings: decimal degrees,
// degrees and minutes (and seconds), or a Maidenhead locator.
#pragma once

#include "geo.h"

#include <QString>
#include <QStringView>

#include <optional>

namespace korvale::geo {

struct PositionText
{
    std::optional<Position> position; // set when the text is a position
    QString error;                    // otherwise why not, naming where: never empty then
};

// Reads a position: latitude first, then longitude, apart by blanks or a
// comma. Each is
//   - decimal degrees with an optional sign: "49.0583 -72.0292";
//   - degrees, minutes and optional seconds: "49°03.50'N 72°01.75'W",
//     "49°03'30\"N" (the marks may be ° or d, ' or ′, " or ″ or '');
//   - either with a hemisphere letter before or after it instead of a sign:
//     "N49.0583 W72.0292", "49.0583N, 72.0292W";
// or the whole text is a locator of 4, 6 or 8 characters: "FN31pr".
// Blanks around the text are ignored; the decimal mark is a point only.
// Never throws; bad text gives a message such as "longitude: minutes must
// be below 60 (at \"72°61'W\")".
PositionText parsePosition(QStringView text);

// The position as parsePosition() reads it back: decimal degrees with six
// decimals (about 0.1 m), "49.058300 -72.029200".
QString positionText(Position position);

} // namespace korvale::geo
