// Engines by name: with several engines the monitor's decoded line names
// the packet's engine instead of "Port", the filter picks engines by name
// and the station list tells where a station was last heard. With one
// engine (no names given) everything reads as it always has.
#include "ax25.h"
#include "monitorview.h"
#include "packetfilter.h"
#include "packetmonitor.h"
#include "stationmodel.h"

#include <QBuffer>
#include <QTextBlock>
#include <QtTest>

using namespace korvale;
using namespace Qt::StringLiterals;

namespace {

Packet packetFrom(int engine, int port, const char *monitorLine = "N0CALL-7>APRS:hi")
{
    const QByteArray frame = ax25::encodeMonitorLine(monitorLine);
    Packet packet(DateTime::fromFields(2025, 3, 7, 9, 5, 2), port, frame, 0, frame.size());
    packet.engine = engine;
    return packet;
}

QStringList lines(const QPlainTextEdit &view)
{
    QStringList result;
    for (QTextBlock block = view.document()->begin(); block.isValid(); block = block.next())
        result << block.text();
    return result;
}

} // namespace

class TestEngineNames : public QObject
{
    Q_OBJECT

private slots:
    void decodedLine_data()
    {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<int>("engine");
        QTest::addColumn<int>("port");
        QTest::addColumn<QString>("line");
        const QStringList two{u"VHF"_s, u"Höhe 2"_s};
        QTest::newRow("one engine") << QStringList() << 0 << 0 << "Port 1: N0CALL-7>APRS:hi";
        QTest::newRow("first of two") << two << 0 << 1 << "VHF 2: N0CALL-7>APRS:hi";
        QTest::newRow("second, non-ASCII name") << two << 1 << 15 << "Höhe 2 16: N0CALL-7>APRS:hi";
        QTest::newRow("a file's packet") << two << -1 << 0 << "Port 1: N0CALL-7>APRS:hi";
        QTest::newRow("unknown port") << two << 0 << -1 << "VHF: N0CALL-7>APRS:hi";
        QTest::newRow("beyond the list") << two << 2 << 0 << "Port 1: N0CALL-7>APRS:hi";
    }

    void decodedLine()
    {
        QFETCH(QStringList, names);
        QFETCH(int, engine);
        QFETCH(int, port);
        BlockLayout layout{true, false};
        layout.engineNames = names;
        MonitorView view;
        view.setBlockLayout(layout);
        const Packet packet = packetFrom(engine, port);
        view.appendPackets({packet});
        QTEST(lines(view).value(1), "line");
    }

    void engineTerm_data()
    {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QString>("engine"); // the packet's engine's name; empty: none
        QTest::addColumn<bool>("expected");
        QTest::newRow("name") << "engine:VHF" << "VHF" << true;
        QTest::newRow("any case") << "engine:vhf" << "Vhf" << true;
        QTest::newRow("other name") << "engine:HF" << "VHF" << false;
        QTest::newRow("wildcard") << "engine:127.0.0.1:*" << "127.0.0.1:8001" << true;
        QTest::newRow("wildcard inside") << "engine:tty*0" << "ttyUSB0" << true;
        QTest::newRow("either value") << "engine:HF,VHF" << "VHF" << true;
        QTest::newRow("no engine") << "engine:*" << "" << false;
        QTest::newRow("negated") << "-engine:VHF" << "HF" << true;
        QTest::newRow("with port") << "engine:VHF port:1" << "VHF" << true;
        QTest::newRow("with other port") << "engine:VHF port:2" << "VHF" << false;
    }

    void engineTerm()
    {
        QFETCH(QString, filter);
        QFETCH(QString, engine);
        const filter::ParseResult parsed = filter::parseFilter(filter);
        QVERIFY2(parsed.filter, qPrintable(parsed.error.message));
        const Packet packet = packetFrom(0, 0);
        const QByteArray key = filter::engineNameKey(engine);
        QTEST(parsed.filter->matches(packet.decoded(), packet.port, packet.kind(), nullptr, key), "expected");
    }

    void engineTermRejects()
    {
        const filter::ParseResult parsed = filter::parseFilter(u"engine:"_s + QString(65, u'x'));
        QVERIFY(!parsed.filter);
        QVERIFY(parsed.error.message.startsWith(u"an engine's name has at most 64 characters"_s));
        QVERIFY(filter::filterSyntaxHelp().contains(u"engine:VHF"_s));
    }

    // Where a station was last heard: the engine of its last frame and the
    // row's port, on screen and in the CSV; plain port numbers with one engine.
    void stationPlace()
    {
        stations::StationModel model;
        const Packet first = packetFrom(0, 0);
        const Packet second = packetFrom(1, 0);
        model.add({first.utc, first.port, &first.decoded(), first.byteCount, first.engine});
        model.add({second.utc, second.port, &second.decoded(), second.byteCount, second.engine});
        model.publish();
        QCOMPARE(model.rowCount(), 1);
        const QModelIndex port = model.index(0, stations::StationModel::Port);
        QCOMPARE(model.data(port).toString(), u"1"_s);
        QCOMPARE(model.headerData(stations::StationModel::Port, Qt::Horizontal).toString(), u"Port"_s);

        model.setEngineNames({u"VHF"_s, u"HF"_s});
        QCOMPARE(model.data(port).toString(), u"HF 1"_s);
        QCOMPARE(model.headerData(stations::StationModel::Port, Qt::Horizontal).toString(), u"Engine, port"_s);
        QBuffer csv;
        QVERIFY(csv.open(QIODevice::WriteOnly));
        QCOMPARE(model.writeCsv(csv), QString());
        QVERIFY2(csv.data().contains("\r\nN0CALL-7,HF 1,2,"), csv.data().constData());
    }
};

QTEST_MAIN(TestEngineNames)
#include "tst_enginenames.moc"
