// The AGWPE frames the engine simulator reads and writes: a 36-byte header
// in little-endian order, then as many data bytes as the header says.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QtGlobal>
#include <optional>

namespace korvale::ax25 {
struct UiFrame;
}

namespace korvale::enginesim {

inline constexpr qsizetype AgwHeaderSize = 36;
inline constexpr qsizetype AgwCallSize = 10;
inline constexpr qsizetype AgwDataLengthOffset = 28;

// The version the simulator reports in answer to 'R'.
inline constexpr quint32 VersionMajor = 2005;
inline constexpr quint32 VersionMinor = 127;

struct AgwHeader
{
    quint8 port = 0;
    char kind = 0;
    quint8 pid = 0;
    QByteArray from; // at most 10 bytes, zero filled on the wire
    QByteArray to;
    quint32 dataLength = 0;

    friend bool operator==(const AgwHeader &, const AgwHeader &) = default;
};

QByteArray encodeHeader(const AgwHeader &header);

// Reads the first AgwHeaderSize bytes; nullopt when there are fewer.
// Call fields end at their first zero byte.
std::optional<AgwHeader> decodeHeader(QByteArrayView bytes);

// A header with dataLength set to data's size, then data.
QByteArray encodeFrame(AgwHeader header, QByteArrayView data);

// The frame an engine sends a client that asked for raw frames: kind 'K',
// the calls as text ("N0CALL-7"), PID 0 (as direwolf leaves it), data = a
// zero byte then the AX.25 frame without FCS.
QByteArray rawFrame(const ax25::UiFrame &frame, quint8 port = 0);

// The same for a frame as recorded, whatever it holds; the header's calls
// are those the frame's addresses give, empty when it has none.
QByteArray rawFrame(QByteArrayView ax25Frame, quint8 port);

// The answer to 'R': two 32-bit little-endian numbers, major and minor.
QByteArray versionFrame(quint32 major = VersionMajor, quint32 minor = VersionMinor);

} // namespace korvale::enginesim
