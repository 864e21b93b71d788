// The KISS links: over TCP against a local engine, over a serial line
// against a pseudo-terminal playing the TNC.
#include "kissseriallink.h"
#include "kisstcplink.h"
#include "linktestsupport.h"
#include "platformsupport.h"
#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#ifndef Q_OS_WIN
#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>
#endif

using namespace korvale;
using namespace korvale::test;
using Status = EngineLink::Status;
using namespace std::chrono_literals;

namespace {

// Every data frame the link hands on, as "port|frame in hex|faults".
struct FrameRecorder
{
    explicit FrameRecorder(KissLink &link)
    {
        QObject::connect(&link, &KissLink::framesReceived, &link, [this](const RadioFrameBatch &batch) {
            ++batches;
            for (const RadioFrame &f : batch)
                frames << QStringLiteral("%1|%2|%3")
                                  .arg(f.port)
                                  .arg(QString::fromLatin1(f.frame.toByteArray().toHex()))
                                  .arg(f.faults.toInt());
        });
    }
    QStringList frames;
    int batches = 0;
};

#ifdef Q_OS_WIN
// Windows has no pseudo-terminals: the serial tests that need one skip there.
class Pty
{
public:
    const QString &path() const { return m_path; }
    void write(const QByteArray &) const {}
    QByteArray readAll() { return {}; }
    void closeMaster() {}

private:
    QString m_path;
};
#else
// A pseudo-terminal: the test holds the master side, as a TNC would hold
// the other end of the cable; the link opens the slave by its path.
class Pty
{
public:
    Pty()
    {
        char name[128] = {};
        if (::openpty(&m_master, &m_slave, name, nullptr, nullptr) != 0)
            qFatal("openpty failed");
        m_path = QString::fromLocal8Bit(name);
        termios raw{};
        ::tcgetattr(m_slave, &raw);
        ::cfmakeraw(&raw);
        ::tcsetattr(m_slave, TCSANOW, &raw);
        ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);
    }
    ~Pty() { closeMaster(); if (m_slave >= 0) ::close(m_slave); }

    const QString &path() const { return m_path; }
    void write(const QByteArray &bytes) const
    {
        if (::write(m_master, bytes.constData(), size_t(bytes.size())) != bytes.size())
            qFatal("pty write failed");
    }
    // What the link has sent so far.
    QByteArray readAll()
    {
        char buffer[4096];
        for (ssize_t n; (n = ::read(m_master, buffer, sizeof buffer)) > 0;)
            m_received.append(buffer, n);
        return m_received;
    }
    // The TNC goes away: the link's next read fails. Our own slave handle
    // goes too, or the line would stay up.
    void closeMaster()
    {
        if (m_slave >= 0)
            ::close(std::exchange(m_slave, -1));
        if (m_master >= 0)
            ::close(std::exchange(m_master, -1));
    }

private:
    int m_master = -1;
    int m_slave = -1;
    QString m_path;
    QByteArray m_received;
};
#endif

QByteArray someTraffic()
{
    return kiss::encodeFrame(0, "\x82\xA0\xA4") + kiss::encodeFrame(3, QByteArray("\xC0\xDB\x01", 3))
            + kiss::encodeFrame(0, "\x0A", false, 1) // TXDELAY: a command, not traffic
            + kiss::encodeFrame(10, "AB")                  // KISS port 10, before any SMACK frame
            + QByteArray::fromHex("c0a068656c6c6fca94c0")  // SMACK, port 2, good CRC: SMACK from here on
            + QByteArray::fromHex("c0a068656c6c6fca95c0"); // SMACK, port 2, bad CRC
}

const QStringList someTrafficFrames{"0|82a0a4|0", "3|c0db01|0", "10|4142|0", "2|68656c6c6f|0", "2|68656c6c6f|1"};

} // namespace

