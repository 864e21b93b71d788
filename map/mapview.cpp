#include "mapview.h"

#include <algorithm>

namespace korvale::map {

void MapView::pan(QPointF delta)
{
    const double s = scale();
    center.x -= delta.x() / s;
    center.y -= delta.y() / s;
    clamp();
}

void MapView::zoomAt(QPointF anchor, double steps)
{
    const WorldPoint before = toWorld(anchor);
    zoom = std::clamp(zoom + steps, MinViewZoom, MaxViewZoom);
    const WorldPoint after = toWorld(anchor);
    center.x += before.x - after.x;
    center.y += before.y - after.y;
    clamp();
}

void MapView::clamp()
{
    zoom = std::clamp(zoom, MinViewZoom, MaxViewZoom);
    center.x = std::clamp(center.x, 0.0, 1.0);
    center.y = std::clamp(center.y, 0.0, 1.0);
}

} // namespace korvale::map
