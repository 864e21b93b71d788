#include "monitorview.h"

#include "ax25.h"
#include "hextext.h"

#include <QElapsedTimer>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <algorithm>
#include <exception>

namespace korvale {

namespace {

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
    keepNewest(m_recent, packets);
    if (m_paused) {
        m_newSincePause += qint64(packets.size());
        m_recentSincePause = std::min(m_recentSincePause + qsizetype(packets.size()), m_recent.size());
        m_pausedCountDirty = true;
    }
    if (m_accepts)
        queueAccepted(packets);
    else
        keepNewest(m_waiting, packets);
    if (!m_waiting.empty() || m_pausedCountDirty)
        scheduleRefresh();
}

// Appends packets to list, which keeps only the newest the history holds:
// the older packets of a long read are not even copied.
void MonitorView::keepNewest(QList<Packet> &list, std::span<const Packet> packets) const
{
    if (qsizetype(packets.size()) > m_capacity)
        packets = packets.last(std::size_t(m_capacity));
    const qsizetype excess = list.size() + qsizetype(packets.size()) - m_capacity;
    if (excess > 0)
        list.remove(0, excess);
    for (const Packet &packet : packets)
        list.append(packet);
}

// Only the newest accepted packets that the history holds can be shown:
// the filter looks back from the newest until it has found them.
void MonitorView::queueAccepted(std::span<const Packet> packets)
{
    std::vector<std::size_t> accepted; // newest first
    for (std::size_t i = packets.size(); i > 0 && qsizetype(accepted.size()) < m_capacity;) {
        if (m_accepts(packets[--i]))
            accepted.push_back(i);
    }
    const qsizetype excess = m_waiting.size() + qsizetype(accepted.size()) - m_capacity;
    if (excess > 0)
        m_waiting.remove(0, excess);
    for (auto i = accepted.rbegin(); i != accepted.rend(); ++i)
        m_waiting.append(packets[*i]);
}

void MonitorView::scheduleRefresh()
{
    if (m_refreshInterval.count() == 0)
        refresh();
    else if (!m_refreshTimer.isActive())
        m_refreshTimer.start(std::chrono::ceil<std::chrono::milliseconds>(refreshDelay()));
}

void MonitorView::refresh()
{
    m_refreshTimer.stop();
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
    // The oldest blocks make room for the waiting ones, which are never
    // more than the history holds.
    const qsizetype dropOld = std::max<qsizetype>(0, m_shown.size() + m_waiting.size() - m_capacity);
    QElapsedTimer drawing;
    drawing.start();
    try {
        drawPackets(dropOld);
    } catch (const std::exception &) {
        // Packets that could not be drawn stay counted; the monitor goes on
        // with the next refresh.
    }
    m_lastDrawing = std::chrono::nanoseconds(drawing.nsecsElapsed());
    m_waiting.clear();
}

void MonitorView::drawPackets(qsizetype dropOld)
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
    cursor.setPosition(doc->characterCount() - 1);
    for (const Packet &packet : std::as_const(m_waiting)) {
        drawPacket(cursor, packet);
        m_shown.append(packet);
    }
    // Then the oldest go, selected by position: moving block by block would
    // lay out every block that is about to go. Blocks differ in lines: an
    // APRS packet has one more.
    int droppedLines = 0;
    for (qsizetype i = 0; i < dropOld; ++i)
        droppedLines += m_layout.lines(m_shown[i]);
    QTextBlock keep = doc->findBlockByNumber(droppedLines);
    // Small blocks (the header alone, an engine's frames) keep more of the
    // oldest: the monitor always holds the last 64 K characters or more.
    while (dropOld > 0 && keep.isValid() && doc->characterCount() - keep.position() < m_heldCharacters) {
        --dropOld;
        droppedLines -= m_layout.lines(m_shown[dropOld]);
        keep = doc->findBlockByNumber(droppedLines);
    }
    if (dropOld > 0 && keep.isValid()) {
        removedLines = keep.firstLineNumber();
        cursor.setPosition(0);
        cursor.setPosition(keep.position(), QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
        m_shown.remove(0, dropOld);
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

void MonitorView::drawPacket(QTextCursor &cursor, const Packet &packet)
{
    // Every insertText() looks its format up in the document, so each run of
    // one colour goes in with one call: the block's blank last line rides
    // with the line before it.
    cursor.insertText(headerLine(packet.utc, packet.byteCount, m_timeSeparator) + QLatin1Char('\n'), m_blue);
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
    m_layout = layout;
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
    m_accepts = std::move(accepts);
    // Those that came while paused wait for the resume.
    QList<Packet> before;
    QList<Packet> since;
    const qsizetype pausedFrom = m_recent.size() - m_recentSincePause;
    for (qsizetype i = 0; i < m_recent.size(); ++i) {
        const Packet &packet = m_recent[i];
        if (!m_accepts || m_accepts(packet))
            (i < pausedFrom ? before : since).append(packet);
    }
    redrawPackets(before, since);
}

// Draws the blocks in view, and those waiting, anew: another layout or
// colours change how packets look, not which are shown.
void MonitorView::redraw()
{
    const QList<Packet> shown = m_shown;
    const QList<Packet> waiting = m_waiting;
    redrawPackets(shown, waiting);
}

void MonitorView::redrawPackets(const QList<Packet> &drawn, const QList<Packet> &waiting)
{
    clearView();
    keepNewest(m_waiting, drawn);
    drawWaiting();
    keepNewest(m_waiting, waiting);
    if (!m_paused)
        drawWaiting();
}

void MonitorView::setPaused(bool paused)
{
    if (paused == m_paused)
        return;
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

void MonitorView::setHistoryCapacity(qsizetype packets, qsizetype characters)
{
    clearMonitor();
    m_capacity = packets;
    m_heldCharacters = characters;
}

void MonitorView::clearMonitor()
{
    clearView();
    // The operator asked for an empty monitor: a new filter must not bring
    // the old packets back.
    m_recent.clear();
    m_recentSincePause = 0;
}

void MonitorView::clearView()
{
    clear();
    m_shown.clear();
    // Packets still waiting arrived before the command: they go too.
    m_waiting.clear();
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
