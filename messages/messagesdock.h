// The Messages dock: the conversations on the left (bulletins first), the
// selected one's messages on the right, with each message's time, text, id
// and whether an ack or reject was heard. Its title counts the messages to
// me not read yet; choosing a conversation reads its messages.
#pragma once

#include <QDockWidget>
#include <QTimer>

#include <chrono>

class QListWidget;
class QTreeWidget;

namespace korvale::messages {

class MessageLog;

class MessagesDock : public QDockWidget
{
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds RedrawInterval{250};

    explicit MessagesDock(MessageLog &log, QWidget *parent = nullptr);

    // Shows log's messages from now on: the live traffic's or an opened
    // file's.
    void setLog(MessageLog &log);

private:
    void redraw();
    void showSelected();
    void updateTitle();

    void watchLog();

    MessageLog *m_log = nullptr;
    QListWidget *m_conversations = nullptr;
    QTreeWidget *m_messages = nullptr;
    QTimer m_redraw; // a burst of packets redraws once
};

} // namespace korvale::messages
