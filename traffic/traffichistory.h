// Packets per minute per engine and radio port over the last hour: a fixed
// ring of minute bins per line (engine and port), so memory stays the same
// however long it runs.
#pragma once

#include "datetime.h"

#include <QList>
#include <QtGlobal>

#include <array>
#include <map>

namespace korvale::traffic {

// One line of the chart: the packets of one radio port of one engine.
struct Line
{
    int engine = 0; // an index into the run's engine list; -1 for a file's packets
    int port = -1;  // from 0; -1 when unknown

    friend auto operator<=>(const Line &, const Line &) = default;
};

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
    bool add(DateTime utc, Line line, quint32 packets = 1);
    // The same on port of engine 0.
    bool add(DateTime utc, int port, quint32 packets = 1) { return add(utc, Line{0, port}, packets); }
    // Moves the window on to the minute of utc, empty minutes counting
    // zero. True when it moved.
    bool advanceTo(DateTime utc);
    void clear();

    bool isEmpty() const { return !m_started; }
    // The window's newest minute, in whole minutes of the DateTime clock;
    // the window holds it and the Minutes - 1 minutes before it.
    qint64 newestMinute() const { return m_newestMinute; }
    qint64 oldestMinute() const { return m_newestMinute - Minutes + 1; }
    // Lines with packets in the window, by engine, then port (-1 first).
    QList<Line> lines() const;
    // Ports with packets in the window of any engine, in ascending order
    // (-1 first).
    QList<int> ports() const;
    // Packets of line in minute; 0 outside the window.
    quint32 count(Line line, qint64 minute) const;
    // Packets of port in minute, of every engine; 0 outside the window.
    quint32 count(int port, qint64 minute) const;
    // The largest count of any line and minute in the window.
    quint32 peak() const;
    // Packets that came too late for the window, e.g. after the clock was
    // set back by more than an hour.
    qint64 tooOld() const { return m_tooOld; }

    static qint64 minuteOf(DateTime utc);

private:
    using Bins = std::array<quint32, Minutes>;
    static int slotOf(qint64 minute);
    void moveTo(qint64 minute);

    std::map<Line, Bins> m_bins; // a line leaves once its bins are all zero
    Bins m_totals{};            // all ports
    qint64 m_newestMinute = 0;
    qint64 m_tooOld = 0;
    bool m_started = false;
};

} // namespace korvale::traffic
