// Locators, distances and bearings against figures worked out apart from the
// code (a spherical law of cosines and vector products for the distances
// and bearings; published locators such as W1AW's FN31pr), and the
// positions an operator types.
#include "geo.h"
#include "positiontext.h"

#include <QtTest>

using namespace korvale::geo;
using namespace Qt::StringLiterals;

namespace {

const Position London{51.5074, -0.1278};
const Position Paris{48.8566, 2.3522};
const Position NewYork{40.7128, -74.0060};
const Position Sydney{-33.8688, 151.2093};
const Position LosAngeles{34.0522, -118.2437};
const Position Newington{41.7144, -72.7272};

} // namespace

class TestGeo : public QObject
{
    Q_OBJECT

private slots:
    void locatorCentre_data()
    {
        QTest::addColumn<QString>("locator");
        QTest::addColumn<double>("latitude");
        QTest::addColumn<double>("longitude");
        QTest::newRow("square") << u"JJ00"_s << 0.5 << 1.0;
        QTest::newRow("subsquare") << u"FN31pr"_s << 41.0 + 17.5 / 24 << -74.0 + 15.5 / 12;
        QTest::newRow("either case") << u"fn31PR"_s << 41.0 + 17.5 / 24 << -74.0 + 15.5 / 12;
        QTest::newRow("extended") << u"JN18eu25"_s << 48.0 + 20.0 / 24 + 5.5 / 240 << 2.0 + 4.0 / 12 + 2.5 / 120;
        QTest::newRow("south-west corner") << u"AA00aa00"_s << -90 + 0.5 / 240 << -180 + 0.5 / 120;
        QTest::newRow("north-east corner") << u"RR99xx99"_s << 90 - 0.5 / 240 << 180 - 0.5 / 120;
    }

    void locatorCentre()
    {
        QFETCH(QString, locator);
        QFETCH(double, latitude);
        QFETCH(double, longitude);
        const std::optional<Position> centre = fromLocator(locator);
        QVERIFY(centre);
        QCOMPARE_LT(std::abs(centre->latitude - latitude), 1e-9);
        QCOMPARE_LT(std::abs(centre->longitude - longitude), 1e-9);
    }

    void badLocator_data()
    {
        QTest::addColumn<QString>("locator");
        for (const char *text : {"", "FN3", "FN31p", "FN31pr2", "FN31pr2a", "SN31", "FS31", "FN3a",
                                 "FN31py", "FN31pr 2", "F N31", "\u00c4N31"})
            QTest::newRow(text) << QString::fromUtf8(text);
    }

    void badLocator()
    {
        QFETCH(QString, locator);
        QVERIFY(!fromLocator(locator));
    }

    void positionLocator_data()
    {
        QTest::addColumn<Position>("position");
        QTest::addColumn<int>("length");
        QTest::addColumn<QString>("locator");
        QTest::newRow("W1AW") << Newington << 6 << u"FN31pr"_s;
        QTest::newRow("W1AW 8") << Newington << 8 << u"FN31pr21"_s;
        QTest::newRow("Paris 4") << Paris << 4 << u"JN18"_s;
        QTest::newRow("Paris 8") << Paris << 8 << u"JN18eu25"_s;
        QTest::newRow("London") << London << 6 << u"IO91wm"_s;
        QTest::newRow("Sydney") << Sydney << 8 << u"QF56od51"_s;
        QTest::newRow("other length gives 6") << LosAngeles << 5 << u"DM04vb"_s;
        QTest::newRow("origin") << Position{0, 0} << 6 << u"JJ00aa"_s;
        QTest::newRow("north pole, antimeridian") << Position{90, 180} << 8 << u"RR99xx99"_s;
        QTest::newRow("south pole") << Position{-90, -180} << 6 << u"AA00aa"_s;
    }

    void positionLocator()
    {
        QFETCH(Position, position);
        QFETCH(int, length);
        QFETCH(QString, locator);
        QCOMPARE(toLocator(position, length), locator);
    }

