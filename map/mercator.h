// Web Mercator, the projection of the tiled web maps: the world is a square
// whose side is 1, x growing east from longitude -180, y growing south from
// latitude +85.0511 (where the square ends). At zoom z the square is 2^z
// tiles of TileSize pixels a side, tile (0, 0) in its north-west corner.
#pragma once

#include "geo.h"

#include <QHashFunctions>
#include <QPointF>
#include <QtGlobal>

namespace korvale::map {

inline constexpr int TileSize = 256;
// The latitude where the square ends: atan(sinh(pi)), in degrees.
inline constexpr double MaxLatitude = 85.0511287798066;
inline constexpr int MinZoom = 0;
inline constexpr int MaxZoom = 19;

// A point of the unit square.
struct WorldPoint
{
    double x = 0;
    double y = 0;

    friend bool operator==(const WorldPoint &, const WorldPoint &) = default;
};

struct TileId
{
    int z = 0;
    int x = 0;
    int y = 0;

    friend bool operator==(const TileId &, const TileId &) = default;
    friend size_t qHash(const TileId &t, size_t seed = 0) { return qHashMulti(seed, t.z, t.x, t.y); }
};

// The point of a position; latitudes past MaxLatitude are clamped to it,
// longitudes are taken as they are (-180 gives x 0, 180 gives x 1).
WorldPoint project(geo::Position position);
// The position of a point; the inverse of project() within the square.
geo::Position unproject(WorldPoint point);

// The tile that holds position at zoom z (0..MaxZoom); the east and south
// edges belong to the last tile.
TileId tileAt(geo::Position position, int z);
// Whether z, x and y name a tile of the square.
bool isValid(TileId tile);

// The pixels a side of the whole square at a zoom, fractional or not.
double worldPixels(double zoom);

// The position reached from start going distanceKm along the great circle
// that leaves it at bearingDeg (0 north, clockwise), on geo's sphere.
geo::Position destination(geo::Position start, double bearingDeg, double distanceKm);

} // namespace korvale::map
