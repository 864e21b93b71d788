// The run's capture beside its log: every received packet as a record of a
// pcap file (link type 202) that Wireshark reads.
#pragma once

#include "capturewriter.h"
#include "packet.h"

#include <QString>
#include <functional>
#include <vector>

namespace korvale {

class CaptureSink : public PacketSink
{
public:
    // Opens <log's name>.pcap beside the run's log, appending to a file of
    // the same name. False with errorString() when it cannot be used.
    bool open(const QString &logFileName);
    void close() { m_writer.close(); }
    bool isOpen() const { return m_writer.isOpen(); }
    const QString &fileName() const { return m_writer.fileName(); }
    const QString &errorString() const { return m_writer.errorString(); }

    // Off: packets pass by unwritten, the file stays open for when it is on again.
    void setEnabled(bool enabled) { m_enabled = enabled; }
    bool isEnabled() const { return m_enabled; }

    // One write per read, like the log; a read whose records could not all
    // be written is reported once, naming the capture file.
    void take(std::span<const Packet> packets) override;
    void setWriteFailureHandler(std::function<void(const QString &)> handler) { m_onWriteFailure = std::move(handler); }

private:
    capture::CaptureWriter m_writer;
    bool m_enabled = true;
    std::vector<capture::CaptureRecord> m_records; // reused
    std::function<void(const QString &)> m_onWriteFailure;
};

} // namespace korvale
