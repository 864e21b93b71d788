// Helpers of the fault tests: an engine that plays a script on every
// connection, the program assembled as it runs, and readers of what it
// leaves behind (the log, the monitor, the process's memory).
#pragma once

#include "agwpe.h"
#include "dialogsupport.h"
#include "filesupport.h"
#include "monitorview.h"
#include "programsupport.h"
#include "testsupport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QRegularExpression>
#include <QTextDocument>
#include <QTimer>
#include <QtTest>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>

namespace korvale::test {

// Generous: the machines that run the tests may be slow and busy.
inline constexpr int Patience = 30'000;

// A connection timer that never fires: tests that need exact attempts tick by hand.
inline constexpr std::chrono::milliseconds NoTicks = std::chrono::hours(1);

// A field of /proc/self/status in KiB, or -1 where there is none.
inline qint64 procStatusKiB(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly | QIODevice::Text))
        return -1;
    const QByteArray prefix = QByteArray(field) + ':';
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

// Text with NUL bytes in it, whole.
template<std::size_t N>
inline QByteArray bytes(const char (&text)[N])
{
    return QByteArray(text, qsizetype(N) - 1);
}

inline QByteArray tailOf(const QString &path, qint64 size)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || !file.seek(std::max<qint64>(0, file.size() - size)))
        return QByteArray();
    return file.readAll();
}

inline QByteArray payloadOf(const QByteArray &frame)
{
    return frame.mid(37);
}

inline QByteArray hexOf(const QByteArray &frame)
{
    return payloadOf(frame).toHex().toUpper();
}

inline QList<QByteArray> hexOf(const QList<QByteArray> &frames)
{
    QList<QByteArray> hex;
    hex.reserve(frames.size());
    for (const QByteArray &frame : frames)
        hex << hexOf(frame);
    return hex;
}

// The monitor's rendering of a payload: 0 as a space, 32..223 as the
// character of that code, everything else left out.
inline QString printable(const QByteArray &payload)
{
    QString text;
    for (const char c : payload) {
        const auto v = uchar(c);
        if (v == 0)
            text += u' ';
        else if (v >= 32 && v <= 223)
            text += QChar(v);
    }
    return text;
}

// The block the monitor draws for a frame received at the fake clock's time.
// The block of a frame on the first radio port, with the decoded line the
// program shows by default.
inline QString monitorBlock(const QByteArray &frame)
{
    const QByteArray payload = payloadOf(frame);
    const Packet packet(DateTime{}, 0, payload);
    // The APRS line, on by default, for APRS packets only.
    const QString aprs = aprsLine(packet, aprs::Units::Metric);
    return QStringLiteral("2024-01-30T18:05:09UTC>Packet: %1 byte(s).\n").arg(payload.size())
            + decodedLine(packet) + u'\n' + (aprs.isEmpty() ? QString() : aprs + u'\n')
            + QString::fromLatin1(hexOf(frame)) + QStringLiteral("\nASCII:\n") + printable(payload)
            + QStringLiteral("\n\n");
}

// The records of a log file, each checked for its form.
struct LogContents
{
    QList<QByteArray> hex;
    QString fault; // where the file stops being whole records, if it does
};

inline LogContents parseLog(const QByteArray &log)
{
    static const QRegularExpression stamp(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dUTC$"));
    const auto isHex = [](QByteArrayView line) {
        return line.size() % 2 == 0
                && std::all_of(line.begin(), line.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); });
    };
    LogContents contents;
    qsizetype pos = 0;
    while (pos < log.size()) {
        const qsizetype stampEnd = log.indexOf("\r\n", pos);
        const qsizetype hexEnd = stampEnd < 0 ? -1 : log.indexOf("\r\n", stampEnd + 2);
        const QString stampLine = stampEnd < 0 ? QString() : QString::fromLatin1(log.mid(pos, stampEnd - pos));
        const QByteArray hexLine = hexEnd < 0 ? QByteArray() : log.mid(stampEnd + 2, hexEnd - stampEnd - 2);
        if (hexEnd < 0 || !stamp.match(stampLine).hasMatch() || !isHex(hexLine)) {
            contents.fault = QStringLiteral("record %1 at offset %2 is not whole: \"%3\"")
                                     .arg(contents.hex.size())
                                     .arg(pos)
                                     .arg(QString::fromLatin1(log.mid(pos, 120).toPercentEncoding()));
            return contents;
        }
        contents.hex << hexLine;
        pos = hexEnd + 2;
    }
    return contents;
}

