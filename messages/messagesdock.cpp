#include "messagesdock.h"

#include "ax25.h"
#include "datetime.h"
#include "messagelog.h"

#include <QHeaderView>
#include <QListWidget>
#include <QSplitter>
#include <QTextDocument>
#include <QTreeWidget>

namespace korvale::messages {

namespace {

// The list's entry that stands for the bulletins, apart from conversations.
const QString BulletinsKey = QStringLiteral("\x1f" "bulletins");

// The header labels and the string lists built in showSelected() follow this order, so all of them
// have to change together. The enumerator Reply hides the enum class of that name here, which is
// why replyText() spells out messages::Reply.
enum Column { Time, From, To, Text, Id, Reply, Heard, ColumnCount };

// The ISO form, as the station list gives its times: one form of date in
// the window's lists.
QString timeText(DateTime utc)
{
    return formatDateTime(u"yyyy-mm-dd hh:nn:ss", utc);
}

// A text too long for its column shows whole when pointed at; it came from
// the air, so it is never read as markup.
void showWholeInToolTip(QTreeWidgetItem &row, int column)
{
    const QString text = row.text(column);
    row.setToolTip(column, Qt::mightBeRichText(text) ? Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal) : text);
}

// Text from the air as the monitor shows it: control characters, line and
// paragraph separators and bidirectional marks as <0xNN>, so that no message
// breaks its row or reorders what is read.
QString shown(const QString &air)
{
    QByteArray out;
    ax25::appendEscapedInfo(out, air.toUtf8());
    return QString::fromUtf8(out);
}

QString replyText(messages::Reply reply)
{
    // There is no default case, so a compiler can warn when a new Reply value is left out. None
    // ends in the empty string.
    switch (reply) {
    case messages::Reply::Acked: return QObject::tr("acked");
    case messages::Reply::Rejected: return QObject::tr("rejected");
    case messages::Reply::None: break;
    }
    return QString();
}

} // namespace

MessagesDock::MessagesDock(MessageLog &log, QWidget *parent)
    : QDockWidget(parent)
    , m_log(&log)
{
    setObjectName(QStringLiteral("MessagesDock"));
    auto *splitter = new QSplitter(Qt::Horizontal, this);
    m_conversations = new QListWidget(splitter);
    m_conversations->setObjectName(QStringLiteral("MessagesConversations"));
    m_messages = new QTreeWidget(splitter);
    m_messages->setObjectName(QStringLiteral("MessagesList"));
    m_messages->setRootIsDecorated(false);
    m_messages->setUniformRowHeights(true);
    m_messages->setColumnCount(ColumnCount);
    m_messages->setHeaderLabels({tr("Time (UTC)"), tr("From"), tr("To"), tr("Text"), tr("Id"), tr("Reply"),
                                 tr("Times heard")});
    m_messages->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    m_messages->header()->setStretchLastSection(false);
    m_messages->header()->setSectionResizeMode(Text, QHeaderView::Stretch);
    splitter->setStretchFactor(1, 3);
    setWidget(splitter);

    m_redraw.setSingleShot(true);
    m_redraw.setInterval(RedrawInterval);
    connect(&m_redraw, &QTimer::timeout, this, &MessagesDock::redraw);
    watchLog();
    connect(m_conversations, &QListWidget::currentItemChanged, this, [this] {
        showSelected();
        // The operator has looked: what was to them there is read now.
        const QListWidgetItem *current = m_conversations->currentItem();
        const QStringList pair = current ? current->data(Qt::UserRole).toString().split(u'\x1f') : QStringList();
        if (pair.size() == 2 && !pair[0].isEmpty())
            m_log->markRead(pair[0], pair[1]);
    });
    redraw();
}

void MessagesDock::watchLog()
{
    connect(m_log, &MessageLog::changed, this, [this] {
        if (!m_redraw.isActive())
            m_redraw.start();
    });
}

