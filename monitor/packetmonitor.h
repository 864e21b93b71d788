// Counting and describing received packets for the monitor, free of any
// widget: the window draws what this hands it.
#pragma once

#include "aprsline.h"
#include "clock.h"
#include "packet.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

namespace korvale {

// "2025-03-07T09:05:02UTC>Packet: 3 byte(s)."
QString headerLine(DateTime utc, qint64 byteCount, QChar timeSeparator);

// What stands before the port number of a packet whose engine has no name
// to show: with one engine, and in files.
inline constexpr QStringView PortLabel = u"Port";

// "Port 1: N0CALL-7>APRS,WIDE1-1*:hello": the radio port counted from 1
// (left out when not known, as in a log: "N0CALL-7>APRS...") and the frame in the monitor notation, with its
// flags last. flagsLength tells how many characters at the end are flags.
// With several engines portLabel is the packet's engine's name ("VHF 1: ...").
QString decodedLine(const Packet &packet, qsizetype *flagsLength = nullptr, QStringView portLabel = PortLabel);

// "Position, car: 49°03.50'N 72°01.75'W: hello": the APRS packet in words,
// in the units given; empty for a packet without APRS. reasonLength tells
// how many characters at the end are the reason it did not parse (0 when
// it did).
QString aprsLine(const Packet &packet, aprs::Units units, qsizetype *reasonLength = nullptr);

// Which lines a packet's block holds besides its header line: the decoded
// line, the APRS line (for APRS packets only), and the hex text with its
// printable rendering. With the decoded and APRS lines off the block is the
// plain one: header, hex, "ASCII:", text, empty.
struct BlockLayout
{
    bool decodedLine = true;
    bool hexAndText = true;
    bool aprsLine = false;
    aprs::Units units = aprs::Units::Metric;
    // With several engines, their names by index: each packet's decoded
    // line names its engine instead of "Port". Empty with one engine.
    QStringList engineNames{};
    // The engine of an opened capture when its file tells it
    // (capture::engineOfCapture): the file's packets are of no engine of
    // the run, and their decoded lines name that one.
    QString fileEngineName{};

    QStringView portLabel(const Packet &packet) const
    {
        if (packet.engine < 0 && !fileEngineName.isEmpty())
            return fileEngineName;
        return packet.engine >= 0 && packet.engine < engineNames.size() ? QStringView(engineNames[packet.engine])
                                                                        : PortLabel;
    }

    // The lines of packet's block, the empty one after it included.
    int lines(const Packet &packet) const
    {
        return 2 + (decodedLine ? 1 : 0) + (hexAndText ? 3 : 0) + (showsAprsLine(packet) ? 1 : 0);
    }
    bool showsAprsLine(const Packet &packet) const
    {
        return aprsLine && packet.aprs().type != aprs::Type::None;
    }
    friend bool operator==(const BlockLayout &, const BlockLayout &) = default;
};

// Counts packets and bytes and keeps the time of the last packet; hands
// each read's packets on to the monitor's view.
class PacketMonitor : public QObject, public PacketSink
{
    Q_OBJECT

public:
    explicit PacketMonitor(const Clock &clock, QObject *parent = nullptr);

    // Counts the packets of one read, stamps the time of the last packet,
    // and hands them to the monitor view and the counters to the window.
    // A read without packets changes nothing.
    void take(std::span<const Packet> packets) override;
    // Counts one packet.
    void AddPacketToMonitor(const Packet &packet);

    const Clock &clock() const { return m_clock; }
    qint64 packetCount() const { return m_packetCount; }
    qint64 totalBytes() const { return m_totalBytes; }
    DateTime lastPacketTime() const { return m_lastPacketTime; }
    // The same moment on the monotonic clock, from which the time since the
    // last packet is counted.
    std::chrono::milliseconds lastPacketSteady() const { return m_lastPacketSteady; }
    // Start-up counts as the last packet until the first one arrives.
    void markStart()
    {
        m_lastPacketTime = m_clock.localNow();
        m_lastPacketSteady = m_clock.steadyNow();
    }

signals:
    // The packets are the intake's, valid only while the signal is being
    // emitted: connect with Qt::DirectConnection and copy what is kept.
    void packetsAdded(std::span<const korvale::Packet> packets);
    void countersChanged(qint64 packetCount, qint64 totalBytes);

private:
    const Clock &m_clock;
    qint64 m_packetCount = 0; // 64-bit: a monitor left running for weeks passes 2 GiB
    qint64 m_totalBytes = 0;
    DateTime m_lastPacketTime;
    std::chrono::milliseconds m_lastPacketSteady{0};
};

} // namespace korvale
