#include "monitorview.h"

#include "ax25.h"
#include "hextext.h"

#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <algorithm>
#include <exception>

namespace korvale {

namespace {

void appendAll(QList<Packet> &list, std::span<const Packet> packets)
{
    for (const Packet &packet : packets)
        list.append(packet);
}

QTextCharFormat textFormat(const QColor &colour, bool bold = true)
{
    QTextCharFormat format;
    format.setForeground(colour);
    format.setFontWeight(bold ? QFont::Bold : QFont::Normal);
    format.setFontItalic(false);
    format.setFontUnderline(false);
    format.setFontStrikeOut(false);
    return format;
}

} // namespace

MonitorView::MonitorView(QWidget *parent)
    : QPlainTextEdit(parent)
{
    setColours(m_colours);
    QFont font(QStringLiteral("Courier New"));
    font.setStyleHint(QFont::Monospace);
    font.setFixedPitch(true);
    font.setPixelSize(13);
    setFont(font);
    setReadOnly(true);
    setUndoRedoEnabled(false); // the history is bounded; an undo stack would not be
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_refreshTimer.setSingleShot(true);
    connect(&m_refreshTimer, &QTimer::timeout, this, &MonitorView::refresh);
}

void MonitorView::appendPackets(std::span<const Packet> packets)
{
    if (!m_drawingEnabled || packets.empty())
        return;
    if (defersReads()) {
        deferPackets(packets);
        return;
    }
    takePending();
    takePackets(packets);
}

// Reads wait while a flood's refresh does, unless a filter or the pause
// has to look at each read as it comes.
bool MonitorView::defersReads() const
{
    return !m_accepts && !m_paused && (m_flooded || m_waitingOverflowed) && m_refreshTimer.isActive();
}

// Only the newest packets that surely hold the history wait: the older
// ones would be dropped at once, whatever they measure. So no more wait
// than the history itself could hold.
void MonitorView::deferPackets(std::span<const Packet> packets)
{
    const qsizetype capacity = m_recentHistory.capacity();
    qsizetype held = 0;
    std::size_t first = packets.size();
    m_leastLengths.clear(); // newest first
    while (first > 0 && held < capacity) {
        m_leastLengths.push_back(leastBlockLength(packets[--first], m_layout));
        held += m_leastLengths.back();
    }
    qsizetype keep = m_pending.size();
    while (keep > 0 && held < capacity)
        held += m_pending[--keep].leastLength;
    if (held >= capacity) {
        m_pending.remove(0, keep);
        m_waitingOverflowed = true;
    }
    for (std::size_t i = first; i < packets.size(); ++i)
        m_pending.append({Packet::Undecoded(packets[i]), m_leastLengths[packets.size() - 1 - i]});
}

void MonitorView::takePending()
{
    if (m_pending.empty())
        return;
    // Out of the list first: taking them may refresh, which takes the pending.
    m_taking.reserve(std::size_t(m_pending.size()));
    for (const Pending &pending : std::as_const(m_pending))
        m_taking.push_back(pending.packet.made());
    m_pending.clear();
    takePackets(m_taking);
    m_taking.clear();
}

void MonitorView::takePackets(std::span<const Packet> packets)
{
    m_newLengths.assign(packets.size(), -1);
    const auto lengthOf = [&](std::size_t i) {
        qsizetype &length = m_newLengths[i];
        if (length < 0)
            length = blockLength(packets[i], m_timeSeparator, m_layout);
        return length;
    };
    keepRecent(packets, lengthOf);
    if (m_paused) {
        m_newSincePause += qint64(packets.size());
        m_recentSincePause = std::min(m_recentSincePause + packets.size(), std::size_t(m_recent.size()));
        m_pausedCountDirty = true;
    }
    if (m_accepts) {
        // Only the newest accepted packets that hold the history can be
        // shown: the filter looks back from the newest until they do, and
        // then only asks whether any older one would have been accepted.
        m_acceptedIndices.clear();
        qsizetype held = 0;
        std::size_t first = packets.size();
        while (first > 0 && held < m_waitingHistory.capacity()) {
            --first;
            if (m_accepts(packets[first])) {
                m_acceptedIndices.push_back(first);
                held += lengthOf(first);
            }
        }
        const bool passedOver = std::any_of(packets.begin(), packets.begin() + qsizetype(first),
                                            [this](const Packet &packet) { return m_accepts(packet); });
        m_waitingOverflowed = m_waitingOverflowed || passedOver;
        std::reverse(m_acceptedIndices.begin(), m_acceptedIndices.end());
        queuePackets(
                m_acceptedIndices.size(),
                [&](std::size_t i) -> const Packet & { return packets[m_acceptedIndices[i]]; },
                [&](std::size_t i) { return lengthOf(m_acceptedIndices[i]); });
    } else {
        queuePackets(packets, lengthOf);
    }

    if (m_waiting.empty() && !m_pausedCountDirty)
        return;
    scheduleRefresh();
}

// A burst fills the history before the first refresh is due: the refresh
// already waiting then waits as long as a flood's, from when it started,
// instead of drawing a history's worth that the next reads replace at once.
void MonitorView::scheduleRefresh()
{
    if (m_refreshInterval.count() == 0) {
        refresh();
        return;
    }
    if (!m_refreshTimer.isActive()) {
        m_refreshTimer.start(refreshDelay());
        m_waitingSince.start();
        m_refreshWaitsLong = refreshDelay() > m_refreshInterval;
        return;
    }
    if (!m_refreshWaitsLong && refreshDelay() > m_refreshInterval) {
        m_refreshWaitsLong = true;
        m_refreshTimer.start(std::max(std::chrono::milliseconds(0),
                                      refreshDelay() - std::chrono::milliseconds(m_waitingSince.elapsed())));
    }
}

template<typename LengthOf>
void MonitorView::keepRecent(std::span<const Packet> packets, LengthOf lengthOf)
{
    const MonitorHistory::Plan plan = m_recentHistory.append(packets.size(), lengthOf);
    m_recent.remove(0, qsizetype(plan.dropOld));
    appendAll(m_recent, packets.subspan(plan.firstNew));
}

// The same packets weigh differently in another layout: keep the newest
// that hold the history's size in it.
void MonitorView::remeasureRecent()
{
    const std::vector<Packet> recent(m_recent.begin(), m_recent.end());
    m_recent.clear();
    m_recentHistory.clear();
    if (!recent.empty())
        keepRecent(recent, [&](std::size_t i) { return blockLength(recent[i], m_timeSeparator, m_layout); });
    m_recentSincePause = std::min(m_recentSincePause, std::size_t(m_recent.size()));
}

template<typename LengthOf>
void MonitorView::queuePackets(std::span<const Packet> packets, LengthOf lengthOf)
{
    queuePackets(packets.size(), [packets](std::size_t i) -> const Packet & { return packets[i]; }, lengthOf);
}

// The packets are packetAt(0) to packetAt(count - 1), oldest first: a
// filtered read queues its accepted packets without copying them twice.
template<typename PacketAt, typename LengthOf>
void MonitorView::queuePackets(std::size_t count, PacketAt packetAt, LengthOf lengthOf)
{
    if (count == 0)
        return;
    // Packets that newer ones already outweigh would be dropped as soon as
    // they were drawn: they are not kept, nor even measured.
    const MonitorHistory::Plan plan = m_waitingHistory.append(count, lengthOf);
    m_waitingOverflowed = m_waitingOverflowed || plan.firstNew > 0 || plan.dropOld > 0;
    m_waiting.remove(0, qsizetype(plan.dropOld));
    for (std::size_t i = plan.firstNew; i < count; ++i)
        m_waiting.append(packetAt(i));
}

void MonitorView::refresh()
{
    m_refreshTimer.stop();
    takePending();
    if (m_paused) {
        // The count goes out at the refresh pace, not once per read.
        if (m_pausedCountDirty) {
            m_pausedCountDirty = false;
            emit pausedCountChanged(m_newSincePause);
        }
        return;
    }
    drawWaiting();
}

void MonitorView::drawWaiting()
{
    if (m_waiting.empty())
        return;
    const std::deque<qsizetype> &lengths = m_waitingHistory.lengths();
    const MonitorHistory::Plan plan = m_history.append(lengths.size(), [&](std::size_t i) { return lengths[i]; });
    try {
        drawPackets(plan);
    } catch (const std::exception &) {
        // Packets that could not be drawn stay counted; the monitor goes on
        // with the next refresh.
    }
    m_waiting.clear();
    m_waitingHistory.clear();
    m_flooded = m_waitingOverflowed;
    m_waitingOverflowed = false;
}

void MonitorView::drawPackets(const MonitorHistory::Plan &plan)
{
    // Decided before the text changes: the new range says nothing of where
    // the operator was.
    QScrollBar *bar = verticalScrollBar();
    const bool following = isFollowing();
    const int heldValue = bar->value();
    int removedLines = 0;

    QTextDocument *doc = document();
    QTextCursor cursor(doc);
    cursor.beginEditBlock();
    if (plan.dropOld > 0) {
        // Select by position: moving block by block would lay out every
        // block that is about to go.
        // Blocks differ in lines: an APRS packet has one more.
        int droppedLines = qsizetype(plan.dropOld) > m_shown.size() ? doc->blockCount() : 0;
        for (qsizetype i = 0, n = std::min(qsizetype(plan.dropOld), m_shown.size()); i < n; ++i)
            droppedLines += m_layout.lines(m_shown[i]);
        const QTextBlock keep = doc->findBlockByNumber(droppedLines);
        removedLines = keep.isValid() ? keep.firstLineNumber() : heldValue;
        cursor.setPosition(0);
        cursor.setPosition(keep.isValid() ? keep.position() : doc->characterCount() - 1, QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
        m_shown.remove(0, std::min(qsizetype(plan.dropOld), m_shown.size()));
    }
    cursor.setPosition(doc->characterCount() - 1);
    HeaderLines headers;
    for (qsizetype i = qsizetype(plan.firstNew); i < m_waiting.size(); ++i) {
        drawPacket(cursor, headers, m_waiting[i]);
        m_shown.append(m_waiting[i]);
    }
    cursor.endEditBlock();

    if (following) {
        RichEdit1Change();
    } else {
        // The lines above the operator's place went; the place stays. The
        // operator's caret and selection move with their text by themselves.
        bar->setValue(std::max(0, heldValue - removedLines));
    }
}

void MonitorView::drawPacket(QTextCursor &cursor, HeaderLines &headers, const Packet &packet)
{
    // Every insertText() looks its format up in the document, so each run of
    // one colour goes in with one call: the block's blank last line rides
    // with the line before it.
    cursor.insertText(headers.line(packet.utc, packet.byteCount, m_timeSeparator) + QLatin1Char('\n'), m_blue);
    const bool aprs = m_layout.showsAprsLine(packet);
    if (m_layout.decodedLine) {
        qsizetype flagsLength = 0;
        const QString line = decodedLine(packet, &flagsLength, m_layout.portLabel(packet));
        // "21°C" may have come as UTF-8 or as Latin-1: the line says which
        // where it is not what the operator would take it for.
        const bool latin1 = packet.isRadioFrame() && ax25::isLatin1Text(packet.decoded().info);
        insertLine(cursor, line, flagsLength, !m_layout.hexAndText && !aprs,
                   latin1 ? tr("Shown as Latin-1: the information is not valid UTF-8") : QString());
    }
    if (aprs) {
        qsizetype reasonLength = 0;
        const QString line = aprsLine(packet, m_layout.units, &reasonLength);
        insertLine(cursor, line, reasonLength, !m_layout.hexAndText);
    }
    if (m_layout.hexAndText) {
        const QString hex = QString::fromLatin1(packet.hexText());
        cursor.insertText(hex + QLatin1Char('\n'), m_blue);
        cursor.insertText(QStringLiteral("ASCII:\n") + HexToText(hex) + QStringLiteral("\n\n"), m_green);
    }
    if (!m_layout.decodedLine && !m_layout.hexAndText && !aprs)
        cursor.insertText(QStringLiteral("\n"), m_decoded);
}

// A line in the decoded colour with its last warningLength characters in
// the warning colour; lastLine adds the block's empty line after it.
void MonitorView::insertLine(QTextCursor &cursor, const QString &line, qsizetype warningLength, bool lastLine,
                             const QString &toolTip)
{
    const QString end = lastLine ? QStringLiteral("\n\n") : QStringLiteral("\n");
    if (!toolTip.isEmpty()) {
        QTextCharFormat text = m_decoded;
        QTextCharFormat warning = m_flags;
        text.setToolTip(toolTip);
        warning.setToolTip(toolTip);
        cursor.insertText(line.first(line.size() - warningLength), text);
        if (warningLength > 0)
            cursor.insertText(line.last(warningLength), warning);
        cursor.insertText(end, m_decoded);
    } else if (warningLength > 0) {
        cursor.insertText(line.first(line.size() - warningLength), m_decoded);
        cursor.insertText(line.last(warningLength), m_flags);
        cursor.insertText(end, m_decoded);
    } else {
        cursor.insertText(line + end, m_decoded);
    }
}

void MonitorView::setBlockLayout(BlockLayout layout)
{
    if (layout == m_layout)
        return;
    takePending();
    m_layout = layout;
    remeasureRecent();
    redraw();
}

void MonitorView::setColours(const MonitorColours &colours)
{
    m_colours = colours;
    m_blue = textFormat(colours.header);
    m_green = textFormat(colours.text);
    m_decoded = textFormat(colours.decoded, false);
    m_flags = textFormat(colours.flags);
    // A style sheet of its own: the application's style sheet would draw
    // over a palette.
    setStyleSheet(QStringLiteral("QPlainTextEdit { background: %1; }").arg(colours.background.name()));
    redraw();
}

void MonitorView::setPacketFilter(PacketFilter accepts)
{
    takePending(); // they came before the new filter
    m_accepts = std::move(accepts);
    // Those that came while paused wait for the resume.
    std::vector<Packet> before;
    std::vector<Packet> since;
    const std::size_t pausedFrom = std::size_t(m_recent.size()) - m_recentSincePause;
    for (qsizetype i = 0; i < m_recent.size(); ++i) {
        const Packet &packet = m_recent[i];
        if (!m_accepts || m_accepts(packet))
            (std::size_t(i) < pausedFrom ? before : since).push_back(packet);
    }
    redrawPackets(before, since);
}

// Draws the blocks in view, and those waiting, anew: another layout or
// colours change how packets look, not which are shown.
void MonitorView::redraw()
{
    redrawPackets(std::vector<Packet>(m_shown.begin(), m_shown.end()),
                  std::vector<Packet>(m_waiting.begin(), m_waiting.end()));
}

// Of each list only the newest that fit are kept.
void MonitorView::redrawPackets(const std::vector<Packet> &drawn, const std::vector<Packet> &waiting)
{
    clearView();
    queuePackets(drawn, [&](std::size_t i) { return blockLength(drawn[i], m_timeSeparator, m_layout); });
    drawWaiting();
    queuePackets(waiting, [&](std::size_t i) { return blockLength(waiting[i], m_timeSeparator, m_layout); });
    if (!m_paused)
        drawWaiting();
}

void MonitorView::setPaused(bool paused)
{
    if (paused == m_paused)
        return;
    takePending(); // they came before the pause or the resume
    m_paused = paused;
    m_newSincePause = 0;
    m_recentSincePause = 0;
    m_pausedCountDirty = false;
    if (!paused) {
        drawWaiting();
        scrollToEnd();
    }
    emit pausedCountChanged(0);
}

bool MonitorView::isFollowing() const
{
    const QScrollBar *bar = verticalScrollBar();
    return bar->value() >= bar->maximum();
}

void MonitorView::scrollToEnd()
{
    RichEdit1Change();
}

void MonitorView::setHistoryCapacity(qsizetype characters)
{
    clearMonitor();
    m_history = MonitorHistory(characters);
    m_waitingHistory = MonitorHistory(characters);
    m_recentHistory = MonitorHistory(characters);
}

void MonitorView::clearMonitor()
{
    clearView();
    // The operator asked for an empty monitor: a new filter must not bring
    // the old packets back.
    m_recent.clear();
    m_recentHistory.clear();
    m_recentSincePause = 0;
    m_pending.clear();
}

void MonitorView::clearView()
{
    clear();
    m_history.clear();
    m_shown.clear();
    // Packets still waiting arrived before the command: they go too.
    m_waiting.clear();
    m_waitingHistory.clear();
    m_waitingOverflowed = false;
}

void MonitorView::RichEdit1Change()
{
    // Follow the newest packet: any selection of the operator's is
    // dropped, the caret stands at the end, the view shows the end.
    QTextCursor end(document());
    end.movePosition(QTextCursor::End);
    setTextCursor(end);
    QScrollBar *bar = verticalScrollBar();
    bar->setValue(bar->maximum());
}

} // namespace korvale
