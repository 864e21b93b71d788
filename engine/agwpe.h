// The AGWPE TCP/IP API: the 36-byte header, the registration frame and the
// reassembly of an engine's byte stream. The engine link, the engine
// simulator and the benchmarks all read and write headers through here, so
// the layout is written down once.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QtEndian>
#include <QtGlobal>
#include <array>
#include <cstddef>
#include <functional>
#include <optional>

namespace korvale::agwpe {

// The header, every number in it little-endian:
//   0  port (one byte, then three reserved zero bytes)
//   4  data kind (one byte, then a zero byte)
//   6  PID (one byte, then a zero byte)
//   8  call from (10 bytes, zero filled)
//  18  call to (10 bytes, zero filled)
//  28  data length (32 bits)
//  32  reserved (32 bits, zero)
inline constexpr std::size_t HeaderSize = 36;
inline constexpr std::size_t PortOffset = 0;
inline constexpr std::size_t DataKindOffset = 4;
inline constexpr std::size_t PidOffset = 6;
inline constexpr std::size_t CallFromOffset = 8;
inline constexpr std::size_t CallToOffset = 18;
inline constexpr std::size_t CallSize = 10;
inline constexpr std::size_t DataLengthOffset = 28;

// Data lengths above this mean the stream cannot be trusted. The largest
// raw frame a real engine sends is about 2.1 KiB.
inline constexpr quint32 MaxDataLength = 64 * 1024;

// The fields of a header. A call longer than CallSize bytes is cut; on
// reading, a call ends at its first zero byte.
struct Header
{
    quint8 port = 0;
    char kind = 0;
    quint8 pid = 0;
    QByteArray callFrom;
    QByteArray callTo;
    quint32 dataLength = 0;

    friend bool operator==(const Header &, const Header &) = default;
};

// HeaderSize bytes, the reserved ones zero.
QByteArray encodeHeader(const Header &header);

// Reads the first HeaderSize bytes; nullopt when there are fewer.
std::optional<Header> decodeHeader(QByteArrayView bytes);

// A header with its data length set to data's size, then data.
QByteArray encodeFrame(Header header, QByteArrayView data);

// Asks the engine to forward every received frame in raw form: data kind
// 'k', every other byte zero, no data part.
QByteArray registrationFrame();
// A request without data: 'R' asks for the engine's version, 'G' for its
// list of radio ports.
QByteArray requestFrame(char kind);

// The data length field of the header that starts at header. Inline, as
// stream readers call it for every frame.
inline quint32 dataLength(const char *header)
{
    return qFromLittleEndian<quint32>(header + DataLengthOffset);
}

inline void setDataLength(char *header, quint32 length)
{
    qToLittleEndian<quint32>(length, header + DataLengthOffset);
}

// Cuts the engine's byte stream into frames. TCP keeps no frame boundaries:
// one read can hold several frames, or a part of one, so partial frames
// wait here for the rest.
class FrameAssembler
{
public:
    enum class Result { Ok, Oversized };

    // Called for each complete frame; frame spans the header and its data
    // and stays valid until the next feed() or reset().
    using FrameHandler = std::function<void(QByteArrayView frame)>;

    // Feeds bytes and calls onFrame for every frame they complete. Stops at
    // the first header whose data length exceeds MaxDataLength and returns
    // Oversized; the assembler then takes nothing more until reset().
    Result feed(QByteArrayView bytes, const FrameHandler &onFrame);

    // Drops any partial frame, for a new connection.
    void reset();

    // Length claimed by the header that made feed() fail.
    quint32 oversizedLength() const { return m_oversizedLength; }
    std::size_t pendingBytes() const { return static_cast<std::size_t>(m_pending.size()); }

private:
    QByteArray m_pending;   // an incomplete frame, never more than header + MaxDataLength
    QByteArray m_completed; // the last frame completed from m_pending, kept for its views
    quint32 m_oversizedLength = 0;
    bool m_failed = false;
};

} // namespace korvale::agwpe
