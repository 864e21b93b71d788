#include "geo.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace korvale::geo {

namespace {

// A locator of 8 characters names a square of 1/120 degree of longitude by
// 1/240 degree of latitude; counting in those steps keeps every digit exact
// (floating divisions would put a point on a square's edge on either side).
constexpr int LongitudeSteps = 120; // per degree
constexpr int LatitudeSteps = 240;
// Steps per field (20 by 10 degrees), square (2 by 1), subsquare (1/12 by 1/24).
constexpr int FieldSteps = 2400;
constexpr int SquareSteps = 240;
constexpr int SubsquareSteps = 10;
constexpr int TotalSteps = 18 * FieldSteps; // both ways: 360 * 120 = 180 * 240

constexpr double Radians = std::numbers::pi / 180.0;

int stepOf(double degreesFromOrigin, int stepsPerDegree)
{
    const double step = std::floor(degreesFromOrigin * stepsPerDegree);
    return int(std::clamp(step, 0.0, double(TotalSteps - 1)));
}

// The value of one character of a locator, or -1 when it is out of range.
int letterValue(QChar c, int count)
{
    const char16_t lower = c.toLower().unicode();
    const int value = int(lower) - 'a';
    return value >= 0 && value < count ? value : -1;
}

int digitValue(QChar c)
{
    const int value = int(c.unicode()) - '0';
    return value >= 0 && value <= 9 ? value : -1;
}

} // namespace

std::optional<Position> fromLocator(QStringView locator)
{
    const qsizetype length = locator.size();
    if (length != 4 && length != 6 && length != 8)
        return std::nullopt;

    // Each pair of characters: its value and its size in steps.
    int longitude = 0;
    int latitude = 0;
    int size = 0;
    for (qsizetype pair = 0; pair < length; pair += 2) {
        int lon = -1;
        int lat = -1;
        switch (pair) {
        case 0:
            lon = letterValue(locator[0], 18);
            lat = letterValue(locator[1], 18);
            size = FieldSteps;
            break;
        case 2:
            lon = digitValue(locator[2]);
            lat = digitValue(locator[3]);
            size = SquareSteps;
            break;
        case 4:
            lon = letterValue(locator[4], 24);
            lat = letterValue(locator[5], 24);
            size = SubsquareSteps;
            break;
        default:
            lon = digitValue(locator[6]);
            lat = digitValue(locator[7]);
            size = 1;
            break;
        }
        if (lon < 0 || lat < 0)
            return std::nullopt;
        longitude += lon * size;
        latitude += lat * size;
    }
    // The centre: half the last pair's square further.
    return Position{(latitude + size / 2.0) / LatitudeSteps - 90.0,
                    (longitude + size / 2.0) / LongitudeSteps - 180.0};
}

QString toLocator(Position position, int length)
{
    if (length != 4 && length != 8)
        length = 6;
    const int lon = stepOf(position.longitude + 180.0, LongitudeSteps);
    const int lat = stepOf(position.latitude + 90.0, LatitudeSteps);

    QString text;
    text.reserve(length);
    text += QChar(u'A' + lon / FieldSteps);
    text += QChar(u'A' + lat / FieldSteps);
    text += QChar(u'0' + lon % FieldSteps / SquareSteps);
    text += QChar(u'0' + lat % FieldSteps / SquareSteps);
    if (length >= 6) {
        text += QChar(u'a' + lon % SquareSteps / SubsquareSteps);
        text += QChar(u'a' + lat % SquareSteps / SubsquareSteps);
    }
    if (length == 8) {
        text += QChar(u'0' + lon % SubsquareSteps);
        text += QChar(u'0' + lat % SubsquareSteps);
    }
    return text;
}

double distanceKm(Position from, Position to)
{
    const double lat1 = from.latitude * Radians;
    const double lat2 = to.latitude * Radians;
    const double halfLat = (lat2 - lat1) / 2;
    const double halfLon = (to.longitude - from.longitude) * Radians / 2;
    const double a = std::sin(halfLat) * std::sin(halfLat)
        + std::cos(lat1) * std::cos(lat2) * std::sin(halfLon) * std::sin(halfLon);
    const double clamped = std::clamp(a, 0.0, 1.0);
    return 2 * EarthRadiusKm * std::atan2(std::sqrt(clamped), std::sqrt(1 - clamped));
}

double bearingDeg(Position from, Position to)
{
    // From a pole the formula below gives the direction of the meridian the
    // pole was reached by, which means nothing on the ground.
    if (from.latitude >= 90.0)
        return 180.0;
    if (from.latitude <= -90.0)
        return 0.0;
    const double lat1 = from.latitude * Radians;
    const double lat2 = to.latitude * Radians;
    const double dLon = (to.longitude - from.longitude) * Radians;
    const double y = std::sin(dLon) * std::cos(lat2);
    const double x = std::cos(lat1) * std::sin(lat2) - std::sin(lat1) * std::cos(lat2) * std::cos(dLon);
    const double degrees = std::fmod(std::atan2(y, x) / Radians + 360.0, 360.0);
    // -1e-15 + 360 rounds to 360, which is north too.
    return degrees >= 360.0 ? 0.0 : degrees;
}

std::optional<double> resolvedBearingDeg(Position from, Position to, double resolutionM)
{
    const double metres = distanceKm(from, to) * 1000;
    if (metres < resolutionM || metres == 0)
        return std::nullopt;
    return bearingDeg(from, to);
}

} // namespace korvale::geo
