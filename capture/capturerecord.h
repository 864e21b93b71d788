// One received frame as the capture and conversion parts see it: plain
// values, so that any packet type of the program can be adapted to it.
#pragma once

#include <QByteArrayView>
#include <QtGlobal>

namespace korvale::capture {

// LINKTYPE_AX25_KISS: a KISS command byte (port in the upper nibble, 0 for
// a data frame) followed by the AX.25 frame without its FCS.
inline constexpr int LinkTypeAx25Kiss = 202;
// LINKTYPE_AX25: the AX.25 frame alone.
inline constexpr int LinkTypeAx25 = 3;
// Largest record a capture of ours holds: a KISS byte and a frame of up to
// 64 KiB (the engine's length field allows no more).
inline constexpr int SnapshotLength = 65535 + 1;

inline constexpr qint64 MicrosecondsPerSecond = 1'000'000;

struct CaptureRecord
{
    qint64 utcMicroseconds = 0; // since 1970-01-01T00:00:00Z
    int port = -1;              // radio port counted from 0; -1 when unknown
    QByteArrayView frame;       // the AX.25 frame without FCS; not owned
    QByteArrayView engine{};    // the engine's name when the file tells it (enginecapture.h); not owned
};

} // namespace korvale::capture
