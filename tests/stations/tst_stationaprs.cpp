// The station list's APRS side: the columns a station's packets fill in,
// objects and items as rows of their own, kills, distances from my
// position, and the details kept for a selected station.
#include "stationdetailstext.h"
#include "stationmodel.h"

#include "richtextsupport.h"

#include <QAbstractItemModelTester>
#include <QTest>

using namespace korvale;
using namespace korvale::stations;
using namespace Qt::StringLiterals;

namespace {

const DateTime Start = DateTime::fromFields(2026, 12, 15, 6, 0, 0);

// Packets made from monitor lines, kept alive as the model reads them.
struct Feed
{
    std::vector<Packet> packets;

    Feed &add(QByteArrayView line, int seconds = 0, int port = 0)
    {
        QString error;
        const QByteArray frame = ax25::encodeMonitorLine(line, &error);
        Q_ASSERT_X(!frame.isEmpty(), "Feed::add", qPrintable(error));
        packets.emplace_back(DateTime{Start.msecs + seconds * 1000LL}, port, frame);
        return *this;
    }
    void into(StationModel &model) const
    {
        std::vector<HeardFrame> heard;
        for (const Packet &packet : packets)
            heard.push_back({packet.utc, packet.port, &packet.decoded(), packet.byteCount, 0, &packet});
        model.add(heard);
        model.publish();
    }
};

int rowOf(const StationModel &model, const QString &name)
{
    for (int row = 0; row < model.rowCount(); ++row) {
        if (model.data(model.index(row, StationModel::Station)).toString() == name)
            return row;
    }
    return -1;
}

QString cell(const StationModel &model, const QString &name, int column, int role = Qt::DisplayRole)
{
    const int row = rowOf(model, name);
    return row < 0 ? QStringLiteral("<no row>") : model.data(model.index(row, column), role).toString();
}

} // namespace

class TestStationAprs : public QObject
{
    Q_OBJECT

private slots:
    void columns_data();
    void columns();
    void lastValuesFollowTheLastReport();
    void objectsAndItemsAreRowsOfTheirOwn();
    void killedObjectsComeBack();
    void ssidsAreSeparateStations();
    void heardDirectOrVia_data();
    void heardDirectOrVia();
    void distanceAndBearing_data();
    void distanceAndBearing();
    void sortsWithMissingValuesLast_data();
    void sortsWithMissingValuesLast();
    void detailsKeepBoundedHistory();
    void detailsTextEscapesTheAir();
    void detailsAreTheStationsOnEveryPort();
    void commentToolTipIsText();
    void telemetryIsLabelled();
    void historiesStayWithinTheirBudget();
    void historyBytesFollowDroppedFrames();
    void historyBytesCountPaths();
    void modelStaysConsistent();
};

