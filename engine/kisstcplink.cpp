#include "kisstcplink.h"

#include <QTcpSocket>

namespace korvale {

KissTcpLink::KissTcpLink(const QString &host, quint16 port, QObject *parent)
    : KissLink(parent)
    , m_host(host)
    , m_port(port)
{
}

KissTcpLink::~KissTcpLink() = default;

void KissTcpLink::open()
{
    m_connection.connectTo(m_host, m_port);
}

void KissTcpLink::close()
{
    m_connection.close();
}

void KissTcpLink::connectionStatus(TcpEngineConnection::Status status)
{
    emit statusChanged(EngineLink::statusOf(status));
}

QByteArray KissTcpLink::connectionOpened()
{
    opened();
    return initBytes();
}

bool KissTcpLink::takeChunk(QTcpSocket &socket)
{
    return KissLink::takeChunk(socket);
}

} // namespace korvale
