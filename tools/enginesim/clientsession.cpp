#include "clientsession.h"

#include "agwframe.h"
#include "kiss.h"
#include "ptychannel.h"

#include <QTcpSocket>
#include <algorithm>
#include <limits>

namespace korvale::enginesim {

namespace {

// Clients only send short requests; anything longer means the stream is
// not AGWPE.
constexpr quint32 MaxRequestDataLength = 64 * 1024;

// Size of one write when flooding: large enough that the per-write cost
// vanishes, small enough to stay well under the queue limit.
constexpr qsizetype FloodChunkBytes = 64 * 1024;

// The longest KISS frame without FEND that --oversize sends.
constexpr quint32 MaxKissOversize = 16 * 1024 * 1024;

} // namespace

ClientSession::ClientSession(int id, QIODevice *device, const SimulatorOptions &options,
                             const QList<QByteArray> &rawFrames, QObject *parent)
    : QObject(parent)
    , m_id(id)
    , m_device(device)
    , m_tcp(qobject_cast<QTcpSocket *>(device))
    , m_options(options)
    , m_rawFrames(rawFrames)
{
    m_device->setParent(this);
    // Small paced writes and split pieces must leave at once, one segment
    // each, not wait for Nagle's algorithm to merge them.
    if (m_tcp)
        m_tcp->setSocketOption(QAbstractSocket::LowDelayOption, 1);

    if (m_options.recordedPace) {
        const QList<RecordedFrame> &recorded = m_options.recorded;
        m_recordedDueMs.reserve(recorded.size());
        qint64 due = 0;
        for (const RecordedFrame &frame : recorded) {
            due = std::max(due, (frame.utcMicroseconds - recorded.first().utcMicroseconds) / 1000);
            m_recordedDueMs.append(due);
        }
        m_recordedCycleMs = due + 1000;
    }

    m_rateTimer.setSingleShot(true);
    m_rateTimer.setTimerType(Qt::PreciseTimer);
    m_pieceTimer.setSingleShot(true);
    m_pieceTimer.setTimerType(Qt::PreciseTimer);

    connect(m_device, &QIODevice::readyRead, this, &ClientSession::readRequests);
    connect(m_device, &QIODevice::bytesWritten, this, &ClientSession::pump);
    const auto gone = [this] {
        if (m_state != State::Closing && m_state != State::Done)
            emit message(prefix() + QStringLiteral("went away after %1 frames").arg(m_sent));
        markDone();
    };
    if (m_tcp)
        connect(m_tcp, &QTcpSocket::disconnected, this, gone);
    else
        connect(m_device, &QIODevice::aboutToClose, this, gone);
    connect(&m_rateTimer, &QTimer::timeout, this, &ClientSession::pump);
    connect(&m_pieceTimer, &QTimer::timeout, this, &ClientSession::pump);
}

qint64 ClientSession::queuedBytes() const
{
    return m_device->bytesToWrite();
}

QString ClientSession::prefix() const
{
    return QStringLiteral("client %1: ").arg(m_id);
}

void ClientSession::start()
{
    if (m_options.protocol != Protocol::Kiss)
        return;
    auto *pty = qobject_cast<PtyChannel *>(m_device);
    if (!pty) {
        setRaw(true);
        return;
    }
    // A serial TNC sends while a host has the line open.
    connect(pty, &PtyChannel::hostChanged, this, [this](bool present) {
        emit message(prefix() + (present ? QStringLiteral("a host opened the terminal")
                                         : QStringLiteral("the host closed the terminal")));
        m_pieces.clear();
        m_pieceTimer.stop();
        setRaw(present);
    });
    if (pty->hostPresent())
        setRaw(true);
}

bool ClientSession::isConnected() const
{
    return m_device->isOpen() && (!m_tcp || m_tcp->state() == QAbstractSocket::ConnectedState);
}

void ClientSession::flushDevice()
{
    if (m_tcp)
        m_tcp->flush();
    else if (auto *pty = qobject_cast<PtyChannel *>(m_device))
        pty->flush();
}

void ClientSession::closeConnection()
{
    if (m_tcp)
        m_tcp->disconnectFromHost(); // sends what is queued first
    else
        m_device->close();
}

void ClientSession::readRequests()
{
    if (m_options.protocol == Protocol::Kiss) {
        // A KISS host may send an init text or parameters; a receive-only
        // TNC has nothing to answer.
        const qint64 before = m_ignoredBytes;
        m_ignoredBytes += m_device->readAll().size();
        if (before == 0 && m_ignoredBytes > 0)
            emit message(prefix() + QStringLiteral("sent bytes; a KISS TNC ignores them"));
        return;
    }
    m_incoming.append(m_device->readAll());
    // A client that got all its frames may still ask for the version.
    while (m_state != State::Closing && isConnected()) {
        const auto header = agwpe::decodeHeader(m_incoming);
        if (!header)
            return;
        if (header->dataLength > MaxRequestDataLength) {
            emit message(prefix() + QStringLiteral("sent a frame claiming %1 data bytes; closing")
                                        .arg(header->dataLength));
            m_state = State::Closing;
            closeConnection();
            return;
        }
        const qsizetype frameSize = qsizetype(agwpe::HeaderSize) + qsizetype(header->dataLength);
        if (m_incoming.size() < frameSize)
            return;
        m_incoming.remove(0, frameSize);
        handleRequest(header->kind);
    }
}

void ClientSession::handleRequest(char kind)
{
    switch (kind) {
    case 'k':
        // The request toggles, as in real engines: the first turns raw
        // frames on, the next turns them off again.
        setRaw(!m_raw);
        break;
    case 'R':
        emit message(prefix() + QStringLiteral("asked for the version"));
        // Never inside a frame being sent in pieces.
        if (!m_pieces.isEmpty())
            m_pieces.append(versionFrame());
        else
            m_device->write(versionFrame());
        break;
    default:
        break;
    }
}

void ClientSession::setRaw(bool on)
{
    m_raw = on;
    if (m_options.protocol == Protocol::Kiss) {
        if (on)
            emit message(prefix() + QStringLiteral("sending KISS frames"));
    } else {
        emit message(prefix() + (on ? QStringLiteral("raw frames on") : QStringLiteral("raw frames off")));
    }
    if (!on) {
        m_rateTimer.stop();
        return;
    }
    m_clock.start();
    m_sendAtOnce = true;
    m_sentAtClockStart = m_sent;
    m_nextAtClockStart = m_rawFrames.isEmpty() ? 0 : m_next % m_rawFrames.size();
    pump();
}

// Sends whatever is due, as far as the socket's queue allows. Called again
// when the socket has written, when a pause ends and when the rate allows.
void ClientSession::pump()
{
    if (m_state == State::Draining) {
        checkDrained();
        return;
    }
    if (m_state != State::Serving || m_pieceTimer.isActive())
        return;
    if (!m_pieces.isEmpty()) {
        writeNextPiece();
        return;
    }
    const bool splitting = !m_options.splitAt.isEmpty();
    while (m_raw && m_state == State::Serving && m_device->bytesToWrite() < m_options.maxQueuedBytes) {
        if (stopIfDue())
            return;
        const qint64 room = framesBeforeStop();
        QList<qsizetype> frameStarts;
        QByteArray bytes;
        if (m_options.rate > 0 || m_options.recordedPace || splitting) {
            const qint64 group = std::min<qint64>(m_options.perWrite, room);
            if (m_options.recordedPace ? waitForRecordedPace(group) : (m_options.rate > 0 && waitForRate(group)))
                return;
            bytes = takeFrames(group, std::numeric_limits<qsizetype>::max(), &frameStarts);
        } else {
            bytes = takeFrames(room, FloodChunkBytes, &frameStarts);
        }
        if (splitting) {
            m_pieces = cutIntoPieces(bytes, frameStarts);
            writeNextPiece();
            return;
        }
        m_device->write(bytes);
        if (m_sendAtOnce) {
            // The first frames leave now, not once the whole queue is
            // filled: a client sees traffic as soon as it turned it on.
            m_sendAtOnce = false;
            flushDevice();
        }
    }
}

// Carries out what happens when no more whole frames may be sent; returns
// true then.
bool ClientSession::stopIfDue()
{
    if (m_options.closeMidFrameAfter && m_sent >= *m_options.closeMidFrameAfter) {
        closeMidFrame();
        return true;
    }
    if (m_options.oversize && m_sent >= m_options.oversizeAfter) {
        sendOversizedHeader();
        return true;
    }
    if (m_options.count > 0 && m_sent >= m_options.count) {
        finish(QStringLiteral("sent %1 frames").arg(m_sent));
        return true;
    }
    if (!m_options.loop && m_next >= m_rawFrames.size()) {
        finish(QStringLiteral("sent the traffic once, %1 frames").arg(m_sent));
        return true;
    }
    return false;
}

qint64 ClientSession::framesBeforeStop() const
{
    qint64 room = std::numeric_limits<qint64>::max();
    if (m_options.closeMidFrameAfter)
        room = std::min(room, *m_options.closeMidFrameAfter - m_sent);
    if (m_options.oversize)
        room = std::min(room, m_options.oversizeAfter - m_sent);
    if (m_options.count > 0)
        room = std::min(room, m_options.count - m_sent);
    if (!m_options.loop)
        room = std::min<qint64>(room, m_rawFrames.size() - m_next);
    return room;
}

// True when fewer than frames are due yet; the rate timer then wakes the
// session when they are.
bool ClientSession::waitForRate(qint64 frames)
{
    const qint64 sentSinceStart = m_sent - m_sentAtClockStart;
    // The first frame goes out at once, frame n at n / rate seconds.
    return waitUntil((sentSinceStart + frames - 1) * 1000 / m_options.rate);
}

// Position in time of the index-th frame since raw frames were turned on,
// counted from the frame sent first then.
qint64 ClientSession::recordedOffsetMs(qint64 index) const
{
    const qint64 size = m_recordedDueMs.size();
    const qint64 absolute = m_nextAtClockStart + index;
    return absolute / size * m_recordedCycleMs + m_recordedDueMs[absolute % size]
        - m_recordedDueMs[m_nextAtClockStart % size];
}

bool ClientSession::waitForRecordedPace(qint64 frames)
{
    return waitUntil(recordedOffsetMs(m_sent - m_sentAtClockStart + frames - 1));
}

bool ClientSession::waitUntil(qint64 dueMs)
{
    const qint64 waitMs = dueMs - m_clock.elapsed();
    if (waitMs <= 0)
        return false;
    if (!m_rateTimer.isActive())
        m_rateTimer.start(std::chrono::milliseconds(waitMs));
    return true;
}

QByteArray ClientSession::takeFrames(qint64 maxFrames, qsizetype maxBytes, QList<qsizetype> *frameStarts)
{
    QByteArray bytes;
    for (qint64 i = 0; i < maxFrames && (i == 0 || bytes.size() < maxBytes); ++i) {
        if (m_next >= m_rawFrames.size())
            m_next = 0; // only reached when looping; framesBeforeStop() stops at the end otherwise
        frameStarts->append(bytes.size());
        bytes.append(m_rawFrames.at(m_next++));
        ++m_sent;
    }
    return bytes;
}

// Cuts at every split offset of every frame; the frames of one write stay
// together between the cuts.
QList<QByteArray> ClientSession::cutIntoPieces(const QByteArray &bytes, const QList<qsizetype> &frameStarts) const
{
    QList<qsizetype> cuts;
    for (qsizetype f = 0; f < frameStarts.size(); ++f) {
        const qsizetype start = frameStarts[f];
        const qsizetype end = f + 1 < frameStarts.size() ? frameStarts[f + 1] : bytes.size();
        for (const qsizetype offset : m_options.splitAt) {
            if (offset > 0 && start + offset < end)
                cuts.append(start + offset);
        }
    }
    std::sort(cuts.begin(), cuts.end());
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());

