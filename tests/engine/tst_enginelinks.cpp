// The run's links: engines of several kinds at once, each one's packets
// marked with its index, each reconnecting on its own, none disturbed by
// another's failure.
#include "enginelinks.h"
#include "frameintake.h"
#include "kiss.h"
#include "linktestsupport.h"
#include "testsupport.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QtTest>

using namespace korvale;
using namespace korvale::test;
using Status = EngineLink::Status;
using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace {

// Every packet the intake made, as "engine|port|payload in hex".
class PacketRecorder : public PacketSink
{
public:
    void take(std::span<const Packet> packets) override
    {
        for (const Packet &p : packets)
            seen << QStringLiteral("%1|%2|%3").arg(p.engine).arg(p.port).arg(QString::fromLatin1(p.payload().toByteArray().toHex()));
    }
    QStringList seen;
};

using Kind = EngineDescription::Kind;

EngineDescription engineAt(Kind kind, quint16 port)
{
    EngineDescription e;
    e.kind = kind;
    e.host = QStringLiteral("127.0.0.1");
    e.port = port;
    return e;
}

// A port nothing listens on: a server's, closed again.
quint16 deadPort()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}

struct Fixture
{
    Fixture()
    {
        intake.addSink(recorder);
        links.setRetryInterval(100ms);
    }
    FakeClock clock;
    FrameIntake intake{clock};
    PacketRecorder recorder;
    EngineLinks links{intake};
};

} // namespace

class TestEngineLinks : public QObject
{
    Q_OBJECT

private slots:
    // An AGWPE engine, a KISS engine and one that refuses: the two live
    // ones connect and deliver, each packet with its engine's index; the
    // refusing one stays "not connected" (a refusal is no error: the engine
    // may start later) and retries.
    void severalKindsAtOnce()
    {
        Fixture f;
        LocalEngine agwpe;
        LocalEngine kiss;
        QSignalSpy errors(&f.links, &EngineLinks::errorOccurred);
        QSignalSpy statuses(&f.links, &EngineLinks::statusChanged);
        f.links.setEngines({engineAt(Kind::Agwpe, agwpe.port()), engineAt(Kind::KissTcp, deadPort()),
                            engineAt(Kind::KissTcp, kiss.port())});
        QCOMPARE(f.links.count(), 3);
        QTRY_COMPARE(f.links.status(0), Status::Connected);
        QTRY_COMPARE(f.links.status(2), Status::Connected);
        QTest::qWait(350); // a few retries of the refusing one
        QCOMPARE(f.links.status(1), Status::NotConnected);
        qsizetype attempts = 0;
        for (const auto &args : statuses)
            attempts += args.at(0).toInt() == 1 && args.at(1).value<Status>() == Status::Connecting;
        QVERIFY2(attempts >= 2, qPrintable(QString::number(attempts)));
        QVERIFY(errors.isEmpty());

        QTRY_COMPARE(agwpe.received.value(0), openingBytes()); // AGWPE: as always
        kiss.send(kiss::encodeFrame(1, "\x11\x22") + kiss::encodeFrame(0, "\x33"));
        agwpe.send(rawFrame("\x44"));
        QTRY_COMPARE(f.recorder.seen.size(), 3);
        // Each engine's own order is kept; which engine's read comes first is
        // up to the network.
        f.recorder.seen.removeOne(u"0|0|44"_s);
        QCOMPARE(f.recorder.seen, (QStringList{u"2|1|1122"_s, u"2|0|33"_s}));
        QVERIFY(kiss.received.value(0).isEmpty()); // KISS: receive only
        QCOMPARE(f.links.describe(2).section(u'\n', 0, 0), u"Frames: 2"_s);
    }

    // One engine going away and coming back: the other's traffic goes on
    // meanwhile, and the gone one reconnects on its own schedule.
    void oneEngineStopsAndReturns()
    {
        Fixture f;
        LocalEngine steady;
        auto leaving = std::make_unique<LocalEngine>();
        const quint16 leavingPort = leaving->port();
        f.links.setEngines({engineAt(Kind::KissTcp, steady.port()), engineAt(Kind::KissTcp, leavingPort)});
        QTRY_COMPARE(f.links.status(0), Status::Connected);
        QTRY_COMPARE(f.links.status(1), Status::Connected);

        leaving.reset(); // the engine ends: its server and connection close
        QTRY_COMPARE(f.links.status(1), Status::NotConnected);
        steady.send(kiss::encodeFrame(0, "\x01"));
        QTRY_COMPARE(f.recorder.seen, QStringList{u"0|0|01"_s});
        QCOMPARE(f.links.status(0), Status::Connected);

        LocalEngine back;
        back.server.close();
        QVERIFY(back.server.listen(QHostAddress::LocalHost, leavingPort));
        QTRY_COMPARE(f.links.status(1), Status::Connected);
        back.send(kiss::encodeFrame(3, "\x02"));
        steady.send(kiss::encodeFrame(0, "\x03"));
        QTRY_COMPARE(f.recorder.seen.size(), 3);
        QVERIFY(f.recorder.seen.contains(u"1|3|02"_s));
        QVERIFY(f.recorder.seen.contains(u"0|0|03"_s));
    }

