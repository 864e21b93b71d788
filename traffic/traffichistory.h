// Packets per minute per radio port over the last hour: a fixed ring of
// minute bins per port, so memory stays the same however long it runs.
#pragma once

#include "datetime.h"

#include <QList>
#include <QtGlobal>

#include <array>
#include <map>

namespace korvale::traffic {

class TrafficHistory
{
public:
    static constexpr int Minutes = 60;
    static constexpr qint64 MsecsPerMinute = 60'000;

    // Counts `packets` packets heard at utc on port (from 0, -1 when
    // unknown). True when they are the first of their minute, the moment a
    // chart redraws, whether the minute was opened by them or by
    // advanceTo(); packets older than the window are not counted (see
    // tooOld()).
    bool add(DateTime utc, int port, quint32 packets = 1);
    // Moves the window on to the minute of utc, empty minutes counting
    // zero. True when it moved.
    bool advanceTo(DateTime utc);
    void clear();

    bool isEmpty() const { return !m_started; }
    // The window's newest minute, in whole minutes of the DateTime clock;
    // the window holds it and the Minutes - 1 minutes before it.
    qint64 newestMinute() const { return m_newestMinute; }
    qint64 oldestMinute() const { return m_newestMinute - Minutes + 1; }
    // Ports with packets in the window, in ascending order (-1 first).
    QList<int> ports() const;
    // Packets of port in minute; 0 outside the window.
    quint32 count(int port, qint64 minute) const;
    // The largest count of any port and minute in the window.
    quint32 peak() const;
    // Packets that came too late for the window, e.g. after the clock was
    // set back by more than an hour.
    qint64 tooOld() const { return m_tooOld; }

    static qint64 minuteOf(DateTime utc);

private:
    using Bins = std::array<quint32, Minutes>;
    static int slotOf(qint64 minute);
    void moveTo(qint64 minute);

    std::map<int, Bins> m_bins; // by port; a port leaves once its bins are all zero
    Bins m_totals{};            // all ports
    qint64 m_newestMinute = 0;
    qint64 m_tooOld = 0;
    bool m_started = false;
};

} // namespace korvale::traffic
