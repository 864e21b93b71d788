// The APRS decoder against packets built by hand from the reference's
// formulas: each expected value below was worked out from the position or
// reading chosen, not taken from another decoder.

#include "aprs.h"
#include "aprsfields.h"
#include "aprsline.h"
#include "aprssymbols.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <bit>
#include <cmath>
#include <limits>

using namespace korvale;
using aprs::Error;
using aprs::Format;
using aprs::Type;

Q_DECLARE_METATYPE(aprs::Type)
Q_DECLARE_METATYPE(aprs::Format)
Q_DECLARE_METATYPE(aprs::Error)
Q_DECLARE_METATYPE(aprs::MicEMessage)

namespace {

constexpr double Nan = std::numeric_limits<double>::quiet_NaN();

// 49°03.50'N 72°01.75'W
constexpr double Lat = 49.0 + 3.50 / 60.0;
constexpr double Lon = -(72.0 + 1.75 / 60.0);

// The compressed position "5L!!<*e8": y = 380926 * 40.5 and x = 20427157.
constexpr double CompressedLat = 49.5;
constexpr double CompressedLon = -180.0 + 20427157.0 / 190463.0;

void compareOptional(const std::optional<double> &actual, double expected, double tolerance, const char *what)
{
    if (std::isnan(expected)) {
        QVERIFY2(!actual.has_value(), what);
        return;
    }
    QVERIFY2(actual.has_value(), what);
    if (std::abs(*actual - expected) > tolerance)
        QFAIL(qPrintable(QStringLiteral("%1: %2, expected %3").arg(QLatin1StringView(what)).arg(*actual, 0, 'f', 7).arg(expected, 0, 'f', 7)));
}

QByteArray nmea(QByteArray body)
{
    int sum = 0;
    for (char c : body)
        sum ^= uchar(c);
    return "$" + body + "*" + QByteArray::number(sum, 16).rightJustified(2, '0').toUpper();
}

QByteArray jsonOf(const aprs::Packet &p)
{
    QByteArray out;
    aprs::appendJson(out, p);
    return out;
}

// Rows of an information field (with the destination, for Mic-E) and the
// whole aprs object the JSON writer makes of it: every field at once.
void addJsonColumns()
{
    QTest::addColumn<QByteArray>("destination");
    QTest::addColumn<QByteArray>("info");
    QTest::addColumn<QByteArray>("json");
}

void compareJsonRow()
{
    QFETCH(QByteArray, destination);
    QFETCH(QByteArray, info);
    QTEST(jsonOf(aprs::decode(destination, info)), "json");
}

} // namespace

class TestAprs : public QObject
{
    Q_OBJECT

private slots:
    void optionalNumbers();
    void positions_data();
    void positions();
    void ambiguity_data();
    void ambiguity();
    void compressedTypes();
    void micEMessages_data();
    void micEMessages();
    void micE();
    void micEDeviceCodes();
    void micEAmbiguity();
    void nmeaSentences_data();
    void nmeaSentences();
    void extensions();
    void dao();
    void commentMarksAnywhere();
    void objectsAndItems();
    void messages_data();
    void messages();
    void status();
    void weather();
    void ultimeter();
    void telemetry();
    void thirdParty();
    void thirdPartyNestingLimit();
    void otherTypes();
    void positionAfterText();
    void malformed_data();
    void malformed();
    void symbols();
    void lines_data();
    void lines();
    void json();
    void fieldTable();
    void filterValues_data();
    void filterValues();
    void fromFrame();
    void weatherRanges_data();
    void weatherRanges();
    void compressedTypeUnusedBits_data();
    void compressedTypeUnusedBits();
    void commentTelemetry_data();
    void commentTelemetry();
    void statusLocator_data();
    void statusLocator();
    void phgRate_data();
    void phgRate();
    void micEComments_data();
    void micEComments();
    void joinedComments();
    void ambiguityDepths_data();
    void ambiguityDepths();
    void thirdPartyWithoutInformation();
    void readingsWherePeersDiffer_data();
    void readingsWherePeersDiffer();
};

// Columns: the expected position, course, speed and altitude; NaN for absent.
void TestAprs::positions_data()
{
    QTest::addColumn<QByteArray>("destination");
    QTest::addColumn<QByteArray>("info");
    QTest::addColumn<Type>("type");
    QTest::addColumn<Format>("format");
    QTest::addColumn<double>("latitude");
    QTest::addColumn<double>("longitude");
    QTest::addColumn<double>("course");
    QTest::addColumn<double>("speedKmh");
    QTest::addColumn<double>("altitudeM");
    QTest::addColumn<QByteArray>("symbol");
    QTest::addColumn<QByteArray>("comment");

    QTest::newRow("no timestamp, no messaging")
        << QByteArray("APRS") << QByteArray("!4903.50N/07201.75W>088/036/A=001234 hello") << Type::Position
        << Format::Uncompressed << Lat << Lon << 88.0 << 36 * 1.852 << 1234 * 0.3048 << QByteArray("/>")
        << QByteArray("hello");
    QTest::newRow("messaging, alternate table, south east")
        << QByteArray("APRS") << QByteArray("=3352.10S\\15112.20Ek") << Type::Position << Format::Uncompressed
        << -(33 + 52.10 / 60) << 151 + 12.20 / 60 << Nan << Nan << Nan << QByteArray("\\k") << QByteArray();
    QTest::newRow("timestamp zulu, overlay")
        << QByteArray("APRS") << QByteArray("/092345z4903.50N307201.75W#PHG2360 digi") << Type::Position
        << Format::Uncompressed << Lat << Lon << Nan << Nan << Nan << QByteArray("3#") << QByteArray(" digi");
    QTest::newRow("timestamp local, messaging")
        << QByteArray("APRS") << QByteArray("@092345/4903.50N/07201.75W>.../...") << Type::Position
        << Format::Uncompressed << Lat << Lon << Nan << Nan << Nan << QByteArray("/>") << QByteArray();
    QTest::newRow("course 000 is unknown")
        << QByteArray("APRS") << QByteArray("!4903.50N/07201.75W>000/010") << Type::Position
        << Format::Uncompressed << Lat << Lon << Nan << 18.52 << Nan << QByteArray("/>") << QByteArray();
    QTest::newRow("compressed course and speed")
        << QByteArray("APRS") << QByteArray("!/5L!!<*e8>7E[") << Type::Position << Format::Compressed
        << CompressedLat << CompressedLon << 88.0 << (std::pow(1.08, 36) - 1) * 1.852 << Nan << QByteArray("/>")
        << QByteArray();
    QTest::newRow("compressed with timestamp, overlay a-j as digit")
        << QByteArray("APRS") << QByteArray("@092345zb5L!!<*e8#  !comment") << Type::Position << Format::Compressed
        << CompressedLat << CompressedLon << Nan << Nan << Nan << QByteArray("1#") << QByteArray("comment");
    QTest::newRow("negative altitude in the comment")
        << QByteArray("APRS") << QByteArray("@092345z4903.50N/07201.75W>/A=-00123") << Type::Position
        << Format::Uncompressed << Lat << Lon << Nan << Nan << -123 * 0.3048 << QByteArray("/>") << QByteArray();
    QTest::newRow("altitude at the end of the comment")
        << QByteArray("APRS") << QByteArray("!4903.50N/07201.75W>on the road /A=000100") << Type::Position
        << Format::Uncompressed << Lat << Lon << Nan << Nan << 30.48 << QByteArray("/>")
        << QByteArray("on the road");
}

void TestAprs::positions()
{
    QFETCH(QByteArray, destination);
    QFETCH(QByteArray, info);
    const aprs::Packet p = aprs::decode(destination, info);
    QCOMPARE(p.error, Error::None);
    QTEST(p.type, "type");
    QTEST(p.format, "format");
    QFETCH(double, latitude);
    QFETCH(double, longitude);
    QFETCH(double, course);
    QFETCH(double, speedKmh);
    QFETCH(double, altitudeM);
    compareOptional(p.latitude, latitude, 1e-6, "latitude");
    compareOptional(p.longitude, longitude, 1e-6, "longitude");
    compareOptional(p.courseDeg, course, 1e-9, "course");
    compareOptional(p.speedKmh, speedKmh, 1e-6, "speed");
    compareOptional(p.altitudeM, altitudeM, 1e-6, "altitude");
    QTEST(QByteArray(p.symbol.data(), 2), "symbol");
    QTEST(p.comment.toByteArray(), "comment");
}

void TestAprs::ambiguity_data()
{
    QTest::addColumn<QByteArray>("info");
    QTest::addColumn<int>("ambiguity");
    QTest::addColumn<double>("latitude");
    QTest::addColumn<double>("longitude");
    QTest::addColumn<double>("resolution");

    // The centre of the area the remaining digits leave.
    QTest::newRow("0") << QByteArray("!4903.50N/07201.75W-") << 0 << Lat << Lon << 18.52;
    QTest::newRow("1") << QByteArray("!4903.5 N/07201.7 W-") << 1 << 49 + 3.55 / 60 << -(72 + 1.75 / 60) << 185.2;
    QTest::newRow("2") << QByteArray("!4903.  N/07201.  W-") << 2 << 49 + 3.5 / 60 << -(72 + 1.5 / 60) << 1852.0;
    QTest::newRow("3") << QByteArray("!490 .  N/0720 .  W-") << 3 << 49 + 5.0 / 60 << -(72 + 5.0 / 60) << 18520.0;
    QTest::newRow("4") << QByteArray("!49  .  N/072  .  W-") << 4 << 49.5 << -72.5 << 111120.0;
    QTest::newRow("longitude follows the latitude")
        << QByteArray("!4903.  N/07201.75W-") << 2 << 49 + 3.5 / 60 << -(72 + 1.5 / 60) << 1852.0;
    // The centre of a blanked area at a pole or the date line stays on the globe.
    QTest::newRow("north pole") << QByteArray("!90  .  N/179  .  E-") << 4 << 90.0 << 179.5 << 111120.0;
    QTest::newRow("south pole, date line")
        << QByteArray("!900 .  S/1800 .  W-") << 3 << -90.0 << -180.0 << 18520.0;
}

void TestAprs::ambiguity()
{
    QFETCH(QByteArray, info);
    const aprs::Packet p = aprs::decode("APRS", info);
    QCOMPARE(p.error, Error::None);
    QTEST(int(p.ambiguity), "ambiguity");
    QFETCH(double, latitude);
    QFETCH(double, longitude);
    QFETCH(double, resolution);
    compareOptional(p.latitude, latitude, 1e-9, "latitude");
    compareOptional(p.longitude, longitude, 1e-9, "longitude");
    compareOptional(p.resolutionM, resolution, 1e-6, "resolution");
}

