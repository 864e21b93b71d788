// How the engine simulator behaves towards each client.
#pragma once

#include "ax25.h"

#include <QHostAddress>
#include <QList>
#include <QtGlobal>
#include <chrono>
#include <optional>

namespace korvale::enginesim {

// A frame as a log or a capture recorded it.
struct RecordedFrame
{
    QByteArray frame;           // AX.25 without FCS
    quint8 port = 0;            // radio port counted from 0
    qint64 utcMicroseconds = 0; // when it was received
};

// What the simulator speaks: an AGWPE engine, or a KISS TNC that sends its
// frames to every client unasked.
enum class Protocol { Agwpe, Kiss };

struct SimulatorOptions
{
    Protocol protocol = Protocol::Agwpe;

    QHostAddress host = QHostAddress(QHostAddress::LocalHost);
    quint16 port = 8000; // 0 picks a free port

    // Packets sent to each client, in order; the sample traffic when empty.
    QList<ax25::UiFrame> traffic;
    // Recorded frames, sent instead of traffic when there are any, each on
    // its own port.
    QList<RecordedFrame> recorded;
    // Recorded frames go out at the pace they were received (rate is then
    // not used); a loop starts again one second after the last frame.
    bool recordedPace = false;

    int rate = 5;            // frames per second per client; 0 sends as fast as the client reads
    qint64 count = 0;        // frames per client in all; 0 for no limit
    bool loop = true;        // start the traffic again after its last packet
    int perWrite = 1;        // frames handed to the socket in one write when paced

    // Offsets inside every frame (AGWPE header or KISS FEND included) where it is cut into
    // separate writes, with a pause of splitDelay after each piece.
    QList<qsizetype> splitAt;
    std::chrono::milliseconds splitDelay{5};

    // After this many whole frames, send the first half of the next frame
    // and close the connection.
    std::optional<qint64> closeMidFrameAfter;

    // After oversizeAfter whole frames, send a lone 'K' header that claims
    // oversizeLength data bytes, then stay silent or close. KISS: a FEND,
    // a data command byte and oversizeLength bytes without a FEND.
    bool oversize = false;
    quint32 oversizeLength = 0xFFFFFFFF;
    qint64 oversizeAfter = 0;
    bool oversizeThenClose = false;

    // Keep at most this much queued in a socket: a slow reader slows the
    // simulator down instead of making it hoard memory.
    qint64 maxQueuedBytes = 1024 * 1024;
};

} // namespace korvale::enginesim
