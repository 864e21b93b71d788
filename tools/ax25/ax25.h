// AX.25 UI frames built from the one-line monitor form that engines print,
// e.g. "N0CALL-7>APRS,WIDE1-1,WIDE2-1*:!4903.50N/07201.75W-hello".
// The bytes match what direwolf builds from the same text (gen_packets) and
// later hands out in its raw 'K' frames, so test traffic made here can be
// compared byte for byte with traffic decoded off the air.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QtGlobal>
#include <optional>

namespace korvale::ax25 {

inline constexpr int MaxDigipeaters = 8;
inline constexpr int MaxCallLength = 6;
inline constexpr int MaxSsid = 15;
inline constexpr qsizetype AddressSize = 7;
// Longest information part accepted, as in direwolf.
inline constexpr qsizetype MaxInfoLength = 2048;

inline constexpr quint8 ControlUi = 0x03;
inline constexpr quint8 PidNoLayer3 = 0xF0;

// Bits of the last byte of an address.
inline constexpr quint8 SsidReservedBits = 0x60;
inline constexpr quint8 SsidHBit = 0x80;   // "has been repeated" on a digipeater, C bit on destination and source
inline constexpr quint8 SsidEndBit = 0x01; // set on the last address only

struct Address
{
    QByteArray call;        // 1 to 6 upper-case letters and digits
    int ssid = 0;           // 0 to 15
    bool repeated = false;  // digipeaters only: the H bit

    // "N0CALL-7", or "N0CALL" when the SSID is 0: the form of the AGWPE
    // header's call fields.
    QByteArray text() const;

    friend bool operator==(const Address &, const Address &) = default;
};

struct UiFrame
{
    Address destination;
    Address source;
    QList<Address> digipeaters;
    QByteArray info;

    friend bool operator==(const UiFrame &, const UiFrame &) = default;
};

// True for 1 to 6 upper-case ASCII letters and digits.
bool isValidCall(QByteArrayView call);

// Parses "CALL" or "CALL-SSID" (SSID of one or two digits, 0 to 15).
// The '*' of a repeated digipeater is not part of it.
std::optional<Address> parseAddress(QByteArrayView text, QString *errorMessage = nullptr);

// Parses one monitor line: SOURCE>DESTINATION[,DIGI...]:INFO. A '*' after a
// digipeater marks it and every digipeater before it as repeated. The
// information part is everything after the first ':'; "<0xNN>" in it (two
// hex digits of either case) stands for the byte NN, as in direwolf's own
// monitor output. A trailing "\r" or "\n" is not part of the line.
std::optional<UiFrame> parseMonitorLine(QByteArrayView line, QString *errorMessage = nullptr);

// Parses a text of monitor lines, skipping blank lines and lines whose
// first character is '#'. An error message starts with "line N: ".
std::optional<QList<UiFrame>> parseMonitorText(QByteArrayView text, QString *errorMessage = nullptr);

// The frame as sent on the air without its FCS: the addresses (7 bytes
// each), control 0x03, PID 0xF0 and the information part. Destination and
// source carry the C bit (0x80) as direwolf sets it, digipeaters the H bit
// when repeated, the last address the end bit.
QByteArray encode(const UiFrame &frame);

// Shorthand for parseMonitorLine() then encode(); empty on error.
QByteArray encodeMonitorLine(QByteArrayView line, QString *errorMessage = nullptr);

} // namespace korvale::ax25
