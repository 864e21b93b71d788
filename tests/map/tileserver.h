// A tile server on a loopback address, for the tile store's tests. The
// first part of a request's path says how it answers:
//
//   /Z/X/Y.png            a PNG, Cache-Control: max-age=3600 for row 0 and
//                         max-age=0 for any other row; zoom 9 answers 404
//   /endless/...          a chunked body that never ends (up to EndlessCap,
//                         then it waits, still open)
//   /slow/...             the headers of a PNG, then a byte every 50 ms
//   /slowfirst/Z/X/Y.png  as /slow/ for columns 0 and 1, a PNG for others
//   /redirect/REST        301 to /REST on the same server
//   /loop/...             302 to the same path
//   /away/REST            302 to redirectTarget + REST
//
// It keeps each request's path and User-Agent, and counts the connections
// closed, by either side.
#pragma once

#include <QBuffer>
#include <QColor>
#include <QDateTime>
#include <QHash>
#include <QImage>
#include <QLocale>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QtTest>

#include <memory>
#include <utility>

#include "mercator.h"

inline QByteArray pngTile(QColor colour, int side = korvale::map::TileSize)
{
    QImage image(side, side, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

class TileServer : public QObject
{
public:
    static constexpr qint64 EndlessCap = 64LL * 1024 * 1024;

    explicit TileServer(const QHostAddress &address = QHostAddress::LocalHost)
    {
        QVERIFY(m_server.listen(address));
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { answer(socket); });
                // Closed by the client: disconnected, or on Windows (Wine)
                // only the reset that a write meets; counted once.
                auto closed = std::make_shared<bool>(false);
                const auto count = [this, closed] {
                    if (!std::exchange(*closed, true))
                        ++connectionsClosed;
                };
                connect(socket, &QTcpSocket::disconnected, this, count);
                connect(socket, &QTcpSocket::errorOccurred, this, [count](QAbstractSocket::SocketError error) {
                    if (error == QAbstractSocket::RemoteHostClosedError)
                        count();
                });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }

    QString base() const
    {
        return QStringLiteral("http://%1:%2").arg(m_server.serverAddress().toString()).arg(m_server.serverPort());
    }
    // "/endless" gives http://127.0.0.1:PORT/endless/{z}/{x}/{y}.png
    QString urlTemplate(const QString &prefix = QString()) const
    {
        return base() + prefix + QStringLiteral("/{z}/{x}/{y}.png");
    }

    QStringList paths;
    QList<QByteArray> userAgents;
    QString redirectTarget;
    qint64 endlessBytesSent = 0;
    int connectionsClosed = 0;

private:
    static QByteArray httpDate()
    {
        return QLocale::c()
                .toString(QDateTime::currentDateTimeUtc(), QStringLiteral("ddd, dd MMM yyyy hh:mm:ss 'GMT'"))
                .toLatin1();
    }

    static QByteArray tileReply(bool firstRow)
    {
        const QByteArray body = pngTile(Qt::darkGreen);
        return "HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nCache-Control: max-age="
                + QByteArray(firstRow ? "3600" : "0") + "\r\nContent-Length: " + QByteArray::number(body.size())
                + "\r\nDate: " + httpDate() + "\r\nConnection: close\r\n\r\n" + body;
    }

    static QByteArray redirect(const char *status, const QByteArray &location)
    {
        return "HTTP/1.1 " + QByteArray(status) + "\r\nLocation: " + location
                + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    }

    void answer(QTcpSocket *socket)
    {
        QByteArray &pending = m_pending[socket];
        pending += socket->readAll();
        if (!pending.contains("\r\n\r\n"))
            return;
        const QList<QByteArray> lines = pending.split('\n');
        pending.clear();
        const QByteArray path = lines.first().split(' ').value(1);
        paths += QString::fromLatin1(path);
        for (const QByteArray &line : lines) {
            if (line.toLower().startsWith("user-agent:"))
                userAgents += line.mid(11).trimmed();
        }
        const QList<QByteArray> parts = path.split('/');
        const QByteArray mode = parts.value(1);
        const QByteArray rest = path.mid(mode.size() + 1);
        if (mode == "endless") {
            sendEndlessly(socket);
        } else if (mode == "slow" || (mode == "slowfirst" && (parts.value(3) == "0" || parts.value(3) == "1"))) {
            trickle(socket);
        } else if (mode == "slowfirst") {
            socket->write(tileReply(false));
            socket->disconnectFromHost();
        } else if (mode == "redirect") {
            socket->write(redirect("301 Moved Permanently", rest));
            socket->disconnectFromHost();
        } else if (mode == "loop") {
            socket->write(redirect("302 Found", path));
            socket->disconnectFromHost();
        } else if (mode == "away") {
            socket->write(redirect("302 Found", redirectTarget.toLatin1() + rest));
            socket->disconnectFromHost();
        } else if (mode == "9") {
            socket->write("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            socket->disconnectFromHost();
        } else {
            socket->write(tileReply(parts.value(3).startsWith("0.")));
            socket->disconnectFromHost();
        }
    }

    // 64 KiB chunks whenever the socket's buffer runs low, until the cap.
    void sendEndlessly(QTcpSocket *socket)
    {
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nTransfer-Encoding: chunked\r\n\r\n");
        const QByteArray chunk = "10000\r\n" + QByteArray(0x10000, 'x') + "\r\n";
        auto more = [this, socket, chunk] {
            while (socket->bytesToWrite() < 4 * chunk.size() && endlessBytesSent < EndlessCap) {
                socket->write(chunk);
                endlessBytesSent += chunk.size();
            }
        };
        connect(socket, &QTcpSocket::bytesWritten, socket, more);
        more();
    }

    void trickle(QTcpSocket *socket)
    {
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: 100000\r\n\r\n");
        auto *timer = new QTimer(socket);
        connect(timer, &QTimer::timeout, socket, [socket] { socket->write("x"); });
        timer->start(50);
    }

    QTcpServer m_server;
    QHash<QTcpSocket *, QByteArray> m_pending;
};