void TestStationAprs::columns_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<bool>("imperial");
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("expected");

    const QByteArray car = "N0CALL-9>APRS:!4903.50N/07201.75W>088/036/A=001234 on the road";
    QTest::newRow("symbol") << car << false << int(StationModel::Symbol) << u"car"_s;
    QTest::newRow("position") << car << false << int(StationModel::Position) << u"49°03.50'N 72°01.75'W"_s;
    QTest::newRow("speed") << car << false << int(StationModel::Speed) << u"66.7 km/h"_s;
    QTest::newRow("speed imperial") << car << true << int(StationModel::Speed) << u"41.4 mph"_s;
    QTest::newRow("course") << car << false << int(StationModel::Course) << u"88°"_s;
    QTest::newRow("altitude") << car << false << int(StationModel::Altitude) << u"376 m"_s;
    QTest::newRow("altitude imperial") << car << true << int(StationModel::Altitude) << u"1234 ft"_s;
    QTest::newRow("comment") << car << false << int(StationModel::Comment) << u"on the road"_s;
    QTest::newRow("kind") << car << false << int(StationModel::Kind) << u"station"_s;
    QTest::newRow("no sender for a station") << car << false << int(StationModel::SentBy) << QString();
    QTest::newRow("status") << QByteArray("N0CALL>APRS:>Net tonight 8 pm") << false << int(StationModel::Comment)
                            << u"Net tonight 8 pm"_s;
    QTest::newRow("overlay symbol") << QByteArray("N0CALL>APRS:!4903.50NS07201.75W#") << false
                                    << int(StationModel::Symbol) << u"digipeater (overlay S)"_s;
    const QByteArray weather = "WX1>APRS:_10090556c220s004g005t077r000p000P000h50b09900";
    QTest::newRow("weather") << weather << false << int(StationModel::Weather) << u"25.0 °C, wind 220° 1.8 m/s gusts 2.2"_s;
    QTest::newRow("weather imperial") << weather << true << int(StationModel::Weather) << u"77.0 °F, wind 220° 4.0 mph gusts 5.0"_s;
    QTest::newRow("no position, no position cell") << weather << false << int(StationModel::Position) << QString();
    QTest::newRow("comment from the air escaped") << QByteArray("N0CALL>APRS:>a<0x07>b") << false
                                                  << int(StationModel::Comment) << u"a<0x07>b"_s;
    // A packet that does not parse gives none of its fields.
    QTest::newRow("bad packet leaves blanks") << QByteArray("N0CALL>APRS:!4903.50N/07201.75W") << false
                                              << int(StationModel::Position) << QString();
}

void TestStationAprs::columns()
{
    QFETCH(QByteArray, line);
    QFETCH(bool, imperial);
    QFETCH(int, column);
    QFETCH(QString, expected);

    StationModel model;
    model.setUnits(imperial ? aprs::Units::Imperial : aprs::Units::Metric);
    Feed().add(line).into(model);
    QCOMPARE(model.rowCount(), 1);
    QCOMPARE(model.data(model.index(0, column)).toString(), expected);
}

// Speed and course belong to the position they came with; a comment stays
// until another replaces it.
void TestStationAprs::lastValuesFollowTheLastReport()
{
    StationModel model;
    Feed()
        .add("N0CALL-9>APRS:!4903.50N/07201.75W>088/036first", 0)
        .add("N0CALL-9>APRS:!4904.00N/07201.00W>", 10)
        .into(model);
    QCOMPARE(cell(model, "N0CALL-9", StationModel::Position), u"49°04.00'N 72°01.00'W"_s);
    QCOMPARE(cell(model, "N0CALL-9", StationModel::Speed), QString());
    QCOMPARE(cell(model, "N0CALL-9", StationModel::Course), QString());
    QCOMPARE(cell(model, "N0CALL-9", StationModel::Comment), u"first"_s);
}

void TestStationAprs::objectsAndItemsAreRowsOfTheirOwn()
{
    StationModel model;
    Feed()
        .add("N0CALL>APRS:;LEADER   *092345z4903.50N/07201.75W>088/036", 0)
        .add("K1ABC-7>APRS:)AID #2!4903.50N/07201.75WA", 5)
        .into(model);
    QCOMPARE(model.rowCount(), 4);
    QCOMPARE(cell(model, "LEADER", StationModel::Kind), u"object"_s);
    QCOMPARE(cell(model, "LEADER", StationModel::SentBy), u"N0CALL"_s);
    QCOMPARE(cell(model, "LEADER", StationModel::Symbol), u"car"_s);
    QCOMPARE(cell(model, "LEADER", StationModel::Speed), u"66.7 km/h"_s);
    QCOMPARE(cell(model, "AID #2", StationModel::Kind), u"item"_s);
    QCOMPARE(cell(model, "AID #2", StationModel::SentBy), u"K1ABC-7"_s);
    QCOMPARE(cell(model, "AID #2", StationModel::Packets, StationModel::CallRole), u"AID #2"_s);
    // The sender counts its frame, but the object's position is not its own.
    QCOMPARE(cell(model, "N0CALL", StationModel::Packets), u"1"_s);
    QCOMPARE(cell(model, "N0CALL", StationModel::Position), QString());
    QCOMPARE(cell(model, "N0CALL", StationModel::Kind), u"station"_s);

    model.sort(StationModel::Station);
    QStringList names;
    for (int row = 0; row < model.rowCount(); ++row)
        names += model.data(model.index(row, StationModel::Station)).toString();
    QCOMPARE(names, QStringList({"AID #2", "K1ABC-7", "LEADER", "N0CALL"}));
}

