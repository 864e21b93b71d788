// KISS over TCP, e.g. Direwolf's KISS port 8001: receive only. Nothing is
// sent unless the operator gave an init text.
#pragma once

#include "kisslink.h"
#include "tcpengineconnection.h"

namespace korvale {

class KissTcpLink : public KissLink, private TcpEngineConnection::Handler
{
    Q_OBJECT

public:
    KissTcpLink(const QString &host, quint16 port, QObject *parent = nullptr);
    ~KissTcpLink() override;

    bool isActive() const override { return m_connection.isConnected(); }
    // As EngineLink::connectTo(): a pending attempt younger than the limit
    // is left alone, an older one abandoned.
    void open() override;
    void close() override;

    const QString &host() const { return m_host; }
    quint16 port() const { return m_port; }
    void setPendingAttemptLimit(std::chrono::milliseconds limit) { m_connection.setPendingAttemptLimit(limit); }

private:
    void connectionStatus(TcpEngineConnection::Status status) override;
    void connectionError(const QString &message) override { reportOnce(message); }
    QByteArray connectionOpened() override;
    bool takeChunk(QTcpSocket &socket) override;
    bool isDraining() const override { return KissLink::isDraining(); }
    void connectionDropped() override { resetStream(); } // a frame cut off by the close is lost with the connection

    QString m_host;
    quint16 m_port = 0;
    // Last, so that its socket goes first and nothing of it outlives the rest.
    TcpEngineConnection m_connection{*this, *this, QAbstractSocket::AnyIPProtocol};
};

} // namespace korvale
