// The fields of a decoded APRS packet, declared once: their JSON names in
// the order the converter writes them, their kind, and the filter key that
// selects on them. The converter's JSON, the filter's terms (aprs:, msgto:,
// object:, words) and anything else that lists APRS fields take their names
// from this table instead of keeping lists of their own.
#pragma once

#include "aprs.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QLatin1StringView>

#include <span>

namespace korvale::aprs {

enum class FieldKind : quint8 {
    Text,        // a string: air text as sent (any bytes), or a fixed name
    Number,      // a number, written with Field::decimals digits after the point
    Integer,
    Boolean,
    TextList,    // comma-separated text, written as an array of strings
    NumberArray, // numbers, written as an array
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
};

struct Field
{
    QLatin1StringView name;         // the JSON key
    FieldKind kind = FieldKind::Text;
    // Number: digits after the point; -1 for as many as the value needs.
    int decimals = -1;
    // The filter key that selects on this field ("aprs", "msgto", "object"),
    // "word" for the texts plain filter words search, or empty.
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

// Appends the packet as one JSON object (UTF-8, no line end), built from
// packetFields(): air text escaped as JSON (C0 and C1 controls, U+2028 and
// U+2029 as \uNNNN), bytes that are not UTF-8 as U+FFFD. Writes "{}" for a
// packet of Type::None.
void appendJson(QByteArray &out, const Packet &packet);

} // namespace korvale::aprs
