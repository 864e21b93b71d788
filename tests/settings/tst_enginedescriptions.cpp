// The engines as the operator typed them, turned into what their links
// take: the texts become numbers and bytes, and the first field that does
// not read becomes the engine's problem, so that no link ever opens it.
#include "enginedescriptions.h"
#include "enginesupport.h"

#include <QtTest>

using namespace korvale;
using namespace korvale::test;
using namespace Qt::StringLiterals;
using Kind = EngineDescription::Kind;


class TestEngineDescriptions : public QObject
{
    Q_OBJECT

private slots:
    void usableFields_data()
    {
        QTest::addColumn<EngineSettings>("engine");
        QTest::addColumn<EngineDescription>("expected");
        EngineDescription agwpe{Kind::Agwpe, u"engine.local"_s, 8000};
        QTest::newRow("AGWPE, a hexadecimal port") << tcp(EngineKind::Agwpe, u"engine.local"_s, u"$1F40"_s) << agwpe;
        EngineDescription kissTcp{Kind::KissTcp, u"::1"_s, 8001};
        kissTcp.init = "KISS ON\r";
        EngineSettings kissTcpSettings = tcp(EngineKind::KissTcp, u"::1"_s, u" 8001"_s, u"VHF"_s);
        kissTcpSettings.init = u"KISS ON\\r"_s;
        QTest::newRow("KISS TCP with an init text") << kissTcpSettings << kissTcp;
        EngineDescription kissSerial{Kind::KissSerial};
        kissSerial.device = u"/dev/ttyUSB0"_s;
        kissSerial.speed = 57600;
        kissSerial.init = QByteArray("\x1b@K", 3);
        QTest::newRow("KISS serial") << serial(u"/dev/ttyUSB0"_s, u"57600"_s, u"\\x1b@K"_s) << kissSerial;
        EngineSettings off = tcp(EngineKind::KissTcp, u"127.0.0.1"_s, u"8001"_s);
        off.enabled = false;
        EngineDescription offDescribed{Kind::KissTcp, u"127.0.0.1"_s, 8001};
        offDescribed.enabled = false;
        QTest::newRow("disabled") << off << offDescribed;
        // An AGWPE engine is sent no init text, whatever the field holds.
        EngineSettings agwpeInit = tcp(EngineKind::Agwpe, u"engine.local"_s, u"8000"_s);
        agwpeInit.init = u"\\q"_s;
        QTest::newRow("AGWPE ignores an init text") << agwpeInit << agwpe;
    }

    void usableFields()
    {
        QFETCH(EngineSettings, engine);
        QFETCH(EngineDescription, expected);
        const EngineDescription described = engineDescription(engine);
        QCOMPARE(described.problem, QString());
        QVERIFY(described == expected);
    }

    void problems_data()
    {
        QTest::addColumn<EngineSettings>("engine");
        QTest::addColumn<QString>("problem");
        QTest::newRow("port not a number")
                << tcp(EngineKind::Agwpe, u"h"_s, u"abc"_s) << u"'abc' is not a valid integer value"_s;
        QTest::newRow("port zero") << tcp(EngineKind::KissTcp, u"h"_s, u"0"_s) << u"Port 0 is out of range 1..65535"_s;
        QTest::newRow("port beyond 65535")
                << tcp(EngineKind::Agwpe, u"h"_s, u"73536"_s) << u"Port 73536 is out of range 1..65535"_s;
        QTest::newRow("empty host") << tcp(EngineKind::Agwpe, QString(), u"8000"_s) << u"No address specified"_s;
        // As the connection timer meets them: the port, then the lookup.
        QTest::newRow("empty host, bad port")
                << tcp(EngineKind::Agwpe, QString(), u"x"_s) << u"'x' is not a valid integer value"_s;
        QTest::newRow("no device") << serial(QString(), u"9600"_s) << u"No device specified"_s;
        QTest::newRow("speed not a number") << serial(u"/dev/ttyS0"_s, u"fast"_s) << u"'fast' is not a valid integer value"_s;
        QTest::newRow("speed zero") << serial(u"/dev/ttyS0"_s, u"0"_s) << u"Speed 0 is out of range 1..4000000"_s;
        EngineSettings badInit = tcp(EngineKind::KissTcp, u"h"_s, u"8001"_s);
        badInit.init = u"KISS\\q"_s;
        QTest::newRow("bad init escape") << badInit << u"Init text: "_s;
        // The address is told before the init text.
        EngineSettings both = serial(QString(), u"9600"_s, u"\\q"_s);
        QTest::newRow("no device and a bad init text") << both << u"No device specified"_s;
    }

    void problems()
    {
        QFETCH(EngineSettings, engine);
        QFETCH(QString, problem);
        const EngineDescription described = engineDescription(engine);
        QVERIFY2(described.problem.startsWith(problem), qPrintable(described.problem));
        QVERIFY(problem.endsWith(u": "_s) || described.problem == problem);
    }

    void listKeepsItsOrder()
    {
        const QList<EngineDescription> described = engineDescriptions(
                {tcp(EngineKind::Agwpe, u"a"_s, u"1"_s), serial(u"/dev/ttyS1"_s, u"1200"_s),
                 tcp(EngineKind::KissTcp, u"c"_s, u"3"_s)});
        QCOMPARE(described.size(), 3);
        QCOMPARE(described[0].host, u"a"_s);
        QCOMPARE(described[1].speed, 1200);
        QVERIFY(described[2].kind == Kind::KissTcp);
    }
};

QTEST_GUILESS_MAIN(TestEngineDescriptions)
#include "tst_enginedescriptions.moc"
