#include "kisslink.h"

#include <QIODevice>

namespace korvale {

KissLink::KissLink(QObject *parent)
    : QObject(parent)
{
    m_retry.setInterval(RetryInterval);
    connect(&m_retry, &QTimer::timeout, this, [this] {
        if (!isActive())
            open();
    });
}

void KissLink::start()
{
    m_retry.start();
    open();
}

void KissLink::stop()
{
    m_retry.stop();
    close();
}

void KissLink::reportOnce(const QString &message)
{
    m_lastError = message;
    if (message == m_reported)
        return;
    m_reported = message;
    emit errorOccurred(message);
}

bool KissLink::takeChunk(QIODevice &device)
{
    const qint64 available = std::min(device.bytesAvailable(), EngineReadChunk);
    if (available <= 0)
        return false;
    // The block is replaced, never written to: packets may share it.
    m_readBuffer = device.read(available);
    if (m_readBuffer.isEmpty())
        return false;

    m_frames.clear();
    m_deframer.feed(QByteArrayView(m_readBuffer), [this](const kiss::Frame &frame) { takeFrame(frame); });
    m_counters.bytesBeforeFirstFend = m_deframer.droppedBytes();
    if (!m_frames.empty()) {
        m_draining = true;
        emit framesReceived(m_frames, m_readBuffer);
        m_draining = false;
    }
    return isActive();
}

// Data frames are traffic, faulty or not; every other command is counted
// only, as is a fault that left no command byte.
void KissLink::takeFrame(const kiss::Frame &frame)
{
    if (frame.flags & kiss::Flag::BadCrc)
        ++m_counters.badCrc;
    if (frame.flags & kiss::Flag::BadEscape)
        ++m_counters.badEscapes;
    if (frame.flags & kiss::Flag::Oversized)
        ++m_counters.oversized;
    if (!frame.isData() || (frame.data.isEmpty() && frame.command == 0 && frame.flags)) {
        if (!frame.isData())
            ++m_counters.otherCommands;
        return;
    }
    ++m_counters.dataFrames;
    m_frames.push_back(RadioFrame{frame.data, quint8(frame.port()), frame.flags});
}

} // namespace korvale