    // Every square's centre names the square again, and every position lies
    // within half a square of its square's centre.
    void locatorRoundTrip()
    {
        for (int lat = -90; lat < 90; lat += 7) {
            for (int lon = -180; lon < 180; lon += 11) {
                const Position position{lat + 0.37, lon + 0.81};
                for (const int length : {4, 6, 8}) {
                    const QString locator = toLocator(position, length);
                    const std::optional<Position> centre = fromLocator(locator);
                    QVERIFY2(centre, qPrintable(locator));
                    QCOMPARE(toLocator(*centre, length), locator);
                    const double halfLat = length == 4 ? 0.5 : length == 6 ? 0.5 / 24 : 0.5 / 240;
                    QCOMPARE_LE(std::abs(centre->latitude - position.latitude), halfLat + 1e-9);
                    QCOMPARE_LE(std::abs(centre->longitude - position.longitude), 2 * halfLat + 1e-9);
                }
            }
        }
    }

    void distanceAndBearing_data()
    {
        QTest::addColumn<Position>("from");
        QTest::addColumn<Position>("to");
        QTest::addColumn<double>("km");
        QTest::addColumn<double>("bearing");
        QTest::newRow("same point") << Paris << Paris << 0.0 << 0.0;
        // Published: about 344 km and 5,570 km.
        QTest::newRow("London-Paris") << London << Paris << 343.56 << 148.12;
        QTest::newRow("New York-London") << NewYork << London << 5570.23 << 51.21;
        QTest::newRow("Sydney-Los Angeles") << Sydney << LosAngeles << 12073.52 << 60.93;
        QTest::newRow("New York-Sydney") << NewYork << Sydney << 15988.78 << 266.03;
        QTest::newRow("pole to pole") << Position{90, 0} << Position{-90, 0} << 20015.11 << 180.0;
        QTest::newRow("from the south pole") << Position{-90, 45} << Position{0, 0} << 10007.56 << 0.0;
        QTest::newRow("to the north pole") << Position{10, 20} << Position{90, 0} << 8895.61 << 0.0;
        QTest::newRow("to the south pole") << Position{-10, 20} << Position{-90, 0} << 8895.61 << 180.0;
        QTest::newRow("quarter of the equator") << Position{0, 0} << Position{0, 90} << 10007.56 << 90.0;
        QTest::newRow("due west") << Position{0, 0} << Position{0, -10} << 1111.95 << 270.0;
        QTest::newRow("across the antimeridian east") << Position{0, 179.5} << Position{0, -179.5} << 111.20 << 90.0;
        QTest::newRow("across the antimeridian west") << Position{0, -179.5} << Position{0, 179.5} << 111.20 << 270.0;
        QTest::newRow("antimeridian at 60 N") << Position{60, -170} << Position{60, 170} << 1107.71 << 278.68;
    }

    void distanceAndBearing()
    {
        QFETCH(Position, from);
        QFETCH(Position, to);
        QFETCH(double, km);
        QFETCH(double, bearing);
        QCOMPARE_LT(std::abs(distanceKm(from, to) - km), 0.01);
        QCOMPARE_LT(std::abs(distanceKm(to, from) - km), 0.01);
        QCOMPARE_LT(std::abs(bearingDeg(from, to) - bearing), 0.01);
        QCOMPARE_GE(bearingDeg(from, to), 0.0);
        QCOMPARE_LT(bearingDeg(from, to), 360.0);
    }

