// Positions on the Earth: Maidenhead locators, great-circle distance and
// initial bearing. Everything is on a sphere of the Earth's mean radius: the
// ellipsoid would change a distance by at most about 0.5 %, less than the
// precision of the positions stations send.
#pragma once

#include <QString>
#include <QStringView>

#include <optional>

namespace korvale::geo {

// The Earth's mean radius (IUGG), in km.
inline constexpr double EarthRadiusKm = 6371.0088;

// Degrees, north and east positive: latitude -90..90, longitude -180..180.
struct Position
{
    double latitude = 0;
    double longitude = 0;

    friend bool operator==(const Position &, const Position &) = default;
};

// The centre of the square a Maidenhead locator of 4, 6 or 8 characters
// names ("FN31", "FN31pr", "FN31pr27"), in either case. nullopt for any
// other length or a character out of its range.
std::optional<Position> fromLocator(QStringView locator);

// The locator of length 4, 6 or 8 (any other length gives 6) of the square
// that holds position: field letters upper case, subsquare letters lower
// case. Latitude 90 and longitude 180 belong to the last square.
QString toLocator(Position position, int length = 6);

// Great-circle distance in km (haversine, exact for near points too).
double distanceKm(Position from, Position to);

// Initial bearing from one position to the other, in degrees 0 (north)
// to below 360, clockwise. 0 when the points are the same; 180 from the
// north pole and 0 from the south pole, where every way leads south (or
// north). Between opposite points every way is as short: some value in range.
double bearingDeg(Position from, Position to);

// The bearing as bearingDeg() gives it, or nullopt when the points are less
// than resolutionM metres apart, or the same point: nearer than a position
// is known, any direction is as likely as another (0.0 km at 342°), and
// from a point to itself there is none.
std::optional<double> resolvedBearingDeg(Position from, Position to, double resolutionM);

} // namespace korvale::geo
