// The main window's size at start-up, from the stored one.
#pragma once

#include <QRect>
#include <QSize>
#include <optional>

namespace korvale {

// The size for the main window: the stored width and height when both are
// given, else the minimum; never more than the screen's available area
// less the window's frame (frameExtra: the frame's width and height
// together), so that a size from another machine, or one no screen can
// hold, opens in full view rather than as a window of gigabytes; and never
// less than minimum, the least the window can be. An empty available area
// (no screen known) bounds nothing.
QSize fittedWindowSize(std::optional<int> width, std::optional<int> height, QSize minimum, QSize frameExtra,
                       const QRect &available);

} // namespace korvale
