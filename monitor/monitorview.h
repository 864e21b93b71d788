// The packet monitor: a read-only view of coloured packet blocks that keeps
// a rolling history and follows the newest packet.
#pragma once

#include "packetmonitor.h"

#include <QPlainTextEdit>
#include <QTextCharFormat>
#include <QTimer>
#include <chrono>
#include <deque>
#include <vector>

namespace korvale {

class MonitorView : public QPlainTextEdit
{
    Q_OBJECT

public:
    // Characters of history the monitor holds at least (four times the
    // 64 K characters an operator can count on).
    static constexpr qsizetype HistoryCharacters = 256 * 1024;

    explicit MonitorView(QWidget *parent = nullptr);

    // Adds the packets of one read, each in its own block of lines. They are
    // drawn together with those of later reads at the next refresh (at once
    // when the refresh interval is 0); packets that the rolling history would
    // drop at once are never drawn, so a burst ends exactly as if each
    // packet had been drawn in turn.
    void appendPackets(const std::vector<Packet> &packets);
    // Draws what is waiting now.
    void refresh();
    // How long packets may wait to be drawn together. The eye cannot tell
    // 40 ms, and a burst then costs one layout instead of thousands.
    void setRefreshInterval(std::chrono::milliseconds interval) { m_refreshTimer.setInterval(interval); }
    // N2Click: empties the monitor.
    void clearMonitor();

    void setTimeSeparator(QChar separator) { m_timeSeparator = separator; }
    // Starts an empty monitor with another history size.
    void setHistoryCapacity(qsizetype characters);
    // Benchmark-only: skip drawing, to measure everything else.
    void setDrawingEnabled(bool enabled) { m_drawingEnabled = enabled; }

    const MonitorHistory &history() const { return m_history; }

private:
    void RichEdit1Change();
    void drawPackets(const MonitorHistory::Plan &plan);

    MonitorHistory m_history{HistoryCharacters};
    QTextCharFormat m_blue;
    QTextCharFormat m_green;
    QChar m_timeSeparator = QLatin1Char(':');
    bool m_drawingEnabled = true;
    // Packets waiting for the next refresh: by the history's own rule, only
    // as many of the newest as it can still show.
    std::deque<Packet> m_waiting;
    MonitorHistory m_waitingHistory{HistoryCharacters};
    QTimer m_refreshTimer;
};

} // namespace korvale
