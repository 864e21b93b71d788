#include "messagelog.h"

#include "aprs.h"
#include "ax25.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <utility>

namespace korvale::messages {

namespace {

using aprs::MessageKind;

// A message sent without an id is not retried, but the same packet comes
// again by other digipeaters within seconds: within this time it is one.
constexpr std::chrono::milliseconds SameMessageWindow = std::chrono::seconds(30);
// How far back a message without an id looks for its earlier copy.
constexpr int SameMessageLookBack = 64;

// APRS text is ASCII nearly always; UTF-8 from newer stations reads too.
QString text(QByteArrayView bytes)
{
    return QString::fromUtf8(bytes);
}

// Appends text.toUpper(). Calls are ASCII nearly always: those are upper-cased
// in place, without a string of their own.
void appendUpper(QString &out, const QString &text)
{
    const bool ascii = std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 0x80; });
    if (!ascii) {
        out += text.toUpper();
        return;
    }
    const qsizetype start = out.size();
    out.resize(start + text.size());
    std::transform(text.cbegin(), text.cend(), out.begin() + start, [](QChar c) {
        return c >= u'a' && c <= u'z' ? QChar(c.unicode() - (u'a' - u'A')) : c;
    });
}

bool isBulletin(MessageKind kind)
{
    return kind == MessageKind::Bulletin || kind == MessageKind::Announcement || kind == MessageKind::GroupBulletin
        || kind == MessageKind::NwsBulletin;
}

bool isTelemetryDefinition(MessageKind kind)
{
    return kind == MessageKind::TelemetryNames || kind == MessageKind::TelemetryUnits
        || kind == MessageKind::TelemetryEquations || kind == MessageKind::TelemetryBits;
}

} // namespace

MessageLog::MessageLog(int maxMessages, QObject *parent)
    : QObject(parent)
    , m_maxMessages(std::max(1, maxMessages))
{
}

void MessageLog::setMyCalls(const CallMatcher &calls)
{
    m_myCalls = calls;
}

QString MessageLog::key(const QString &from, const QString &to, const QString &id)
{
    // Calls are upper case on the air, addressees nearly always; ids are
    // compared as sent. Built in one string: every message and reply makes
    // a key.
    QString k;
    k.reserve(from.size() + to.size() + id.size() + 2);
    appendUpper(k, from);
    k += u'\x1f';
    appendUpper(k, to);
    k += u'\x1f';
    k += id;
    return k;
}

void MessageLog::take(std::span<const Packet> packets)
{
    for (const Packet &packet : packets) {
        const aprs::Packet &aprs = packet.aprs();
        if (aprs.type != aprs::Type::Message && aprs.type != aprs::Type::ThirdParty)
            continue;
        // A third-party packet speaks for the station inside it: the sender
        // is named only for a message of its own.
        const QString from = aprs.type == aprs::Type::Message ? ax25::callString(packet.decoded().source()) : QString();
        takeAprs(packet.utc, from, aprs);
    }
    // One signal per batch: a burst of acks redraws the dock once.
    if (std::exchange(m_touched, false))
        emit changed();
}

void MessageLog::takeAprs(DateTime utc, const QString &from, const aprs::Packet &packet)
{
    if (packet.type == aprs::Type::ThirdParty) {
        // The inner packet speaks for its own source.
        const aprs::Packet inner = aprs::decodeInner(packet);
        if (inner.type == aprs::Type::Message || inner.type == aprs::Type::ThirdParty)
            takeAprs(utc, text(packet.thirdParty.source), inner);
        return;
    }
    if (packet.type != aprs::Type::Message || packet.error != aprs::Error::None)
        return;
    const aprs::Message &message = packet.message;
    const QByteArrayView to = message.addressee;
    bool touched = false;
    switch (message.kind) {
    case MessageKind::Ack:
        touched = takeReply(utc, from, to, message.ack, Reply::Acked);
        break;
    case MessageKind::Reject:
        touched = takeReply(utc, from, to, message.rej, Reply::Rejected);
        break;
    case MessageKind::Message:
        touched = takeMessage(utc, from, packet);
        break;
    default:
        if (isBulletin(message.kind))
            touched = takeBulletin(utc, from, packet);
        else if (isTelemetryDefinition(message.kind))
            touched = takeTelemetry(utc, from, packet);
        break;
    }
    // "ackmm}aa" and "{mm}aa" both answer the other station's message aa.
    if (!message.replyAck.isEmpty())
        touched = takeReply(utc, from, to, message.replyAck, Reply::Acked) || touched;
    m_touched = m_touched || touched;
}