void TestAprs::compressedTypes()
{
    // T = 0x3a: current fix, RMC, software: cs is course and speed.
    aprs::Packet p = aprs::decode("APRS", "!/5L!!<*e8>7E[");
    QCOMPARE(p.compressionType, std::optional<quint8>(0x3a));
    compareOptional(p.courseDeg, 88, 1e-9, "course");
    QVERIFY(!p.altitudeM);
    // T = 0x30: GGA, so cs is the altitude 1.002^(10*91+20) feet.
    p = aprs::decode("APRS", "=/5L!!<*e8>+5Q");
    QCOMPARE(p.error, Error::None);
    compareOptional(p.altitudeM, std::pow(1.002, 930) * 0.3048, 1e-9, "altitude");
    QVERIFY(!p.courseDeg && !p.speedKmh);
    // c = '{': radio range 2*1.08^40 miles.
    p = aprs::decode("APRS", "!/5L!!<*e8-{I!");
    compareOptional(p.rangeKm, 2 * std::pow(1.08, 40) * 1.609344, 1e-9, "range");
    QVERIFY(!p.courseDeg && !p.altitudeM);
    // Bit 6 of T is not used: 0x52 is GGA's 0x12.
    p = aprs::decode("APRS", "!/5L!!<*e7OS]s");
    QCOMPARE(p.compressionType, std::optional<quint8>(0x12));
    // c = ' ': nothing, whatever T says.
    p = aprs::decode("APRS", "!/5L!!<*e8>  Q");
    QCOMPARE(p.error, Error::None);
    QVERIFY(!p.courseDeg && !p.speedKmh && !p.altitudeM && !p.rangeKm && !p.compressionType);
    compareOptional(p.resolutionM, 1852.0 * 60 / 380926, 1e-9, "resolution");
    // The weather symbol: cs is the wind, the comment weather data.
    p = aprs::decode("APRS", "!/5L!!<*e8_7+!g005t077h50b10132");
    QCOMPARE(p.type, Type::Weather);
    compareOptional(p.weather.windDirectionDeg, 88, 1e-9, "wind direction");
    compareOptional(p.weather.windSpeedMs, (std::pow(1.08, 10) - 1) * 1852.0 / 3600, 1e-9, "wind speed");
    compareOptional(p.weather.windGustMs, 5 * 0.44704, 1e-9, "gust");
    compareOptional(p.weather.temperatureC, 25, 1e-9, "temperature");
    compareOptional(p.weather.humidityPct, 50, 1e-9, "humidity");
    compareOptional(p.weather.pressureHpa, 1013.2, 1e-9, "pressure");
}

// Latitude 45°12.34'N: digits 4 5 1 2 3 4, the first three carrying bits A B C.
void TestAprs::micEMessages_data()
{
    QTest::addColumn<QByteArray>("destination");
    QTest::addColumn<aprs::MicEMessage>("message");
    QTest::addColumn<QByteArray>("bits");
    using M = aprs::MicEMessage;
    QTest::newRow("M0 off duty") << QByteArray("TUQRST") << M::OffDuty << QByteArray("111");
    QTest::newRow("M1 en route") << QByteArray("TU1RST") << M::EnRoute << QByteArray("110");
    QTest::newRow("M2 in service") << QByteArray("T5QRST") << M::InService << QByteArray("101");
    QTest::newRow("M3 returning") << QByteArray("T51RST") << M::Returning << QByteArray("100");
    QTest::newRow("M4 committed") << QByteArray("4UQRST") << M::Committed << QByteArray("011");
    QTest::newRow("M5 special") << QByteArray("4U1RST") << M::Special << QByteArray("010");
    QTest::newRow("M6 priority") << QByteArray("45QRST") << M::Priority << QByteArray("001");
    QTest::newRow("emergency") << QByteArray("451RST") << M::Emergency << QByteArray("000");
    QTest::newRow("C0") << QByteArray("EFBRST") << M::Custom0 << QByteArray("111");
    QTest::newRow("C1") << QByteArray("EF1RST") << M::Custom1 << QByteArray("110");
    QTest::newRow("C2") << QByteArray("E5BRST") << M::Custom2 << QByteArray("101");
    QTest::newRow("C3") << QByteArray("E51RST") << M::Custom3 << QByteArray("100");
    QTest::newRow("C4") << QByteArray("4FBRST") << M::Custom4 << QByteArray("011");
    QTest::newRow("C5") << QByteArray("4F1RST") << M::Custom5 << QByteArray("010");
    QTest::newRow("C6") << QByteArray("45BRST") << M::Custom6 << QByteArray("001");
    QTest::newRow("standard and custom mixed") << QByteArray("TF1RST") << M::Unknown << QByteArray("110");
}

void TestAprs::micEMessages()
{
    QFETCH(QByteArray, destination);
    const aprs::Packet p = aprs::decode(destination, "`1Tj\x1e\x1eO>/");
    QCOMPARE(p.error, Error::None);
    QTEST(p.micEMessage, "message");
    QTEST(QByteArray(p.micEBits.data(), 3), "bits");
    compareOptional(p.latitude, 45 + 12.34 / 60, 1e-9, "latitude");
}

// 45°12.34'N 121°56.78'W, 20 knots, course 251, Kenwood D700 type byte,
// 100 m ("4{ is 1*8281+19*91+90 = 10100, less 10000), comment.
void TestAprs::micE()
{
    for (const QByteArray &dti : {QByteArray("`"), QByteArray("'")}) {
        // The packet views its information, which must outlive it.
        const QByteArray info = dti + "1Tj\x1e\x1eO>/]\"4{}Hello";
        const aprs::Packet p = aprs::decode("TU1RST-2", info);
        QCOMPARE(p.error, Error::None);
        QCOMPARE(p.type, Type::Position);
        QCOMPARE(p.format, Format::MicE);
        compareOptional(p.latitude, 45 + 12.34 / 60, 1e-9, "latitude");
        compareOptional(p.longitude, -(121 + 56.78 / 60), 1e-9, "longitude");
        compareOptional(p.speedKmh, 20 * 1.852, 1e-9, "speed");
        compareOptional(p.courseDeg, 251, 1e-9, "course");
        compareOptional(p.altitudeM, 100, 1e-9, "altitude");
        QCOMPARE(QByteArray(p.symbol.data(), 2), QByteArray("/>"));
        QCOMPARE(p.micEType.toByteArray(), QByteArray("]"));
        QCOMPARE(p.comment.toByteArray(), QByteArray("Hello"));
        QCOMPARE(p.micEMessage, aprs::MicEMessage::EnRoute);
    }
    // Alternate table, 50 m below sea level ("3@ is 9950), east and under
    // 10 degrees of longitude: 8 is sent as 8+90+28 ('~') with the +100
    // offset ('S'), east from '4'.
    const aprs::Packet p = aprs::decode("TU1RS4", "`~Tj\x1e\x1eOk\\\"3@}");
    QCOMPARE(p.error, Error::None);
    compareOptional(p.longitude, 8 + 56.78 / 60, 1e-9, "longitude");
    compareOptional(p.altitudeM, -50, 1e-9, "altitude");
    QCOMPARE(QByteArray(p.symbol.data(), 2), QByteArray("\\k"));
    QVERIFY(p.comment.isEmpty());
}

void TestAprs::micEDeviceCodes()
{
    // A '`' type byte puts a maker and model code at the end, after a DAO.
    aprs::Packet p = aprs::decode("TU1RST", "`1Tj\x1e\x1eO>/`\"4{}Going home!W5 !_%");
    QCOMPARE(p.micEType.toByteArray(), QByteArray("`"));
    QCOMPARE(p.micEDevice.toByteArray(), QByteArray("_%"));
    QCOMPARE(p.comment.toByteArray(), QByteArray("Going home!W5 !"));
    p = aprs::decode("TU1RST", "`1Tj\x1e\x1eO>/`\"4{}Going home!W55!_%");
    QCOMPARE(p.comment.toByteArray(), QByteArray("Going home"));
    compareOptional(p.latitude, 45 + 12.345 / 60, 1e-9, "latitude");
    // A Kenwood '>' with '=' at the end; none without.
    p = aprs::decode("TU1RST", "`1Tj\x1e\x1eO>/>Hi=");
    QCOMPARE(p.micEDevice.toByteArray(), QByteArray("="));
    QCOMPARE(p.comment.toByteArray(), QByteArray("Hi"));
    p = aprs::decode("TU1RST", "`1Tj\x1e\x1eO>/]Hi");
    QVERIFY(p.micEDevice.isEmpty());
    QCOMPARE(p.comment.toByteArray(), QByteArray("Hi"));
}

void TestAprs::micEAmbiguity()
{
    aprs::Packet p = aprs::decode("TU1RSZ", "`1Tj\x1e\x1eO>/");
    QCOMPARE(p.ambiguity, 1);
    compareOptional(p.latitude, 45 + 12.35 / 60, 1e-9, "latitude");
    compareOptional(p.longitude, -(121 + 56.75 / 60), 1e-9, "longitude");
    p = aprs::decode("TUZZZZ", "`1Tj\x1e\x1eO>/");
    QCOMPARE(p.ambiguity, 4);
    compareOptional(p.latitude, 45.5, 1e-9, "latitude");
    compareOptional(p.longitude, -121.5, 1e-9, "longitude");
    // 90° with its minutes blanked, north (Z: bit set) and south (L): the
    // centre would lie past the pole.
    for (const char *destination : {"9PZZZZ", "JPLLLL"}) {
        p = aprs::decode(destination, "`1Tj\x1e\x1eO>/");
        QCOMPARE(p.error, Error::None);
        QCOMPARE(p.ambiguity, 4);
        compareOptional(p.latitude, destination[0] == '9' ? 90.0 : -90.0, 1e-9, "latitude");
    }
}

void TestAprs::nmeaSentences_data()
{
    QTest::addColumn<QByteArray>("info");
    QTest::addColumn<Error>("error");
    QTest::addColumn<double>("altitude");
    QTest::addColumn<double>("course");

    QTest::newRow("RMC") << nmea("GPRMC,123456,A,4903.50,N,07201.75,W,036.0,088.0,151226,,") << Error::None << Nan << 88.0;
    QTest::newRow("GGA") << nmea("GPGGA,123456,4903.500,N,07201.750,W,1,08,0.9,376.1,M,-34.0,M,,") << Error::None
                         << 376.1 << Nan;
    QTest::newRow("GLL") << nmea("GPGLL,4903.50,N,07201.75,W,123456,A") << Error::None << Nan << Nan;
    QTest::newRow("no checksum") << QByteArray("$GPGLL,4903.50,N,07201.75,W,123456,A") << Error::None << Nan << Nan;
    QTest::newRow("bad checksum") << QByteArray("$GPGLL,4903.50,N,07201.75,W,123456,A*00") << Error::BadNmeaChecksum
                                  << Nan << Nan;
    QTest::newRow("no fix") << nmea("GPRMC,123456,V,4903.50,N,07201.75,W,,,151226,,") << Error::InvalidNmea << Nan
                            << Nan;
    QTest::newRow("unsupported") << nmea("GPVTG,088.0,T,,M,036.0,N,066.7,K") << Error::UnsupportedNmea << Nan << Nan;
}