void TestStationAprs::killedObjectsComeBack()
{
    StationModel model;
    Feed feed;
    feed.add("N0CALL>APRS:;LEADER   *092345z4903.50N/07201.75W>", 0)
        .add("N0CALL>APRS:;LEADER   _092346z4903.50N/07201.75W>", 10);
    feed.into(model);
    QCOMPARE(cell(model, "LEADER", StationModel::Kind), u"object, killed"_s);
    QCOMPARE(cell(model, "LEADER", StationModel::Packets, StationModel::KilledRole), u"true"_s);
    QCOMPARE(cell(model, "N0CALL", StationModel::Packets, StationModel::KilledRole), u"false"_s);

    Feed().add("K1ABC>APRS:;LEADER   *092347z4904.00N/07201.75W>", 20).into(model);
    QCOMPARE(cell(model, "LEADER", StationModel::Kind), u"object"_s);
    QCOMPARE(cell(model, "LEADER", StationModel::SentBy), u"K1ABC"_s);
    QCOMPARE(cell(model, "LEADER", StationModel::Packets), u"3"_s);
}

void TestStationAprs::ssidsAreSeparateStations()
{
    StationModel model;
    Feed()
        .add("N0CALL-1>APRS:!4903.50N/07201.75W>", 0)
        .add("N0CALL-2>APRS:!5000.00N/00100.00E-", 1)
        .add("N0CALL>APRS:>home", 2)
        .into(model);
    QCOMPARE(model.rowCount(), 3);
    QCOMPARE(cell(model, "N0CALL-1", StationModel::Symbol), u"car"_s);
    QCOMPARE(cell(model, "N0CALL-2", StationModel::Symbol), u"house"_s);
    QCOMPARE(cell(model, "N0CALL-2", StationModel::Position), u"50°00.00'N 1°00.00'E"_s);
    QCOMPARE(cell(model, "N0CALL", StationModel::Position), QString());
}

void TestStationAprs::heardDirectOrVia_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("via");

    QTest::newRow("no digipeaters") << QByteArray("N0CALL>APRS:>x") << u"direct"_s;
    QTest::newRow("digipeaters not yet used") << QByteArray("N0CALL>APRS,WIDE1-1,WIDE2-1:>x") << u"direct"_s;
    QTest::newRow("one hop") << QByteArray("N0CALL>APRS,DIGI1*,WIDE2-1:>x") << u"DIGI1"_s;
    QTest::newRow("last of two") << QByteArray("N0CALL>APRS,DIGI1,DIGI2-3*,WIDE2:>x") << u"DIGI2-3"_s;
}

void TestStationAprs::heardDirectOrVia()
{
    QFETCH(QByteArray, line);
    QFETCH(QString, via);
    StationModel model;
    Feed().add(line).into(model);
    QCOMPARE(cell(model, "N0CALL", StationModel::HeardVia), via);
}

void TestStationAprs::distanceAndBearing_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<bool>("imperial");
    QTest::addColumn<QString>("distance");
    QTest::addColumn<QString>("bearing");

    QTest::newRow("a degree east") << QByteArray("N0CALL>APRS:!0000.00N/00100.00E-") << false << u"111.2 km"_s << u"90°"_s;
    QTest::newRow("in miles") << QByteArray("N0CALL>APRS:!0000.00N/00100.00E-") << true << u"69.1 mi"_s << u"90°"_s;
    QTest::newRow("a degree south") << QByteArray("N0CALL>APRS:!0100.00S/00000.00E-") << false << u"111.2 km"_s << u"180°"_s;
    QTest::newRow("no position") << QByteArray("N0CALL>APRS:>hello") << false << QString() << QString();
    // Nearer than a position is known, a bearing would be noise.
    QTest::newRow("at my position: no bearing") << QByteArray("N0CALL>APRS:!0000.00N/00000.00E-") << false
                                                << u"0.0 km"_s << QString();
    QTest::newRow("within the blanked area: no bearing") << QByteArray("N0CALL>APRS:!0000.0 N/00000.0 E-") << false
                                                         << u"0.1 km"_s << QString();
    QTest::newRow("two hundredths of a minute north") << QByteArray("N0CALL>APRS:!0000.02N/00000.00E-") << false
                                                      << u"0.0 km"_s << u"0°"_s;
}

