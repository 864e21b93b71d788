#include "fileviews.h"

namespace korvale {

FileViews::FileViews(const Clock &clock)
    : traffic(clock)
{
    // A file's traffic ends at its last packet, not at the clock's minute.
    traffic.setFollowsClock(false);
}

void FileViews::take(std::span<const Packet> packets)
{
    stationSink.take(packets);
    messages.take(packets);
    traffic.take(packets);
    map.take(packets);
}

} // namespace korvale
