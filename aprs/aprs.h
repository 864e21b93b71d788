// APRS: the information field of a UI frame (PID 0xF0) decoded after the
// APRS Protocol Reference 1.0.1 and its 1.1 and 1.2 addenda.
//
// The decoder takes any bytes. It never throws, never reads past the end of
// what it is given and allocates nothing: every text of the result is a view
// into the information field (or a static text, or the comment's own bytes,
// see CommentText), so the result lives no longer than the bytes it was
// decoded from. What does not parse gets an Error with a short reason, and
// the fields read before the fault stay set; a value no station can have
// measured is left out and named instead (Weather::outOfRange).
//
// Units are those people use, whatever the air carries: degrees (north and
// east positive), km/h, metres, m/s for wind, degrees Celsius, hPa, mm of
// rain and snow.
#pragma once

#include "ax25.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QLatin1StringView>
#include <QtGlobal>

#include <array>
#include <bit>
#include <optional>
#include <span>

namespace korvale::aprs {

// A third-party packet inside a third-party packet inside ... is decoded to
// this depth; one nested deeper gets Error::ThirdPartyTooDeep.
inline constexpr int MaxThirdPartyDepth = 3;

// A position may follow a '!' this far into a packet without a data type.
inline constexpr qsizetype PositionSearchLength = 40;

// A number the packet may carry, used as std::optional<double> is, in half
// its size: a packet holds eighteen of them, and every part that takes
// packets reads them by the hundred thousand. One NaN of its own stands
// for no number, so any double, NaN included, is a number.
class OptionalNumber
{
public:
    constexpr OptionalNumber() = default;
    constexpr OptionalNumber(std::nullopt_t) {}
    constexpr OptionalNumber(double value) : m_value(value) {}
    constexpr OptionalNumber(const std::optional<double> &value) : m_value(value ? *value : None) {}

    constexpr bool has_value() const { return std::bit_cast<quint64>(m_value) != NoneBits; }
    constexpr explicit operator bool() const { return has_value(); }
    constexpr double operator*() const { return m_value; }
    double value() const
    {
        if (!has_value())
            throw std::bad_optional_access();
        return m_value;
    }
    constexpr double value_or(double otherwise) const { return has_value() ? m_value : otherwise; }
    constexpr void reset() { m_value = None; }
    constexpr operator std::optional<double>() const
    {
        return has_value() ? std::optional<double>(m_value) : std::nullopt;
    }

    friend constexpr bool operator==(OptionalNumber a, OptionalNumber b)
    {
        return a.has_value() == b.has_value() && (!a.has_value() || a.m_value == b.m_value);
    }
    friend constexpr bool operator==(OptionalNumber a, std::nullopt_t) { return !a.has_value(); }

private:
    static constexpr quint64 NoneBits = 0x7FF8'0000'4E4F'4E45; // a quiet NaN, "NONE"
    static constexpr double None = std::bit_cast<double>(NoneBits);
    double m_value = None;
};

enum class Type : quint8 {
    None,          // not APRS: empty, or no data type and no position after a '!'
    Position,
    Weather,       // positionless, Ultimeter, or a position with the weather symbol and data
    Object,
    Item,
    Message,       // messages, acks, rejects, bulletins, announcements, telemetry definitions
    Status,
    Telemetry,
    Query,
    Capabilities,
    ThirdParty,
    UserDefined,
    Other,         // a data type the reference reserves or leaves unused
};

enum class Format : quint8 { None, Uncompressed, Compressed, MicE, Nmea, Ultimeter, Maidenhead };

// Why a packet did not parse; the text comes from errorText().
enum class Error : quint8 {
    None,
    InvalidTimestamp,
    PositionTooShort,
    InvalidLatitude,
    InvalidLongitude,
    LongitudeTooAmbiguous, // more of its digits blanked than of the latitude's
    InvalidSymbolTable,
    InvalidSymbolCode,
    CompressedTooShort,
    InvalidCompressed,
    InvalidMicEDestination,
    MicETooShort,
    BadNmeaChecksum,
    UnsupportedNmea,
    InvalidNmea,
    ObjectTooShort,
    InvalidObjectState,
    InvalidItemName,
    MessageTooShort,
    InvalidAddressee,
    InvalidTelemetry,
    InvalidThirdParty,
    EmptyThirdParty,       // a header and no inner information
    ThirdPartyTooDeep,
    WeatherTooShort,
    InvalidUltimeter,
};

// The Mic-E message of the three message bits. Standard and custom messages
// share bit patterns; the destination's letters tell them apart.
enum class MicEMessage : quint8 {
    None,
    OffDuty, EnRoute, InService, Returning, Committed, Special, Priority,
    Custom0, Custom1, Custom2, Custom3, Custom4, Custom5, Custom6,
    Emergency,
    Unknown, // standard and custom bits mixed
};

enum class MessageKind : quint8 {
    None,
    Message,
    Ack,
    Reject,
    Bulletin,          // BLN0-BLN9
    Announcement,      // BLNA-BLNZ
    GroupBulletin,     // BLNn followed by a group name
    NwsBulletin,       // NWS-, SKY-, CWA-, BOM-
    TelemetryNames,    // PARM.
    TelemetryUnits,    // UNIT.
    TelemetryEquations,// EQNS.
    TelemetryBits,     // BITS.
};

struct Message
{
    MessageKind kind = MessageKind::None;
    QByteArrayView addressee;   // trailing blanks removed
    QByteArrayView text;        // without the id; empty for acks and rejects
    QByteArrayView id;          // after '{', without a reply-ack
    QByteArrayView ack;         // id acknowledged by "ack..."
    QByteArrayView rej;         // id rejected by "rej..."
    QByteArrayView replyAck;    // the "aa" of "{mm}aa" or "ackmm}aa"
};

// The values of a weather report, in the order of Weather's members (and
// of the JSON writer's weather fields): bit 1 << value of outOfRange.
enum class WeatherValue : quint8 {
    WindDirection, WindSpeed, WindGust, Temperature, Humidity, Pressure,
    Rain1h, Rain24h, RainMidnight, Luminosity, Snow24h,
};

struct Weather
{
    OptionalNumber windDirectionDeg;
    OptionalNumber windSpeedMs;
    OptionalNumber windGustMs;
    OptionalNumber temperatureC;
    OptionalNumber humidityPct;
    OptionalNumber pressureHpa;
    OptionalNumber rain1hMm;
    OptionalNumber rain24hMm;
    OptionalNumber rainMidnightMm;
    OptionalNumber luminosityWm2;
    OptionalNumber snow24hMm;
    QByteArrayView software; // software type and weather unit, as sent
    // The values sent that no station can have measured (a humidity of
    // 6554 %, an Ultimeter's FFFF), left out: bits 1 << WeatherValue.
    quint16 outOfRange = 0;

