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
}

void MonitorView::appendPackets(const std::vector<Packet> &packets)
{
    if (!m_drawingEnabled || packets.empty())
        return;
    m_lengths.clear();
    m_lengths.reserve(packets.size());
    for (const Packet &packet : packets)
        m_lengths.push_back(blockLength(packet, m_timeSeparator));
    const MonitorHistory::Plan plan = m_history.append(m_lengths);
    try {
        drawPackets(packets, plan);
    } catch (const std::exception &) {
        // A packet that cannot be drawn stays counted; the monitor goes on
        // with the next one.
    }
}

void MonitorView::drawPackets(const std::vector<Packet> &packets, const MonitorHistory::Plan &plan)
{
    QTextCursor cursor(document());
    cursor.beginEditBlock();
    if (plan.dropOld > 0) {
        cursor.movePosition(QTextCursor::Start);
        cursor.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor,
                            int(plan.dropOld) * BlocksPerPacket);
        cursor.removeSelectedText();
    }
    cursor.movePosition(QTextCursor::End);
    for (std::size_t i = plan.firstNew; i < packets.size(); ++i) {
        const Packet &packet = packets[i];
        const QString hex = QString::fromLatin1(packet.hexText);
        cursor.insertText(headerLine(packet.utc, packet.byteCount, m_timeSeparator) + u'\n' + hex + u'\n', m_blue);
        cursor.insertText(QStringLiteral("ASCII:\n") + HexToText(hex) + QStringLiteral("\n\n"), m_green);
    }
    cursor.endEditBlock();

    // Any selection of the user's is dropped; the caret stands at the end.
    QTextCursor end(document());
    end.movePosition(QTextCursor::End);
    setTextCursor(end);
    RichEdit1Change();
}

void MonitorView::setHistoryCapacity(qsizetype characters)
{
    clear();
    m_history = MonitorHistory(characters);
}

void MonitorView::clearMonitor()
{
    clear();
    m_history.clear();
}

void MonitorView::RichEdit1Change()
{
    // Follow the newest packet; the user may scroll up between packets.
    QScrollBar *bar = verticalScrollBar();
    bar->setValue(bar->maximum());
}

} // namespace korvale
