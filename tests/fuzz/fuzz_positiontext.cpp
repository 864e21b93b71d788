// The position an operator types: whatever the text, parsePosition() either
// gives a position within range and no error, or an error and no position;
// a position read back from its stored text is the same to a tenth of a
// metre, and its locator names a square that holds it.

#include "geo.h"
#include "positiontext.h"

#include <QString>

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

[[noreturn]] void fault(const QString &text, const char *what)
{
    std::fprintf(stderr, "parsePosition(\"%s\"): %s\n", qPrintable(text), what);
    std::abort();
}

void check(const QString &text)
{
    using namespace korvale::geo;
    const PositionText parsed = parsePosition(text);
    if (!parsed.position) {
        if (parsed.error.isEmpty())
            fault(text, "no position and no error");
        return;
    }
    if (!parsed.error.isEmpty())
        fault(text, "a position and an error");
    const Position p = *parsed.position;
    if (!std::isfinite(p.latitude) || !std::isfinite(p.longitude) || std::abs(p.latitude) > 90
        || std::abs(p.longitude) > 180)
        fault(text, "a position out of range");

    const PositionText again = parsePosition(positionText(p));
    if (!again.position || std::abs(again.position->latitude - p.latitude) > 1e-6
        || std::abs(again.position->longitude - p.longitude) > 1e-6)
        fault(text, "its stored text reads back as another position");

    const std::optional<Position> centre = fromLocator(toLocator(p, 8));
    if (!centre || std::abs(centre->latitude - p.latitude) > 0.5 / 240 + 1e-9
        || std::abs(centre->longitude - p.longitude) > 0.5 / 120 + 1e-9)
        fault(text, "its locator's square does not hold it");
    if (distanceKm(p, *centre) > 1.0 || !(bearingDeg(p, *centre) >= 0 && bearingDeg(p, *centre) < 360))
        fault(text, "distance or bearing to its locator's centre out of range");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    check(QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size)));
    return 0;
}