// A frame whose payload names its connection and place, with bytes of
// every kind the hex text and the monitor treat differently.
inline QByteArray numberedFrame(int connection, int index, int extra = 0)
{
    QByteArray payload = QByteArray("conn ") + QByteArray::number(connection) + " frame "
            + QByteArray::number(index) + ' ';
    payload += QByteArray("\x00\x1F\x7F\x80\xA0\xDF\xE0\xFF", 8);
    for (int i = 0; i < extra; ++i)
        payload += char((index + i) & 0xFF);
    return rawFrame(payload);
}

// A packet engine on a free loopback port that plays a script on every
// connection: onAccepted as soon as it is accepted, onRegistered once the
// client has sent its registration frame. It keeps what each client sent.
class ScriptedEngine : public QObject
{
public:
    using Script = std::function<void(int connection, QTcpSocket *client)>;

    explicit ScriptedEngine(Script onRegistered = {}, Script onAccepted = {})
        : m_onRegistered(std::move(onRegistered))
        , m_onAccepted(std::move(onAccepted))
    {
        // Without a port no test of it can mean anything: stop the run.
        if (!m_server.listen(QHostAddress::LocalHost, 0))
            qFatal("scripted engine: no loopback port: %s", qPrintable(m_server.errorString()));
        connect(&m_server, &QTcpServer::newConnection, this, &ScriptedEngine::accept);
    }

    quint16 port() const { return m_server.serverPort(); }
    int connections() const { return int(received.size()); }
    bool registered(int connection) const { return m_registered.value(connection, false); }

    void send(int connection, const QByteArray &bytes)
    {
        QTcpSocket *client = clients.value(connection);
        QVERIFY(client);
        client->write(bytes);
        client->flush();
    }

    QList<QPointer<QTcpSocket>> clients;
    QList<QByteArray> received; // per connection

private:
    void accept()
    {
        while (QTcpSocket *client = m_server.nextPendingConnection()) {
            client->setParent(this);
            client->setSocketOption(QAbstractSocket::LowDelayOption, 1);
            const int index = int(clients.size());
            clients << client;
            received << QByteArray();
            m_registered << false;
            connect(client, &QIODevice::readyRead, this, [this, client, index] {
                received[index] += client->readAll();
                if (!m_registered[index] && received[index].size() >= qsizetype(agwpe::HeaderSize)) {
                    m_registered[index] = true;
                    if (m_onRegistered)
                        m_onRegistered(index, client);
                }
            });
            if (m_onAccepted)
                m_onAccepted(index, client);
        }
    }

    Script m_onRegistered;
    Script m_onAccepted;
    QTcpServer m_server;
    QList<bool> m_registered;
};

// The program's three windows in a folder of the test's, reporting to a
// recorder unless given a reporter of its own.
struct Program : ProgramWindows<FakeClock>
{
    explicit Program(const QString &dir, std::chrono::milliseconds connectInterval,
                     Reporter *ownReporter = nullptr)
        : ProgramWindows(dir, [&](Environment &env) {
              if (ownReporter)
                  env.reporter = ownReporter;
              env.openUrl = [](const QUrl &) {};
              env.connectInterval = connectInterval;
          })
    {
    }

    template<typename T>
    T *child(const char *name) const
    {
        T *found = form->findChild<T *>(QLatin1String(name));
        return found ? found : settings->findChild<T *>(QLatin1String(name));
    }
    QString status() const { return child<QLabel>("LabelModemStatus1")->text(); }
    qint64 packets() const { return child<QLabel>("PacketData")->text().toLongLong(); }
    qint64 bytes() const { return child<QLabel>("SumBytes")->text().toLongLong(); }
    MonitorView *monitor() const { return child<MonitorView>("RichEdit1"); }
    // The monitor's text once what waits for the next refresh is drawn.
    QString monitorText() const
    {
        monitor()->refresh();
        return monitor()->document()->toRawText().replace(QChar::ParagraphSeparator, u'\n');
    }
    // The live endpoint.
    QString hostText() const { return settings->endpoint().host; }
    QString portText() const { return settings->endpoint().port; }
    void setEndpoint(const QString &host, const QString &port) const { saveEndpoint(*settings, host, port); }
    void useEngine(quint16 port) const { setEndpoint(QStringLiteral("127.0.0.1"), QString::number(port)); }
    QByteArray log() const { return readAll(form->packetLog().fileName()); }
};

// Runs the event loop until condition holds or timeout has passed, and
// tells whether it holds. Unlike QTRY_* it never sleeps between turns, so
// a test that waits for thousands of events does not wait for the clock.
inline bool spinUntil(const std::function<bool()> &condition,
                      std::chrono::milliseconds timeout = std::chrono::milliseconds(Patience))
{
    QTimer wake; // a turn at least every few milliseconds, events or not
    wake.start(std::chrono::milliseconds(5));
    const QDeadlineTimer deadline(timeout);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

} // namespace korvale::test
