// The packet monitor: a read-only view of coloured packet blocks that keeps
// a rolling history and follows the newest packet while the operator is at
// the end of it.
#pragma once

#include "packetmonitor.h"
#include "themecolours.h"

#include <QList>
#include <QPlainTextEdit>
#include <QTextCharFormat>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <functional>
#include <vector>

namespace korvale {

// The monitor's own colours: the header and hex lines, the "ASCII" part,
// the decoded line and its flags, and the background they are drawn on.
// A theme's, the light one's until another is set.
struct MonitorColours
{
    QColor header{LightColours.monitorHeader};
    QColor text{LightColours.monitorAscii};
    QColor decoded{LightColours.monitorDecoded};
    QColor flags{LightColours.monitorWarning};
    QColor background{LightColours.monitorBackground};

    static MonitorColours of(const ThemeColours &theme)
    {
        return {QColor(theme.monitorHeader), QColor(theme.monitorAscii), QColor(theme.monitorDecoded),
                QColor(theme.monitorWarning), QColor(theme.monitorBackground)};
    }
    friend bool operator==(const MonitorColours &, const MonitorColours &) = default;
};

class MonitorView : public QPlainTextEdit, public PacketSink
{
    Q_OBJECT

public:
    // The packets the monitor holds: the newest, each block whole, the
    // oldest going first. It is also the most a refresh draws, however many
    // came since the one before. Some 350 K characters in the usual layout.
    static constexpr qsizetype HistoryPackets = 1000;
    // Never less text than this is kept, in whole blocks: the 64 K
    // characters an operator can count on. Where blocks are small (a header
    // alone, an engine's frames) the monitor holds more packets than
    // HistoryPackets.
    static constexpr qsizetype HeldCharacters = 64 * 1024;

    // Whether a packet is shown; an empty function shows every packet.
    using PacketFilter = std::function<bool(const Packet &)>;

    explicit MonitorView(QWidget *parent = nullptr);

    // Adds the packets of one read, each in its own block of lines. They are
    // drawn together with those of later reads at the next refresh (at once
    // when the refresh interval is 0): the newest the history holds, so that
    // a burst ends as if each packet had been drawn in turn.
    void appendPackets(std::span<const Packet> packets);
    void appendPackets(const std::vector<Packet> &packets) { appendPackets(std::span<const Packet>(packets)); }
    // As a sink: the packets of one read, as appendPackets().
    void take(std::span<const Packet> packets) override { appendPackets(packets); }
    // Draws what is waiting now.
    void refresh();
    // How long packets may wait to be drawn together. The eye cannot tell
    // 40 ms, and a burst then costs one layout instead of thousands.
    void setRefreshInterval(std::chrono::milliseconds interval) { m_refreshInterval = interval; }
    // A refresh waits at least this many times as long as the last drawing
    // took: however fast packets come and however slow the machine, drawing
    // takes at most a fifth of the window's time.
    static constexpr int DrawingShare = 4;
    // How long packets that arrive now wait to be drawn, when no refresh is
    // waiting yet.
    std::chrono::nanoseconds refreshDelay() const
    {
        return std::max<std::chrono::nanoseconds>(m_refreshInterval, DrawingShare * m_lastDrawing);
    }
    // N2Click: empties the monitor.
    void clearMonitor();

    // Which lines each block holds; the blocks in view are drawn anew.
    void setBlockLayout(BlockLayout layout);
    BlockLayout blockLayout() const { return m_layout; }
    void setColours(const MonitorColours &colours);
    const MonitorColours &colours() const { return m_colours; }

    void setTimeSeparator(QChar separator) { m_timeSeparator = separator; }
    // Starts an empty monitor that holds another number of packets, and at
    // least as many characters as given (none: just the packets).
    void setHistoryCapacity(qsizetype packets, qsizetype characters = 0);
    qsizetype historyCapacity() const { return m_capacity; }
    // Benchmark-only: skip drawing, to measure everything else.
    void setDrawingEnabled(bool enabled) { m_drawingEnabled = enabled; }

    // Paused, the text stands still: nothing is drawn or dropped, while
    // arriving packets wait (as many as the history holds) and are counted.
    // Resuming draws them and goes to the end.
    void setPaused(bool paused);
    bool isPaused() const { return m_paused; }
    // Packets that arrived since the pause, whether the filter shows them
    // or not: the operator asks how much went by.
    qint64 newSincePause() const { return m_newSincePause; }

    // Only packets the filter accepts are drawn. The recent packets are
    // kept whatever the filter says, so a new filter draws at once the
    // newest of them that it accepts. The filter runs once per arriving
    // packet, and over the recent packets when it changes.
    void setPacketFilter(PacketFilter accepts);
    bool hasPacketFilter() const { return bool(m_accepts); }

    // At the end of the text the monitor follows each new packet; scrolled
    // up, it holds the operator's place.
    bool isFollowing() const;
    // Goes to the newest packet and follows again.
    void scrollToEnd();

    // The packets whose blocks the monitor shows, oldest first.
    const QList<Packet> &shownPackets() const { return m_shown; }
    // Recent packets whatever the filter: the newest the history holds,
    // oldest first.
    const QList<Packet> &recentPackets() const { return m_recent; }

signals:
    // While paused, at most once per refresh; 0 on pausing and resuming.
    void pausedCountChanged(qint64 newSincePause);

private:
    void keepNewest(QList<Packet> &list, std::span<const Packet> packets) const;
    void queueAccepted(std::span<const Packet> packets);
    void scheduleRefresh();
    void drawWaiting();
    void drawPackets(qsizetype dropOld);
    void drawPacket(QTextCursor &cursor, const Packet &packet);
    void insertLine(QTextCursor &cursor, const QString &line, qsizetype warningLength, bool lastLine,
                    const QString &toolTip = {});
    void clearView();
    void RichEdit1Change();
    void redraw();
    void redrawPackets(const QList<Packet> &drawn, const QList<Packet> &waiting);

    qsizetype m_capacity = HistoryPackets;
    qsizetype m_heldCharacters = HeldCharacters;
    BlockLayout m_layout{false, true};
    MonitorColours m_colours;
    QTextCharFormat m_blue;
    QTextCharFormat m_green;
    QTextCharFormat m_decoded;
    QTextCharFormat m_flags;
    QChar m_timeSeparator = QLatin1Char(':');
    bool m_drawingEnabled = true;
    // The packets whose blocks the monitor shows, oldest first, so that a
    // change of layout can draw them anew.
    QList<Packet> m_shown;
    // The packets the filter accepted since the last refresh: the newest
    // the history holds.
    QList<Packet> m_waiting;
    QTimer m_refreshTimer;
    std::chrono::milliseconds m_refreshInterval{0};
    std::chrono::nanoseconds m_lastDrawing{0}; // of the last refresh

    // Every recent packet, shown or filtered out: the newest the history holds.
    QList<Packet> m_recent;
    PacketFilter m_accepts;

    bool m_paused = false;
    qint64 m_newSincePause = 0;
    bool m_pausedCountDirty = false;
    // How many of the recent packets, at their end, arrived while paused:
    // a new filter while paused draws only those before them.
    qsizetype m_recentSincePause = 0;
};

} // namespace korvale
