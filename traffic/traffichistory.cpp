#include "traffichistory.h"

#include <algorithm>

namespace korvale::traffic {

qint64 TrafficHistory::minuteOf(DateTime utc)
{
    // Floor, so readings before the epoch still fall into their own minute.
    const qint64 m = utc.msecs / MsecsPerMinute;
    return utc.msecs % MsecsPerMinute < 0 ? m - 1 : m;
}

int TrafficHistory::slotOf(qint64 minute)
{
    const qint64 slot = minute % Minutes;
    return int(slot < 0 ? slot + Minutes : slot);
}

bool TrafficHistory::add(DateTime utc, Line line, quint32 packets)
{
    if (packets == 0)
        return false;
    const qint64 minute = minuteOf(utc);
    bool opened = false;
    if (!m_started || minute > m_newestMinute) {
        moveTo(minute);
        opened = true;
    } else if (minute < oldestMinute()) {
        m_tooOld += packets;
        return false;
    }
    const auto slot = size_t(slotOf(minute));
    m_bins[line][slot] += packets;
    const bool first = m_totals[slot] == 0;
    m_totals[slot] += packets;
    return first || opened;
}

bool TrafficHistory::advanceTo(DateTime utc)
{
    const qint64 minute = minuteOf(utc);
    if (m_started && minute <= m_newestMinute)
        return false;
    moveTo(minute);
    return true;
}

void TrafficHistory::moveTo(qint64 minute)
{
    const qint64 steps = m_started ? std::min<qint64>(minute - m_newestMinute, Minutes) : Minutes;
    for (auto it = m_bins.begin(); it != m_bins.end();) {
        for (qint64 m = minute - steps + 1; m <= minute; ++m)
            it->second[size_t(slotOf(m))] = 0;
        const bool empty = std::all_of(it->second.begin(), it->second.end(), [](quint32 n) { return n == 0; });
        it = empty ? m_bins.erase(it) : std::next(it);
    }
    for (qint64 m = minute - steps + 1; m <= minute; ++m)
        m_totals[size_t(slotOf(m))] = 0;
    m_newestMinute = minute;
    m_started = true;
}

void TrafficHistory::clear()
{
    m_bins.clear();
    m_totals.fill(0);
    m_newestMinute = 0;
    m_tooOld = 0;
    m_started = false;
}

QList<Line> TrafficHistory::lines() const
{
    QList<Line> lines;
    for (const auto &[line, bins] : m_bins)
        lines += line;
    return lines;
}

QList<int> TrafficHistory::ports() const
{
    QList<int> ports;
    for (const auto &[line, bins] : m_bins)
        ports += line.port;
    std::sort(ports.begin(), ports.end());
    ports.erase(std::unique(ports.begin(), ports.end()), ports.end());
    return ports;
}

quint32 TrafficHistory::count(Line line, qint64 minute) const
{
    if (!m_started || minute > m_newestMinute || minute < oldestMinute())
        return 0;
    const auto it = m_bins.find(line);
    return it == m_bins.end() ? 0 : it->second[size_t(slotOf(minute))];
}

quint32 TrafficHistory::count(int port, qint64 minute) const
{
    quint32 sum = 0;
    for (const auto &[line, bins] : m_bins) {
        if (line.port == port)
            sum += count(line, minute);
    }
    return sum;
}

quint32 TrafficHistory::peak() const
{
    quint32 most = 0;
    for (const auto &[line, bins] : m_bins)
        most = std::max(most, *std::max_element(bins.begin(), bins.end()));
    return most;
}

} // namespace korvale::traffic