    // Nearer than the resolution there is no bearing; at it and beyond, the
    // bearing as ever.
    void resolvedBearing_data()
    {
        QTest::addColumn<Position>("from");
        QTest::addColumn<Position>("to");
        QTest::addColumn<double>("resolutionM");
        QTest::addColumn<double>("bearing"); // -1 for none
        const Position here{45.0, 7.0};
        const auto north = [&](double metres) { return Position{here.latitude + metres / 1000 / 111.195, here.longitude}; };
        QTest::newRow("same point") << here << here << 18.52 << -1.0;
        QTest::newRow("10 m, known to 18.52 m") << here << north(10) << 18.52 << -1.0;
        QTest::newRow("37 m, known to 18.52 m") << here << north(37) << 18.52 << 0.0;
        QTest::newRow("37 m, a digit blanked") << here << north(37) << 185.2 << -1.0;
        QTest::newRow("same point, exact") << here << here << 0.0 << -1.0;
        QTest::newRow("a metre, exact") << here << north(1) << 0.0 << 0.0;
        QTest::newRow("London-Paris") << London << Paris << 18.52 << 148.12;
    }

    void resolvedBearing()
    {
        QFETCH(Position, from);
        QFETCH(Position, to);
        QFETCH(double, resolutionM);
        QFETCH(double, bearing);
        const std::optional<double> resolved = resolvedBearingDeg(from, to, resolutionM);
        QCOMPARE(resolved.has_value(), bearing >= 0);
        if (resolved)
            QCOMPARE_LT(std::abs(*resolved - bearing), 0.01);
    }

    // Two points a metre apart: haversine keeps the precision that the
    // law of cosines loses there.
    void nearPoints()
    {
        const Position a{45.0, 7.0};
        const Position b{45.0 + 0.001 / 111.195, 7.0};
        QCOMPARE_LT(std::abs(distanceKm(a, b) - 0.001), 1e-6);
    }