    QList<QByteArray> pieces;
    qsizetype from = 0;
    for (const qsizetype cut : std::as_const(cuts)) {
        pieces.append(bytes.sliced(from, cut - from));
        from = cut;
    }
    pieces.append(bytes.sliced(from));
    return pieces;
}

// A piece goes out only once the socket has passed everything before it to
// the system, and the next waits for the pause, so that each piece reaches
// the client in a read of its own.
void ClientSession::writeNextPiece()
{
    if (m_device->bytesToWrite() > 0)
        return; // bytesWritten calls pump() again
    // The pause starts first: flush() may report bytesWritten at once, and
    // pump() must not answer that with the next piece.
    m_pieceTimer.start(m_options.splitDelay);
    m_device->write(m_pieces.takeFirst());
    flushDevice();
}

void ClientSession::closeMidFrame()
{
    const QByteArray &next = m_rawFrames.at(m_next % m_rawFrames.size());
    const qsizetype part = std::max<qsizetype>(1, next.size() / 2);
    m_device->write(next.first(part));
    emit message(prefix() + QStringLiteral("closing after %1 frames and %2 of %3 bytes of the next")
                                 .arg(m_sent)
                                 .arg(part)
                                 .arg(next.size()));
    m_state = State::Closing;
    closeConnection();
}