void TestStationAprs::distanceAndBearing()
{
    QFETCH(QByteArray, line);
    QFETCH(bool, imperial);
    QFETCH(QString, distance);
    QFETCH(QString, bearing);

    StationModel model;
    model.setUnits(imperial ? aprs::Units::Imperial : aprs::Units::Metric);
    Feed().add(line).into(model);
    // Until my position is set: blank, and the tooltip says why.
    QCOMPARE(cell(model, "N0CALL", StationModel::Distance), QString());
    QVERIFY(cell(model, "N0CALL", StationModel::Distance, Qt::ToolTipRole).contains(u"No position of my station"));

    model.setMyPosition(geo::Position{0, 0});
    QCOMPARE(cell(model, "N0CALL", StationModel::Distance), distance);
    QCOMPARE(cell(model, "N0CALL", StationModel::Bearing), bearing);
    if (distance.isEmpty())
        QVERIFY(cell(model, "N0CALL", StationModel::Bearing, Qt::ToolTipRole).contains(u"No position heard"));
    else if (bearing.isEmpty())
        QVERIFY(cell(model, "N0CALL", StationModel::Bearing, Qt::ToolTipRole).contains(u"than its position is known"));

    model.setMyPosition(std::nullopt);
    QCOMPARE(cell(model, "N0CALL", StationModel::Distance), QString());
}

void TestStationAprs::sortsWithMissingValuesLast_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<int>("order");
    QTest::addColumn<QStringList>("expected");

    const auto up = int(Qt::AscendingOrder);
    const auto down = int(Qt::DescendingOrder);
    QTest::newRow("distance up") << int(StationModel::Distance) << up << QStringList{"NEAR", "FAR", "NOPOS"};
    QTest::newRow("distance down") << int(StationModel::Distance) << down << QStringList{"FAR", "NEAR", "NOPOS"};
    QTest::newRow("speed up") << int(StationModel::Speed) << up << QStringList{"FAR", "NEAR", "NOPOS"};
    QTest::newRow("speed down") << int(StationModel::Speed) << down << QStringList{"NEAR", "FAR", "NOPOS"};
    QTest::newRow("comment up") << int(StationModel::Comment) << up << QStringList{"NOPOS", "FAR", "NEAR"};
    QTest::newRow("symbol up") << int(StationModel::Symbol) << up << QStringList{"NEAR", "FAR", "NOPOS"};
    QTest::newRow("position down") << int(StationModel::Position) << down << QStringList{"FAR", "NEAR", "NOPOS"};
}

void TestStationAprs::sortsWithMissingValuesLast()
{
    QFETCH(int, column);
    QFETCH(int, order);
    QFETCH(QStringList, expected);

    StationModel model;
    model.setMyPosition(geo::Position{0, 0});
    Feed()
        .add("NEAR>APRS:!0000.00N/00001.00E>090/050zz", 0)
        .add("FAR>APRS:!0500.00N/00001.00E-090/010yy", 1)
        .add("NOPOS>APRS:>aa", 2)
        .into(model);
    model.sort(column, Qt::SortOrder(order));
    QStringList names;
    for (int row = 0; row < model.rowCount(); ++row)
        names += model.data(model.index(row, StationModel::Station)).toString();
    QCOMPARE(names, expected);
}

