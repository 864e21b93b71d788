// The engine link against a real engine on a loopback port.
#include "enginelink.h"
#include "linktestsupport.h"
#include "socketerrors.h"
#include "testsupport.h"

#include <QSignalSpy>
#include <QtTest>
#include <cerrno>
#include <cstring>

using namespace korvale;
using namespace korvale::test;
using Status = EngineLink::Status;
using namespace std::chrono_literals;

namespace {

// Collects every frame the link hands on, in order.
struct FrameRecorder
{
    explicit FrameRecorder(EngineLink &link)
    {
        QObject::connect(&link, &EngineLink::framesReceived, &link, [this](const EngineLink::FrameBatch &batch) {
            ++batches;
            for (QByteArrayView frame : batch)
                frames << frame.toByteArray();
        });
    }
    QList<QByteArray> frames;
    int batches = 0;
};

// After a connection has ended, the next one is a second client of the
// engine and hands on a new frame whole: nothing of the old stream is left.
void nextConnectionStartsClean(EngineLink &link, LocalEngine &engine, FrameRecorder &recorder,
                               const QByteArray &payload)
{
    const qsizetype framesBefore = recorder.frames.size();
    link.connectTo(QStringLiteral("127.0.0.1"), engine.port());
    QTRY_VERIFY(link.isActive());
    QTRY_COMPARE(engine.clients.size(), 2);
    engine.send(rawFrame(payload));
    QTRY_COMPARE(recorder.frames.size(), framesBefore + 1);
    QCOMPARE(recorder.frames.last(), rawFrame(payload));
}

// A header of kind with data's length, then data.
QByteArray replyFrame(char kind, const QByteArray &data)
{
    QByteArray frame(36, '\0');
    frame[4] = kind;
    frame[28] = char(data.size()); // short data: one byte of the length will do
    return frame + data;
}

quint16 closedPort()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort(); // nothing listens once server is gone
}

} // namespace