void ClientSession::sendOversizedHeader()
{
    if (m_options.protocol == Protocol::Kiss) {
        // A frame that never ends: bounded here, so that the simulator does
        // not run out of memory making it.
        const qsizetype length = qsizetype(std::min<quint32>(m_options.oversizeLength, MaxKissOversize));
        QByteArray bytes(length + 2, 'x');
        bytes[0] = kiss::Fend;
        bytes[1] = char(kiss::DataCommand);
        m_device->write(bytes);
        emit message(prefix() + QStringLiteral("sent a frame of %1 bytes without FEND after %2 frames")
                                     .arg(length)
                                     .arg(m_sent));
    } else {
        QByteArray header = m_rawFrames.at(m_next % m_rawFrames.size()).first(agwpe::HeaderSize);
        agwpe::setDataLength(header.data(), m_options.oversizeLength);
        m_device->write(header);
        emit message(prefix() + QStringLiteral("sent a header claiming %1 data bytes after %2 frames")
                                     .arg(m_options.oversizeLength)
                                     .arg(m_sent));
    }
    if (m_options.oversizeThenClose) {
        m_state = State::Closing;
        closeConnection();
    } else {
        m_state = State::Draining;
        checkDrained();
    }
}

void ClientSession::finish(const QString &why)
{
    emit message(prefix() + why + QStringLiteral(", done"));
    m_state = State::Draining;
    checkDrained();
}

// The connection stays open: an engine with nothing to report is silent.
void ClientSession::checkDrained()
{
    if (m_device->bytesToWrite() == 0)
        markDone();
}

void ClientSession::markDone()
{
    if (m_state == State::Done)
        return;
    m_state = State::Done;
    m_rateTimer.stop();
    m_pieceTimer.stop();
    emit done();
}

} // namespace korvale::enginesim