    bool hasData() const
    {
        return windDirectionDeg || windSpeedMs || windGustMs || temperatureC || humidityPct || pressureHpa
            || rain1hMm || rain24hMm || rainMidnightMm || luminosityWm2 || snow24hMm;
    }
    bool isOutOfRange(WeatherValue value) const { return outOfRange & (1u << unsigned(value)); }
};

inline constexpr int MaxTelemetryValues = 5;

// A T# report, or the base-91 telemetry of a comment ("|ss1122|"), whose
// numbers are given here in decimal.
struct Telemetry
{
    QByteArrayView sequence;                      // as sent: digits, or "MIC"; a comment's in decimal
    std::array<double, MaxTelemetryValues> values{};
    quint8 valueCount = 0;
    QByteArrayView bits;                          // eight '0'/'1', B1 first, when sent
};

// A comment: a view into the information field or, when the decoder cut a
// mark (an altitude, a !DAO!, telemetry) from its middle, the parts on
// either side joined in bytes of its own, which a copy copies. Either way
// it reads as a QByteArrayView.
class CommentText
{
public:
    // Room for the comment of any information field up to AX.25's 256
    // bytes; a longer one keeps the marks of its middle in place.
    static constexpr qsizetype Capacity = 256;

    CommentText() = default;
    CommentText(const CommentText &other) noexcept { *this = other; }
    CommentText &operator=(const CommentText &other) noexcept;

    operator QByteArrayView() const noexcept { return m_view; }
    QByteArrayView view() const noexcept { return m_view; }
    bool isEmpty() const noexcept { return m_view.isEmpty(); }
    QByteArray toByteArray() const { return m_view.toByteArray(); }

    void setView(QByteArrayView view) noexcept
    {
        m_view = view;
        m_joined = false;
    }
    // The parts one after another; false, with nothing changed, when they
    // do not fit.
    bool setJoined(std::span<const QByteArrayView> parts) noexcept;

private:
    QByteArrayView m_view;
    bool m_joined = false;                 // m_view is m_own's start
    // Left unset: only the bytes m_view covers are ever read, and a packet
    // is made for every frame.
    std::array<char, Capacity> m_own;
};

// The header of a third-party packet: SOURCE>DESTINATION,PATH:INFO.
struct ThirdParty
{
    QByteArrayView source;
    QByteArrayView destination;
    QByteArrayView path;        // comma-separated, as sent; empty without a path
    QByteArrayView info;        // the inner information field
};

struct Packet
{
    Type type = Type::None;
    Format format = Format::None;
    char dataType = 0;          // the first byte of the information, or '!' found later
    Error error = Error::None;
    quint8 depth = 0;           // 0 for a frame's own packet, 1 inside a third-party one