class TestKissLink : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { qRegisterMetaType<Status>(); }

    void tcpFramesAndCounters()
    {
        LocalEngine engine;
        KissTcpLink link(QStringLiteral("127.0.0.1"), engine.port());
        FrameRecorder recorder(link);
        QSignalSpy status(&link, &KissLink::statusChanged);
        QSignalSpy errors(&link, &KissLink::errorOccurred);
        link.open();
        QTRY_VERIFY(link.isActive());
        QTRY_COMPARE(statuses(status), (QList<Status>{Status::Connecting, Status::Connected}));

        engine.send(someTraffic());
        QTRY_COMPARE(recorder.frames, someTrafficFrames);
        QCOMPARE(link.counters().dataFrames, 5u);
        QCOMPARE(link.counters().otherCommands, 1u);
        QCOMPARE(link.counters().badCrc, 1u);
        QCOMPARE(link.counters().bytesBeforeFirstFend, 0u);
        // Receive only: the engine has heard nothing from us.
        QTest::qWait(30);
        QCOMPARE(engine.received.value(0), QByteArray());
        QVERIFY(errors.isEmpty());
    }

    void tcpInitTextSentOnEveryConnection()
    {
        LocalEngine engine;
        KissTcpLink link(QStringLiteral("127.0.0.1"), engine.port());
        link.setInitBytes(*kiss::decodeInitText(u"KISS ON\\r"));
        link.open();
        QTRY_VERIFY(link.isActive());
        QTRY_COMPARE(engine.received.value(0), QByteArray("KISS ON\r"));
        engine.last()->close();
        QTRY_VERIFY(!link.isActive());
        link.open();
        QTRY_COMPARE(engine.received.value(1), QByteArray("KISS ON\r"));
    }

    void tcpFramesSplitAcrossReads()
    {
        LocalEngine engine;
        KissTcpLink link(QStringLiteral("127.0.0.1"), engine.port());
        FrameRecorder recorder(link);
        link.open();
        QTRY_VERIFY(link.isActive());
        const QByteArray stream = someTraffic();
        int from = 0;
        for (int cut : {1, 3, 9, 17, 30}) {
            engine.send(stream.mid(from, cut - from));
            QTest::qWait(20); // each piece a read of its own
            from = cut;
        }
        engine.send(stream.mid(from));
        QTRY_COMPARE(recorder.frames, someTrafficFrames);
    }

    // A frame cut off by the engine's close is lost with the connection;
    // the next connection starts clean.
    void tcpEngineGoneMidFrameThenRetried()
    {
        LocalEngine engine;
        KissTcpLink link(QStringLiteral("127.0.0.1"), engine.port());
        link.setRetryInterval(50ms);
        FrameRecorder recorder(link);
        QSignalSpy errors(&link, &KissLink::errorOccurred);
        link.start();
        QTRY_VERIFY(link.isActive());
        engine.send(kiss::encodeFrame(0, "one") + kiss::encodeFrame(0, "cut off").chopped(3));
        QTRY_COMPARE(recorder.frames, QStringList{"0|6f6e65|0"});
        engine.last()->disconnectFromHost();
        QTRY_VERIFY(!link.isActive());
        QTRY_COMPARE(engine.clients.size(), 2); // the retry, without being asked
        QTRY_VERIFY(link.isActive());
        // Nothing of the cut-off frame is glued to the new stream, and what
        // comes before its first FEND is no frame: counted, not taken.
        engine.send(kiss::encodeFrame(1, "two").sliced(1));
        QTRY_COMPARE(link.counters().bytesBeforeFirstFend, 4u);
        engine.send(kiss::encodeFrame(1, "three"));
        QTRY_COMPARE(recorder.frames, (QStringList{"0|6f6e65|0", "1|7468726565|0"}));
        QCOMPARE(link.counters().bytesBeforeFirstFend, 4u);
        QVERIFY(errors.isEmpty());
        link.stop();
        QVERIFY(!link.isActive());
        QTest::qWait(150);
        QCOMPARE(engine.clients.size(), 2);
    }

    void serialFramesAndInitText()
    {
        KORVALE_SKIP_ON_WINDOWS("pseudo-terminals");
        Pty pty;
        KissSerialLink link(pty.path(), 57600);
        link.setInitBytes("KISS ON\r");
        FrameRecorder recorder(link);
        QSignalSpy status(&link, &KissLink::statusChanged);
        QSignalSpy errors(&link, &KissLink::errorOccurred);
        link.open();
        QVERIFY2(link.isActive(), qPrintable(link.lastError()));
        QCOMPARE(statuses(status), QList<Status>{Status::Connected});
        QTRY_COMPARE(pty.readAll(), QByteArray("KISS ON\r"));

        pty.write(someTraffic());
        QTRY_COMPARE(recorder.frames, someTrafficFrames);
        QCOMPARE(link.counters().otherCommands, 1u);
        QVERIFY(errors.isEmpty());
    }

    // What the TNC queued while no one read it (Korvale stopped, the engine
    // off) is old: it is thrown away on opening rather than logged as heard
    // now, its first frame torn; what comes after is read.
    void serialQueuedInputDiscardedOnOpening()
    {
        KORVALE_SKIP_ON_WINDOWS("pseudo-terminals");
        Pty pty;
        pty.write(kiss::encodeFrame(0, "old one").sliced(3) + kiss::encodeFrame(1, "old two"));
        KissSerialLink link(pty.path());
        FrameRecorder recorder(link);
        QSignalSpy errors(&link, &KissLink::errorOccurred);
        link.open();
        QVERIFY2(link.isActive(), qPrintable(link.lastError()));
        pty.write(kiss::encodeFrame(2, "new"));
        QTRY_COMPARE(recorder.frames, QStringList{"2|6e6577|0"});
        QTest::qWait(50);
        QCOMPARE(recorder.frames, QStringList{"2|6e6577|0"});
        QCOMPARE(link.counters().dataFrames, 1u);
        QCOMPARE(link.counters().bytesBeforeFirstFend, 0u);
        QVERIFY(errors.isEmpty());
    }

    void serialMissingDeviceReportedOnce()
    {
        KissSerialLink link(QStringLiteral("/dev/korvale-no-such-tty"));
        link.setRetryInterval(20ms);
        QSignalSpy errors(&link, &KissLink::errorOccurred);
        QSignalSpy status(&link, &KissLink::statusChanged);
        link.start();
        QTest::qWait(150);
        QVERIFY(!link.isActive());
        QVERIFY2(status.size() >= 3, qPrintable(QString::number(status.size()))); // several attempts...
        QCOMPARE(statuses(status).last(), Status::NotConnected);
        QCOMPARE(errors.size(), 1); // ...and one message
        QVERIFY2(errors.at(0).at(0).toString().contains(QLatin1String("/dev/korvale-no-such-tty")),
                 qPrintable(errors.at(0).at(0).toString()));
        QCOMPARE(link.lastError(), errors.at(0).at(0).toString());
    }

    // The TNC unplugged and plugged in again (here: a new pseudo-terminal
    // behind the same path): the link notices, and reopens by itself.
    void serialDeviceGoneThenBack()
    {
        KORVALE_SKIP_ON_WINDOWS("pseudo-terminals");
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("tnc"));
        auto first = std::make_unique<Pty>();
        QVERIFY(QFile::link(first->path(), path));

        KissSerialLink link(path);
        link.setRetryInterval(50ms);
        FrameRecorder recorder(link);
        QSignalSpy status(&link, &KissLink::statusChanged);
        QSignalSpy errors(&link, &KissLink::errorOccurred);
        link.start();
        QVERIFY(link.isActive());
        first->write(kiss::encodeFrame(0, "A"));
        QTRY_COMPARE(recorder.frames, QStringList{"0|41|0"});

        QFile::remove(path);
        first->closeMaster();
        QTRY_VERIFY(!link.isActive());
        QCOMPARE(statuses(status).last(), Status::NotConnected);
        QTest::qWait(200); // retries fail meanwhile
        const qsizetype reported = errors.size();
        QVERIFY(reported >= 1 && reported <= 2); // the read failure, then the missing path, each once

        Pty second;
        QVERIFY(QFile::link(second.path(), path));
        QTRY_VERIFY(link.isActive());
        QCOMPARE(statuses(status).last(), Status::Connected);
        second.write(kiss::encodeFrame(1, "B"));
        QTRY_COMPARE(recorder.frames, (QStringList{"0|41|0", "1|42|0"}));
        QCOMPARE(errors.size(), reported);
        QVERIFY(link.lastError().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestKissLink)
#include "tst_kisslink.moc"
