// KISS over TCP, e.g. Direwolf's KISS port 8001: receive only. Nothing is
// sent unless the operator gave an init text.
#pragma once

#include "kisslink.h"

#include <QAbstractSocket>
#include <QElapsedTimer>

class QTcpSocket;

namespace korvale {

class KissTcpLink : public KissLink
{
    Q_OBJECT

public:
    KissTcpLink(const QString &host, quint16 port, QObject *parent = nullptr);
    ~KissTcpLink() override;

    bool isActive() const override { return m_state == State::Connected; }
    // As EngineLink::connectTo(): a pending attempt younger than the limit
    // is left alone, an older one abandoned.
    void open() override;
    void close() override;

    const QString &host() const { return m_host; }
    quint16 port() const { return m_port; }
    void setPendingAttemptLimit(std::chrono::milliseconds limit) { m_pendingLimit = limit; }

private:
    enum class State { Idle, Pending, Connected };

    void onConnected();
    void onReadyRead();
    void drainSocket();
    void onError(QAbstractSocket::SocketError error);
    void dropSocket();

    QString m_host;
    quint16 m_port = 0;
    State m_state = State::Idle;
    QTcpSocket *m_socket = nullptr;
    QElapsedTimer m_attemptAge;
    std::chrono::milliseconds m_pendingLimit = EngineLink::PendingAttemptLimit;
};

} // namespace korvale