    void typedPosition_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("latitude");
        QTest::addColumn<double>("longitude");
        const double lat = 49 + 3.5 / 60;
        const double lon = -(72 + 1.75 / 60);
        QTest::newRow("decimal") << u"49.0583 -72.0292"_s << 49.0583 << -72.0292;
        QTest::newRow("decimal, comma") << u" 49.0583,-72.0292 "_s << 49.0583 << -72.0292;
        QTest::newRow("signs") << u"+49.0583, +72.0292"_s << 49.0583 << 72.0292;
        QTest::newRow("whole degrees") << u"-33 151"_s << -33.0 << 151.0;
        QTest::newRow("minutes") << u"49°03.50'N 72°01.75'W"_s << lat << lon;
        QTest::newRow("minutes, blanks") << u"49° 03.50' N, 72° 01.75' W"_s << lat << lon;
        QTest::newRow("minutes, d and prime") << u"49d03.50\u2032n 72d01.75\u2032w"_s << lat << lon;
        QTest::newRow("seconds") << u"49°03'30\"N 72°01'45\"W"_s << lat << lon;
        QTest::newRow("seconds, two marks") << u"49°03'30''N 72°01'45''W"_s << lat << lon;
        QTest::newRow("seconds, double prime") << u"49°03'30\u2033S 72°01'45\u2033E"_s << -lat << -lon;
        QTest::newRow("letters first") << u"N49.0583 W72.0292"_s << 49.0583 << -72.0292;
        QTest::newRow("letters after, no blank") << u"49.0583N72.0292W"_s << 49.0583 << -72.0292;
        QTest::newRow("degrees mark only") << u"49.0583° -72.0292°"_s << 49.0583 << -72.0292;
        QTest::newRow("limits") << u"-90 180"_s << -90.0 << 180.0;
        QTest::newRow("locator") << u"FN31pr"_s << 41.0 + 17.5 / 24 << -74.0 + 15.5 / 12;
        QTest::newRow("locator with blanks") << u"  jj00 "_s << 0.5 << 1.0;
    }

    void typedPosition()
    {
        QFETCH(QString, text);
        QFETCH(double, latitude);
        QFETCH(double, longitude);
        const PositionText parsed = parsePosition(text);
        QVERIFY2(parsed.position, qPrintable(parsed.error));
        QVERIFY(parsed.error.isEmpty());
        QCOMPARE_LT(std::abs(parsed.position->latitude - latitude), 1e-9);
        QCOMPARE_LT(std::abs(parsed.position->longitude - longitude), 1e-9);
        // And back through the text the settings store.
        const PositionText again = parsePosition(positionText(*parsed.position));
        QVERIFY(again.position);
        QCOMPARE_LT(std::abs(again.position->latitude - latitude), 1e-6);
        QCOMPARE_LT(std::abs(again.position->longitude - longitude), 1e-6);
    }

    void badTypedPosition_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("error");
        QTest::newRow("empty") << u"  "_s << u"no position given"_s;
        QTest::newRow("one number") << u"49.0583"_s << u"a longitude must follow the latitude (at the end)"_s;
        QTest::newRow("not a number") << u"north 72"_s
                                      << u"\"north 72\" is not a Maidenhead locator of 4, 6 or 8 characters such as FN31pr"_s;
        QTest::newRow("bad locator") << u"FN31pz"_s
                                     << u"\"FN31pz\" is not a Maidenhead locator of 4, 6 or 8 characters such as FN31pr"_s;
        QTest::newRow("latitude too big") << u"91 10"_s << u"latitude: must be within 90 degrees (at \"91 10\")"_s;
        QTest::newRow("longitude too big") << u"10 -180.5"_s
                                           << u"longitude: must be within 180 degrees (at \"-180.5\")"_s;
        QTest::newRow("minutes too big") << u"49°03.5'N 72°61'W"_s
                                         << u"longitude: minutes must be below 60 (at \"72°61'W\")"_s;
        QTest::newRow("seconds too big") << u"49°03'60\"N 72 W"_s
                                         << u"latitude: seconds must be below 60 (at \"49°03'60\"N 72 W\")"_s;
        QTest::newRow("minutes without mark") << u"49°03.5 N 72W"_s
                                              << u"latitude: minutes must end with ' (at \"03.5 N 72W\")"_s;
        QTest::newRow("fractional degrees with minutes") << u"49.5°03'N 72W"_s
                << u"latitude: degrees must be whole when minutes follow (at \"49.5°03'N 72W\")"_s;
        QTest::newRow("sign and letter") << u"-49N 72W"_s
                                         << u"latitude: a sign and a hemisphere letter together (at \"-49N 72W\")"_s;
        QTest::newRow("two letters") << u"N49N 72W"_s << u"latitude: two hemisphere letters (at \"N49N 72W\")"_s;
        QTest::newRow("swapped letters") << u"72W 49N"_s
                                         << u"latitude takes N or S: the latitude comes first (at \"72W 49N\")"_s;
        QTest::newRow("swapped letters after blanks") << u"49 N 72 S"_s
                                                      << u"longitude takes E or W: the longitude comes second (at \"72 S\")"_s;
        QTest::newRow("run together") << u"49.0583-72.0292"_s
                                      << u"put a blank or a comma between latitude and longitude (at \"-72.0292\")"_s;
        QTest::newRow("decimal comma") << u"49,0583 72,0292"_s
                                       << u"more than one comma: the decimal mark is a point, and one comma may part latitude and longitude"_s;
        QTest::newRow("trailing") << u"49 72 100"_s << u"unexpected text after the longitude (at \"100\")"_s;
        QTest::newRow("point without digits") << u"49. 72"_s
                                              << u"latitude: expected a number of degrees (at \"49. 72\")"_s;
        QTest::newRow("long text cut") << u"1 2 3456789012345678901234567890"_s
                << u"unexpected text after the longitude (at \"345678901234567890123456\u2026\")"_s;
    }

    void badTypedPosition()
    {
        QFETCH(QString, text);
        QFETCH(QString, error);
        const PositionText parsed = parsePosition(text);
        QVERIFY(!parsed.position);
        QCOMPARE(parsed.error, error);
    }
};

QTEST_GUILESS_MAIN(TestGeo)
#include "tst_geo.moc"
