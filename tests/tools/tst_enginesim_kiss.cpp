// The engine simulator as a KISS TNC: over TCP, and as a serial TNC on a
// pseudo-terminal, read by plain sockets and files and by the KISS reader.

#include "ax25.h"
#include "enginesimulator.h"
#include "kiss.h"
#include "platformsupport.h"
#include "sampletraffic.h"

#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

using namespace korvale;
using namespace korvale::enginesim;
using namespace korvale::test;

namespace {

constexpr int Timeout = 20000;

SimulatorOptions kissOptions()
{
    SimulatorOptions options;
    options.protocol = Protocol::Kiss;
    options.host = QHostAddress(QHostAddress::LocalHost);
    options.port = 0;
    return options;
}

// The data frames of a KISS stream as "port|frame in hex"; anything else
// in it (faults, other commands) as "?".
QStringList kissFrames(const QByteArray &stream)
{
    QStringList frames;
    kiss::Deframer deframer;
    deframer.feed(stream, [&frames](const kiss::Frame &f) {
        frames << (f.isData() && !f.flags ? QStringLiteral("%1|%2").arg(f.port()).arg(
                           QString::fromLatin1(f.data.toByteArray().toHex()))
                                          : QStringLiteral("?"));
    });
    return frames;
}

QStringList expectedSample(int count, int port = 0)
{
    const QList<ax25::UiFrame> traffic = sampleTraffic();
    QStringList frames;
    for (int i = 0; i < count; ++i)
        frames << QStringLiteral("%1|%2").arg(port).arg(QString::fromLatin1(ax25::encode(traffic.at(i % traffic.size())).toHex()));
    return frames;
}

struct Client
{
    explicit Client(quint16 port)
    {
        QObject::connect(&socket, &QTcpSocket::readyRead, [this] { received += socket.readAll(); });
        socket.connectToHost(QHostAddress(QHostAddress::LocalHost), port);
    }
    QTcpSocket socket;
    QByteArray received;
};

// A host that has the terminal open, reading without blocking.
class TerminalHost
{
public:
    explicit TerminalHost(const QString &path)
        : m_fd(openTerminalHost(path))
    {
    }
    ~TerminalHost() { close(); }
    bool isOpen() const { return m_fd >= 0; }
    void close()
    {
        if (m_fd >= 0)
            ::close(std::exchange(m_fd, -1));
    }
    QByteArray received()
    {
        char buffer[4096];
        for (ssize_t n; m_fd >= 0 && (n = ::read(m_fd, buffer, sizeof buffer)) > 0;)
            m_received.append(buffer, n);
        return m_received;
    }
    void write(const QByteArray &bytes) const { QCOMPARE(::write(m_fd, bytes.constData(), size_t(bytes.size())), bytes.size()); }

private:
    int m_fd = -1;
    QByteArray m_received;
};

} // namespace

class TestEngineSimKiss : public QObject
{
    Q_OBJECT

private slots:
    void servesFramesUnasked()
    {
        SimulatorOptions options = kissOptions();
        options.rate = 0;
        options.count = 30; // more than the sample: the traffic starts again
        EngineSimulator simulator(options);
        QVERIFY(simulator.listen());
        for (const QByteArray &frame : simulator.rawFrames())
            QVERIFY(frame.startsWith(kiss::Fend) && frame.endsWith(kiss::Fend));
        Client client(simulator.serverPort());
        QTRY_COMPARE_WITH_TIMEOUT(kissFrames(client.received).size(), 30, Timeout);
        QCOMPARE(kissFrames(client.received), expectedSample(30));
    }

    // What a KISS host sends (an init text, parameters, even AGWPE
    // requests) changes nothing.
    void ignoresWhatClientsSend()
    {
        SimulatorOptions options = kissOptions();
        options.rate = 200;
        options.count = 5;
        EngineSimulator simulator(options);
        QVERIFY(simulator.listen());
        Client client(simulator.serverPort());
        QVERIFY(client.socket.waitForConnected(Timeout));
        client.socket.write("KISS ON\r");
        client.socket.write(kiss::encodeFrame(0, "\x20", false, 1));
        client.socket.write(QByteArray(36, '\0'));
        QTRY_COMPARE_WITH_TIMEOUT(kissFrames(client.received), expectedSample(5), Timeout);
        QTest::qWait(100);
        QCOMPARE(client.socket.state(), QAbstractSocket::ConnectedState);
    }

    void recordedFramesKeepTheirPorts()
    {
        SimulatorOptions options = kissOptions();
        options.rate = 0;
        options.loop = false;
        options.recorded = {{QByteArray("\xC0\xDB" "abc", 5), 0, 0}, {QByteArray("def"), 5, 1}, {QByteArray("g"), 7, 2}};
        EngineSimulator simulator(options);
        QVERIFY(simulator.listen());
        Client client(simulator.serverPort());
        QTRY_COMPARE_WITH_TIMEOUT(kissFrames(client.received),
                                  (QStringList{"0|c0db616263", "5|646566", "7|67"}), Timeout);
        QCOMPARE(client.received.first(4), QByteArray::fromHex("c000dbdc"));
    }

    void oversizedFrameHasNoEnd()
    {
        SimulatorOptions options = kissOptions();
        options.rate = 0;
        options.oversize = true;
        options.oversizeLength = 5000;
        options.oversizeAfter = 2;
        EngineSimulator simulator(options);
        QVERIFY(simulator.listen());
        Client client(simulator.serverPort());
        const QByteArray whole = simulator.rawFrames().at(0) + simulator.rawFrames().at(1);
        QTRY_COMPARE_WITH_TIMEOUT(client.received.size(), whole.size() + 5002, Timeout);
        QCOMPARE(client.received.first(whole.size()), whole);
        QCOMPARE(client.received.sliced(whole.size()), QByteArray("\xC0\x00", 2) + QByteArray(5000, 'x'));
    }