void TestAprs::nmeaSentences()
{
    QFETCH(QByteArray, info);
    const aprs::Packet p = aprs::decode("GPS", info);
    QCOMPARE(p.type, Type::Position);
    QCOMPARE(p.format, Format::Nmea);
    QTEST(p.error, "error");
    QFETCH(Error, error);
    if (error != Error::None && error != Error::InvalidNmea)
        return;
    compareOptional(p.latitude, Lat, 1e-9, "latitude");
    compareOptional(p.longitude, Lon, 1e-9, "longitude");
    QFETCH(double, altitude);
    QFETCH(double, course);
    compareOptional(p.altitudeM, altitude, 1e-9, "altitude");
    compareOptional(p.courseDeg, course, 1e-9, "course");
    QCOMPARE(p.timestamp.toByteArray(), QByteArray("123456"));
}

void TestAprs::extensions()
{
    aprs::Packet p = aprs::decode("APRS", "!4903.50N/07201.75W#PHG5132/A=-00012 digi");
    QCOMPARE(p.phg.toByteArray(), QByteArray("5132"));
    const auto phg = aprs::phgValues(p.phg);
    QVERIFY(phg);
    QCOMPARE(phg->powerW, 25.0);
    QCOMPARE(phg->heightM, 10 * 2 * 0.3048);
    QCOMPARE(phg->gainDb, 3);
    QCOMPARE(phg->directivityDeg, 90);
    compareOptional(p.altitudeM, -12 * 0.3048, 1e-9, "altitude");
    QCOMPARE(p.comment.toByteArray(), QByteArray("digi"));

    p = aprs::decode("APRS", "!4903.50N/07201.75WrRNG0050 repeater");
    compareOptional(p.rangeKm, 50 * 1.609344, 1e-9, "range");
    QCOMPARE(p.comment.toByteArray(), QByteArray(" repeater"));

    p = aprs::decode("APRS", "!4903.50N/07201.75W\\DFS2360 df");
    QCOMPARE(p.dfs.toByteArray(), QByteArray("2360"));
    QCOMPARE(p.timestamp.size(), 0);

    for (const char *stamp : {"092345z", "092345/", "234517h"}) {
        const QByteArray info = QByteArray("/") + stamp + "4903.50N/07201.75W>";
        p = aprs::decode("APRS", info);
        QCOMPARE(p.timestamp.toByteArray(), QByteArray(stamp));
    }
}

void TestAprs::dao()
{
    // Human-readable: one more digit of minutes each.
    aprs::Packet p = aprs::decode("APRS", "!4903.50N/07201.75W>hello !W27!");
    compareOptional(p.latitude, 49 + 3.502 / 60, 1e-9, "latitude");
    compareOptional(p.longitude, -(72 + 1.757 / 60), 1e-9, "longitude");
    compareOptional(p.resolutionM, 1.852, 1e-9, "resolution");
    QCOMPARE(p.dao.toByteArray(), QByteArray("W27"));
    QCOMPARE(p.comment.toByteArray(), QByteArray("hello"));
    // Base 91: '%' is 4 and 'T' 51 ninety-firsts of a hundredth.
    p = aprs::decode("APRS", "!4903.50N/07201.75W>!w%T!");
    compareOptional(p.latitude, 49 + (3.50 + 0.01 * 4 / 91) / 60, 1e-10, "latitude");
    compareOptional(p.longitude, -(72 + (1.75 + 0.01 * 51 / 91) / 60), 1e-10, "longitude");
    QVERIFY(p.comment.isEmpty());
    // Other text between two '!' is no DAO.
    p = aprs::decode("APRS", "!4903.50N/07201.75W>wow!Wab!");
    QVERIFY(p.dao.isEmpty());
    QCOMPARE(p.comment.toByteArray(), QByteArray("wow!Wab!"));
    compareOptional(p.latitude, Lat, 1e-12, "latitude");
    // Mic-E takes it too.
    p = aprs::decode("TU1RST", "`1Tj\x1e\x1eO>/!W55!");
    compareOptional(p.latitude, 45 + 12.345 / 60, 1e-9, "latitude");
    // At a pole and on the date line there is nothing further to refine.
    p = aprs::decode("APRS", "!9000.00N/18000.00W>!W99!");
    compareOptional(p.latitude, 90, 1e-12, "latitude");
    compareOptional(p.longitude, -180, 1e-12, "longitude");
    p = aprs::decode("APRS", "!9000.00S/18000.00E>!w{{!");
    compareOptional(p.latitude, -90, 1e-12, "latitude");
    compareOptional(p.longitude, 180, 1e-12, "longitude");
}

// The altitude and the DAO are found wherever they stand in a comment of
// any length, and leave it.
void TestAprs::commentMarksAnywhere()
{
    const QByteArray letters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    for (const QByteArray &mark : {QByteArray("/A=001234"), QByteArray("!W27!")}) {
        const bool altitude = mark.startsWith('/');
        for (int before = 0; before <= 40; ++before) {
            for (const int after : {0, 1, 3, 4, 5, 15, 16, 17}) {
                const QByteArray head = letters.left(before);
                const QByteArray tail = letters.right(after);
                const QByteArray comment = head + mark + tail;
                const QByteArray info = "!4903.50N/07201.75W>" + comment; // the packet's views point into it
                const aprs::Packet p = aprs::decode("APRS", info);
                const QByteArray where = comment + " in " + mark;
                QVERIFY2(p.error == Error::None, where.constData());
                if (altitude) {
                    QVERIFY2(p.altitudeM && std::abs(*p.altitudeM - 1234 * 0.3048) < 1e-9, where.constData());
                } else {
                    QVERIFY2(p.dao.toByteArray() == "W27", where.constData());
                }
                QVERIFY2(p.comment.toByteArray() == head + tail, where.constData());
            }
        }
    }
    // Marks that start neither are passed over, also in the last bytes (a
    // capital after the '!' and no digits: no DAO).
    const aprs::Packet p = aprs::decode("APRS", "!4903.50N/07201.75W>a/b!C/d!E/f!G/h!I/j!K/l!m /A=000100 n/o!p/A=");
    compareOptional(p.altitudeM, 100 * 0.3048, 1e-9, "altitude");
    QVERIFY(p.dao.isEmpty());
    QCOMPARE(p.comment.toByteArray(), QByteArray("a/b!C/d!E/f!G/h!I/j!K/l!m n/o!p/A="));
}

void TestAprs::objectsAndItems()
{
    aprs::Packet p = aprs::decode("APRS", ";LEADER   *092345z4903.50N/07201.75W>088/036 lead car");
    QCOMPARE(p.error, Error::None);
    QCOMPARE(p.type, Type::Object);
    QCOMPARE(p.name.toByteArray(), QByteArray("LEADER"));
    QVERIFY(p.alive);
    QCOMPARE(p.timestamp.toByteArray(), QByteArray("092345z"));
    compareOptional(p.latitude, Lat, 1e-9, "latitude");
    compareOptional(p.courseDeg, 88, 1e-9, "course");
    QCOMPARE(p.comment.toByteArray(), QByteArray(" lead car"));

    p = aprs::decode("APRS", ";LEADER   _092345z4903.50N/07201.75W>");
    QVERIFY(!p.alive);
    QCOMPARE(p.error, Error::None);

    p = aprs::decode("APRS", ";CAR 7    *111111z/5L!!<*e8>7E[");
    QCOMPARE(p.format, Format::Compressed);
    QCOMPARE(p.name.toByteArray(), QByteArray("CAR 7"));

    p = aprs::decode("APRS", ")AID#2!4903.50N/07201.75WA first aid");
    QCOMPARE(p.error, Error::None);
    QCOMPARE(p.type, Type::Item);
    QCOMPARE(p.name.toByteArray(), QByteArray("AID#2"));
    QVERIFY(p.alive);
    QCOMPARE(QByteArray(p.symbol.data(), 2), QByteArray("/A"));
    p = aprs::decode("APRS", ")AID#2_4903.50N/07201.75WA");
    QVERIFY(!p.alive);
}

void TestAprs::messages_data()
{
    QTest::addColumn<QByteArray>("info");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QByteArray>("addressee");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("id");
    QTest::addColumn<QByteArray>("ack");
    QTest::addColumn<QByteArray>("rej");
    QTest::addColumn<QByteArray>("replyAck");
    using K = aprs::MessageKind;
    const QByteArray n;
    QTest::newRow("message with id") << QByteArray(":OH7LZB   :Testing, 1 2 3{42") << int(K::Message)
                                     << QByteArray("OH7LZB") << QByteArray("Testing, 1 2 3") << QByteArray("42") << n << n << n;
    QTest::newRow("no id") << QByteArray(":OH7LZB-9 :hi") << int(K::Message) << QByteArray("OH7LZB-9") << QByteArray("hi")
                           << n << n << n << n;
    QTest::newRow("ack") << QByteArray(":OH7LZB   :ack42") << int(K::Ack) << QByteArray("OH7LZB") << n << n
                         << QByteArray("42") << n << n;
    QTest::newRow("reject") << QByteArray(":OH7LZB   :rej42") << int(K::Reject) << QByteArray("OH7LZB") << n << n << n
                            << QByteArray("42") << n;
    QTest::newRow("reply-ack") << QByteArray(":OH7LZB   :Hi{AB}CD") << int(K::Message) << QByteArray("OH7LZB")
                               << QByteArray("Hi") << QByteArray("AB") << n << n << QByteArray("CD");
    QTest::newRow("reply-ack with no ack yet") << QByteArray(":OH7LZB   :Hi{AB}") << int(K::Message)
                                               << QByteArray("OH7LZB") << QByteArray("Hi") << QByteArray("AB") << n << n << n;
    QTest::newRow("ack with reply-ack") << QByteArray(":OH7LZB   :ackAB}CD") << int(K::Ack) << QByteArray("OH7LZB")
                                        << n << n << QByteArray("AB") << n << QByteArray("CD");
    QTest::newRow("bulletin") << QByteArray(":BLN3     :Net tonight") << int(K::Bulletin) << QByteArray("BLN3")
                              << QByteArray("Net tonight") << n << n << n << n;
    QTest::newRow("announcement") << QByteArray(":BLNA     :Swapfest") << int(K::Announcement) << QByteArray("BLNA")
                                  << QByteArray("Swapfest") << n << n << n << n;
    QTest::newRow("group bulletin") << QByteArray(":BLN4WX   :Storm") << int(K::GroupBulletin)
                                    << QByteArray("BLN4WX") << QByteArray("Storm") << n << n << n << n;
    QTest::newRow("telemetry names") << QByteArray(":N0CALL   :PARM.Vbat,Temp") << int(K::TelemetryNames)
                                     << QByteArray("N0CALL") << QByteArray("PARM.Vbat,Temp") << n << n << n << n;
    QTest::newRow("telemetry equations") << QByteArray(":N0CALL   :EQNS.0,0.1,0") << int(K::TelemetryEquations)
                                         << QByteArray("N0CALL") << QByteArray("EQNS.0,0.1,0") << n << n << n << n;
    QTest::newRow("a brace in the text is not an id") << QByteArray(":OH7LZB   :a {b c") << int(K::Message)
                                                      << QByteArray("OH7LZB") << QByteArray("a {b c") << n << n << n << n;
}

