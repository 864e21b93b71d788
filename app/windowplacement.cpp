#include "windowplacement.h"

namespace korvale {

namespace {

qint64 area(const QRect &rect)
{
    return rect.isEmpty() ? 0 : qint64(rect.width()) * rect.height();
}

} // namespace

std::optional<QPoint> storedPlacement(std::optional<int> top, std::optional<int> left, QPoint systemPos,
                                      QSize frameSize, const QList<QRect> &screens)
{
    if (!top && !left)
        return std::nullopt;
    const QPoint place(left.value_or(systemPos.x()), top.value_or(systemPos.y()));
    const QRect window(place, frameSize);
    for (const QRect &screen : screens) {
        if (2 * area(window & screen) >= area(window))
            return place;
    }
    return std::nullopt;
}

} // namespace korvale
