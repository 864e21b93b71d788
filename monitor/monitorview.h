// The packet monitor: a read-only view of coloured packet blocks that keeps
// a rolling history and follows the newest packet.
#pragma once

#include "packetmonitor.h"

#include <QPlainTextEdit>
#include <QTextCharFormat>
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

    // Draws the packets of one read, each in its own block of lines. Packets
    // that the rolling history would drop at once are not drawn at all.
    void appendPackets(const std::vector<Packet> &packets);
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
    void drawPackets(const std::vector<Packet> &packets, const MonitorHistory::Plan &plan);

    MonitorHistory m_history{HistoryCharacters};
    QTextCharFormat m_blue;
    QTextCharFormat m_green;
    QChar m_timeSeparator = QLatin1Char(':');
    bool m_drawingEnabled = true;
    std::vector<qsizetype> m_lengths;
};

} // namespace korvale