void TestAprs::messages()
{
    QFETCH(QByteArray, info);
    const aprs::Packet p = aprs::decode("APRS", info);
    QCOMPARE(p.error, Error::None);
    QCOMPARE(p.type, Type::Message);
    const aprs::Message &m = p.message;
    QTEST(int(m.kind), "kind");
    QTEST(m.addressee.toByteArray(), "addressee");
    QTEST(m.text.toByteArray(), "text");
    QTEST(m.id.toByteArray(), "id");
    QTEST(m.ack.toByteArray(), "ack");
    QTEST(m.rej.toByteArray(), "rej");
    QTEST(m.replyAck.toByteArray(), "replyAck");
}

void TestAprs::status()
{
    aprs::Packet p = aprs::decode("APRS", ">092345zNet at 8 pm  ");
    QCOMPARE(p.type, Type::Status);
    QCOMPARE(p.timestamp.toByteArray(), QByteArray("092345z"));
    QCOMPARE(p.status.toByteArray(), QByteArray("Net at 8 pm"));
    p = aprs::decode("APRS", ">Just text");
    QVERIFY(p.timestamp.isEmpty());
    QCOMPARE(p.status.toByteArray(), QByteArray("Just text"));
}

void TestAprs::weather()
{
    // Positionless: h00 is 100 %, dots are "not measured".
    aprs::Packet p = aprs::decode("APRS", "_12151430c220s004g005t-04r001p010P...h00b.....L456eWXD");
    QCOMPARE(p.error, Error::None);
    QCOMPARE(p.type, Type::Weather);
    QCOMPARE(p.timestamp.toByteArray(), QByteArray("12151430"));
    const aprs::Weather &w = p.weather;
    compareOptional(w.windDirectionDeg, 220, 1e-9, "direction");
    compareOptional(w.windSpeedMs, 4 * 0.44704, 1e-9, "speed");
    compareOptional(w.windGustMs, 5 * 0.44704, 1e-9, "gust");
    compareOptional(w.temperatureC, -20, 1e-9, "temperature");
    compareOptional(w.rain1hMm, 0.254, 1e-9, "rain 1 h");
    compareOptional(w.rain24hMm, 2.54, 1e-9, "rain 24 h");
    compareOptional(w.rainMidnightMm, Nan, 0, "rain since midnight");
    compareOptional(w.humidityPct, 100, 1e-9, "humidity");
    compareOptional(w.pressureHpa, Nan, 0, "pressure");
    compareOptional(w.luminosityWm2, 456, 1e-9, "luminosity");
    QCOMPARE(w.software.toByteArray(), QByteArray("eWXD"));

    // Blanks for fields not measured.
    p = aprs::decode("APRS", "_12151430c...s   g...t050");
    QVERIFY(!p.weather.windDirectionDeg && !p.weather.windSpeedMs && !p.weather.windGustMs);
    compareOptional(p.weather.temperatureC, 10, 1e-9, "temperature");

    // A position with the weather symbol: wind in the course/speed place
    // (in knots there, as the reference's own example says), snow,
    // luminosity over 1000.
    p = aprs::decode("APRS", "@151430z4903.50N/07201.75W_220/004g005t077s002l012eMB31");
    QCOMPARE(p.type, Type::Weather);
    compareOptional(p.weather.windDirectionDeg, 220, 1e-9, "direction");
    compareOptional(p.weather.windSpeedMs, 4 * 1852.0 / 3600, 1e-9, "speed");
    compareOptional(p.weather.temperatureC, 25, 1e-9, "temperature");
    compareOptional(p.weather.snow24hMm, 2 * 25.4, 1e-9, "snow");
    compareOptional(p.weather.luminosityWm2, 1012, 1e-9, "luminosity");
    QCOMPARE(p.weather.software.toByteArray(), QByteArray("eMB31"));
    QVERIFY(!p.courseDeg && !p.speedKmh);

    // The weather symbol without weather data stays a position.
    p = aprs::decode("APRS", "!4903.50N/07201.75W_ weather station");
    QCOMPARE(p.type, Type::Position);
}

void TestAprs::ultimeter()
{
    // Packet mode: peak 10.0 km/h at 128/256 of a turn, 72.0 F, 1013.0 hPa,
    // 80.0 %, 0.10 in today, 5.0 km/h average.
    aprs::Packet p = aprs::decode("APRS", "$ULTW0064008002D000002792----00000000032001500300000A0032");
    QCOMPARE(p.error, Error::None);
    QCOMPARE(p.type, Type::Weather);
    QCOMPARE(p.format, Format::Ultimeter);
    const aprs::Weather &w = p.weather;
    compareOptional(w.windGustMs, 10 / 3.6, 1e-9, "gust");
    compareOptional(w.windDirectionDeg, 180, 1e-9, "direction");
    compareOptional(w.temperatureC, (72.0 - 32) * 5 / 9, 1e-9, "temperature");
    compareOptional(w.pressureHpa, 1013.0, 1e-9, "pressure");
    compareOptional(w.humidityPct, 80, 1e-9, "humidity");
    compareOptional(w.rainMidnightMm, 2.54, 1e-9, "rain");
    compareOptional(w.windSpeedMs, 5 / 3.6, 1e-9, "speed");

    // Complete record: -10.0 F as 0xff9c, missing fields as dashes.
    p = aprs::decode("APRS", "!!00320040FF9C----279202D00384----015003000005----");
    QCOMPARE(p.error, Error::None);
    QCOMPARE(p.format, Format::Ultimeter);
    compareOptional(p.weather.windSpeedMs, 5 / 3.6, 1e-9, "speed");
    compareOptional(p.weather.windDirectionDeg, 90, 1e-9, "direction");
    compareOptional(p.weather.temperatureC, (-10.0 - 32) * 5 / 9, 1e-9, "temperature");
    compareOptional(p.weather.humidityPct, 90, 1e-9, "humidity");
    compareOptional(p.weather.rainMidnightMm, 5 * 0.254, 1e-9, "rain");
    QVERIFY(!p.weather.windGustMs);

    QCOMPARE(aprs::decode("APRS", "$ULTWxyz").error, Error::InvalidUltimeter);
}

void TestAprs::telemetry()
{
    aprs::Packet p = aprs::decode("APRS", "T#005,199,000,255,073,123,01101001 solar");
    QCOMPARE(p.error, Error::None);
    QCOMPARE(p.type, Type::Telemetry);
    QCOMPARE(p.telemetry.sequence.toByteArray(), QByteArray("005"));
    QCOMPARE(p.telemetry.valueCount, 5);
    QCOMPARE(p.telemetry.values, (std::array<double, 5>{199, 0, 255, 73, 123}));
    QCOMPARE(p.telemetry.bits.toByteArray(), QByteArray("01101001"));
    QCOMPARE(p.comment.toByteArray(), QByteArray(" solar"));

    p = aprs::decode("APRS", "T#17,1.5,-2,3");
    QCOMPARE(p.error, Error::None);
    QCOMPARE(p.telemetry.valueCount, 3);
    QCOMPARE(p.telemetry.values[0], 1.5);
    QCOMPARE(p.telemetry.values[1], -2.0);
    QVERIFY(p.telemetry.bits.isEmpty());

    p = aprs::decode("APRS", "T#MIC199,000,255,073,123,01101001");
    QCOMPARE(p.telemetry.sequence.toByteArray(), QByteArray("MIC"));
    QCOMPARE(p.telemetry.values[0], 199.0);

    QCOMPARE(aprs::decode("APRS", "T#005,1x9,000").error, Error::InvalidTelemetry);
    QCOMPARE(aprs::decode("APRS", "T#005,1,2,3,4,5,0110").error, Error::InvalidTelemetry);
}

void TestAprs::thirdParty()
{
    const aprs::Packet p = aprs::decode("APRS", "}N0CALL>APRS,TCPIP,N1CALL*:!4903.50N/07201.75W>hi");
    QCOMPARE(p.error, Error::None);
    QCOMPARE(p.type, Type::ThirdParty);
    QCOMPARE(p.thirdParty.source.toByteArray(), QByteArray("N0CALL"));
    QCOMPARE(p.thirdParty.destination.toByteArray(), QByteArray("APRS"));
    QCOMPARE(p.thirdParty.path.toByteArray(), QByteArray("TCPIP,N1CALL*"));
    const aprs::Packet inner = aprs::decodeInner(p);
    QCOMPARE(inner.depth, 1);
    QCOMPARE(inner.type, Type::Position);
    compareOptional(inner.latitude, Lat, 1e-9, "latitude");
    QCOMPARE(inner.comment.toByteArray(), QByteArray("hi"));

    // Mic-E inside: the inner destination carries the latitude.
    const aprs::Packet micE = aprs::decodeInner(aprs::decode("APRS", "}N0CALL-9>TU1RST:`1Tj\x1e\x1eO>/"));
    QCOMPARE(micE.format, Format::MicE);
    compareOptional(micE.latitude, 45 + 12.34 / 60, 1e-9, "latitude");

    QCOMPARE(aprs::decode("APRS", "}garbage").error, Error::InvalidThirdParty);
    QCOMPARE(aprs::decode("APRS", "}>APRS:hi").error, Error::InvalidThirdParty);
    QCOMPARE(aprs::decodeInner(aprs::decode("APRS", ">status")).type, Type::None);
}

