// The frames the engine simulator sends its clients, built on the header
// layout of agwpe.h.
#pragma once

#include "agwpe.h"

#include <QByteArray>
#include <QtGlobal>

namespace korvale::ax25 {
struct UiFrame;
}

namespace korvale::enginesim {

// The version the simulator reports in answer to 'R'.
inline constexpr quint32 VersionMajor = 2005;
inline constexpr quint32 VersionMinor = 127;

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