    // Positions (also of objects, items and weather)
    OptionalNumber latitude;
    OptionalNumber longitude;
    quint8 ambiguity = 0;                 // 0 to 4 digits blanked; the position is the area's centre
    OptionalNumber resolutionM;           // size of the area the position stands for
    // Table ('/', '\\' or an overlay 0-9, A-Z) then code; both 0 without
    // a symbol. Compressed overlays a-j are given as 0-9.
    std::array<char, 2> symbol{};
    std::optional<bool> messaging;        // '=' and '@' positions: the station takes messages
    QByteArrayView timestamp;             // as sent: DDHHMMz, DDHHMM/, HHMMSSh, MDHM or NMEA time
    OptionalNumber courseDeg;
    OptionalNumber speedKmh;
    OptionalNumber altitudeM;
    OptionalNumber rangeKm;               // RNG, or the compressed radio range
    // Trailing blanks removed; the first /A= altitude, !DAO! and base-91
    // telemetry are cut out wherever they stand, with the blanks beside them
    // at its start or end (and one of two between words).
    CommentText comment;
    QByteArrayView phg;                   // the four or five (PHGR) characters after "PHG"
    QByteArrayView dfs;                   // the four characters after "DFS"
    QByteArrayView dao;                   // the three characters between the '!'s of !DAO!
    std::optional<quint8> compressionType; // the T byte's used bits (0-63) of a compressed position
    QByteArrayView locator;               // the Maidenhead locator a status starts with

    // Mic-E
    MicEMessage micEMessage = MicEMessage::None;
    std::array<char, 3> micEBits{};       // '1'/'0' for message bits A, B, C
    QByteArrayView micEType;              // the device type byte before the comment, if any
    QByteArrayView micEDevice;            // the device code after the comment ("_%", "=", ...), if any

    // Objects and items
    QByteArrayView name;                  // trailing blanks removed
    bool alive = true;

    Message message;
    Weather weather;
    Telemetry telemetry;
    QByteArrayView status;                // status text, trailing blanks removed
    QByteArrayView text;                  // capabilities, query, user-defined and other data
    ThirdParty thirdParty;

    bool hasPosition() const { return latitude.has_value() && longitude.has_value(); }
    bool hasSymbol() const { return symbol[0] != 0 && symbol[1] != 0; }
    char symbolTable() const { return symbol[0]; }
    char symbolCode() const { return symbol[1]; }
    bool hasMicEBits() const { return micEMessage != MicEMessage::None; }
};

// Decodes an information field. destination is the frame's destination
// call (with or without "-SSID"); only Mic-E packets read it. Returns a
// packet of Type::None for information that is not APRS, and one with an
// Error for APRS that does not parse. The views point into info.
Packet decode(QByteArrayView destination, QByteArrayView info) noexcept;

// The frame's APRS packet: its destination and information when it is a UI
// frame with PID 0xF0, otherwise Type::None.
Packet decode(const ax25::DecodedFrame &frame) noexcept;

// The inner packet of a third-party packet, one level deeper; Type::None
// for other packets, Error::ThirdPartyTooDeep past MaxThirdPartyDepth.
Packet decodeInner(const Packet &thirdParty) noexcept;

// True for the first bytes the reference gives a meaning (including the
// reserved and unused ones reported as Type::Other).
bool isDataType(char c);

// "position", "weather", ..., "third-party", "user-defined", "other"; empty for None.
QLatin1StringView typeName(Type type);
// Parses a type name; nullopt for an unknown one.
std::optional<Type> typeFromName(QByteArrayView name);
// "uncompressed", "compressed", "mic-e", "nmea", "ultimeter", "maidenhead"; empty for None.
QLatin1StringView formatName(Format format);
// "invalid latitude", "bad NMEA checksum", ...; empty for None.
QLatin1StringView errorText(Error error);
// "Off Duty", "En Route", ..., "Custom-0", ..., "Emergency", "Unknown"; empty for None.
QLatin1StringView micEMessageName(MicEMessage message);

// Helpers shared by the field table and the readable line.

// The parts of a PHG code ("5132", or "51324" with the 1.2 PHGR rate):
// power in W, height above average terrain in m, gain in dB, directivity in
// degrees (0 for omni), beacons per hour (0 when not sent).
struct PhgValues
{
    double powerW = 0;
    double heightM = 0;
    int gainDb = 0;
    int directivityDeg = 0;
    int beaconsPerHour = 0;
};
std::optional<PhgValues> phgValues(QByteArrayView phg);

} // namespace korvale::aprs
