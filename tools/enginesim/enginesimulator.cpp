#include "enginesimulator.h"

#include "agwframe.h"
#include "clientsession.h"
#include "kiss.h"
#include "ptychannel.h"
#include "sampletraffic.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <algorithm>

namespace korvale::enginesim {

EngineSimulator::EngineSimulator(SimulatorOptions options, QObject *parent)
    : QObject(parent)
    , m_options(std::move(options))
    , m_server(new QTcpServer(this))
{
    if (m_options.traffic.isEmpty() && m_options.recorded.isEmpty())
        m_options.traffic = sampleTraffic();
    // Built once: sending is then only copying bytes, which lets the
    // simulator outrun any client.
    const bool kiss = m_options.protocol == Protocol::Kiss;
    if (!m_options.recorded.isEmpty()) {
        m_rawFrames.reserve(m_options.recorded.size());
        for (const RecordedFrame &frame : std::as_const(m_options.recorded))
            m_rawFrames.append(kiss ? kiss::encodeFrame(frame.port, frame.frame) : rawFrame(frame.frame, frame.port));
    } else {
        m_rawFrames.reserve(m_options.traffic.size());
        for (const ax25::UiFrame &frame : std::as_const(m_options.traffic))
            m_rawFrames.append(kiss ? kiss::encodeFrame(0, ax25::encode(frame)) : rawFrame(frame));
    }
    m_options.recordedPace = m_options.recordedPace && !m_options.recorded.isEmpty();

    connect(m_server, &QTcpServer::newConnection, this, &EngineSimulator::acceptClients);
}

EngineSimulator::~EngineSimulator() = default;

bool EngineSimulator::listen()
{
    return m_server->listen(m_options.host, m_options.port);
}

QString EngineSimulator::errorString() const
{
    return m_server->errorString();
}

QHostAddress EngineSimulator::serverAddress() const
{
    return m_server->serverAddress();
}

quint16 EngineSimulator::serverPort() const
{
    return m_server->serverPort();
}

int EngineSimulator::activeClientCount() const
{
    return int(std::count_if(m_sessions.cbegin(), m_sessions.cend(),
                             [](const ClientSession *session) { return !session->isDone(); }));
}

qint64 EngineSimulator::queuedBytes() const
{
    qint64 total = 0;
    for (const ClientSession *session : m_sessions)
        total += session->queuedBytes();
    return total;
}

void EngineSimulator::acceptClients()
{
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        // One arg(): an IPv6 scope ("fe80::1%2") is no placeholder.
        addSession(socket, QStringLiteral("%1:%2").arg(socket->peerAddress().toString(),
                                                       QString::number(socket->peerPort())));
        connect(socket, &QTcpSocket::disconnected, this, [this, session = m_sessions.last()] {
            m_sessions.removeOne(session);
            session->deleteLater();
        });
    }
}

QString EngineSimulator::servePty(QString *error)
{
    auto *pty = new PtyChannel(this);
    if (!pty->create()) {
        *error = pty->errorString();
        delete pty;
        return {};
    }
    const QString path = pty->devicePath();
    addSession(pty, path);
    return path;
}

void EngineSimulator::addSession(QIODevice *device, const QString &where)
{
    const int id = m_nextClientId++;
    emit message(QStringLiteral("client %1 connected from %2").arg(id).arg(where));
    auto *session = new ClientSession(id, device, m_options, m_rawFrames, this);
    m_sessions.append(session);
    connect(session, &ClientSession::message, this, &EngineSimulator::message);
    connect(session, &ClientSession::done, this, [this, session] { onSessionDone(session); });
    session->start();
}

void EngineSimulator::onSessionDone(ClientSession *session)
{
    emit clientDone(session->id(), session->framesSent());
    if (activeClientCount() == 0)
        emit allClientsDone();
}

} // namespace korvale::enginesim