void TestAprs::thirdPartyNestingLimit()
{
    aprs::Packet p = aprs::decode("APRS", "}A>B:}C>D:}E>F:}G>H:>deep");
    int levels = 0;
    while (p.type == Type::ThirdParty && p.error == Error::None) {
        p = aprs::decodeInner(p);
        ++levels;
    }
    QCOMPARE(levels, aprs::MaxThirdPartyDepth);
    QCOMPARE(p.error, Error::ThirdPartyTooDeep);
    QCOMPARE(p.thirdParty.source.toByteArray(), QByteArray("G"));
    // The JSON writer stops there too.
    QVERIFY(QJsonDocument::fromJson(jsonOf(aprs::decode("APRS", "}A>B:}C>D:}E>F:}G>H:>deep"))).isObject());
}

void TestAprs::otherTypes()
{
    aprs::Packet p = aprs::decode("APRS", "<IGATE,MSG_CNT=10");
    QCOMPARE(p.type, Type::Capabilities);
    QCOMPARE(p.text.toByteArray(), QByteArray("IGATE,MSG_CNT=10"));
    p = aprs::decode("APRS", "?APRS?");
    QCOMPARE(p.type, Type::Query);
    QCOMPARE(p.text.toByteArray(), QByteArray("APRS?"));
    p = aprs::decode("APRS", "{Q1qwerty");
    QCOMPARE(p.type, Type::UserDefined);
    p = aprs::decode("APRS", ",test data");
    QCOMPARE(p.type, Type::Other);
    QCOMPARE(p.dataType, ',');
    QCOMPARE(aprs::decode("APRS", "").type, Type::None);
    QCOMPARE(aprs::decode("APRS", "Hello").type, Type::None);
}

void TestAprs::positionAfterText()
{
    aprs::Packet p = aprs::decode("APRS", "Hello world !4903.50N/07201.75W-home");
    QCOMPARE(p.type, Type::Position);
    compareOptional(p.latitude, Lat, 1e-9, "latitude");
    QCOMPARE(p.comment.toByteArray(), QByteArray("home"));
    QCOMPARE(aprs::decode("APRS", "Hi there!").type, Type::None);
    // Past the first 40 characters the '!' no longer counts.
    QCOMPARE(aprs::decode("APRS", QByteArray(40, 'x') + "!4903.50N/07201.75W-").type, Type::None);
}

void TestAprs::malformed_data()
{
    QTest::addColumn<QByteArray>("destination");
    QTest::addColumn<QByteArray>("info");
    QTest::addColumn<Error>("error");
    QTest::addColumn<bool>("latitudeKept");
    const QByteArray a("APRS");
    QTest::newRow("bad hemisphere") << a << QByteArray("!4903.50X/07201.75W>") << Error::InvalidLatitude << false;
    QTest::newRow("minutes past 59") << a << QByteArray("!4963.50N/07201.75W>") << Error::InvalidLatitude << false;
    QTest::newRow("beyond the pole") << a << QByteArray("!9100.00N/07201.75W>") << Error::InvalidLatitude << false;
    QTest::newRow("digit after a blank") << a << QByteArray("!4903. 0N/07201.75W>") << Error::InvalidLatitude << false;
    QTest::newRow("symbol table") << a << QByteArray("!4903.50N|07201.75W>") << Error::InvalidSymbolTable << true;
    QTest::newRow("longitude") << a << QByteArray("!4903.50N/07201.75Q>") << Error::InvalidLongitude << true;
    QTest::newRow("symbol code") << a << QByteArray("!4903.50N/07201.75W\x01") << Error::InvalidSymbolCode << true;
    QTest::newRow("too short") << a << QByteArray("!49") << Error::PositionTooShort << false;
    QTest::newRow("compressed too short") << a << QByteArray("!/5L!!<*e") << Error::CompressedTooShort << false;
    QTest::newRow("compressed bytes") << a << QByteArray("!/5L!~<*e8>7E[") << Error::InvalidCompressed << false;
    QTest::newRow("timestamp") << a << QByteArray("/092345x4903.50N/07201.75W>") << Error::InvalidTimestamp << false;
    QTest::newRow("Mic-E destination length") << QByteArray("TU1RS") << QByteArray("`1Tj\x1e\x1eO>/")
                                              << Error::InvalidMicEDestination << false;
    QTest::newRow("Mic-E destination letter") << QByteArray("TU1AST") << QByteArray("`1Tj\x1e\x1eO>/")
                                              << Error::InvalidMicEDestination << false;
    QTest::newRow("Mic-E too short") << QByteArray("TU1RST") << QByteArray("`1Tj") << Error::MicETooShort << true;
    QTest::newRow("Mic-E longitude") << QByteArray("TU1RST") << QByteArray("`\x10Tj\x1e\x1eO>/")
                                     << Error::InvalidLongitude << true;
    QTest::newRow("Mic-E degrees 0-9 unshifted") << QByteArray("TU1R34") << QByteArray("`$Tj\x1e\x1eO>/")
                                                 << Error::InvalidLongitude << true;
    QTest::newRow("Mic-E minutes past 59") << QByteArray("TU1RST") << QByteArray("`1bj\x1e\x1eO>/")
                                           << Error::InvalidLongitude << true;
    QTest::newRow("object too short") << a << QByteArray(";LEADER") << Error::ObjectTooShort << false;
    QTest::newRow("object state") << a << QByteArray(";LEADER   x092345z4903.50N/07201.75W>")
                                  << Error::InvalidObjectState << false;
    QTest::newRow("item name") << a << QByteArray(")AB!4903.50N/07201.75W>") << Error::InvalidItemName << false;
    QTest::newRow("addressee") << a << QByteArray(":OH7LZB:hi there") << Error::InvalidAddressee << false;
    QTest::newRow("message too short") << a << QByteArray(":OH7") << Error::MessageTooShort << false;
    QTest::newRow("telemetry") << a << QByteArray("Tx") << Error::InvalidTelemetry << false;
    QTest::newRow("weather too short") << a << QByteArray("_1215") << Error::WeatherTooShort << false;
    QTest::newRow("NMEA latitude") << a << nmea("GPGLL,49x3.50,N,07201.75,W,123456,A") << Error::InvalidLatitude << false;
}

void TestAprs::malformed()
{
    QFETCH(QByteArray, destination);
    QFETCH(QByteArray, info);
    QFETCH(bool, latitudeKept);
    const aprs::Packet p = aprs::decode(destination, info);
    QTEST(p.error, "error");
    QVERIFY(p.type != Type::None);
    QCOMPARE(p.latitude.has_value(), latitudeKept);
    QVERIFY(!aprs::errorText(p.error).isEmpty());
    QVERIFY(aprs::line(p).endsWith(QLatin1StringView(aprs::errorText(p.error))));
}

void TestAprs::symbols()
{
    QCOMPARE(aprs::primarySymbolName('>'), QLatin1StringView("car"));
    QCOMPARE(aprs::alternateSymbolName('>'), QLatin1StringView("vehicle"));
    QCOMPARE(aprs::symbolName('/', '_'), QLatin1StringView("weather station"));
    QCOMPARE(aprs::symbolName('\\', '-'), QLatin1StringView("house (HF)"));
    QCOMPARE(aprs::symbolName('S', '#'), aprs::alternateSymbolName('#'));
    QVERIFY(aprs::primarySymbolName('"').isEmpty());
    QVERIFY(aprs::symbolName('|', '>').isEmpty());
    for (char c = '!'; c <= '~'; ++c)
        QVERIFY(!aprs::symbolName('/', c).contains(QLatin1Char('\n')));

    QByteArray out;
    aprs::appendSymbolText(out, 'S', '#');
    QCOMPARE(out, QByteArray("digipeater (overlay S)"));
    out.clear();
    aprs::appendSymbolText(out, '/', '"');
    QCOMPARE(out, QByteArray("symbol /\""));
}

void TestAprs::lines_data()
{
    QTest::addColumn<QByteArray>("destination");
    QTest::addColumn<QByteArray>("info");
    QTest::addColumn<bool>("imperial");
    QTest::addColumn<QString>("expected");
    const QByteArray a("APRS");
    QTest::newRow("position") << a << QByteArray("!4903.50N/07201.75W>088/036/A=001234 hello") << false
                              << QString::fromUtf8("Position, car: 49°03.50'N 72°01.75'W, 66.7 km/h 88°, 376 m: hello");
    QTest::newRow("position, imperial") << a << QByteArray("!4903.50N/07201.75W>088/036/A=001234 hello") << true
                                        << QString::fromUtf8("Position, car: 49°03.50'N 72°01.75'W, 41.4 mph 88°, 1234 ft: hello");
    QTest::newRow("message") << a << QByteArray(":OH7LZB   :Testing, 1 2 3{42") << false
                             << QStringLiteral("Message to OH7LZB (id 42): Testing, 1 2 3");
    QTest::newRow("ack") << a << QByteArray(":OH7LZB   :ack42") << false << QStringLiteral("Ack to OH7LZB for id 42");
    QTest::newRow("bulletin") << a << QByteArray(":BLN4WX   :Storm") << false << QStringLiteral("Bulletin 4 to WX: Storm");
    QTest::newRow("weather") << a << QByteArray("_12151430c150s002g004t039r012") << false
                             << QString::fromUtf8("Weather: 3.9 °C, wind 150° 0.9 m/s gusts 1.8, rain 3.0 mm/1 h");
    QTest::newRow("weather, imperial") << a << QByteArray("_12151430c150s002g004t039b10125") << true
                                       << QString::fromUtf8("Weather: 39.0 °F, wind 150° 2.0 mph gusts 4.0, 29.90 inHg");
    QTest::newRow("killed object") << a << QByteArray(";LEADER   _092345z4903.50N/07201.75W>") << false
                                   << QStringLiteral("Object LEADER (killed)");
    QTest::newRow("Mic-E") << QByteArray("TU1RST") << QByteArray("`1Tj\x1e\x1eO>/]\"4{}Hello") << false
                           << QString::fromUtf8("Position, car: 45°12.34'N 121°56.78'W, 37.0 km/h 251°, 100 m, En Route: Hello");
    QTest::newRow("ambiguous") << a << QByteArray("!4903.  N/07201.  W-") << false
                               << QString::fromUtf8("Position, house: 49°03.50'N 72°01.50'W (ambiguity 2)");
    QTest::newRow("third-party") << a << QByteArray("}N0CALL>APRS,TCPIP*:>on the air") << false
                                 << QStringLiteral("Third-party from N0CALL: Status: on the air");
    QTest::newRow("telemetry") << a << QByteArray("T#005,199,000,255,073,1.5,01101001") << false
                               << QStringLiteral("Telemetry #005: 199, 0, 255, 73, 1.5, bits 01101001");
    QTest::newRow("error") << a << QByteArray("!4903.50N|07201.75W>") << false
                           << QStringLiteral("Position: invalid symbol table");
    QTest::newRow("control bytes escaped") << a << QByteArray(">a\x07z") << false << QStringLiteral("Status: a<0x07>z");
    QTest::newRow("other") << a << QByteArray(",test") << false << QStringLiteral("Other (data type ,): test");
    QTest::newRow("locator") << a << QByteArray(">JO62QN/- Home") << false
                             << QString::fromUtf8("Status, house: 52°33.75'N 13°22.50'E (locator JO62QN): Home");
    QTest::newRow("PHG with a rate") << a << QByteArray("!4903.50N/07201.75W#PHG51324/ digi") << false
                                     << QString::fromUtf8("Position, digipeater: 49°03.50'N 72°01.75'W, 25 W, "
                                                          "antenna 6 m 3 dB 90°, 4 beacons/h: digi");
    QTest::newRow("weather out of range")
        << a << QByteArray("$ULTWFFFF008002D0000027920000----0000FFFF--------000A0032") << false
        << QString::fromUtf8("Weather: 22.2 °C, wind 180° 1.4 m/s, 1013.0 hPa, rain 2.5 mm since midnight, "
                             "out of range (gusts, humidity)");
    QTest::newRow("comment telemetry")
        << a << QByteArray("!4903.50N/07201.75W>Hello |!&#2!!#j!j\"A\"\\|") << false
        << QString::fromUtf8("Position, car: 49°03.50'N 72°01.75'W, telemetry #5 (199, 0, 255, 73, 123, "
                             "bits 01101001): Hello");
}

