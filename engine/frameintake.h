// Frame intake: turns each frame the engine delivers into one packet and
// hands each read's packets to the sinks, in their order.
#pragma once

#include "agwpe.h"
#include "clock.h"
#include "enginelink.h"
#include "packet.h"
#include "radioframe.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QObject>
#include <vector>

namespace korvale {

// Leading bytes of a frame that carry no payload: the header and the port
// byte that starts a raw frame's data.
inline constexpr qsizetype FramePrefixSize = agwpe::HeaderSize + 1;

// Bytes of a frame after its leading 37 (empty for shorter frames).
QByteArrayView framePayload(QByteArrayView frame);
// The radio port of the header's first byte (0 is the first port).
int framePort(QByteArrayView frame);
// The header's data kind: RadioFrameKind ('K') for a received radio frame.
char frameKind(QByteArrayView frame);

class FrameIntake : public QObject
{
    Q_OBJECT

public:
    explicit FrameIntake(const Clock &clock, QObject *parent = nullptr);

    // Sinks take every read's packets in the order they were added here.
    void addSink(PacketSink &sink) { m_sinks.push_back(&sink); }

    // ClientSocketModem1Read: every frame of one read, in order. Packets
    // share block for the payloads that lie in it; the others are copied.
    // engine is the index of the engine in the run's engine list.
    void takeFrames(const EngineLink::FrameBatch &frames, const QByteArray &block = QByteArray(), int engine = 0);
    // The same for the frames of a KISS link's read: each is a radio frame.
    void takeRadioFrames(const RadioFrameBatch &frames, const QByteArray &block = QByteArray(), int engine = 0);

private:
    // What a packet is made of, whatever the link's kind of frame.
    struct FrameParts
    {
        QByteArrayView payload;
        int port = 0;
        char kind = RadioFrameKind;
        kiss::Flags faults{}; // found by the link
    };
    template<typename Batch, typename Parts>
    void take(const Batch &frames, const QByteArray &block, int engine, Parts partsOf);

    const Clock &m_clock;
    std::vector<PacketSink *> m_sinks;
    std::vector<Packet> m_packets; // the current read's packets; reused
};

} // namespace korvale