class TestEngineLink : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { qRegisterMetaType<Status>(); }

    void registersOnConnect()
    {
        LocalEngine engine;
        EngineLink link;
        QSignalSpy status(&link, &EngineLink::statusChanged);
        QSignalSpy errors(&link, &EngineLink::errorOccurred);

        link.connectTo(QStringLiteral("127.0.0.1"), engine.port());
        QTRY_VERIFY(link.isActive());
        QTRY_COMPARE(statuses(status), (QList<Status>{Status::Connecting, Status::Connected}));
        QTRY_COMPARE(engine.received.value(0), openingBytes());
        QVERIFY(errors.isEmpty());

        // While connected, attempts change nothing.
        link.connectTo(QStringLiteral("127.0.0.1"), engine.port());
        QTest::qWait(20);
        QVERIFY(errors.isEmpty());
        QCOMPARE(engine.clients.size(), 1);
    }

    void engineClosingThenReconnect()
    {
        LocalEngine engine;
        EngineLink link;
        QSignalSpy status(&link, &EngineLink::statusChanged);
        QSignalSpy errors(&link, &EngineLink::errorOccurred);
        link.connectTo(QStringLiteral("127.0.0.1"), engine.port());
        QTRY_VERIFY(link.isActive());

        engine.last()->close();
        QTRY_VERIFY(!link.isActive());
        QTRY_COMPARE(statuses(status).last(), Status::NotConnected);
        QVERIFY(errors.isEmpty());

        link.connectTo(QStringLiteral("127.0.0.1"), engine.port());
        QTRY_VERIFY(link.isActive());
        QTRY_COMPARE(engine.received.value(1), openingBytes());
    }

    void nothingListeningIsQuiet()
    {
        EngineLink link;
        QSignalSpy status(&link, &EngineLink::statusChanged);
        QSignalSpy errors(&link, &EngineLink::errorOccurred);
        link.connectTo(QStringLiteral("127.0.0.1"), closedPort());
        QTRY_VERIFY(!status.isEmpty() && statuses(status).last() == Status::NotConnected);
        QTest::qWait(50);
        QVERIFY(errors.isEmpty());
        QVERIFY(!link.isActive());
    }

    void emptyHost()
    {
        EngineLink link;
        QSignalSpy status(&link, &EngineLink::statusChanged);
        QSignalSpy errors(&link, &EngineLink::errorOccurred);
        link.connectTo(QString(), 8000);
        QCOMPARE(statuses(status), QList<Status>{Status::NotConnected});
        QCOMPARE(errors.size(), 1);
        QCOMPARE(errors.at(0).at(0).toString(), QStringLiteral("No address specified"));
    }

    void framesAcrossReads_data()
    {
        QTest::addColumn<QList<int>>("cuts"); // byte offsets at which the stream is written apart
        QTest::newRow("whole stream") << QList<int>{};
        QTest::newRow("inside first header") << QList<int>{10};
        QTest::newRow("inside data") << QList<int>{50, 90};
        QTest::newRow("after each header") << QList<int>{36, 36 + 41, 36 + 41 + 36};
    }

    void framesAcrossReads()
    {
        QFETCH(QList<int>, cuts);
        LocalEngine engine;
        EngineLink link;
        FrameRecorder recorder(link);
        link.connectTo(QStringLiteral("127.0.0.1"), engine.port());
        QTRY_VERIFY(link.isActive());

        const QList<QByteArray> frames{rawFrame("\x00\xAB\xFF"), rawFrame(""), rawFrame(QByteArray(200, 'x'))};
        const QByteArray stream = frames.join();
        int from = 0;
        for (int cut : cuts) {
            engine.send(stream.mid(from, cut - from));
            QTest::qWait(30); // let the piece arrive on its own
            from = cut;
        }
        engine.send(stream.mid(from));
        QTRY_COMPARE(recorder.frames, frames);
    }

    // The answers to the link's own requests are the link's: it keeps what
    // they say, and only traffic goes on, in order.
    void repliesAreNotTraffic()
    {
        LocalEngine engine;
        EngineLink link;
        FrameRecorder recorder(link);
        QSignalSpy described(&link, &EngineLink::engineDescribed);
        link.connectTo(QStringLiteral("127.0.0.1"), engine.port());
        QTRY_VERIFY(link.isActive());

        const QByteArray version = replyFrame('R', QByteArray("\xd5\x07\x00\x00\x7f\x00\x00\x00", 8));
        const QByteArray ports = replyFrame('G', "1;Port1 a;");
        QByteArray monitored = rawFrame("\x41");
        monitored[4] = 'U';
        engine.send(version + rawFrame("\x01") + ports + monitored);
        QTRY_COMPARE(recorder.frames.size(), 2);
        QCOMPARE(recorder.frames, (QList<QByteArray>{rawFrame("\x01"), monitored}));
        QTRY_VERIFY(!described.isEmpty());
        QCOMPARE(link.engineVersion(), (agwpe::EngineVersion{2005, 127}));
        QCOMPARE(link.radioPorts().size(), 1);
        QCOMPARE(link.radioPorts().at(0).description, QStringLiteral("a"));
        QCOMPARE(agwpe::describeEngine(link.engineVersion(), link.radioPorts()),
                 QStringLiteral("Engine version 2005.127\nPort 1: a"));

        // A read of replies alone hands nothing on.
        const int batches = recorder.batches;
        const qsizetype before = described.size();
        engine.send(version);
        QTRY_COMPARE(described.size(), before + 1);
        QCOMPARE(recorder.batches, batches);

        // What an engine said is forgotten with its connection.
        link.close();
        QVERIFY(!link.engineVersion());
        QVERIFY(link.radioPorts().isEmpty());
    }

    void oversizedLengthClosesAndReports()
    {
        LocalEngine engine;
        EngineLink link;
        FrameRecorder recorder(link);
        QSignalSpy errors(&link, &EngineLink::errorOccurred);
        link.connectTo(QStringLiteral("127.0.0.1"), engine.port());
        QTRY_VERIFY(link.isActive());

        QByteArray huge(36, '\0');
        huge[4] = 'K';
        huge[28] = huge[29] = huge[30] = huge[31] = char(0xFF);
        engine.send(rawFrame("ok") + huge + QByteArray(1000, 'z'));
        QTRY_VERIFY(!link.isActive());
        QTRY_COMPARE(errors.size(), 1);
        const QString message = errors.at(0).at(0).toString();
        QVERIFY2(message.contains(QLatin1String("4294967295")) && message.contains(QLatin1String("65536")),
                 qPrintable(message));
        QCOMPARE(recorder.frames, QList<QByteArray>{rawFrame("ok")});

        // The next attempt starts clean.
        nextConnectionStartsClean(link, engine, recorder, "again");
    }

    void engineDyingMidFrameLosesOnlyThatFrame()
    {
        LocalEngine engine;
        EngineLink link;
        FrameRecorder recorder(link);
        link.connectTo(QStringLiteral("127.0.0.1"), engine.port());
        QTRY_VERIFY(link.isActive());

        const QByteArray partial = rawFrame(QByteArray(100, 'p')).left(60);
        engine.send(rawFrame("one") + rawFrame("two") + partial);
        engine.last()->disconnectFromHost();
        QTRY_VERIFY(!link.isActive());
        QCOMPARE(recorder.frames, (QList<QByteArray>{rawFrame("one"), rawFrame("two")}));

        nextConnectionStartsClean(link, engine, recorder, "three");
    }

    void largeBurstArrivesWhole()
    {
        LocalEngine engine;
        EngineLink link;
        FrameRecorder recorder(link);
        link.connectTo(QStringLiteral("127.0.0.1"), engine.port());
        QTRY_VERIFY(link.isActive());

        QByteArray burst;
        for (int i = 0; i < 10000; ++i)
            burst += rawFrame(QByteArray::number(i).rightJustified(60, '.'));
        engine.send(burst);
        QTRY_COMPARE_WITH_TIMEOUT(recorder.frames.size(), 10000, 20000);
        QCOMPARE(recorder.frames.join(), burst);
        QVERIFY(recorder.batches > 1); // worked off over several turns of the event loop
    }

    void closeIsSynchronous()
    {
        LocalEngine engine;
        EngineLink link;
        link.connectTo(QStringLiteral("127.0.0.1"), engine.port());
        QTRY_VERIFY(link.isActive());
        QSignalSpy status(&link, &EngineLink::statusChanged);
        link.close();
        QCOMPARE(statuses(status), QList<Status>{Status::NotConnected});
        QVERIFY(!link.isActive());
        QTRY_COMPARE(engine.last()->state(), QAbstractSocket::UnconnectedState);
    }

    // A slow lookup or connect gets its time: a new attempt does not replace
    // one that is younger than the limit.
    void youngPendingAttemptIsKept()
    {
        LocalEngine engine;
        EngineLink link;
        link.connectTo(QStringLiteral("127.0.0.1"), engine.port());
        link.connectTo(QStringLiteral("127.0.0.1"), engine.port());
        QTRY_VERIFY(link.isActive());
        QTest::qWait(50);
        QCOMPARE(engine.clients.size(), 1);
        QCOMPARE(engine.received.value(0), openingBytes());
    }

    void oldPendingAttemptIsReplaced()
    {
        LocalEngine engine;
        EngineLink link;
        link.setPendingAttemptLimit(0ms);
        QSignalSpy status(&link, &EngineLink::statusChanged);
        // The first attempt goes to a port where nothing answers; the
        // second replaces it before it has settled.
        link.connectTo(QStringLiteral("127.0.0.1"), closedPort());
        link.connectTo(QStringLiteral("127.0.0.1"), engine.port());
        QTRY_VERIFY(link.isActive());
        QTest::qWait(50);
        QVERIFY(link.isActive()); // no late event of the first attempt closed it
        QCOMPARE(statuses(status).last(), Status::Connected);
    }

    // One loss of the connection is one "not connected".
    void lossIsReportedOnce()
    {
        LocalEngine engine;
        EngineLink link;
        link.connectTo(QStringLiteral("127.0.0.1"), engine.port());
        QTRY_VERIFY(link.isActive());
        QSignalSpy status(&link, &EngineLink::statusChanged);
        engine.last()->abort();
        QTRY_VERIFY(!link.isActive());
        QTest::qWait(50);
        QCOMPARE(statuses(status), QList<Status>{Status::NotConnected});
    }

    // A listener that is no engine (a web server on the engine's port, say)
    // accepts the connection like one; only the answers to 'R' and 'G' tell.
    void silentListenerIsNoEngine()
    {
        LocalEngine engine;
        EngineLink link;
        link.setAnswerLimit(150ms);
        QSignalSpy noEngine(&link, &EngineLink::noEngineAnswers);
        link.connectTo(QStringLiteral("127.0.0.1"), engine.port());
        QTRY_VERIFY(link.isActive());
        QVERIFY(!link.answersAsEngine());
        QTRY_COMPARE(noEngine.size(), 1);
        const QString reason = noEngine.at(0).at(0).toString();
        QVERIFY2(reason.contains(QLatin1String("no answer")), qPrintable(reason));
        QCOMPARE(link.noEngineReason(), reason);
        QVERIFY(link.isActive()); // a slow engine may still answer: the link stays

        // A late answer still counts, and clears the reason.
        engine.send(replyFrame('R', QByteArray("\xd5\x07\x00\x00\x7f\x00\x00\x00", 8)));
        QTRY_VERIFY(link.answersAsEngine());
        QVERIFY(link.noEngineReason().isEmpty());

        // Each connection is judged anew.
        link.close();
        QVERIFY(!link.answersAsEngine());
        link.connectTo(QStringLiteral("127.0.0.1"), engine.port());
        QTRY_VERIFY(link.isActive());
        QTRY_COMPARE(noEngine.size(), 2);
    }

    void answerInTimeIsAnEngine_data()
    {
        QTest::addColumn<char>("kind");
        QTest::addColumn<QByteArray>("data");
        QTest::newRow("version") << 'R' << QByteArray("\xd5\x07\x00\x00\x7f\x00\x00\x00", 8);
        QTest::newRow("ports") << 'G' << QByteArray("1;Port1 a;");
    }

    void answerInTimeIsAnEngine()
    {
        QFETCH(char, kind);
        QFETCH(QByteArray, data);
        LocalEngine engine;
        EngineLink link;
        link.setAnswerLimit(150ms);
        QSignalSpy noEngine(&link, &EngineLink::noEngineAnswers);
        link.connectTo(QStringLiteral("127.0.0.1"), engine.port());
        QTRY_VERIFY(link.isActive());
        engine.send(replyFrame(kind, data));
        QTRY_VERIFY(link.answersAsEngine());
        QTest::qWait(300);
        QVERIFY(noEngine.isEmpty());
    }

    // Bytes that cannot begin an AGWPE frame tell at once, and the reason
    // shows what came, as plain characters: a peer's text never becomes markup.
    void bytesThatAreNoAgwpeFrame()
    {
        LocalEngine engine;
        EngineLink link;
        link.setAnswerLimit(60s);
        QSignalSpy noEngine(&link, &EngineLink::noEngineAnswers);
        link.connectTo(QStringLiteral("127.0.0.1"), engine.port());
        QTRY_VERIFY(link.isActive());
        engine.send("HTTP/1.1 400 Bad Request\r\n\r\n<html><b>x</b></html>");
        QTRY_COMPARE(noEngine.size(), 1);
        const QString reason = noEngine.at(0).at(0).toString();
        QVERIFY2(reason.contains(QLatin1String("not an AGWPE frame")), qPrintable(reason));
        QVERIFY2(reason.contains(QLatin1String("HTTP/1.1")), qPrintable(reason));
        QVERIFY2(!reason.contains(QLatin1Char('<')), qPrintable(reason));
    }

    // A real engine's traffic before its answers is no reason to doubt it:
    // its raw frames ('K') answer the registration, and a busy engine's
    // answers to 'R' and 'G' may queue behind many of them.
    void trafficFirstIsNoFault()
    {
        LocalEngine engine;
        EngineLink link;
        link.setAnswerLimit(150ms);
        QSignalSpy noEngine(&link, &EngineLink::noEngineAnswers);
        link.connectTo(QStringLiteral("127.0.0.1"), engine.port());
        QTRY_VERIFY(link.isActive());
        FrameRecorder recorder(link);
        engine.send(rawFrame("a"));
        QTRY_COMPARE(recorder.frames.size(), 1);
        QTest::qWait(300);
        QVERIFY(noEngine.isEmpty());
        QVERIFY(link.answersAsEngine());
    }

    // Qt folds several conditions into NetworkError; its text tells them
    // apart, and only the five that mean "no engine there now" are quiet.
    void networkErrorsByText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("number");
        QTest::addColumn<bool>("absorbed");
