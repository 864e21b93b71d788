// The APRS messages heard, as the Messages dock shows them: conversations
// by the pair of stations (either direction), each message with whether an
// ack or a reject for it was heard; bulletins and announcements apart;
// telemetry definitions (PARM., UNIT., EQNS., BITS.) kept per station for
// its telemetry labels, not as conversations.
//
// Matching: an ack or reject from B to A with id N is for A's message to B
// with id N; a reply-ack "{mm}aa" (or "ackmm}aa") from B to A acks A's
// message aa too. An ack heard before its message (the message came by a
// longer path, or was heard late) is kept until the message comes.
// Retries of a message (the same sender, addressee, id and text) are one
// message heard more than once. A third-party packet's message counts as
// the inner message, from the inner source.
//
// Memory is bounded: at most maxMessages messages are kept (oldest dropped
// first, counted in droppedMessages()), as many bulletins (oldest replaced
// first) and telemetry definitions of as many stations. With the default of
// 5,000 and texts of the usual 67 characters at most, a few MB in all.
#pragma once

#include "callpattern.h"
#include "datetime.h"
#include "packet.h"

#include <QHash>
#include <QObject>
#include <QString>

#include <deque>
#include <span>
#include <vector>

namespace korvale::aprs {
struct Packet;
}

namespace korvale::messages {

enum class Reply : quint8 { None, Acked, Rejected };

struct Message
{
    DateTime utc;          // when first heard
    QString from;          // sender
    QString to;            // addressee, trailing blanks removed
    QString text;
    QString id;            // empty for a message sent without one
    Reply reply = Reply::None;
    DateTime replyUtc;     // when its ack or reject was heard
    int heard = 1;         // times heard: retries and other paths
    bool toMe = false;     // to my call or one of its patterns
    bool unread = false;   // toMe and not yet seen
    quint64 serial = 0;    // its place among every message ever taken, from 0
};

struct Bulletin
{
    DateTime utc;          // when last heard
    QString from;
    QString line;          // "BLN1", "BLNA", "BLN4WX", "NWS-WARN"...
    QString text;          // the last text heard on that line
    bool announcement = false;
    int heard = 1;
};

// A station's telemetry definitions as last heard, each as sent after its
// "PARM." (etc.): comma-separated.
struct TelemetryDefinitions
{
    QString names;
    QString units;
    QString equations;
    QString bits;
    DateTime utc;          // when one was last heard
};

// One pair of stations and what they said.
struct Conversation
{
    QString first;         // the two calls, in text order
    QString second;
    std::vector<const Message *> messages; // oldest first
    int unread = 0;
    DateTime lastUtc;
};

class MessageLog : public QObject, public PacketSink
{
    Q_OBJECT

public:
    static constexpr int DefaultMaxMessages = 5000;
    // Acks heard before their messages, waiting for them.
    static constexpr int MaxEarlyReplies = 1000;

    explicit MessageLog(int maxMessages = DefaultMaxMessages, QObject *parent = nullptr);

    // Messages to these are marked as mine.
    void setMyCalls(const CallMatcher &calls);

    void take(std::span<const Packet> packets) override;
    // One APRS packet from a station; what take() does for each packet.
    void takeAprs(DateTime utc, const QString &from, const aprs::Packet &packet);
    void clear();

    // Every message kept, oldest first.
    const std::deque<Message> &messages() const { return m_messages; }
    // The conversations, the one heard from last first.
    std::vector<Conversation> conversations() const;
    const std::deque<Bulletin> &bulletins() const { return m_bulletins; }
    // nullptr when none was heard for the station.
    const TelemetryDefinitions *telemetryDefinitions(const QString &station) const;

    int unreadCount() const { return m_unread; }
    void markAllRead();
    // Reads the messages between the two stations (in either order).
    void markRead(const QString &first, const QString &second);
    qint64 droppedMessages() const { return m_dropped; }

signals:
    // Once per batch that changed anything.
    void changed();

private:
    struct EarlyReply
    {
        Reply reply = Reply::None;
        DateTime utc;
    };

    bool takeMessage(DateTime utc, const QString &from, const aprs::Packet &packet);
    bool takeReply(DateTime utc, const QString &from, QByteArrayView to, QByteArrayView id, Reply reply);
    bool takeBulletin(DateTime utc, const QString &from, const aprs::Packet &packet);
    bool takeTelemetry(DateTime utc, const QString &from, const aprs::Packet &packet);
    Message *find(quint64 serial);
    void dropOldest();

    static QString key(const QString &from, const QString &to, const QString &id);

    int m_maxMessages;
    CallMatcher m_myCalls;
    std::deque<Message> m_messages;
    quint64 m_nextSerial = 0;
    QHash<QString, quint64> m_byId;        // from|to|id of the newest message with that id
    QHash<QString, EarlyReply> m_early;    // from|to|id of the message it is for
    std::deque<QString> m_earlyOrder;      // the oldest early reply first
    std::deque<Bulletin> m_bulletins;
    QHash<QString, TelemetryDefinitions> m_telemetry;
    int m_unread = 0;
    qint64 m_dropped = 0;
    bool m_touched = false; // something shown changed in this batch
};

} // namespace korvale::messages
