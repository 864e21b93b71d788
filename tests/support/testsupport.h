// Shared test doubles: a clock that reads what the test sets, a reporter
// that records instead of showing boxes, and a local engine.
#pragma once

#include "clock.h"
#include "reporter.h"

#include <QByteArray>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>
#include <functional>

namespace korvale::test {

class FakeClock final : public Clock
{
public:
    DateTime utc = DateTime::fromFields(2024, 1, 30, 18, 5, 9, 730);
    DateTime local = DateTime::fromFields(2024, 1, 30, 21, 5, 9, 730);
    QChar separator = QLatin1Char(':');
    std::chrono::milliseconds steady{1'000'000};

    DateTime utcNow() const override { return utc; }
    DateTime localNow() const override { return local; }
    std::chrono::milliseconds steadyNow() const override { return steady; }
    QChar timeSeparator() const override { return separator; }
};

class RecordingReporter final : public Reporter
{
public:
    QStringList errors;
    QStringList messages;
    QStringList errorsNow;
    QStringList warnings; // "caption|text"
    std::function<void()> onMessage; // runs inside message(), as a box would

    void error(const QString &text) override { errors << text; }
    void message(const QString &text) override
    {
        messages << text;
        if (onMessage)
            onMessage();
    }
    void errorNow(const QString &text) override { errorsNow << text; }
    void warningNow(const QString &caption, const QString &text) override { warnings << caption + u'|' + text; }
};

// A packet engine on a free loopback port that records what its clients send.
class LocalEngine : public QObject
{
public:
    LocalEngine()
    {
        // Without a port no test of it can mean anything: stop the run.
        if (!server.listen(QHostAddress::LocalHost, 0))
            qFatal("local engine: no loopback port: %s", qPrintable(server.errorString()));
        connect(&server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *client = server.nextPendingConnection()) {
                clients << client;
                received << QByteArray();
                const qsizetype index = clients.size() - 1;
                connect(client, &QIODevice::readyRead, this,
                        [this, client, index] { received[index] += client->readAll(); });
            }
        });
    }

    quint16 port() const { return server.serverPort(); }
    QTcpSocket *last() const { return clients.isEmpty() ? nullptr : clients.last(); }

    void send(const QByteArray &bytes)
    {
        last()->write(bytes);
        last()->flush();
    }

    QTcpServer server;
    QList<QTcpSocket *> clients;
    QList<QByteArray> received; // per client
};

// A raw frame as an engine delivers it: header with data kind 'K' and the
// data length, then the port byte and the payload.
inline QByteArray rawFrame(const QByteArray &payload)
{
    QByteArray frame(36, '\0');
    frame[4] = 'K';
    const quint32 length = quint32(payload.size()) + 1;
    for (int i = 0; i < 4; ++i)
        frame[28 + i] = char((length >> (8 * i)) & 0xFF);
    frame += '\0';
    frame += payload;
    return frame;
}

inline QByteArray registrationBytes()
{
    QByteArray frame(36, '\0');
    frame[4] = 'k';
    return frame;
}

// What the link sends on every new connection: the registration, then
// its requests for the engine's version ('R') and port list ('G').
inline QByteArray openingBytes()
{
    QByteArray version(36, '\0');
    version[4] = 'R';
    QByteArray ports(36, '\0');
    ports[4] = 'G';
    return registrationBytes() + version + ports;
}

} // namespace korvale::test