void TestAprs::lines()
{
    QFETCH(QByteArray, destination);
    QFETCH(QByteArray, info);
    QFETCH(bool, imperial);
    QTEST(aprs::line(aprs::decode(destination, info), imperial ? aprs::Units::Imperial : aprs::Units::Metric),
          "expected");
}

void TestAprs::json()
{
    QCOMPARE(jsonOf(aprs::decode("APRS", "!4903.50N/07201.75W>088/036/A=001234 hello")),
             QByteArray(R"({"type":"position","format":"uncompressed","latitude":49.058333,"longitude":-72.029167,)"
                        R"("ambiguity":0,"resolution_m":18.52,"symbol":"/>","messaging":false,"course_deg":88,)"
                        R"("speed_kmh":66.7,"altitude_m":376.1,"comment":"hello"})"));
    QCOMPARE(jsonOf(aprs::decode("APRS", ":OH7LZB   :Hi{AB}CD")),
             QByteArray(R"({"type":"message","message":{"addressee":"OH7LZB","text":"Hi","id":"AB","reply_ack":"CD"}})"));
    QCOMPARE(jsonOf(aprs::decode("APRS", ";LEADER   _092345z4903.50N/07201.75W>")).contains(
                 R"("object":{"name":"LEADER","alive":false})"), true);
    QCOMPARE(jsonOf(aprs::decode("APRS", "T#17,1.5,-2,3")),
             QByteArray(R"({"type":"telemetry","telemetry":{"sequence":"17","values":[1.5,-2,3]}})"));
    QCOMPARE(jsonOf(aprs::decode("APRS", "!4903.50X/07201.75W>")),
             QByteArray(R"({"type":"position","format":"uncompressed","messaging":false,"error":"invalid latitude"})"));
    QCOMPARE(jsonOf(aprs::decode("APRS", "Hello")), QByteArray("{}"));

    // Air bytes: quotes, control bytes and invalid UTF-8 stay valid JSON.
    const QByteArray odd = jsonOf(aprs::decode("APRS", ">\"q\"\x01\xff\xc3\xa9"));
    QCOMPARE(odd, QByteArray("{\"type\":\"status\",\"status\":\"\\\"q\\\"\\u0001\xef\xbf\xbd\xc3\xa9\"}"));

    const QJsonObject third = QJsonDocument::fromJson(
        jsonOf(aprs::decode("APRS", "}N0CALL>APRS,TCPIP,N1CALL*:!4903.50N/07201.75W>hi"))).object();
    const QJsonObject inner = third.value("third_party").toObject();
    QCOMPARE(inner.value("source").toString(), QStringLiteral("N0CALL"));
    QCOMPARE(inner.value("path").toArray().size(), 2);
    QCOMPARE(inner.value("aprs").toObject().value("comment").toString(), QStringLiteral("hi"));
    // A path ending in a comma still makes an array.
    QVERIFY(QJsonDocument::fromJson(jsonOf(aprs::decode("APRS", "}A>B,C,:>x"))).object().value("third_party")
                .toObject().value("path").toArray().size() == 2);
}

void TestAprs::fieldTable()
{
    // The filter keys name the fields they select on.
    QStringList keyed;
    aprs::forEachField(aprs::packetFields(), [&](const aprs::Field &f) {
        if (!f.filterKey.isEmpty())
            keyed << QString(f.filterKey) + QLatin1Char('=') + QString(f.name);
    });
    QCOMPARE(keyed, QStringList({"aprs=type", "word=comment", "object=name", "object=name", "msgto=addressee",
                                 "word=status"}));
    for (int t = int(Type::Position); t <= int(Type::Other); ++t)
        QCOMPARE(aprs::typeFromName(QByteArray(aprs::typeName(Type(t)).data())), std::optional<Type>(Type(t)));
    QCOMPARE(aprs::typeFromName("THIRD-PARTY"), std::optional<Type>(Type::ThirdParty));
    QVERIFY(!aprs::typeFromName("nothing"));
}

// What the filter's APRS terms hold their values against: the texts of the
// fields of each key, the carried packets' after the packet's own.
void TestAprs::filterValues_data()
{
    QTest::addColumn<QByteArray>("info");
    QTest::addColumn<QStringList>("types");      // aprs:
    QTest::addColumn<QStringList>("addressees"); // msgto:
    QTest::addColumn<QStringList>("names");      // object:
    QTest::newRow("position") << QByteArray("!4903.50N/07201.75W>hi") << QStringList{"position"} << QStringList()
                              << QStringList();
    QTest::newRow("message") << QByteArray(":OH7LZB   :hi{1") << QStringList{"message"} << QStringList{"OH7LZB"}
                             << QStringList();
    QTest::newRow("ack") << QByteArray(":N0CALL-7 :ack42") << QStringList{"message"} << QStringList{"N0CALL-7"}
                         << QStringList();
    QTest::newRow("object") << QByteArray(";LEADER   *092345z4903.50N/07201.75W>") << QStringList{"object"}
                            << QStringList() << QStringList{"LEADER"};
    QTest::newRow("item") << QByteArray(")AID #2!4903.50N/07201.50W+") << QStringList{"item"} << QStringList()
                          << QStringList{"AID #2"};
    QTest::newRow("third-party message") << QByteArray("}W1XYZ>APRS,TCPIP*::N0CALL   :hi")
                                         << QStringList{"third-party", "message"} << QStringList{"N0CALL"}
                                         << QStringList();
    QTest::newRow("third-party twice") << QByteArray("}A>B:}C>D:;OBJ      *092345z4903.50N/07201.75W>")
                                       << QStringList{"third-party", "third-party", "object"} << QStringList()
                                       << QStringList{"OBJ"};
    QTest::newRow("third-party, bad header") << QByteArray("}no header") << QStringList{"third-party"}
                                             << QStringList() << QStringList();
    QTest::newRow("not APRS") << QByteArray() << QStringList() << QStringList() << QStringList();
}

void TestAprs::filterValues()
{
    QFETCH(QByteArray, info);
    QFETCH(QStringList, types);
    QFETCH(QStringList, addressees);
    QFETCH(QStringList, names);
    const aprs::Packet packet = aprs::decode("APRS", info);
    const auto valuesOf = [&packet](QLatin1StringView key) {
        QStringList values;
        const bool stopped = aprs::anyFilterValue(packet, key, [&values](QByteArrayView text) {
            values << QString::fromLatin1(text);
            return false;
        });
        return stopped ? QStringList{"(stopped)"} : values;
    };
    QCOMPARE(valuesOf(aprs::TypeFilterKey), types);
    QCOMPARE(valuesOf(aprs::AddresseeFilterKey), addressees);
    QCOMPARE(valuesOf(aprs::NameFilterKey), names);
    // The first text the visitor takes ends the search.
    int visits = 0;
    QCOMPARE(aprs::anyFilterValue(packet, aprs::TypeFilterKey, [&visits](QByteArrayView) { return ++visits > 0; }),
             !types.isEmpty());
    QCOMPARE(visits, types.isEmpty() ? 0 : 1);
}

void TestAprs::fromFrame()
{
    // The AX.25 destination gives the Mic-E latitude; the SSID is no part of it.
    const QByteArray bytes = ax25::encodeMonitorLine("N0CALL-9>TU1RST-3,WIDE1-1:`1Tj<0x1e><0x1e>O>/");
    QVERIFY(!bytes.isEmpty());
    const ax25::DecodedFrame frame = ax25::decode(bytes);
    const aprs::Packet p = aprs::decode(frame);
    QCOMPARE(p.error, Error::None);
    QCOMPARE(p.format, Format::MicE);
    compareOptional(p.latitude, 45 + 12.34 / 60, 1e-9, "latitude");

    // Only UI frames with PID F0 carry APRS.
    ax25::DecodedFrame other = frame;
    other.pid = 0xcf;
    QCOMPARE(aprs::decode(other).type, Type::None);
    other = frame;
    other.type = ax25::FrameType::I;
    QCOMPARE(aprs::decode(other).type, Type::None);
}

