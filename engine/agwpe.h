// The AGWPE TCP/IP API as the engine link speaks it: the 36-byte header,
// the registration frame and the reassembly of the engine's byte stream.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QtGlobal>
#include <array>
#include <cstddef>
#include <functional>

namespace korvale::agwpe {

inline constexpr std::size_t HeaderSize = 36;
inline constexpr std::size_t DataKindOffset = 4;
inline constexpr std::size_t DataLengthOffset = 28;

// Data lengths above this mean the stream cannot be trusted. The largest
// raw frame a real engine sends is about 2.1 KiB.
inline constexpr quint32 MaxDataLength = 64 * 1024;

// Asks the engine to forward every received frame in raw form: data kind
// 'k', every other byte zero, no data part.
QByteArray registrationFrame();
// A request without data: 'R' asks for the engine's version, 'G' for its
// list of radio ports.
QByteArray requestFrame(char kind);

quint32 dataLength(const char *header);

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
