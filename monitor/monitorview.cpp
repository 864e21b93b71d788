#include "monitorview.h"

#include "hextext.h"

#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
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
    connect(this, &QPlainTextEdit::textChanged, this, &MonitorView::RichEdit1Change);
    m_refreshTimer.setSingleShot(true);
    m_refreshTimer.setInterval(0);
    connect(&m_refreshTimer, &QTimer::timeout, this, &MonitorView::refresh);
}

void MonitorView::appendPackets(const std::vector<Packet> &packets)
{
    if (!m_drawingEnabled || packets.empty())
        return;
    // Packets that newer ones already outweigh would be dropped as soon as
    // they were drawn: they are not kept, nor even measured.
    const MonitorHistory::Plan plan = m_waitingHistory.append(
            packets.size(), [&](std::size_t i) { return blockLength(packets[i], m_timeSeparator, m_layout); });
    m_waiting.erase(m_waiting.begin(), m_waiting.begin() + qsizetype(plan.dropOld));
    m_waiting.insert(m_waiting.end(), packets.begin() + qsizetype(plan.firstNew), packets.end());

    if (m_refreshTimer.interval() == 0)
        refresh();
    else if (!m_refreshTimer.isActive())
        m_refreshTimer.start();
}

void MonitorView::refresh()
{
    m_refreshTimer.stop();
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
}

void MonitorView::drawPackets(const MonitorHistory::Plan &plan)
{
    QTextDocument *doc = document();
    QTextCursor cursor(doc);
    cursor.beginEditBlock();
    if (plan.dropOld > 0) {
        // Select by position: moving block by block would lay out every
        // block that is about to go.
        const QTextBlock keep = doc->findBlockByNumber(int(plan.dropOld) * m_layout.lines());
        cursor.setPosition(0);
        cursor.setPosition(keep.isValid() ? keep.position() : doc->characterCount() - 1, QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
        m_shown.erase(m_shown.begin(), m_shown.begin() + qsizetype(std::min(plan.dropOld, m_shown.size())));
    }
    cursor.setPosition(doc->characterCount() - 1);
    for (std::size_t i = plan.firstNew; i < m_waiting.size(); ++i) {
        drawPacket(cursor, m_waiting[i]);
        m_shown.push_back(m_waiting[i]);
    }
    cursor.endEditBlock();

    // Any selection of the user's is dropped; the caret stands at the end.
    QTextCursor end(doc);
    end.setPosition(doc->characterCount() - 1);
    setTextCursor(end);
    RichEdit1Change();
}

void MonitorView::drawPacket(QTextCursor &cursor, const Packet &packet)
{
    cursor.insertText(headerLine(packet.utc, packet.byteCount, m_timeSeparator) + QLatin1Char('\n'), m_blue);
    if (m_layout.decodedLine) {
        qsizetype flagsLength = 0;
        const QString line = decodedLine(packet, &flagsLength);
        cursor.insertText(line.first(line.size() - flagsLength), m_decoded);
        if (flagsLength > 0)
            cursor.insertText(line.last(flagsLength), m_flags);
        cursor.insertText(QStringLiteral("\n"), m_decoded);
    }
    if (m_layout.hexAndText) {
        const QString hex = QString::fromLatin1(packet.hexText());
        cursor.insertText(hex + QLatin1Char('\n'), m_blue);
        cursor.insertText(QStringLiteral("ASCII:\n") + HexToText(hex) + QLatin1Char('\n'), m_green);
    }
    cursor.insertText(QStringLiteral("\n"), m_layout.hexAndText ? m_green : m_decoded);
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
    QPalette p = palette();
    p.setColor(QPalette::Base, colours.background);
    setPalette(p);
    redraw();
}

// Draws the blocks in view, and those waiting, anew with the current layout.
void MonitorView::redraw()
{
    std::vector<Packet> packets(m_shown.begin(), m_shown.end());
    packets.insert(packets.end(), m_waiting.begin(), m_waiting.end());
    clearMonitor();
    if (packets.empty())
        return;
    appendPackets(packets);
    refresh();
}

void MonitorView::setHistoryCapacity(qsizetype characters)
{
    clearMonitor();
    m_history = MonitorHistory(characters);
    m_waitingHistory = MonitorHistory(characters);
}

void MonitorView::clearMonitor()
{
    clear();
    m_history.clear();
    m_shown.clear();
    // Packets still waiting arrived before the command: they go too.
    m_waiting.clear();
    m_waitingHistory.clear();
}

void MonitorView::RichEdit1Change()
{
    // Follow the newest packet; the user may scroll up between packets.
    QScrollBar *bar = verticalScrollBar();
    bar->setValue(bar->maximum());
}

} // namespace korvale