// A value no station can have measured is left out and named, the others stay.
void TestAprs::weatherRanges_data()
{
    addJsonColumns();
    // An Ultimeter's FFFF: a gust of 6553.5 km/h and 6553.5 % humidity.
    QTest::newRow("Ultimeter FFFF")
        << QByteArray("APRS") << QByteArray("$ULTWFFFF008002D0000027920000----0000FFFF--------000A0032")
        << QByteArray(R"({"type":"weather","format":"ultimeter","weather":{"wind_direction_deg":180,"wind_speed_ms":1.4,)"
                      R"("temperature_c":22.2,"pressure_hpa":1013.0,"rain_midnight_mm":2.5,)"
                      R"("out_of_range":["wind_gust_ms","humidity_pct"]}})");
    // 999 degrees, 999 mph, 999 degrees F, 9999.9 hPa; the rain and humidity are real.
    QTest::newRow("positionless, every field at its top")
        << QByteArray("APRS") << QByteArray("_12151430c999s999g999t999r000p000P000h50b99999")
        << QByteArray(R"({"type":"weather","timestamp":"12151430","weather":{"humidity_pct":50,"rain_1h_mm":0.0,)"
                      R"("rain_24h_mm":0.0,"rain_midnight_mm":0.0,"out_of_range":["wind_direction_deg",)"
                      R"("wind_speed_ms","wind_gust_ms","temperature_c","pressure_hpa"]}})");
    // DIR/SPD of 999° and 999 knots in a position with the weather symbol.
    QTest::newRow("DIR/SPD")
        << QByteArray("APRS") << QByteArray("!4903.50N/07201.75W_999/999g005t077")
        << QByteArray(R"({"type":"weather","format":"uncompressed","latitude":49.058333,"longitude":-72.029167,)"
                      R"("ambiguity":0,"resolution_m":18.52,"symbol":"/_","messaging":false,"weather":{)"
                      R"("wind_gust_ms":2.2,"temperature_c":25.0,"out_of_range":["wind_direction_deg","wind_speed_ms"]}})");
    // Every value out of range still makes a weather report, not a comment.
    QTest::newRow("nothing left")
        << QByteArray("APRS") << QByteArray("!4903.50N/07201.75W_.../...t999")
        << QByteArray(R"({"type":"weather","format":"uncompressed","latitude":49.058333,"longitude":-72.029167,)"
                      R"("ambiguity":0,"resolution_m":18.52,"symbol":"/_","messaging":false,"weather":{)"
                      R"("out_of_range":["temperature_c"]}})");
    // The compressed speed reaches 1018 knots: out of range as wind.
    QTest::newRow("compressed wind")
        << QByteArray("APRS") << QByteArray("!/5L!!<*e7_7{!t077")
        << QByteArray(R"({"type":"weather","format":"compressed","latitude":49.500000,"longitude":-72.750004,)"
                      R"("resolution_m":0.29,"symbol":"/_","messaging":false,"weather":{"wind_direction_deg":88,)"
                      R"("temperature_c":25.0,"out_of_range":["wind_speed_ms"]}})");
}

void TestAprs::weatherRanges()
{
    compareJsonRow();
}

// The reference's compressed example, 49°30'N 72°45'W, with the T byte's
// unused bit 6 set: 0x5A is read as 0x1A (RMC: course and speed), 0x52 as
// 0x12 (GGA: cs is the altitude).
void TestAprs::compressedTypeUnusedBits_data()
{
    addJsonColumns();
    QTest::newRow("course and speed")
        << QByteArray("APRS") << QByteArray("=/5L!!<*e7>7P{")
        << QByteArray(R"({"type":"position","format":"compressed","latitude":49.500000,"longitude":-72.750004,)"
                      R"("resolution_m":0.29,"symbol":"/>","messaging":true,"course_deg":88,"speed_kmh":67.1})");
    QTest::newRow("altitude") << QByteArray("APRS") << QByteArray("!/5L!!<*e7OS]s")
                              << QByteArray(R"({"type":"position","format":"compressed","latitude":49.500000,)"
                                            R"("longitude":-72.750004,"resolution_m":0.29,"symbol":"/O",)"
                                            R"("messaging":false,"altitude_m":3049.4})");
    QTest::newRow("weather station")
        << QByteArray("APRS") << QByteArray("@092345z/5L!!<*e7_7P{g010t050h80b10150")
        << QByteArray(R"({"type":"weather","format":"compressed","latitude":49.500000,"longitude":-72.750004,)"
                      R"("resolution_m":0.29,"symbol":"/_","messaging":true,"timestamp":"092345z","weather":{)"
                      R"("wind_direction_deg":88,"wind_speed_ms":18.6,"wind_gust_ms":4.5,"temperature_c":10.0,)"
                      R"("humidity_pct":80,"pressure_hpa":1015.0}})");
}

void TestAprs::compressedTypeUnusedBits()
{
    compareJsonRow();
}

// The T# example 005,199,000,255,073,123,01101001 in base 91 between two
// '|': sequence "!&", values "#2" "!!" "#j" "!j" "\"A", bits "\"\\" (150,
// B1 the lowest bit).
void TestAprs::commentTelemetry_data()
{
    QTest::addColumn<QByteArray>("destination");
    QTest::addColumn<QByteArray>("info");
    QTest::addColumn<QByteArray>("comment");
    QTest::addColumn<QByteArray>("sequence");
    QTest::addColumn<QList<double>>("values");
    QTest::addColumn<QByteArray>("bits");
    QTest::addColumn<QByteArray>("dao");
    const QByteArray all = "|!&#2!!#j!j\"A\"\\|";
    const QList<double> five{199, 0, 255, 73, 123};
    const QByteArray a = "APRS";
    QTest::newRow("at the end") << a << "!4903.50N/07201.75W>Hello " + all << QByteArray("Hello") << QByteArray("5")
                                << five << QByteArray("01101001") << QByteArray();
    QTest::newRow("in the middle") << a << QByteArray("!4903.50N/07201.75W>Hello |!&#2| world")
                                   << QByteArray("Hello world") << QByteArray("5") << QList<double>{199} << QByteArray()
                                   << QByteArray();
    QTest::newRow("compressed, the whole comment")
        << a << QByteArray("=/5L!!<*e7>7P{|!&#2!!|") << QByteArray() << QByteArray("5") << QList<double>{199, 0}
        << QByteArray() << QByteArray();
    QTest::newRow("object") << a << QByteArray(";LEADER   *092345z4903.50N/07201.75W>|!&#2!!#j|Parade")
                            << QByteArray("Parade") << QByteArray("5") << QList<double>{199, 0, 255} << QByteArray()
                            << QByteArray();
    QTest::newRow("Mic-E, before the device code")
        << QByteArray("TU1RST") << QByteArray("`1Tj\x1e\x1eO>/]\"4{}Hello|!&#2|=") << QByteArray("Hello")
        << QByteArray("5") << QList<double>{199} << QByteArray() << QByteArray();
    // Base 91 holds '!', an upper-case letter and digits: no !DAO! inside.
    QTest::newRow("not a DAO") << a << QByteArray("!4903.50N/07201.75W>|!!!W55!!|") << QByteArray() << QByteArray("0")
                               << QList<double>{54, 1840, 0} << QByteArray() << QByteArray();
    QTest::newRow("with an altitude and a DAO")
        << a << QByteArray("!4903.50N/07201.75W>|!&#2|/A=001234 Hi !W27!") << QByteArray("Hi") << QByteArray("5")
        << QList<double>{199} << QByteArray() << QByteArray("W27");
    QTest::newRow("the first of two") << a << QByteArray("!4903.50N/07201.75W>a|!&#2|b|!&!!|") << QByteArray("ab|!&!!|")
                                      << QByteArray("5") << QList<double>{199} << QByteArray() << QByteArray();
    QTest::newRow("after a bar that opens none") << a << QByteArray("!4903.50N/07201.75W>a|b|!&#2|")
                                                 << QByteArray("a|b") << QByteArray("5") << QList<double>{199}
                                                 << QByteArray() << QByteArray();
    // Not telemetry: stays in the comment.
    for (const char *text : {"|!&|", "|!&#|", "|!& 2|", "|!&#2!!#j!j\"A\"\\!!|", "|!&#2"}) {
        QTest::newRow(text) << a << "!4903.50N/07201.75W>" + QByteArray(text) << QByteArray(text) << QByteArray()
                            << QList<double>{} << QByteArray() << QByteArray();
    }
    // A T# report has its telemetry; its comment keeps the bars.
    QTest::newRow("T# comment") << a << QByteArray("T#005,199,000,255,073,123,01101001|!&#2|")
                                << QByteArray("|!&#2|") << QByteArray("005") << five << QByteArray("01101001")
                                << QByteArray();
}

void TestAprs::commentTelemetry()
{
    QFETCH(QByteArray, destination);
    QFETCH(QByteArray, info);
    const aprs::Packet p = aprs::decode(destination, info);
    QCOMPARE(p.error, Error::None);
    QTEST(p.comment.toByteArray(), "comment");
    QTEST(p.telemetry.sequence.toByteArray(), "sequence");
    QList<double> values;
    for (int i = 0; i < p.telemetry.valueCount; ++i)
        values << p.telemetry.values[size_t(i)];
    QTEST(values, "values");
    QTEST(p.telemetry.bits.toByteArray(), "bits");
    QTEST(p.dao.toByteArray(), "dao");
}

// JO62QN: field J-O (0°E 50°N), square 6 2 (12°E 52°N), subsquare Q N
// (16 × 5' east, 13 × 2.5' north); the centre is half a subsquare on.
void TestAprs::statusLocator_data()
{
    addJsonColumns();
    const QByteArray a = "APRS";
    QTest::newRow("six characters") << a << QByteArray(">JO62QN")
                                    << QByteArray(R"({"type":"status","format":"maidenhead","latitude":52.562500,)"
                                                  R"("longitude":13.375000,"resolution_m":4630.00,"locator":"JO62QN"})");
    QTest::newRow("symbol and text")
        << a << QByteArray(">JO62QN/- Home")
        << QByteArray(R"({"type":"status","format":"maidenhead","latitude":52.562500,"longitude":13.375000,)"
                      R"("resolution_m":4630.00,"symbol":"/-","status":"Home","locator":"JO62QN"})");
    QTest::newRow("lower-case subsquare")
        << a << QByteArray(">JO62qn")
        << QByteArray(R"({"type":"status","format":"maidenhead","latitude":52.562500,"longitude":13.375000,)"
                      R"("resolution_m":4630.00,"locator":"JO62qn"})");
    QTest::newRow("four characters, symbol")
        << a << QByteArray(">JO62/G")
        << QByteArray(R"({"type":"status","format":"maidenhead","latitude":52.500000,"longitude":13.000000,)"
                      R"("resolution_m":111120.00,"symbol":"/G","locator":"JO62"})");
    QTest::newRow("four characters, text")
        << a << QByteArray(">JO62 Net at 8")
        << QByteArray(R"({"type":"status","format":"maidenhead","latitude":52.500000,"longitude":13.000000,)"
                      R"("resolution_m":111120.00,"status":"Net at 8","locator":"JO62"})");
    QTest::newRow("south west") << a << QByteArray(">AA00AA")
                                << QByteArray(R"({"type":"status","format":"maidenhead","latitude":-89.979167,)"
                                              R"("longitude":-179.958333,"resolution_m":4630.00,"locator":"AA00AA"})");
    // Text that only starts like a locator stays text.
    for (const char *text : {">IC705 on the air", ">JO62QNX", ">JO6", ">JS62QN", ">JO62QN-", ">Just text"}) {
        QTest::newRow(text) << a << QByteArray(text)
                            << R"({"type":"status","status":")" + QByteArray(text + 1) + R"("})";
    }
    QTest::newRow("after a timestamp") << a << QByteArray(">092345zJO62QN")
                                       << QByteArray(R"({"type":"status","timestamp":"092345z","status":"JO62QN"})");
}

