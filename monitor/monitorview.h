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

// The monitor's own colours: the header and hex lines, the "ASCII" part,
// the decoded line and its flags, and the background they are drawn on.
struct MonitorColours
{
    QColor header{0, 0, 255};
    QColor text{0, 128, 0};
    QColor decoded{0x6b, 0x2d, 0x5c};
    QColor flags{0xb3, 0x3c, 0x00};
    QColor background{Qt::white};
};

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

    // Which lines each block holds; the blocks in view are drawn anew.
    void setBlockLayout(BlockLayout layout);
    BlockLayout blockLayout() const { return m_layout; }
    void setColours(const MonitorColours &colours);

    void setTimeSeparator(QChar separator) { m_timeSeparator = separator; }
    // Starts an empty monitor with another history size.
    void setHistoryCapacity(qsizetype characters);
    // Benchmark-only: skip drawing, to measure everything else.
    void setDrawingEnabled(bool enabled) { m_drawingEnabled = enabled; }

    const MonitorHistory &history() const { return m_history; }

private:
    void RichEdit1Change();
    void drawPackets(const MonitorHistory::Plan &plan);
    void drawPacket(QTextCursor &cursor, const Packet &packet);
    void redraw();

    MonitorHistory m_history{HistoryCharacters};
    BlockLayout m_layout{false, true};
    MonitorColours m_colours;
    QTextCharFormat m_blue;
    QTextCharFormat m_green;
    QTextCharFormat m_decoded;
    QTextCharFormat m_flags;
    // The packets whose blocks the monitor shows, oldest first, so that a
    // change of layout can draw them anew.
    std::deque<Packet> m_shown;
    QChar m_timeSeparator = QLatin1Char(':');
    bool m_drawingEnabled = true;
    // Packets waiting for the next refresh: by the history's own rule, only
    // as many of the newest as it can still show.
    std::deque<Packet> m_waiting;
    MonitorHistory m_waitingHistory{HistoryCharacters};
    QTimer m_refreshTimer;
};

} // namespace korvale
