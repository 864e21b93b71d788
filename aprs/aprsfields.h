// The fields of a decoded APRS packet, declared once: their JSON names in
// the order the converter writes them, their kind, and the filter key that
// selects on them. The converter's JSON keys are these names; the filter's
// APRS terms (aprs:, msgto:, object:) are these keys, and hold their values
// against what anyFilterValue() finds in the fields of the key; a plain
// filter word is looked for in the information and in the fields keyed
// "word" (the comment and the status).
#pragma once

#include "aprs.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QLatin1StringView>

#include <span>

namespace korvale::aprs {

struct Field;

// The filter keys of the fields that have one.
inline constexpr QLatin1StringView TypeFilterKey{"aprs"};       // the packet's type name
inline constexpr QLatin1StringView AddresseeFilterKey{"msgto"}; // a message's addressee
inline constexpr QLatin1StringView NameFilterKey{"object"};     // an object's or item's name
// Not a key one types: the texts a plain word is looked for in, beside the
// information, which holds them as sent but for what the decoder cut out
// of a comment (its telemetry, a DAO).
inline constexpr QLatin1StringView WordFilterKey{"word"};

enum class FieldKind : quint8 {
    Text,        // a string: air text as sent (any bytes), or a fixed name
    Number,      // a number, written with Field::decimals digits after the point
    Integer,
    Boolean,
    TextList,    // comma-separated text, written as an array of strings
    NumberArray, // numbers, written as an array
    Names,       // the names of the FieldValue::named whose bits are set, as an array
    Group,       // an object of Field::children
    Packet,      // the packet inside a third-party packet: decodeInner()
};

struct FieldValue
{
    bool present = false;
    double number = 0;              // Number, Integer
    bool boolean = false;           // Boolean
    QByteArrayView text;            // Text, TextList
    std::span<const double> numbers; // NumberArray
    quint32 bits = 0;               // Names: bit i names named[i]
    std::span<const Field> named;   // Names
};

struct Field
{
    QLatin1StringView name;         // the JSON key
    FieldKind kind = FieldKind::Text;
    // Number: digits after the point; -1 for as many as the value needs.
    int decimals = -1;
    // The filter key that selects on this field's text (one of the
    // *FilterKey above), or empty.
    QLatin1StringView filterKey;
    FieldValue (*value)(const Packet &) = nullptr;
    std::span<const Field> children; // Group
};

// The fields of a packet in the converter's order; a field whose value is
// not present is left out, a group with no present child too.
std::span<const Field> packetFields();

// Calls visit(field) for every field at any depth, e.g. to find those with
// a filter key ("object" gives the names of objects and items).
template<typename Visit>
void forEachField(std::span<const Field> fields, Visit &&visit)
{
    for (const Field &field : fields) {
        visit(field);
        forEachField(field.children, visit);
    }
}

// Calls visit(text) with the text of each field of the filter key that the
// packet holds, and then of those of the packets it carries (a third-party
// packet's), until visit returns true; returns whether it did. Allocates
// nothing but the decoding of a carried packet.
template<typename Visit>
bool anyFilterValue(const Packet &packet, QLatin1StringView filterKey, Visit &&visit);

// Appends the packet as one JSON object (UTF-8, no line end), built from
// packetFields(): air text escaped as JSON (C0 and C1 controls, U+2028 and
// U+2029 as \uNNNN), bytes that are not UTF-8 as U+FFFD. Writes "{}" for a
// packet of Type::None.
void appendJson(QByteArray &out, const Packet &packet);

namespace detail {

template<typename Visit>
bool anyFilterValue(const Packet &packet, std::span<const Field> fields, QLatin1StringView key, Visit &visit)
{
    for (const Field &field : fields) {
        const bool keyed = field.filterKey == key;
        if (!keyed && field.children.empty() && field.kind != FieldKind::Packet)
            continue;
        const FieldValue v = field.value(packet);
        if (!v.present)
            continue;
        if (keyed && visit(v.text))
            return true;
        if (!field.children.empty() && anyFilterValue(packet, field.children, key, visit))
            return true;
        if (field.kind == FieldKind::Packet && anyFilterValue(decodeInner(packet), packetFields(), key, visit))
            return true;
    }
    return false;
}

} // namespace detail

template<typename Visit>
bool anyFilterValue(const Packet &packet, QLatin1StringView filterKey, Visit &&visit)
{
    return detail::anyFilterValue(packet, packetFields(), filterKey, visit);
}

} // namespace korvale::aprs
