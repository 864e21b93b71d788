// The one index of stations the views and the station database share: every
// station, object and item heard in the run gets a key, and the key a small
// number, its id. The station list, the map and the station database keep
// their rows in plain arrays by id, so a station is looked up once by its
// key and found by every part under the same id.
#pragma once

#include "ax25.h"

#include <QByteArrayView>
#include <QHash>
#include <QString>

#include <array>
#include <optional>
#include <vector>

namespace korvale {

// A station by its call and SSID (whatever the port it was heard on, and
// its C and H bits), an object or an item by its name as sent, without the
// white space around it: two sends of the same name are the same object
// whoever sends them.
class StationKey
{
public:
    enum class Kind : quint8 { None, Station, Object, Item };
    // The bytes of a name kept; APRS names have at most nine.
    static constexpr qsizetype MaxNameLength = 14;

    StationKey() = default; // Kind::None: no station

    static StationKey station(const ax25::DecodedAddress &address);
    // A key of Kind::None for a name that is empty once trimmed.
    static StationKey object(QByteArrayView name);
    static StationKey item(QByteArrayView name);
    // A call as the views write it, "N0CALL-7" or "N0CALL"; nullopt for
    // text that no station could send from (no call, more than six
    // characters, an SSID outside 0 to 15).
    static std::optional<StationKey> fromCallText(QByteArrayView text);

    Kind kind() const { return Kind(m_bytes[0]); }
    bool isStation() const { return kind() == Kind::Station; }
    bool isValid() const { return kind() != Kind::None; }
    // A station's call and SSID; the blank address for an object or item.
    ax25::DecodedAddress address() const;
    // An object's or item's name as sent; empty for a station.
    QByteArrayView name() const;
    // "N0CALL-7", or the name escaped as the monitor shows text from the air.
    QString text() const;

    friend bool operator==(const StationKey &, const StationKey &) = default;
    friend size_t qHash(const StationKey &key, size_t seed = 0) noexcept
    {
        return qHashBits(key.m_bytes.data(), key.m_bytes.size(), seed);
    }

private:
    // The kind, then for a station the six call bytes (blank padded) and
    // the SSID; for an object or item the name's length and its bytes.
    std::array<char, 16> m_bytes{};
};

using StationId = quint32;

class StationIndex
{
public:
    StationIndex() = default;
    StationIndex(const StationIndex &) = delete;
    StationIndex &operator=(const StationIndex &) = delete;

    // The id of key, given when the key is first seen: ids count from 0 in
    // that order and stay the key's for the life of the index. key must be
    // valid.
    StationId id(const StationKey &key);
    // The id of a key seen before; nullopt for one never seen.
    std::optional<StationId> find(const StationKey &key) const;
    const StationKey &key(StationId id) const { return m_keys[id]; }
    // Ids given so far: every id is below it.
    qsizetype size() const { return qsizetype(m_keys.size()); }

private:
    QHash<StationKey, StationId> m_ids;
    std::vector<StationKey> m_keys;
};

} // namespace korvale