void TestStationAprs::detailsKeepBoundedHistory()
{
    StationModel model;
    Feed feed;
    for (int i = 0; i < 25; ++i) {
        const QByteArray path = i % 5 == 0 ? "" : (i % 2 ? ",DIGI1*,WIDE2-1" : ",WIDE1-1,WIDE2-1");
        // A new position every other frame.
        const QByteArray minutes = QByteArray::number(10 + i / 2);
        feed.add("N0CALL-9>APRS" + path + ":!49" + minutes + ".00N/07201.75W>frame " + QByteArray::number(i), i);
    }
    feed.add("K1ABC>APRS:>other", 30);
    feed.into(model);

    const StationDetails details = model.details(rowOf(model, "N0CALL-9"));
    QVERIFY(details.kept);
    QCOMPARE(details.name, u"N0CALL-9"_s);
    QCOMPARE(details.packets.size(), StationHistory::MaxFrames);
    QVERIFY(details.packets.back().payload().endsWith("frame 24"));
    QVERIFY(details.packets.front().payload().endsWith("frame 5"));
    QCOMPARE(details.positions.size(), size_t(13));
    QCOMPARE(details.positions.back().latitude, float(49 + 22 / 60.0));
    // Most heard path first; the direct frames are a path of their own.
    const std::vector<std::pair<QString, quint64>> paths{
        {u"DIGI1*,WIDE2-1"_s, 10}, {u"WIDE1-1,WIDE2-1"_s, 10}, {u"direct"_s, 5}};
    QCOMPARE(details.paths, paths);

    const QString html = detailsHtml(details, BlockLayout{true, true, true});
    QVERIFY(html.contains(u"2026-12-15T06:00:24UTC&gt;Packet: "));
    QVERIFY(html.contains(u"Port 1: N0CALL-9&gt;APRS,DIGI1*,WIDE2-1:!4921.00N/07201.75W&gt;frame 23"));
    QVERIFY(html.contains(u"Position, car: 49°22.00'N 72°01.75'W: frame 24"));
    QVERIFY(html.contains(u"2026-12-15 06:00:24"));
    QVERIFY(!html.contains(u"frame 4\n"));

    QVERIFY(!model.details(-1).kept);
    QVERIFY(!model.details(model.rowCount()).kept);
}

void TestStationAprs::detailsTextEscapesTheAir()
{
    StationModel model;
    Feed().add("N0CALL>APRS:><b>bold</b> & co").into(model);
    const QString html = detailsHtml(model.details(0), BlockLayout{true, false, true});
    QVERIFY(html.contains(u"&lt;b&gt;bold&lt;/b&gt; &amp; co"));
    QVERIFY(!html.contains(u"<b>"));
}

// A station heard on two ports has a row for each, and both show its one
// history; dropping one of the rows keeps it for the other, dropping the
// last forgets it.
void TestStationAprs::detailsAreTheStationsOnEveryPort()
{
    StationModel model(4);
    Feed().add("N0CALL>APRS:>first", 0, 0).add("N0CALL>APRS:>second", 1, 1).into(model);
    QCOMPARE(model.rowCount(), 2);
    for (int row = 0; row < 2; ++row)
        QCOMPARE(model.details(row).packets.size(), size_t(2));

    // The port 0 row, heard longest ago, goes to make room.
    Feed().add("AA1>APRS:>x", 2).add("BB2>APRS:>x", 3).add("CC3>APRS:>x", 4).into(model);
    QCOMPARE(model.rowCount(), 4);
    const int kept = rowOf(model, "N0CALL");
    QVERIFY(kept >= 0);
    QCOMPARE(model.data(model.index(kept, StationModel::Port)).toString(), u"2"_s);
    QCOMPARE(model.details(kept).packets.size(), size_t(2));
    QCOMPARE(model.histories().count(), size_t(4));
    Feed().add("DD4>APRS:>x", 5).add("EE5>APRS:>x", 6).add("FF6>APRS:>x", 7).into(model);
    QCOMPARE(rowOf(model, "N0CALL"), -1);
    QCOMPARE(model.histories().count(), size_t(model.rowCount())); // none left behind by the dropped
    QVERIFY(!model.histories().find(0)); // N0CALL was the index's first station
}

