#include "mercator.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace korvale::map {

namespace {

constexpr double Pi = std::numbers::pi;
constexpr double radians(double deg) { return deg * Pi / 180.0; }
constexpr double degrees(double rad) { return rad * 180.0 / Pi; }

} // namespace

WorldPoint project(geo::Position position)
{
    const double lat = radians(std::clamp(position.latitude, -MaxLatitude, MaxLatitude));
    return {(position.longitude + 180.0) / 360.0, (1.0 - std::asinh(std::tan(lat)) / Pi) / 2.0};
}

geo::Position unproject(WorldPoint point)
{
    return {degrees(std::atan(std::sinh(Pi * (1.0 - 2.0 * point.y)))), point.x * 360.0 - 180.0};
}

TileId tileAt(geo::Position position, int z)
{
    z = std::clamp(z, MinZoom, MaxZoom);
    const WorldPoint p = project(position);
    const int n = 1 << z;
    const auto index = [n](double v) { return std::clamp(int(std::floor(v * n)), 0, n - 1); };
    return {z, index(p.x), index(p.y)};
}

bool isValid(TileId tile)
{
    if (tile.z < MinZoom || tile.z > MaxZoom)
        return false;
    const int n = 1 << tile.z;
    return tile.x >= 0 && tile.x < n && tile.y >= 0 && tile.y < n;
}

double worldPixels(double zoom)
{
    return TileSize * std::exp2(zoom);
}

geo::Position destination(geo::Position start, double bearingDeg, double distanceKm)
{
    const double d = distanceKm / geo::EarthRadiusKm;
    const double lat1 = radians(start.latitude);
    const double lon1 = radians(start.longitude);
    const double b = radians(bearingDeg);
    const double lat2 = std::asin(std::clamp(std::sin(lat1) * std::cos(d) + std::cos(lat1) * std::sin(d) * std::cos(b),
                                             -1.0, 1.0));
    const double lon2 = lon1 + std::atan2(std::sin(b) * std::sin(d) * std::cos(lat1),
                                          std::cos(d) - std::sin(lat1) * std::sin(lat2));
    double lon = degrees(lon2);
    lon = std::fmod(lon + 540.0, 360.0) - 180.0;
    return {degrees(lat2), lon};
}

} // namespace korvale::map
