// Where the main window goes at start-up, from the stored position.
#pragma once

#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <optional>

namespace korvale {

// The place for a window of frameSize whose window system position is
// systemPos: the stored top and left where given, systemPos for a missing
// one. Nothing when neither is stored, or when less than half of the window
// would lie on any one screen's available area (a monitor unplugged, a file
// from another machine): the window then stays where the window system put
// it rather than opening out of sight.
std::optional<QPoint> storedPlacement(std::optional<int> top, std::optional<int> left, QPoint systemPos,
                                      QSize frameSize, const QList<QRect> &screens);

} // namespace korvale