// A tooltip takes markup for rich text: a comment's shows what was sent,
// never bold, another font or a picture loaded from a file.
void TestStationAprs::commentToolTipIsText()
{
    StationModel model;
    const QString comment = u"<b>bold</b> <font color=red>red</font> <img src=picture.png> &amp; co"_s;
    Feed().add("N0CALL>APRS:>" + comment.toUtf8()).into(model);
    QCOMPARE(cell(model, "N0CALL", StationModel::Comment), comment);
    QCOMPARE(test::shownText(cell(model, "N0CALL", StationModel::Comment, Qt::ToolTipRole)), comment);
}

// PARM., UNIT. and EQNS. messages name and scale the station's telemetry;
// they are kept for the station they are addressed to.
void TestStationAprs::telemetryIsLabelled()
{
    StationModel model;
    Feed()
        .add("N0CALL-5>APRS:T#001,100,200,000,000,000,11000000", 0)
        .add("N0CALL-5>APRS::N0CALL-5 :PARM.Battery,Temp,A3,A4,A5,Door,Light", 1)
        .add("N0CALL-5>APRS::N0CALL-5 :UNIT.V,deg C", 2)
        .add("N0CALL-5>APRS::N0CALL-5 :EQNS.0,0.1,2,0,0.5,-40,0,1,0,0,1,0,0,1,0", 3)
        .into(model);
    const StationDetails details = model.details(rowOf(model, "N0CALL-5"));
    QCOMPARE(telemetryText(details.telemetry),
             u"Battery 12 V, Temp 60 deg C, A3 0, A4 0, A5 0, bits 11000000 (Door, Light)"_s);
    QVERIFY(detailsHtml(details, {}).contains(u"Battery 12 V"));
}

void TestStationAprs::historiesStayWithinTheirBudget()
{
    constexpr size_t Budget = 64 * 1024;
    StationHistories histories(Budget);
    std::vector<Packet> packets;
    for (int i = 0; i < 400; ++i) {
        const QByteArray line = "S" + QByteArray::number(i) + ">APRS:>status text of some length " + QByteArray::number(i);
        packets.emplace_back(DateTime{Start.msecs + i * 1000LL}, 0, ax25::encodeMonitorLine(line));
        histories.addFrame(StationId(i + 1), packets.back(), {});
        QVERIFY(histories.bytes() <= Budget);
    }
    QVERIFY(histories.count() < 400);
    QVERIFY(histories.count() > 50);
    // The most recently heard keep theirs.
    QVERIFY(histories.find(400));
    QVERIFY(histories.find(399));
    QVERIFY(!histories.find(1));
}