bool MessageLog::takeMessage(DateTime utc, const QString &from, const aprs::Packet &packet)
{
    const aprs::Message &message = packet.message;
    Message m;
    m.utc = utc;
    m.from = from;
    m.to = text(message.addressee);
    m.text = text(message.text);
    m.id = text(message.id);

    if (!m.id.isEmpty()) {
        const QString k = key(m.from, m.to, m.id);
        if (Message *earlier = find(m_byId.value(k, m_nextSerial)); earlier && earlier->text == m.text) {
            ++earlier->heard;
            return true;
        }
        // A new message, or an id used again for another text: the newest has it.
        m_byId.insert(k, m_nextSerial);
        if (const auto early = m_early.find(k); early != m_early.end()) {
            m.reply = early->reply;
            m.replyUtc = early->utc;
            m_early.erase(early);
        }
    } else {
        int looked = 0;
        for (auto it = m_messages.rbegin(); it != m_messages.rend() && looked < SameMessageLookBack; ++it, ++looked) {
            if (utc.msecs - it->utc.msecs > SameMessageWindow.count())
                break;
            if (it->id.isEmpty() && it->from == m.from && it->to == m.to && it->text == m.text) {
                ++it->heard;
                return true;
            }
        }
    }

    m.toMe = m_myCalls.matches(message.addressee);
    m.unread = m.toMe;
    m.serial = m_nextSerial++;
    if (m.unread)
        ++m_unread;
    m_messages.push_back(std::move(m));
    while (qsizetype(m_messages.size()) > m_maxMessages)
        dropOldest();
    return true;
}

// An ack or reject from `from` to `to` is for to's message to from.
bool MessageLog::takeReply(DateTime utc, const QString &from, QByteArrayView to, QByteArrayView id, Reply reply)
{
    const QString k = key(text(to), from, text(id));
    if (const auto serial = m_byId.find(k); serial != m_byId.end()) {
        if (Message *message = find(*serial)) {
            // A reject outweighs an ack: the station said no in the end.
            if (message->reply == Reply::Rejected || message->reply == reply)
                return false;
            message->reply = reply;
            message->replyUtc = utc;
            return true;
        }
    }
    if (!m_early.contains(k)) {
        m_earlyOrder.push_back(k);
        if (qsizetype(m_earlyOrder.size()) > MaxEarlyReplies) {
            m_early.remove(m_earlyOrder.front());
            m_earlyOrder.pop_front();
        }
    }
    EarlyReply &early = m_early[k];
    if (early.reply != Reply::Rejected)
        early = {reply, utc};
    return false;
}

bool MessageLog::takeBulletin(DateTime utc, const QString &from, const aprs::Packet &packet)
{
    const aprs::Message &message = packet.message;
    const QString line = text(message.addressee);
    const QString body = text(message.text);
    // A bulletin is sent again and again: the line keeps its last text.
    for (Bulletin &bulletin : m_bulletins) {
        if (bulletin.from == from && bulletin.line == line) {
            bulletin.heard = bulletin.text == body ? bulletin.heard + 1 : 1;
            bulletin.text = body;
            bulletin.utc = utc;
            return true;
        }
    }
    m_bulletins.push_back({utc, from, line, body, message.kind == MessageKind::Announcement, 1});
    if (qsizetype(m_bulletins.size()) > m_maxMessages)
        m_bulletins.pop_front();
    return true;
}

