#include "monitorview.h"

#include "hextext.h"

#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <exception>

namespace korvale {

namespace {

// Every packet adds exactly this many blocks (lines): header, hex,
// "ASCII:", printable, empty.
constexpr int BlocksPerPacket = 5;

QTextCharFormat boldFormat(const QColor &colour)
{
    QTextCharFormat format;
    format.setForeground(colour);
    format.setFontWeight(QFont::Bold);
    format.setFontItalic(false);
    format.setFontUnderline(false);
    format.setFontStrikeOut(false);
    return format;
}

} // namespace

MonitorView::MonitorView(QWidget *parent)
    : QPlainTextEdit(parent)
    , m_blue(boldFormat(QColor(0, 0, 255)))
    , m_green(boldFormat(QColor(0, 128, 0)))
{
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
            packets.size(), [&](std::size_t i) { return blockLength(packets[i], m_timeSeparator); });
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
        // A packet that cannot be drawn stays counted; the monitor goes on
        // with the next one.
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
        const QTextBlock keep = doc->findBlockByNumber(int(plan.dropOld) * BlocksPerPacket);
        cursor.setPosition(0);
        cursor.setPosition(keep.isValid() ? keep.position() : doc->characterCount() - 1, QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
    }
    cursor.setPosition(doc->characterCount() - 1);
    for (std::size_t i = plan.firstNew; i < m_waiting.size(); ++i) {
        const Packet &packet = m_waiting[i];
        const QString hex = QString::fromLatin1(packet.hexText());
        cursor.insertText(headerLine(packet.utc, packet.byteCount, m_timeSeparator) + QLatin1Char('\n') + hex
                                  + QLatin1Char('\n'),
                          m_blue);
        cursor.insertText(QStringLiteral("ASCII:\n") + HexToText(hex) + QStringLiteral("\n\n"), m_green);
    }
    cursor.endEditBlock();

    // Any selection of the user's is dropped; the caret stands at the end.
    QTextCursor end(doc);
    end.setPosition(doc->characterCount() - 1);
    setTextCursor(end);
    RichEdit1Change();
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
