// The packet monitor: a read-only view of coloured packet blocks that keeps
// a rolling history and follows the newest packet while the operator is at
// the end of it.
#pragma once

#include "packetmonitor.h"
#include "themecolours.h"

#include <QElapsedTimer>
#include <QList>
#include <QPlainTextEdit>
#include <QTextCharFormat>
#include <QTimer>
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
    // Characters of history the monitor holds at least (four times the
    // 64 K characters an operator can count on).
    static constexpr qsizetype HistoryCharacters = 256 * 1024;

    // Whether a packet is shown; an empty function shows every packet.
    using PacketFilter = std::function<bool(const Packet &)>;

    explicit MonitorView(QWidget *parent = nullptr);

    // Adds the packets of one read, each in its own block of lines. They are
    // drawn together with those of later reads at the next refresh (at once
    // when the refresh interval is 0); packets that the rolling history would
    // drop at once are never drawn, so a burst ends exactly as if each
    // packet had been drawn in turn.
    void appendPackets(std::span<const Packet> packets);
    void appendPackets(const std::vector<Packet> &packets) { appendPackets(std::span<const Packet>(packets)); }
    // As a sink: the packets of one read, as appendPackets().
    void take(std::span<const Packet> packets) override { appendPackets(packets); }
    // Draws what is waiting now.
    void refresh();
    // How long packets may wait to be drawn together. The eye cannot tell
    // 40 ms, and a burst then costs one layout instead of thousands.
    void setRefreshInterval(std::chrono::milliseconds interval) { m_refreshInterval = interval; }
    // While more arrives between two refreshes than the history holds, no
    // one can read it: the monitor is then drawn at most this often, and the
    // window's time goes to taking the packets.
    static constexpr std::chrono::milliseconds FloodRefreshInterval{250};
    // How long packets that arrive now wait to be drawn: a flood is known
    // by the last refresh, or by the packets waiting now.
    std::chrono::milliseconds refreshDelay() const
    {
        return (m_flooded || m_waitingOverflowed) && m_refreshInterval > std::chrono::milliseconds(0)
                ? std::max(m_refreshInterval, FloodRefreshInterval)
                : m_refreshInterval;
    }
    // N2Click: empties the monitor.
    void clearMonitor();

    // Which lines each block holds; the blocks in view are drawn anew.
    void setBlockLayout(BlockLayout layout);
    BlockLayout blockLayout() const { return m_layout; }
    void setColours(const MonitorColours &colours);
    const MonitorColours &colours() const { return m_colours; }

    void setTimeSeparator(QChar separator) { m_timeSeparator = separator; }
    // Starts an empty monitor with another history size.
    void setHistoryCapacity(qsizetype characters);
    // Benchmark-only: skip drawing, to measure everything else.
    void setDrawingEnabled(bool enabled) { m_drawingEnabled = enabled; }

    // Paused, the text stands still: nothing is drawn or dropped, while
    // arriving packets wait (as many as the history would keep) and are
    // counted. Resuming draws them and goes to the end.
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

    // Blocks drawn, and the history of them.
    const MonitorHistory &history() const { return m_history; }
    // Recent packets whatever the filter: the newest that an unfiltered
    // monitor would hold in the current layout, oldest first. In a flood,
    // the packets of the reads since the last refresh join them at the next.
    const QList<Packet> &recentPackets() const { return m_recent; }

signals:
    // While paused, at most once per refresh; 0 on pausing and resuming.
    void pausedCountChanged(qint64 newSincePause);

private:
    bool defersReads() const;
    void deferPackets(std::span<const Packet> packets);
    void takePackets(std::span<const Packet> packets);
    void takePending();
    template<typename LengthOf>
    void keepRecent(std::span<const Packet> packets, LengthOf lengthOf);
    void remeasureRecent();
    template<typename LengthOf>
    void queuePackets(std::span<const Packet> packets, LengthOf lengthOf);
    template<typename PacketAt, typename LengthOf>
    void queuePackets(std::size_t count, PacketAt packetAt, LengthOf lengthOf);
    void drawWaiting();
    void clearView();
    void RichEdit1Change();
    void drawPackets(const MonitorHistory::Plan &plan);
    void scheduleRefresh();
    void drawPacket(QTextCursor &cursor, HeaderLines &headers, const Packet &packet);
    void insertLine(QTextCursor &cursor, const QString &line, qsizetype warningLength, bool lastLine,
                    const QString &toolTip = {});
    void redraw();
    void redrawPackets(const std::vector<Packet> &drawn, const std::vector<Packet> &waiting);

    MonitorHistory m_history{HistoryCharacters};
    BlockLayout m_layout{false, true};
    MonitorColours m_colours;
    QTextCharFormat m_blue;
    QTextCharFormat m_green;
    QTextCharFormat m_decoded;
    QTextCharFormat m_flags;
    // The packets whose blocks the monitor shows, oldest first, so that a
    // change of layout can draw them anew.
    // Packet queues are lists: libstdc++'s deque holds two packets per node
    // and allocates that often, while a list drops its oldest by moving its
    // start and grows by doubling.
    QList<Packet> m_shown;
    QChar m_timeSeparator = QLatin1Char(':');
    bool m_drawingEnabled = true;
    // Packets waiting for the next refresh: by the history's own rule, only
    // as many of the newest as it can still show.
    QList<Packet> m_waiting;
    MonitorHistory m_waitingHistory{HistoryCharacters};
    QTimer m_refreshTimer;
    QElapsedTimer m_waitingSince;    // since the refresh waiting was started
    bool m_refreshWaitsLong = false; // it waits as long as a flood's
    std::chrono::milliseconds m_refreshInterval{0};
    bool m_flooded = false;          // the last refresh had more new packets than the history holds
    bool m_waitingOverflowed = false; // so far, the packets waiting have
    // The newest packets of a flood's reads, not yet measured: measuring
    // back a history's worth from each read's newest packet cost more than
    // all else the monitor does in a burst. Taken together at the refresh,
    // the history's rule keeps the same packets, as it depends only on
    // their sequence. They wait undecoded (a whole packet is ten times the
    // size) with the least their block can measure.
    struct Pending
    {
        Packet::Undecoded packet;
        qsizetype leastLength = 0;
    };
    QList<Pending> m_pending;
    std::vector<Packet> m_taking; // the pending being taken, decoded again; keeps its room

    // Every recent packet, shown or filtered out, measured as the
    // unfiltered monitor would hold them.
    QList<Packet> m_recent;
    MonitorHistory m_recentHistory{HistoryCharacters};
    PacketFilter m_accepts;
    // Block lengths of the packets being appended, measured on first use
    // (negative until then): both histories ask for the same ones.
    std::vector<qsizetype> m_newLengths;
    std::vector<qsizetype> m_leastLengths; // of a deferred read's newest packets; keeps its room
    std::vector<std::size_t> m_acceptedIndices; // of the packets being appended; reused

    bool m_paused = false;
    qint64 m_newSincePause = 0;
    bool m_pausedCountDirty = false;
    // How many of the recent packets, at their end, arrived while paused:
    // a new filter while paused draws only those before them.
    std::size_t m_recentSincePause = 0;
};

} // namespace korvale
