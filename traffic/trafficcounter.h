// The traffic history as a taker of received packets: each read's packets
// are counted per minute and port, and time comes from the injected clock.
// It tells its chart when to draw: at once for the first change after a
// quiet spell, then at most every redraw interval while counts go on
// changing (a flood costs one drawing per interval), and at each new minute.
#pragma once

#include "clock.h"
#include "packet.h"
#include "traffichistory.h"

#include <QObject>
#include <QTimer>
#include <chrono>

namespace korvale::traffic {

class TrafficCounter : public QObject, public PacketSink
{
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds DefaultRedrawInterval{2000};

    explicit TrafficCounter(const Clock &clock, QObject *parent = nullptr);

    // The packets of one read share their reading, and mostly their engine
    // and port: each run of them is counted at once.
    void take(std::span<const Packet> packets) override;
    // Counts packets heard at utc on port (from 0, -1 when unknown) of
    // engine (-1 for a file's packets).
    void add(DateTime utc, int port, quint32 packets = 1, int engine = 0);
    void clear();

    // While it follows the clock (the default), the window moves on every
    // minute even without traffic; an opened file's traffic ends the
    // window at its last packet instead.
    void setFollowsClock(bool follows);
    bool followsClock() const { return m_followsClock; }

    // Moves the window on to the clock's minute and tells the chart.
    void refresh();

    const TrafficHistory &history() const { return m_history; }

    // 0 tells of every change at once.
    void setRedrawInterval(std::chrono::milliseconds interval) { m_redrawTimer.setInterval(interval); }

signals:
    // Draw the history now.
    void changed();

private:
    void countsChanged();
    void onRedrawTimer();
    void scheduleNextMinute();

    const Clock &m_clock;
    TrafficHistory m_history;
    QTimer m_minuteTimer;
    QTimer m_redrawTimer;   // runs for a redraw interval after each drawing for changed counts
    bool m_pending = false; // counts changed since that drawing
    bool m_followsClock = true;
};

} // namespace korvale::traffic