void MessagesDock::setLog(MessageLog &log)
{
    if (&log == m_log)
        return;
    m_log->disconnect(this);
    m_log = &log;
    watchLog();
    // Nothing of the other log stays chosen.
    {
        const QSignalBlocker block(m_conversations);
        m_conversations->clear();
    }
    m_redraw.stop();
    redraw();
}

void MessagesDock::updateTitle()
{
    const int unread = m_log->unreadCount();
    setWindowTitle(unread > 0 ? tr("Messages (%1 to me unread)").arg(unread) : tr("Messages"));
}

void MessagesDock::redraw()
{
    const QString selected = m_conversations->currentItem()
            ? m_conversations->currentItem()->data(Qt::UserRole).toString() : QString();
    const QSignalBlocker block(m_conversations);
    m_conversations->clear();
    if (!m_log->bulletins().empty()) {
        auto *item = new QListWidgetItem(tr("Bulletins (%1)").arg(m_log->bulletins().size()), m_conversations);
        item->setData(Qt::UserRole, BulletinsKey);
    }
    for (const Conversation &conversation : m_log->conversations()) {
        const QString key = conversation.first + u'\x1f' + conversation.second;
        // One arg() for all: a call's "%1" is text, not a place for the next.
        auto *item = new QListWidgetItem(QStringLiteral("%1 \u2194 %2 (%3)")
                                             .arg(shown(conversation.first), shown(conversation.second),
                                                  QString::number(conversation.messages.size())),
                                         m_conversations);
        item->setData(Qt::UserRole, key);
        if (conversation.unread > 0) {
            QFont bold = item->font();
            bold.setBold(true);
            item->setFont(bold);
        }
    }
    for (int row = 0; row < m_conversations->count(); ++row) {
        if (m_conversations->item(row)->data(Qt::UserRole).toString() == selected)
            m_conversations->setCurrentRow(row);
    }
    // Until the operator chooses, the latest conversation shows (and stays
    // unread: only a choice reads it).
    if (!m_conversations->currentItem() && m_conversations->count() > 0)
        m_conversations->setCurrentRow(m_log->bulletins().empty() || m_conversations->count() == 1 ? 0 : 1);
    showSelected();
    updateTitle();
}

void MessagesDock::showSelected()
{
    m_messages->clear();
    const QListWidgetItem *current = m_conversations->currentItem();
    if (!current)
        return;
    const QString key = current->data(Qt::UserRole).toString();
    QList<QTreeWidgetItem *> rows;
    if (key == BulletinsKey) {
        for (const Bulletin &bulletin : m_log->bulletins()) {
            rows << new QTreeWidgetItem(QStringList{timeText(bulletin.utc), shown(bulletin.from), shown(bulletin.line),
                                                    shown(bulletin.text), QString(),
                                                    bulletin.announcement ? tr("announcement") : QString(),
                                                    QString::number(bulletin.heard)});
            showWholeInToolTip(*rows.last(), Text);
        }
    } else {
        for (const Conversation &conversation : m_log->conversations()) {
            if (conversation.first + u'\x1f' + conversation.second != key)
                continue;
            for (const Message *message : conversation.messages) {
                auto *row = new QTreeWidgetItem(QStringList{timeText(message->utc), shown(message->from),
                                                            shown(message->to), shown(message->text),
                                                            shown(message->id),
                                                            replyText(message->reply),
                                                            QString::number(message->heard)});
                showWholeInToolTip(*row, Text);
                if (message->toMe) {
                    QFont bold = row->font(Text);
                    bold.setBold(message->unread);
                    for (int column = 0; column < ColumnCount; ++column)
                        row->setFont(column, bold);
                    row->setToolTip(To, tr("To my station"));
                }
                rows << row;
            }
        }
    }
    m_messages->addTopLevelItems(rows);
    m_messages->scrollToBottom();
}

} // namespace korvale::messages