    // A new list keeps the links of the engines it keeps at their place:
    // their connections stay; a changed or removed one goes.
    void unchangedEnginesKeepTheirLinks()
    {
        Fixture f;
        LocalEngine first;
        LocalEngine second;
        const EngineDescription kept = engineAt(Kind::KissTcp, first.port());
        f.links.setEngines({kept, engineAt(Kind::Agwpe, second.port())});
        QTRY_COMPARE(f.links.status(0), Status::Connected);
        QTRY_COMPARE(f.links.status(1), Status::Connected);
        KissLink *link = f.links.kissLink(0);

        EngineDescription off = engineAt(Kind::Agwpe, second.port());
        off.enabled = false;
        QSignalSpy changed(&f.links, &EngineLinks::listChanged);
        f.links.setEngines({kept, off});
        QCOMPARE(changed.size(), 1);
        QCOMPARE(f.links.kissLink(0), link);
        QCOMPARE(f.links.status(0), Status::Connected);
        QCOMPARE(f.links.status(1), Status::NotConnected);
        QCOMPARE(f.links.agwpeLink(1), nullptr);
        QTRY_COMPARE(second.last()->state(), QAbstractSocket::UnconnectedState);
        QCOMPARE(first.clients.size(), 1);

        f.links.setEngines({kept});
        QCOMPARE(f.links.count(), 1);
    }

    // Engine 1's AGWPE link may be the window's own: it is not connected
    // here (the window's timer does that), but its frames and states come
    // through with index 0.
    void borrowedFirstLink()
    {
        Fixture f;
        EngineLink windowLink;
        f.links.setFirstAgwpeLink(windowLink);
        LocalEngine engine;
        QSignalSpy statuses(&f.links, &EngineLinks::statusChanged);
        f.links.setEngines({engineAt(Kind::Agwpe, engine.port())});
        QTest::qWait(300);
        QVERIFY(engine.clients.isEmpty());
        windowLink.connectTo(QStringLiteral("127.0.0.1"), engine.port());
        QTRY_COMPARE(f.links.status(0), Status::Connected);
        QTRY_VERIFY(engine.last());
        engine.send(rawFrame("\x55"));
        QTRY_COMPARE(f.recorder.seen, QStringList{u"0|0|55"_s});
    }

    // An engine described with a problem (a field that did not read) is
    // never opened, not even where it would be reachable: the problem is
    // its error.
    void problemOpensNothing_data()
    {
        QTest::addColumn<int>("kind");
        QTest::newRow("AGWPE") << int(Kind::Agwpe);
        QTest::newRow("KISS TCP") << int(Kind::KissTcp);
        QTest::newRow("KISS serial") << int(Kind::KissSerial);
    }

    void problemOpensNothing()
    {
        QFETCH(int, kind);
        LocalEngine engine;
        EngineDescription described = engineAt(Kind(kind), engine.port());
        described.device = QStringLiteral("/dev/null");
        described.problem = QStringLiteral("Init text: \\q is no escape");
        Fixture f;
        QSignalSpy errors(&f.links, &EngineLinks::errorOccurred);
        f.links.setEngines({described});
        QCOMPARE(f.links.lastError(0), described.problem);
        QCOMPARE(errors.size(), 1);
        QTest::qWait(300); // retries would have come
        QCOMPARE(f.links.status(0), Status::NotConnected);
        QVERIFY(engine.clients.isEmpty());
        QCOMPARE(errors.size(), 1);
    }

    // A KISS engine's counters are told after a read at once, then at most
    // once per interval however many reads come meanwhile; the last ones
    // are told too.
    void kissCountersToldAtMostEveryInterval()
    {
        Fixture f;
        LocalEngine kiss;
        f.links.setEngines({engineAt(Kind::Agwpe, deadPort()), engineAt(Kind::KissTcp, kiss.port())});
        QTRY_COMPARE(f.links.status(1), Status::Connected);
        QSignalSpy described(&f.links, &EngineLinks::described);
        kiss.send(kiss::encodeFrame(0, "\x01"));
        QTRY_COMPARE(f.recorder.seen.size(), 1);
        QCOMPARE(described.size(), 1);
        QElapsedTimer sending;
        sending.start();
        for (int i = 2; i <= 20; ++i) {
            kiss.send(kiss::encodeFrame(0, "\x02"));
            QTest::qWait(5); // reads of their own, mostly
        }
        QTRY_COMPARE(f.recorder.seen.size(), 20);
        const qint64 intervals = sending.elapsed() / EngineLinks::CountersInterval.count();
        QVERIFY2(described.size() <= 2 + intervals, qPrintable(QString::number(described.size())));
        QTRY_VERIFY(f.links.describe(1).contains(u"Frames: 20"_s));
        const qsizetype told = described.size();
        QTest::qWait(int(2 * EngineLinks::CountersInterval.count()));
        QVERIFY(described.size() >= 2);
        QVERIFY(described.size() <= told + 1);
        QCOMPARE(described.last().at(0).toInt(), 1);
    }

    void kissCounters()
    {
        KissLink::Counters counters;
        QCOMPARE(describeKissCounters(counters), u"Frames: 0"_s);
        counters.dataFrames = 12;
        counters.badCrc = 1;
        counters.oversized = 3;
        QCOMPARE(describeKissCounters(counters), u"Frames: 12\nBad CRC: 1\nToo long: 3"_s);
        // The TNC's other commands are never traffic, but the tooltip counts them.
        counters.otherCommands = 4;
        counters.badEscapes = 2;
        QCOMPARE(describeKissCounters(counters),
                 u"Frames: 12\nOther commands: 4\nBad CRC: 1\nBad escapes: 2\nToo long: 3"_s);
        // What came before a connection's first FEND was no frame.
        counters.bytesBeforeFirstFend = 40;
        QCOMPARE(describeKissCounters(counters),
                 u"Frames: 12\nOther commands: 4\nBad CRC: 1\nBad escapes: 2\nToo long: 3\n"
                 "Bytes before the first FEND: 40"_s);
    }
};

QTEST_GUILESS_MAIN(TestEngineLinks)
#include "tst_enginelinks.moc"