void TestAprs::statusLocator()
{
    compareJsonRow();
}

// PHG5132: 25 W, 20 ft, 3 dB, 90°; a fifth character and a '/' give the beacon rate.
void TestAprs::phgRate_data()
{
    addJsonColumns();
    const QByteArray position = R"({"type":"position","format":"uncompressed","latitude":49.058333,)"
                                R"("longitude":-72.029167,"ambiguity":0,"resolution_m":18.52,"symbol":"/#",)"
                                R"("messaging":false,)";
    const QByteArray a = "APRS";
    QTest::newRow("rate 4") << a << QByteArray("!4903.50N/07201.75W#PHG51324/ digi")
                            << position + R"("comment":" digi","phg":"51324","beacons_per_hour":4})";
    QTest::newRow("rate A") << a << QByteArray("!4903.50N/07201.75W#PHG5132A/")
                            << position + R"("phg":"5132A","beacons_per_hour":10})";
    QTest::newRow("rate before an altitude") << a << QByteArray("!4903.50N/07201.75W#PHG51324/A=001234")
                                             << position + R"("altitude_m":376.1,"phg":"51324","beacons_per_hour":4})";
    QTest::newRow("no rate") << a << QByteArray("!4903.50N/07201.75W#PHG5132/digi")
                             << position + R"("comment":"/digi","phg":"5132"})";
    QTest::newRow("a letter of the comment") << a << QByteArray("!4903.50N/07201.75W#PHG5132Digi")
                                             << position + R"("comment":"Digi","phg":"5132"})";
    QTest::newRow("rate 0") << a << QByteArray("!4903.50N/07201.75W#PHG51320/")
                            << position + R"("comment":"0/","phg":"5132"})";
}

void TestAprs::phgRate()
{
    compareJsonRow();
}

// 45°12.34'N 121°56.78'W as in micE(); the comment after the type byte.
void TestAprs::micEComments_data()
{
    QTest::addColumn<QByteArray>("info");
    QTest::addColumn<QByteArray>("comment");
    QTest::addColumn<QByteArray>("device");
    QTest::addColumn<double>("latitude");
    const double lat = 45 + 12.34 / 60;
    const QByteArray head = "`1Tj\x1e\x1eO>/";
    QTest::newRow("' and text") << head + "'Hello" << QByteArray("Hello") << QByteArray() << lat;
    QTest::newRow("' and a TinyTrak code") << head + "'Hello|3" << QByteArray("Hello") << QByteArray("|3") << lat;
    QTest::newRow("` code ending in a blank") << head + "`Hi_ " << QByteArray("Hi") << QByteArray("_ ") << lat;
    QTest::newRow("DAO in the middle") << head + "]\"4{}Going !W55! home=" << QByteArray("Going home")
                                       << QByteArray("=") << 45 + 12.345 / 60;
    QTest::newRow("DAO in the middle, no type") << head + "Going !W55! home" << QByteArray("Going home")
                                                << QByteArray() << 45 + 12.345 / 60;
}

void TestAprs::micEComments()
{
    QFETCH(QByteArray, info);
    const aprs::Packet p = aprs::decode("TU1RST", info);
    QCOMPARE(p.error, Error::None);
    QTEST(p.comment.toByteArray(), "comment");
    QTEST(p.micEDevice.toByteArray(), "device");
    QFETCH(double, latitude);
    compareOptional(p.latitude, latitude, 1e-9, "latitude");
}

// A comment joined round a cut belongs to its packet: copies keep their own
// text when the first is overwritten, and one too long to join keeps its
// marks in place rather than lose text.
void TestAprs::joinedComments()
{
    const QByteArray first = "!4903.50N/07201.75W>Going !W55! home";
    const QByteArray second = "!4903.50N/07201.75W>Other !W27! text";
    aprs::Packet original = aprs::decode("APRS", first);
    const aprs::Packet copy = original;
    aprs::Packet assigned;
    assigned = original;
    original = aprs::decode("APRS", second);
    QCOMPARE(original.comment.toByteArray(), QByteArray("Other text"));
    QCOMPARE(copy.comment.toByteArray(), QByteArray("Going home"));
    QCOMPARE(assigned.comment.toByteArray(), QByteArray("Going home"));
    // A view into the information stays one.
    const QByteArray going = first.left(26);
    const aprs::Packet plain = aprs::decode("APRS", going);
    QCOMPARE(static_cast<const void *>(QByteArrayView(plain.comment).data()),
             static_cast<const void *>(going.constData() + 20));

    const QByteArray half(aprs::CommentText::Capacity / 2, 'x');
    const QByteArray info = "!4903.50N/07201.75W>" + half + " !W55! " + half;
    const aprs::Packet longer = aprs::decode("APRS", info);
    QCOMPARE(longer.dao.toByteArray(), QByteArray("W55"));
    QCOMPARE(longer.comment.toByteArray(), half + " !W55! " + half);
}

// The longitude may be blanked less than the latitude (it takes the
// latitude's area) but never more, and only from the right.
void TestAprs::ambiguityDepths_data()
{
    addJsonColumns();
    const QByteArray a = "APRS";
    const QByteArray fault = R"({"type":"position","format":"uncompressed","latitude":49.058333,"messaging":false,)";
    QTest::newRow("latitude exact, longitude minutes blanked")
        << a << QByteArray("!4903.50N/07201.  W-") << fault + R"("error":"longitude blanked deeper than latitude"})";
    QTest::newRow("longitude degrees blanked")
        << a << QByteArray("!4903.  N/072  .  W-")
        << QByteArray(R"({"type":"position","format":"uncompressed","latitude":49.058333,"messaging":false,)"
                      R"("error":"longitude blanked deeper than latitude"})");
    QTest::newRow("a digit after a blank") << a << QByteArray("!4903.50N/072 1.75W-")
                                           << fault + R"("error":"invalid longitude"})";
    QTest::newRow("latitude deeper")
        << a << QByteArray("!49  .  N/0720 .  W-")
        << QByteArray(R"({"type":"position","format":"uncompressed","latitude":49.500000,"longitude":-72.500000,)"
                      R"("ambiguity":4,"resolution_m":111120.00,"symbol":"/-","messaging":false})");
}

void TestAprs::ambiguityDepths()
{
    compareJsonRow();
}

void TestAprs::thirdPartyWithoutInformation()
{
    const aprs::Packet p = aprs::decode("APRS", "}W1AW>APRS,TCPIP*:");
    QCOMPARE(p.type, Type::ThirdParty);
    QCOMPARE(aprs::errorText(p.error), QLatin1StringView("third-party packet without information"));
    QCOMPARE(jsonOf(p), QByteArray(R"({"type":"third-party","third_party":{"source":"W1AW","destination":"APRS",)"
                                   R"("path":["TCPIP*"],"info":""},"error":"third-party packet without information"})"));
    QCOMPARE(aprs::line(p), QStringLiteral("Third-party from W1AW: third-party packet without information"));
}

// Where decoders read the reference differently, Korvale keeps to these.
void TestAprs::readingsWherePeersDiffer_data()
{
    addJsonColumns();
    const QByteArray a = "APRS";
    QTest::newRow("hemisphere in lower case") << a << QByteArray("!4903.50n/07201.75W>")
                                              << QByteArray(R"({"type":"position","format":"uncompressed",)"
                                                            R"("messaging":false,"error":"invalid latitude"})");
    QTest::newRow("no position looked for after a T") << a << QByteArray("T!4903.50N/07201.75W>")
                                                     << QByteArray(R"({"type":"telemetry","error":"invalid telemetry"})");
    QTest::newRow("{{ is experimental") << a << QByteArray("{{ test")
                                        << QByteArray(R"({"type":"user-defined","text":"{ test"})");
    QTest::newRow("DIR/SPD in knots")
        << a << QByteArray("!4903.50N/07201.75W_090/010")
        << QByteArray(R"({"type":"weather","format":"uncompressed","latitude":49.058333,"longitude":-72.029167,)"
                      R"("ambiguity":0,"resolution_m":18.52,"symbol":"/_","messaging":false,"weather":{)"
                      R"("wind_direction_deg":90,"wind_speed_ms":5.1}})");
}

void TestAprs::readingsWherePeersDiffer()
{
    compareJsonRow();
}

QTEST_APPLESS_MAIN(TestAprs)
// A packet's numbers behave as std::optional<double> does, whatever the
// double: zero, negative zero, infinity and a NaN that a sum made are all
// numbers, and only the empty one is none.
void TestAprs::optionalNumbers()
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (const double value : {0.0, -0.0, -1e300, std::numeric_limits<double>::infinity(), nan, 0.1 + 0.2}) {
        const aprs::OptionalNumber number = value;
        QVERIFY(number.has_value());
        QVERIFY(bool(number));
        QCOMPARE(std::bit_cast<quint64>(*number), std::bit_cast<quint64>(value));
        QCOMPARE(std::bit_cast<quint64>(number.value_or(7)), std::bit_cast<quint64>(value));
        const std::optional<double> standard = number;
        QVERIFY(standard.has_value());
        QCOMPARE(std::bit_cast<quint64>(*aprs::OptionalNumber(standard)), std::bit_cast<quint64>(value));
        QVERIFY(number != std::nullopt);
        QCOMPARE(number == aprs::OptionalNumber(value), !std::isnan(value));
    }
    for (const aprs::OptionalNumber none :
         {aprs::OptionalNumber(), aprs::OptionalNumber(std::nullopt), aprs::OptionalNumber(std::optional<double>())}) {
        QVERIFY(!none.has_value());
        QVERIFY(!bool(none));
        QVERIFY(none == std::nullopt);
        QVERIFY(!std::optional<double>(none).has_value());
        QCOMPARE(none.value_or(7), 7.0);
        QVERIFY_THROWS_EXCEPTION(std::bad_optional_access, none.value());
        QVERIFY(none == aprs::OptionalNumber());
        QVERIFY(none != aprs::OptionalNumber(0.0));
    }
    aprs::OptionalNumber reset = 3.5;
    reset.reset();
    QVERIFY(!reset.has_value());
}

#include "tst_aprs.moc"
