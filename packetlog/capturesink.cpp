#include "capturesink.h"

namespace korvale {

bool CaptureSink::open(const QString &logFileName)
{
    return m_writer.open(capture::CaptureWriter::captureNameFor(logFileName));
}

void CaptureSink::take(std::span<const Packet> packets)
{
    if (!m_enabled || !m_writer.isOpen())
        return;
    m_records.clear();
    for (const Packet &packet : packets) {
        // The engine's own frames are not AX.25: the log keeps them.
        if (packet.isRadioFrame())
            m_records.push_back({toUnixMicroseconds(packet.utc), packet.port, packet.payload()});
    }
    if (m_records.empty())
        return;
    if (!m_writer.write(m_records) && m_onWriteFailure)
        m_onWriteFailure(m_writer.errorString());
}

} // namespace korvale