// A station keeps its newest frames, oldest first, and their bytes as frames
// come and go: a station that has dropped its oldest frames weighs what one
// holding only the kept frames does, and forgetting every station brings
// the total back to nothing.
void TestStationAprs::historyBytesFollowDroppedFrames()
{
    StationHistories histories;
    std::vector<Packet> packets;
    const int count = int(StationHistory::MaxFrames) + 7;
    for (int i = 0; i < count; ++i) {
        // Sizes that differ, so that a dropped frame weighs other than a new
        // one, and repeat, so that a new frame may reuse a dropped one's room.
        const QByteArray line = "S1>APRS:>" + QByteArray(10 + 37 * (i % 5), char('a' + i % 26));
        packets.emplace_back(DateTime{Start.msecs + i * 1000LL}, 0, ax25::encodeMonitorLine(line));
    }
    for (const Packet &packet : packets)
        histories.addFrame(1, packet, {});
    for (size_t i = packets.size() - StationHistory::MaxFrames; i < packets.size(); ++i)
        histories.addFrame(2, packets[i], {});
    const StationHistory &kept = *histories.find(1);
    QCOMPARE(kept.frames.size(), StationHistory::MaxFrames);
    for (size_t i = 0; i < kept.frames.size(); ++i) {
        const Packet &expected = packets[packets.size() - StationHistory::MaxFrames + i];
        QCOMPARE(kept.frames[i].utc, expected.utc.msecs);
        QCOMPARE(kept.frames[i].payload, expected.payload().toByteArray());
    }
    QCOMPARE(histories.find(1)->bytes(), histories.find(2)->bytes());

    // A frame's bytes that are still held elsewhere stay as they were.
    const QByteArray held = kept.frames[0].payload;
    const QByteArray heldCopy(held.constData(), held.size());
    for (const Packet &packet : packets)
        histories.addFrame(1, packet, {});
    QCOMPARE(held, heldCopy);
    QCOMPARE(kept.frames[0].payload, packets[packets.size() - StationHistory::MaxFrames].payload().toByteArray());

    histories.forget(1);
    histories.forget(2);
    QCOMPARE(histories.bytes(), size_t(0));

    // The station last written to, forgotten or cleared and heard again,
    // starts afresh.
    for (const bool clear : {false, true}) {
        histories.addFrame(2, packets[0], {});
        histories.addPosition(2, packets[0].utc.msecs, 49, -72);
        clear ? histories.clear() : histories.forget(2);
        histories.addFrame(2, packets[1], {});
        QCOMPARE(histories.count(), size_t(1));
        QCOMPARE(histories.find(2)->frames.size(), size_t(1));
        QVERIFY(histories.find(2)->positions.empty());
        StationHistories fresh;
        fresh.addFrame(2, packets[1], {});
        QCOMPARE(histories.bytes(), fresh.bytes());
    }
    // So does one forgotten while another was written to last, as the
    // budget's trim forgets them.
    histories.clear();
    histories.addFrame(1, packets[0], {});
    histories.addFrame(2, packets[0], {});
    histories.forget(1);
    histories.addFrame(1, packets[1], {});
    QCOMPARE(histories.count(), size_t(2));
    QCOMPARE(histories.find(1)->frames.size(), size_t(1));
    QCOMPARE(histories.find(1)->frames[0].utc, packets[1].utc.msecs);
}

// The total weighs what the stations do, paths included: new ones, heard
// again, and past the number kept.
void TestStationAprs::historyBytesCountPaths()
{
    StationHistories histories;
    std::vector<Packet> packets;
    // More frames than a history keeps, of sizes that differ: those that
    // go weigh what they did.
    for (int i = 0; i < 60; ++i) {
        const QByteArray line = "S1>APRS:>" + QByteArray(10 + i % 7 * 9, 'x');
        packets.emplace_back(DateTime{Start.msecs + i * 1000LL}, 0, ax25::encodeMonitorLine(line));
    }
    for (int i = 0; i < 60; ++i) {
        // Long enough to live on the heap, and more of them than are kept.
        const std::string path = "DIGI" + std::to_string(i % (int(StationHistory::MaxPaths) + 3)) + std::string(20, 'p');
        histories.addFrame(1 + i % 2, packets[size_t(i)], path);
        QCOMPARE(histories.bytes(), histories.find(1)->bytes() + (histories.find(2) ? histories.find(2)->bytes() : 0));
    }
    QCOMPARE(histories.find(1)->paths.size(), StationHistory::MaxPaths);
}

void TestStationAprs::modelStaysConsistent()
{
    StationModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    Feed feed;
    feed.add("N0CALL>APRS:;LEADER   *092345z4903.50N/07201.75W>", 0)
        .add("N0CALL>APRS:;LEADER   _092346z4903.50N/07201.75W>", 1)
        .add("N0CALL-9>APRS:!4903.50N/07201.75W>088/036", 2);
    feed.into(model);
    for (int column = 0; column < StationModel::ColumnCount; ++column)
        model.sort(column, column % 2 ? Qt::DescendingOrder : Qt::AscendingOrder);
    model.setMyPosition(geo::Position{49, -72});
    model.setUnits(aprs::Units::Imperial);
    QCOMPARE(model.rowCount(), 3);
}

QTEST_GUILESS_MAIN(TestStationAprs)
#include "tst_stationaprs.moc"
