#include "watchlist.h"

#include "aprsline.h"
#include "packet.h"

namespace korvale::alerts {

namespace {

QString text(QByteArrayView bytes)
{
    return QString::fromUtf8(bytes);
}

// The station a packet speaks for: its source, or a third-party packet's
// inner source. Gated traffic names its real sender inside.
QString heardStation(const Packet &packet)
{
    const aprs::Packet &aprs = packet.aprs();
    if (aprs.type == aprs::Type::ThirdParty && aprs.error == aprs::Error::None && !aprs.thirdParty.source.isEmpty())
        return text(aprs.thirdParty.source);
    return ax25::callString(packet.decoded().source());
}

// What the packet says, as the monitor's APRS line shows it, or the
// decoded line for frames without APRS: both show bytes from the air that
// could steer a terminal as <0xNN>.
QString packetText(const Packet &packet)
{
    const QString line = aprs::line(packet.aprs());
    return line.isEmpty() ? ax25::notation(packet.decoded()) : line;
}

// The message to me the packet carries, one third-party level deep at most
// as the message log reads it; Type::None otherwise.
aprs::Packet messageIn(const Packet &packet)
{
    const aprs::Packet &outer = packet.aprs();
    if (outer.type == aprs::Type::ThirdParty) {
        aprs::Packet inner = aprs::decodeInner(outer);
        if (inner.type == aprs::Type::Message)
            return inner;
        return {};
    }
    return outer.type == aprs::Type::Message ? outer : aprs::Packet();
}

// A trailing "-*" takes every SSID, 0 (shown without one) too.
bool watchedCall(const QString &pattern, QByteArrayView call)
{
    return callMatches(pattern, call) || (pattern.endsWith(u"-*") && callMatches(QStringView(pattern).chopped(2), call));
}

} // namespace

QString kindName(WatchEntry::Kind kind)
{
    return kind == WatchEntry::Kind::Call ? QStringLiteral("call") : QStringLiteral("filter");
}

QString storedText(const WatchEntry &entry)
{
    return kindName(entry.kind) + u' ' + entry.text;
}

std::optional<QString> entryError(const WatchEntry &entry)
{
    if (entry.text.isEmpty())
        return QStringLiteral("The %1 is empty").arg(entry.kind == WatchEntry::Kind::Call ? QStringLiteral("call pattern") : QStringLiteral("filter"));
    if (entry.kind == WatchEntry::Kind::Call)
        return callPatternError(entry.text);
    const filter::ParseResult parsed = filter::parseFilter(entry.text);
    if (parsed.filter)
        return std::nullopt;
    return QStringLiteral("\"%1\" at character %2: %3")
            .arg(parsed.error.term, QString::number(parsed.error.position + 1), parsed.error.message);
}

WatchEntryParse parseStoredEntry(QStringView stored)
{
    const QStringView trimmed = stored.trimmed();
    qsizetype blank = 0;
    while (blank < trimmed.size() && !trimmed[blank].isSpace())
        ++blank;
    const QStringView kindWord = trimmed.first(blank);
    WatchEntry entry;
    if (kindWord.compare(u"call", Qt::CaseInsensitive) == 0) {
        entry.kind = WatchEntry::Kind::Call;
    } else if (kindWord.compare(u"filter", Qt::CaseInsensitive) == 0) {
        entry.kind = WatchEntry::Kind::Filter;
    } else {
        return {std::nullopt,
                QStringLiteral("\"%1\" is neither \"call\" nor \"filter\" at its start").arg(kindWord.left(20).toString()),
                WatchEntry{WatchEntry::Kind::Call, trimmed.toString().toUpper()}};
    }
    entry.text = trimmed.sliced(blank).trimmed().toString();
    if (entry.kind == WatchEntry::Kind::Call)
        entry.text = entry.text.toUpper();
    if (std::optional<QString> error = entryError(entry))
        return {std::nullopt, *error, entry};
    return {entry, QString(), entry};
}

WatchList::WatchList(const std::vector<WatchEntry> &entries, const CallMatcher &myCalls, bool messagesToMe)
    : m_myCalls(myCalls)
    , m_messagesToMe(messagesToMe)
{
    for (const WatchEntry &entry : entries) {
        if (entryError(entry))
            continue;
        Compiled compiled{entry, std::nullopt};
        if (entry.kind == WatchEntry::Kind::Filter)
            compiled.filter = filter::parseFilter(entry.text).filter;
        m_entries.push_back(std::move(compiled));
    }
}

std::vector<WatchHit> WatchList::hits(const Packet &packet) const
{
    std::vector<WatchHit> found;
    if (!packet.isRadioFrame())
        return found;
    if (watchesMessages()) {
        const aprs::Packet message = messageIn(packet);
        if (message.type == aprs::Type::Message && message.error == aprs::Error::None
            && message.message.kind == aprs::MessageKind::Message && m_myCalls.matches(message.message.addressee)) {
            WatchHit hit;
            hit.entry = MessageToMe;
            hit.station = heardStation(packet);
            // Each message alerts once; its retries (the same id, or the
            // same text when sent without one) do not.
            const QByteArrayView id = message.message.id.isEmpty() ? message.message.text : message.message.id;
            hit.key = QStringLiteral("me\x1f") + hit.station + u'\x1f' + text(id);
            hit.summary = QStringLiteral("Message from %1").arg(hit.station);
            hit.body = aprs::line(message);
            found.push_back(std::move(hit));
        }
    }
    if (m_entries.empty())
        return found;
    const QString station = heardStation(packet);
    const QByteArray stationBytes = station.toUtf8();
    for (std::size_t i = 0; i < m_entries.size(); ++i) {
        const Compiled &compiled = m_entries[i];
        const bool hit = compiled.filter
                ? compiled.filter->matches(packet.decoded(), packet.port, packet.kind(), &packet.aprs())
                : watchedCall(compiled.entry.text, stationBytes);
        if (!hit)
            continue;
        WatchHit h;
        h.entry = int(i);
        h.station = station;
        // By the entry's text, not its place: editing the list does not
        // alert again for the entries that stayed.
        h.key = storedText(compiled.entry) + u'\x1f' + station;
        h.summary = QStringLiteral("%1 heard").arg(station);
        h.body = QStringLiteral("Watching %1\n%2").arg(compiled.entry.text, packetText(packet));
        found.push_back(std::move(h));
    }
    return found;
}

} // namespace korvale::alerts
