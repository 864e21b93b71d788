// What part of the world the map shows: the centre, a zoom level (the
// world is TileSize * 2^zoom pixels a side; fractional levels are drawn
// from the nearest whole level's tiles, scaled) and the size in pixels.
#pragma once

#include "mercator.h"

#include <QPointF>
#include <QRectF>
#include <QSizeF>

namespace korvale::map {

struct MapView
{
    static constexpr double MinViewZoom = 1.0;
    static constexpr double MaxViewZoom = MaxZoom;

    WorldPoint center{0.5, 0.5};
    double zoom = 2;
    QSizeF size{800, 600}; // device-independent pixels

    double scale() const { return worldPixels(zoom); }
    QPointF toScreen(WorldPoint p) const
    {
        const double s = scale();
        return {(p.x - center.x) * s + size.width() / 2, (p.y - center.y) * s + size.height() / 2};
    }
    WorldPoint toWorld(QPointF screen) const
    {
        const double s = scale();
        return {center.x + (screen.x() - size.width() / 2) / s, center.y + (screen.y() - size.height() / 2) / s};
    }
    // The world the view shows, as a rectangle of the unit square's coordinates.
    QRectF worldRect() const
    {
        const double s = scale();
        return {center.x - size.width() / 2 / s, center.y - size.height() / 2 / s, size.width() / s,
                size.height() / s};
    }

    // Moves the view by a drag of delta pixels (the world follows the mouse).
    void pan(QPointF delta);
    // Zooms by steps levels (fractional too), keeping the world point under
    // anchor (a screen point) where it is.
    void zoomAt(QPointF anchor, double steps);
    // Keeps the centre on the square and the zoom within its limits.
    void clamp();
};

} // namespace korvale::map
