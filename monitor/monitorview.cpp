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
    // From the newest back: once the newest packets of the batch hold the
    // history's capacity, everything older would be dropped as soon as it
    // was drawn, so it is not even measured.
    std::size_t first = packets.size();
    qsizetype suffix = 0;
    while (first > 0 && suffix < m_history.capacity()) {
        --first;
        suffix += blockLength(packets[first], m_timeSeparator);
    }
    if (suffix >= m_history.capacity()) {
        m_waiting.clear();
        m_waitingLengths.clear();
        m_waitingCharacters = 0;
    }
    for (std::size_t i = first; i < packets.size(); ++i) {
        const qsizetype length = blockLength(packets[i], m_timeSeparator);
        m_waiting.push_back(packets[i]);
        m_waitingLengths.push_back(length);
        m_waitingCharacters += length;
    }
    // Older waiting packets that newer ones already outweigh go the same way.
    while (m_waiting.size() > 1 && m_waitingCharacters - m_waitingLengths.front() >= m_history.capacity()) {
        m_waitingCharacters -= m_waitingLengths.front();
        m_waiting.pop_front();
        m_waitingLengths.pop_front();
    }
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
    const MonitorHistory::Plan plan =
            m_history.append(std::vector<qsizetype>(m_waitingLengths.begin(), m_waitingLengths.end()));
    try {
        drawPackets(plan);
    } catch (const std::exception &) {
        // A packet that cannot be drawn stays counted; the monitor goes on
        // with the next one.
    }
    m_waiting.clear();
    m_waitingLengths.clear();
    m_waitingCharacters = 0;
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
}

void MonitorView::clearMonitor()
{
    clear();
    m_history.clear();
    // Packets still waiting arrived before the command: they go too.
    m_waiting.clear();
    m_waitingLengths.clear();
    m_waitingCharacters = 0;
}

void MonitorView::RichEdit1Change()
{
    // Follow the newest packet; the user may scroll up between packets.
    QScrollBar *bar = verticalScrollBar();
    bar->setValue(bar->maximum());
}

} // namespace korvale