    void closesMidFrame()
    {
        SimulatorOptions options = kissOptions();
        options.rate = 0;
        options.closeMidFrameAfter = 3;
        EngineSimulator simulator(options);
        QVERIFY(simulator.listen());
        Client client(simulator.serverPort());
        QSignalSpy closed(&client.socket, &QTcpSocket::disconnected);
        QTRY_COMPARE_WITH_TIMEOUT(closed.size(), 1, Timeout);
        QCOMPARE(kissFrames(client.received), expectedSample(3));
        QVERIFY(!client.received.endsWith(kiss::Fend));
    }

    // A serial TNC sends while a host has the line open, and nothing is
    // queued for a host that is not there.
    void servesTerminalWhileAHostHasItOpen()
    {
        KORVALE_SKIP_ON_WINDOWS("pseudo-terminals");
        SimulatorOptions options = kissOptions();
        options.rate = 50;
        EngineSimulator simulator(options);
        QString error;
        const QString path = simulator.servePty(&error);
        QVERIFY2(!path.isEmpty(), qPrintable(error));
        QTest::qWait(300); // no host yet: these frames go nowhere

        TerminalHost host(path);
        QVERIFY(host.isOpen());
        host.write("KISS ON\r");
        QTRY_VERIFY_WITH_TIMEOUT(kissFrames(host.received()).size() >= 4, Timeout);
        const QStringList got = kissFrames(host.received());
        QCOMPARE(got, expectedSample(int(got.size())));
        QVERIFY(host.received().startsWith(kiss::Fend)); // nothing stale ahead of the first frame
        host.close();

        QTest::qWait(300);
        TerminalHost again(path);
        QTRY_VERIFY_WITH_TIMEOUT(kissFrames(again.received()).size() >= 2, Timeout);
        QVERIFY(again.received().startsWith(kiss::Fend));
        QVERIFY(!kissFrames(again.received()).contains(QStringLiteral("?")));
    }

    void executableServesTerminalThroughLink()
    {
        KORVALE_SKIP_ON_WINDOWS("pseudo-terminals");
        QTemporaryDir dir;
        const QString link = dir.filePath(QStringLiteral("tnc"));
        QProcess process;
        process.start(QCoreApplication::applicationDirPath() + QStringLiteral("/korvale-engine-sim"),
                      {u"--pty"_qs, u"--pty-link"_qs, link, u"--rate"_qs, u"100"_qs, u"--count"_qs, u"4"_qs,
                       u"--exit-after-count"_qs, u"--quiet"_qs});
        QVERIFY2(process.waitForStarted(Timeout), qPrintable(process.errorString()));
        QTRY_VERIFY_WITH_TIMEOUT(process.canReadLine(), Timeout);
        const QString line = QString::fromUtf8(process.readLine()).trimmed();
        QVERIFY2(line.startsWith(u"serial TNC on /dev/"), qPrintable(line));
        QCOMPARE(QFileInfo(link).symLinkTarget(), line.section(u' ', -1));

        TerminalHost host(link);
        QVERIFY(host.isOpen());
        QTRY_COMPARE_WITH_TIMEOUT(kissFrames(host.received()), expectedSample(4), Timeout);
        QTRY_COMPARE_WITH_TIMEOUT(process.state(), QProcess::NotRunning, Timeout);
        QCOMPARE(process.exitCode(), 0);
        QVERIFY(!QFileInfo::exists(link) && !QFileInfo(link).isSymLink()); // removed on exit
    }

    void executableKissOverTcp()
    {
        QProcess process;
        process.start(QCoreApplication::applicationDirPath() + QStringLiteral("/korvale-engine-sim"),
                      {u"--protocol"_qs, u"kiss"_qs, u"--port"_qs, u"0"_qs, u"--rate"_qs, u"0"_qs, u"--count"_qs,
                       u"3"_qs, u"--exit-after-count"_qs, u"--quiet"_qs});
        QVERIFY2(process.waitForStarted(Timeout), qPrintable(process.errorString()));
        QTRY_VERIFY_WITH_TIMEOUT(process.canReadLine(), Timeout);
        const QString line = QString::fromUtf8(process.readLine()).trimmed();
        QVERIFY2(line.startsWith(u"listening on 127.0.0.1:"), qPrintable(line));
        Client client(line.section(u':', -1).toUShort());
        QTRY_COMPARE_WITH_TIMEOUT(process.state(), QProcess::NotRunning, Timeout);
        QTRY_COMPARE_WITH_TIMEOUT(kissFrames(client.received), expectedSample(3), Timeout);
    }

    void executableRejectsBadProtocolOptions_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("error");
        QTest::newRow("unknown protocol") << QStringList{"--protocol", "kis"}
                                          << "--protocol: \"agwpe\" or \"kiss\" expected, not \"kis\"";
        QTest::newRow("pty with AGWPE") << QStringList{"--pty", "--protocol", "agwpe"} << "--pty serves KISS only";
        QTest::newRow("link without pty") << QStringList{"--pty-link", "/tmp/x"} << "--pty-link needs --pty";
    }

    void executableRejectsBadProtocolOptions()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, error);
        QProcess process;
        process.start(QCoreApplication::applicationDirPath() + QStringLiteral("/korvale-engine-sim"), arguments);
        QVERIFY(process.waitForFinished(Timeout));
        QCOMPARE(process.exitCode(), 2);
        QCOMPARE(QString::fromUtf8(process.readAllStandardError()).trimmed(), u"korvale-engine-sim: "_qs + error);
    }
};

QTEST_GUILESS_MAIN(TestEngineSimKiss)
#include "tst_enginesim_kiss.moc"
