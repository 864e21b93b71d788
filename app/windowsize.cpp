#include "windowsize.h"

namespace korvale {

QSize fittedWindowSize(std::optional<int> width, std::optional<int> height, QSize minimum, QSize frameExtra,
                       const QRect &available)
{
    QSize size = width && height ? QSize(*width, *height) : minimum;
    if (!available.isEmpty())
        size = size.boundedTo(available.size() - frameExtra.expandedTo(QSize(0, 0)));
    return size.expandedTo(minimum);
}

} // namespace korvale