bool MessageLog::takeTelemetry(DateTime utc, const QString &from, const aprs::Packet &packet)
{
    Q_UNUSED(from);
    const aprs::Message &message = packet.message;
    // Sent to the station whose telemetry it labels, by it or by another.
    const QString station = text(message.addressee).toUpper();
    auto it = m_telemetry.find(station);
    if (it == m_telemetry.end()) {
        if (m_telemetry.size() >= m_maxMessages)
            return false; // full: the first stations keep their labels
        it = m_telemetry.insert(station, {});
    }
    TelemetryDefinitions &definitions = *it;
    const QString body = text(message.text.sliced(std::min<qsizetype>(5, message.text.size())));
    switch (message.kind) {
    case MessageKind::TelemetryNames: definitions.names = body; break;
    case MessageKind::TelemetryUnits: definitions.units = body; break;
    case MessageKind::TelemetryEquations: definitions.equations = body; break;
    default: definitions.bits = body; break;
    }
    definitions.utc = utc;
    return true;
}

Message *MessageLog::find(quint64 serial)
{
    if (m_messages.empty() || serial < m_messages.front().serial || serial >= m_nextSerial)
        return nullptr;
    // Serials are consecutive: dropping takes from the front only.
    return &m_messages[std::size_t(serial - m_messages.front().serial)];
}

void MessageLog::dropOldest()
{
    const Message &oldest = m_messages.front();
    if (!oldest.id.isEmpty()) {
        const QString k = key(oldest.from, oldest.to, oldest.id);
        if (m_byId.value(k) == oldest.serial)
            m_byId.remove(k);
    }
    if (oldest.unread)
        --m_unread;
    m_messages.pop_front();
    ++m_dropped;
}

const TelemetryDefinitions *MessageLog::telemetryDefinitions(const QString &station) const
{
    const auto it = m_telemetry.constFind(station.toUpper());
    return it == m_telemetry.cend() ? nullptr : &*it;
}

std::vector<Conversation> MessageLog::conversations() const
{
    std::map<std::pair<QString, QString>, Conversation> byPair;
    for (const Message &message : m_messages) {
        const QString a = message.from.toUpper();
        const QString b = message.to.toUpper();
        const auto pair = a < b ? std::pair(a, b) : std::pair(b, a);
        Conversation &conversation = byPair[pair];
        conversation.first = pair.first;
        conversation.second = pair.second;
        conversation.messages.push_back(&message);
        conversation.unread += message.unread ? 1 : 0;
        conversation.lastUtc = message.utc;
    }
    std::vector<Conversation> list;
    list.reserve(byPair.size());
    for (auto &entry : byPair)
        list.push_back(std::move(entry.second));
    std::stable_sort(list.begin(), list.end(), [](const Conversation &a, const Conversation &b) {
        return a.messages.back()->serial > b.messages.back()->serial;
    });
    return list;
}

void MessageLog::markAllRead()
{
    if (m_unread == 0)
        return;
    for (Message &message : m_messages)
        message.unread = false;
    m_unread = 0;
    emit changed();
}

void MessageLog::markRead(const QString &first, const QString &second)
{
    const QString a = first.toUpper();
    const QString b = second.toUpper();
    int read = 0;
    for (Message &message : m_messages) {
        if (!message.unread)
            continue;
        const QString from = message.from.toUpper();
        const QString to = message.to.toUpper();
        if ((from == a && to == b) || (from == b && to == a)) {
            message.unread = false;
            ++read;
        }
    }
    if (read == 0)
        return;
    m_unread -= read;
    emit changed();
}

void MessageLog::clear()
{
    m_messages.clear();
    m_byId.clear();
    m_early.clear();
    m_earlyOrder.clear();
    m_bulletins.clear();
    m_telemetry.clear();
    m_unread = 0;
    emit changed();
}

} // namespace korvale::messages