#ifdef Q_OS_WIN
        // Windows' Qt words them itself; its C library's "Unknown error"
        // names no condition.
        QTest::newRow("timed out") << "Connection timed out" << 10060 << true;
        QTest::newRow("network unreachable") << "Network unreachable" << 10051 << true;
        QTest::newRow("address not available") << "The address is not available" << 10049 << true;
        QTest::newRow("host unreachable") << "Host unreachable" << 10065 << false;
        QTest::newRow("reset") << "The remote host closed the connection" << 10054 << false;
        QTest::newRow("dropped on reset") << "Network dropped connection on reset" << 10052 << false;
        QTest::newRow("C library's unknown") << QString::fromLocal8Bit(std::strerror(ECONNABORTED))
                                             << int(QAbstractSocket::NetworkError) << false;
        QTest::newRow("unknown text") << "Input/output trouble" << int(QAbstractSocket::NetworkError) << false;
        return;
#endif
        auto system = [](int e) { return QString::fromLocal8Bit(std::strerror(e)); };
        QTest::newRow("timed out") << system(ETIMEDOUT) << 10060 << true;
        QTest::newRow("aborted") << system(ECONNABORTED) << 10053 << true;
        QTest::newRow("network unreachable") << system(ENETUNREACH) << 10051 << true;
        QTest::newRow("Qt: network unreachable") << "Network unreachable" << 10051 << true;
        QTest::newRow("address not available") << system(EADDRNOTAVAIL) << 10049 << true;
        QTest::newRow("host unreachable") << system(EHOSTUNREACH) << 10065 << false;
        QTest::newRow("network down") << system(ENETDOWN) << 10050 << false;
        QTest::newRow("reset") << system(ECONNRESET) << 10054 << false;
        QTest::newRow("unknown text") << "Input/output trouble" << int(QAbstractSocket::NetworkError) << false;
    }

    void networkErrorsByText()
    {
        QFETCH(QString, text);
        QFETCH(int, number);
        QFETCH(bool, absorbed);
        QCOMPARE(socketErrorNumber(QAbstractSocket::NetworkError, text), number);
        QCOMPARE(isAbsorbedSocketError(number), absorbed);
    }

    void otherErrorsByValue_data()
    {
        QTest::addColumn<int>("error");
        QTest::addColumn<int>("number");
        QTest::addColumn<bool>("absorbed");
        QTest::newRow("refused") << int(QAbstractSocket::ConnectionRefusedError) << 10061 << true;
        QTest::newRow("timeout") << int(QAbstractSocket::SocketTimeoutError) << 10060 << true;
        QTest::newRow("address not available") << int(QAbstractSocket::SocketAddressNotAvailableError) << 10049 << true;
        QTest::newRow("host not found") << int(QAbstractSocket::HostNotFoundError) << 11001 << false;
        QTest::newRow("access") << int(QAbstractSocket::SocketAccessError) << 10013 << false;
    }

    void otherErrorsByValue()
    {
        QFETCH(int, error);
        QFETCH(int, number);
        QFETCH(bool, absorbed);
        QCOMPARE(socketErrorNumber(QAbstractSocket::SocketError(error)), number);
        QCOMPARE(isAbsorbedSocketError(number), absorbed);
    }
};

QTEST_GUILESS_MAIN(TestEngineLink)
#include "tst_enginelink.moc"
