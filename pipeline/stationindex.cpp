#include "stationindex.h"

#include <algorithm>

namespace korvale {

namespace {

constexpr int CallStart = 1;
constexpr int SsidAt = CallStart + ax25::MaxCallLength;
constexpr int LengthAt = 1;
constexpr int NameStart = 2;

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

QByteArrayView trimmed(QByteArrayView name)
{
    while (!name.isEmpty() && isBlank(name.front()))
        name = name.sliced(1);
    while (!name.isEmpty() && isBlank(name.back()))
        name.chop(1);
    return name;
}

} // namespace

StationKey StationKey::station(const ax25::DecodedAddress &address)
{
    StationKey key;
    key.m_bytes[0] = char(Kind::Station);
    std::copy(address.call.begin(), address.call.end(), key.m_bytes.begin() + CallStart);
    key.m_bytes[SsidAt] = char(address.ssid);
    return key;
}

StationKey StationKey::object(QByteArrayView name)
{
    name = trimmed(name);
    name = name.first(std::min(name.size(), MaxNameLength));
    StationKey key;
    if (name.isEmpty())
        return key;
    key.m_bytes[0] = char(Kind::Object);
    key.m_bytes[LengthAt] = char(name.size());
    std::copy(name.begin(), name.end(), key.m_bytes.begin() + NameStart);
    return key;
}

StationKey StationKey::item(QByteArrayView name)
{
    StationKey key = object(name);
    if (key.isValid())
        key.m_bytes[0] = char(Kind::Item);
    return key;
}

std::optional<StationKey> StationKey::fromCallText(QByteArrayView text)
{
    const qsizetype dash = text.indexOf('-');
    const QByteArrayView call = dash < 0 ? text : text.first(dash);
    int ssid = 0;
    if (dash >= 0) {
        bool ok = false;
        ssid = text.sliced(dash + 1).toInt(&ok);
        if (!ok || ssid < 0 || ssid > 15)
            return std::nullopt;
    }
    if (call.isEmpty() || call.size() > ax25::MaxCallLength)
        return std::nullopt;
    return station(ax25::makeAddress(call, ssid));
}

ax25::DecodedAddress StationKey::address() const
{
    ax25::DecodedAddress address = ax25::BlankAddress;
    if (!isStation())
        return address;
    std::copy_n(m_bytes.begin() + CallStart, ax25::MaxCallLength, address.call.begin());
    int length = ax25::MaxCallLength;
    while (length > 0 && address.call[size_t(length - 1)] == ' ')
        --length;
    address.callLength = quint8(length);
    address.ssid = quint8(m_bytes[SsidAt] & 0x0F);
    return address;
}

QByteArrayView StationKey::name() const
{
    if (kind() != Kind::Object && kind() != Kind::Item)
        return {};
    return QByteArrayView(m_bytes.data() + NameStart, qsizetype(uchar(m_bytes[LengthAt])));
}

QString StationKey::text() const
{
    if (isStation())
        return ax25::callString(address());
    QByteArray out;
    ax25::appendEscapedInfo(out, name());
    return QString::fromUtf8(out);
}

StationId StationIndex::id(const StationKey &key)
{
    Q_ASSERT(key.isValid());
    if (const auto it = m_ids.constFind(key); it != m_ids.cend())
        return *it;
    const auto id = StationId(m_keys.size());
    m_ids.insert(key, id);
    m_keys.push_back(key);
    return id;
}

std::optional<StationId> StationIndex::find(const StationKey &key) const
{
    const auto it = m_ids.constFind(key);
    if (it == m_ids.cend())
        return std::nullopt;
    return *it;
}

} // namespace korvale
