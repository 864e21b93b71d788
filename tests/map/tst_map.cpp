// The map without windows: Web Mercator against tile numbers worked out by
// hand from the formulas, tile URL templates and their faults, tiles from
// a local HTTP server (User-Agent, the disk cache and the server's max-age)
// and from a folder, the stations and tracks taken from packets, and the
// grid drawn when there are no tiles.
#include "mapstations.h"
#include "maprenderer.h"
#include "mercator.h"
#include "tileexpiry.h"
#include "tileimage.h"
#include "tilestore.h"
#include "tileurl.h"
#include "version.h"

#include "ax25.h"
#include "packet.h"

#include "tileserver.h"

#include <QBuffer>
#include <QDir>
#include <QPainter>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <numbers>

using namespace korvale;
using namespace korvale::map;
using namespace Qt::StringLiterals;

namespace {

// A view that fills the image, centred on a place.
MapView viewOf(const QImage &image, geo::Position centre, double zoom)
{
    MapView view;
    view.center = project(centre);
    view.zoom = zoom;
    view.size = image.size();
    return view;
}

// "SRC>DST:info" heard at a second.
Packet heard(int second, const QByteArray &line)
{
    QString error;
    const QByteArray frame = ax25::encodeMonitorLine(line, &error);
    if (frame.isEmpty())
        qFatal("bad monitor line %s: %s", line.constData(), qPrintable(error));
    return Packet(DateTime{qint64(second) * 1000}, 0, frame);
}


// WCAG's relative luminance and the contrast of two colours (1 to 21).
double luminance(QColor colour)
{
    const auto channel = [](double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF()) + 0.0722 * channel(colour.blueF());
}

double contrast(QColor a, QColor b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// My station's rings at 49N 72W over tiles of one colour from a folder,
// drawn at a device pixel ratio; *centre is where my station is, in the
// image's device-independent pixels.
QImage ringsOverTiles(QColor tileColour, bool dark, qreal dpr, QPointF *centre)
{
    QTemporaryDir folder;
    TileStore tiles;
    if (tiles.useFolder(folder.path()) != QString())
        qFatal("no tile folder");
    MapRenderer renderer;
    QImage image(QSize(480, 360) * dpr, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    MapView view;
    view.center = project({49, -72});
    view.zoom = 9;
    view.size = QSizeF(480, 360);
    MapScene scene;
    scene.tiles = &tiles;
    scene.myPosition = geo::Position{49, -72};
    scene.dark = dark;
    QList<TileId> missing;
    {
        QPainter painter(&image);
        renderer.paint(painter, view, scene, &missing);
    }
    for (const TileId &tile : missing) {
        QDir(folder.path()).mkpath(u"%1/%2"_s.arg(tile.z).arg(tile.x));
        QFile file(folder.filePath(u"%1/%2/%3.png"_s.arg(tile.z).arg(tile.x).arg(tile.y)));
        if (!file.open(QIODevice::WriteOnly) || file.write(pngTile(tileColour)) <= 0)
            qFatal("cannot write a tile");
    }
    tiles.request(missing);
    QPainter painter(&image);
    const FrameCounts counts = renderer.paint(painter, view, scene);
    if (counts.tiles != missing.size())
        qFatal("tiles not drawn");
    *centre = view.toScreen(project({49, -72}));
    return image;
}
} // namespace

class TestMap : public QObject
{
    Q_OBJECT

private slots:
    // Tiles worked out from x = (lon + 180) / 360 * 2^z and
    // y = (1 - asinh(tan(lat)) / pi) / 2 * 2^z, then floored.
    void knownTiles_data()
    {
        QTest::addColumn<double>("lat");
        QTest::addColumn<double>("lon");
        QTest::addColumn<int>("z");
        QTest::addColumn<int>("x");
        QTest::addColumn<int>("y");
        QTest::newRow("London z10") << 51.5074 << -0.1278 << 10 << 511 << 340;
        QTest::newRow("New York z12") << 40.7128 << -74.0060 << 12 << 1205 << 1540;
        QTest::newRow("Sydney z8") << -33.8688 << 151.2093 << 8 << 235 << 153;
        QTest::newRow("Helsinki z14") << 60.1699 << 24.9384 << 14 << 9326 << 4742;
        QTest::newRow("origin z1") << 0.0 << 0.0 << 1 << 1 << 1;
        QTest::newRow("north-west corner") << 89.0 << -180.0 << 3 << 0 << 0;
        QTest::newRow("south-east corner") << -89.0 << 180.0 << 3 << 7 << 7;
        QTest::newRow("z0") << 45.0 << 90.0 << 0 << 0 << 0;
    }
    void knownTiles()
    {
        QFETCH(double, lat);
        QFETCH(double, lon);
        QFETCH(int, z);
        const TileId tile = tileAt({lat, lon}, z);
        QCOMPARE(tile.z, z);
        QTEST(tile.x, "x");
        QTEST(tile.y, "y");
        QVERIFY(isValid(tile));
    }

    void roundTrips()
    {
        for (double lat : {-85.0, -60.5, -1e-9, 0.0, 33.3, 51.5074, 85.0}) {
            for (double lon : {-180.0, -74.006, 0.0, 24.9384, 179.999}) {
                const geo::Position back = unproject(project({lat, lon}));
                QVERIFY2(std::abs(back.latitude - lat) < 1e-9 && std::abs(back.longitude - lon) < 1e-9,
                         qPrintable(u"%1 %2"_s.arg(lat).arg(lon)));
            }
        }
        // Beyond the square's edge a latitude is clamped to it.
        QCOMPARE(project({90, 0}).y, 0.0);
        QVERIFY(std::abs(project({-90, 0}).y - 1.0) < 1e-12);
        QVERIFY(!isValid({3, 8, 0}));
        QVERIFY(!isValid({20, 0, 0}));
        QVERIFY(!isValid({2, -1, 0}));
    }

    // A quarter of the Earth east along the equator, and 111.2 km north
    // (one degree of latitude on the sphere).
    void destinationPoints()
    {
        const double quarter = 2 * 3.14159265358979323846 * geo::EarthRadiusKm / 4;
        const geo::Position east = destination({0, 0}, 90, quarter);
        QVERIFY(std::abs(east.latitude) < 1e-9);
        QVERIFY(std::abs(east.longitude - 90) < 1e-9);
        const geo::Position north = destination({10, 20}, 0, quarter / 90);
        QVERIFY(std::abs(north.latitude - 11) < 1e-9);
        QVERIFY(std::abs(north.longitude - 20) < 1e-9);
        const geo::Position wrapped = destination({0, 179.5}, 90, quarter / 90);
        QVERIFY(std::abs(wrapped.longitude + 179.5) < 1e-9);
    }

    void urlTemplates_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("url");   // of tile 5/17/10, when it parses
        QTest::addColumn<QString>("error"); // a part of the message, when it does not
        QTest::newRow("default") << DefaultTileUrl.toString()
                                 << u"https://tile.openstreetmap.org/5/17/10.png"_s << QString();
        QTest::newRow("sub-domain and query") << u"http://{s}.tiles.example:8080/m/{z}/{y}/{x}?k=1"_s
                                              << u"http://a.tiles.example:8080/m/5/10/17?k=1"_s << QString();
        QTest::newRow("scheme any case") << u"HTTPS://t.example/{z}/{x}/{y}"_s << u"https://t.example/5/17/10"_s
                                         << QString();
        QTest::newRow("empty") << QString() << QString() << u"empty"_s;
        QTest::newRow("file scheme") << u"file:///srv/{z}/{x}/{y}.png"_s << QString() << u"not file://"_s;
        QTest::newRow("no scheme") << u"tile.example/{z}/{x}/{y}"_s << QString() << u"must start with http"_s;
        QTest::newRow("no host") << u"https:///{z}/{x}/{y}"_s << QString() << u"no host"_s;
        QTest::newRow("zoom in the host") << u"http://{z}/{x}/{y}"_s << QString() << u"only {s} may stand"_s;
        QTest::newRow("user info") << u"https://me:pw@t.example/{z}/{x}/{y}"_s << QString() << u"user name"_s;
        QTest::newRow("blank") << u"https://t.example/{z}/{x} /{y}"_s << QString() << u"at character 26"_s;
        QTest::newRow("unknown placeholder") << u"https://t.example/{z}/{x}/{y}{q}"_s << QString()
                                             << u"unknown placeholder {q} at character 30"_s;
        QTest::newRow("missing y") << u"https://t.example/{z}/{x}.png"_s << QString() << u"{y} is missing"_s;
        QTest::newRow("twice") << u"https://t.example/{z}/{x}/{x}/{y}"_s << QString() << u"{x} appears more"_s;
        QTest::newRow("unclosed") << u"https://t.example/{z}/{x}/{y"_s << QString() << u"{ without its }"_s;
        QTest::newRow("nested") << u"https://t.example/{z{x}}/{y}"_s << QString() << u"{ without its }"_s;
        QTest::newRow("stray close") << u"https://t.example/z}/{x}/{y}"_s << QString() << u"} without its {"_s;
        QTest::newRow("too long") << u"https://t.example/{z}/{x}/{y}?"_s + QString(2000, u'a') << QString()
                                  << u"longer than 1024"_s;
        QTest::newRow("bad port") << u"https://t.example:99999/{z}/{x}/{y}"_s << QString() << u"not a valid URL"_s;
        // A dot segment would be resolved away before the request, so the
        // server would be asked for another URL than the one written.
        QTest::newRow("dot-dot segment") << u"https://t.example/a/../{z}/{x}/{y}.png"_s << QString()
                                         << u"\"..\" at character 21 is a dot segment"_s;
        QTest::newRow("escaped dot-dot") << u"https://t.example/%2e%2E/{z}/{x}/{y}.png"_s << QString()
                                         << u"\"%2e%2E\" at character 19 is a dot segment"_s;
        QTest::newRow("half escaped") << u"https://t.example/{z}/.%2e/{x}/{y}.png"_s << QString()
                                      << u"at character 23 is a dot segment"_s;
        QTest::newRow("dot segment") << u"https://t.example/{z}/./{x}/{y}.png"_s << QString()
                                     << u"\".\" at character 23 is a dot segment"_s;
        QTest::newRow("at the end") << u"https://t.example/{z}/{x}/{y}.png/.."_s << QString() << u"dot segment"_s;
        QTest::newRow("dots in a name") << u"https://t.example/.tiles/{z}/{x}/{y}..png"_s
                                        << u"https://t.example/.tiles/5/17/10..png"_s << QString();
        QTest::newRow("dots in the query") << u"https://t.example/{z}/{x}/{y}.png?up=../x"_s
                                           << u"https://t.example/5/17/10.png?up=../x"_s << QString();
    }
    void urlTemplates()
    {
        QFETCH(QString, text);
        QFETCH(QString, url);
        QFETCH(QString, error);
        QString problem;
        const auto parsed = TileUrlTemplate::parse(text, &problem);
        if (error.isEmpty()) {
            QVERIFY2(parsed, qPrintable(problem));
            QCOMPARE(parsed->url({5, 17, 10}).toString(), url);
        } else {
            QVERIFY(!parsed);
            QVERIFY2(problem.contains(error), qPrintable(problem));
        }
    }

    // Seconds a tile received at 12:00:00 stays fresh.
    void expiry_data()
    {
        QTest::addColumn<QByteArray>("cacheControl");
        QTest::addColumn<QByteArray>("expires");
        QTest::addColumn<QByteArray>("date");
        QTest::addColumn<qint64>("seconds");
        const qint64 week = 7 * 24 * 3600;
        QTest::newRow("max-age") << QByteArray("max-age=604800") << QByteArray() << QByteArray() << week;
        QTest::newRow("max-age among others") << QByteArray("public, s-maxage=5, MAX-AGE = 120 ,stale-if-error=9")
                                              << QByteArray() << QByteArray() << qint64(120);
        QTest::newRow("quoted") << QByteArray("max-age=\"60\"") << QByteArray() << QByteArray() << qint64(60);
        QTest::newRow("max-age wins over Expires") << QByteArray("max-age=30") << QByteArray("Thu, 01 Jan 2099 00:00:00 GMT")
                                                   << QByteArray() << qint64(30);
        QTest::newRow("no-cache") << QByteArray("no-cache, max-age=600") << QByteArray() << QByteArray() << qint64(0);
        QTest::newRow("no-store") << QByteArray("no-store") << QByteArray() << QByteArray() << qint64(0);
        QTest::newRow("max-age not a number") << QByteArray("max-age=12x") << QByteArray() << QByteArray() << qint64(0);
        QTest::newRow("max-age without value") << QByteArray("max-age") << QByteArray() << QByteArray() << qint64(0);
        QTest::newRow("huge max-age") << QByteArray("max-age=99999999999999999999999") << QByteArray() << QByteArray()
                                      << qint64(365 * 24 * 3600);
        QTest::newRow("Expires after Date") << QByteArray() << QByteArray("Sun, 06 Nov 1994 10:49:37 GMT")
                                            << QByteArray("Sun, 06 Nov 1994 08:49:37 GMT") << qint64(7200);
        QTest::newRow("RFC 850 Expires") << QByteArray() << QByteArray("Sunday, 06-Nov-94 09:49:37 GMT")
                                         << QByteArray("Sun, 06 Nov 1994 08:49:37 GMT") << qint64(3600);
        QTest::newRow("asctime Expires") << QByteArray() << QByteArray("Sun Nov  6 08:50:37 1994")
                                         << QByteArray("Sun, 06 Nov 1994 08:49:37 GMT") << qint64(60);
        QTest::newRow("Expires before Date") << QByteArray() << QByteArray("Sun, 06 Nov 1994 08:00:00 GMT")
                                             << QByteArray("Sun, 06 Nov 1994 08:49:37 GMT") << qint64(0);
        QTest::newRow("Expires 0") << QByteArray() << QByteArray("0") << QByteArray() << qint64(0);
        QTest::newRow("Expires without Date") << QByteArray() << QByteArray("Fri, 01 Jan 2021 13:00:00 GMT")
                                              << QByteArray() << qint64(3600);
        QTest::newRow("nothing: a week") << QByteArray() << QByteArray() << QByteArray() << week;
    }
    void expiry()
    {
        QFETCH(QByteArray, cacheControl);
        QFETCH(QByteArray, expires);
        QFETCH(QByteArray, date);
        const QDateTime received(QDate(2021, 1, 1), QTime(12, 0), Qt::UTC);
        QTEST(received.secsTo(tileExpiry({cacheControl, expires, date}, received)), "seconds");
    }

    void decodesTiles_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("error");
        QTest::newRow("png") << pngTile(Qt::red) << QString();
        QTest::newRow("512 tile") << pngTile(Qt::red, 512) << QString();
        QTest::newRow("empty") << QByteArray() << u"empty"_s;
        QTest::newRow("html") << QByteArray("<html>rate limited</html>") << u"not an image"_s;
        QTest::newRow("too large image") << pngTile(Qt::red, 1024) << u"1024x1024 is not a tile"_s;
        QTest::newRow("too many bytes") << QByteArray(MaxTileBytes + 1, 'x') << u"more than a tile"_s;
    }
    void decodesTiles()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, error);
        const TileImage tile = decodeTile(body);
        QCOMPARE(tile.image.isNull(), !error.isEmpty());
        QVERIFY2(tile.error.contains(error), qPrintable(tile.error));
    }

    // The first store fetches both tiles, naming Korvale and its version;
    // a second store on the same cache folder gets row 0 (max-age=3600)
    // from the disk and asks the server again for row 1 (max-age=0).
    void serverTilesAreCached()
    {
        TileServer server;
        QTemporaryDir cache;
        const QList<TileId> tiles{{3, 2, 0}, {3, 2, 1}};
        {
            TileStore store;
            QCOMPARE(store.useServer(server.urlTemplate(), cache.path()), QString());
            QSignalSpy arrived(&store, &TileStore::tilesArrived);
            store.request(tiles);
            QTRY_COMPARE(arrived.size(), 2);
            QVERIFY(!store.tile(tiles[0]).isNull());
            QCOMPARE(store.tile(tiles[0]).pixelColor(10, 10), QColor(Qt::darkGreen));
            QCOMPARE(store.attribution(), QString());
        }
        // Two at a time, on two connections: they may come in either order.
        QStringList asked = server.paths;
        asked.sort();
        QCOMPARE(asked, (QStringList{u"/3/2/0.png"_s, u"/3/2/1.png"_s}));
        QCOMPARE(server.userAgents, (QList<QByteArray>(2, "Korvale/" + QByteArray(version::Full.data()))));

        TileStore again;
        QCOMPARE(again.useServer(server.urlTemplate(), cache.path()), QString());
        QSignalSpy arrived(&again, &TileStore::tilesArrived);
        again.request(tiles);
        QTRY_COMPARE(arrived.size(), 2);
        QCOMPARE(server.paths.size(), 3);
        QCOMPARE(server.paths.last(), u"/3/2/1.png"_s);
        QCOMPARE(again.cacheHits(), 1);
    }

    // Only the view's tiles are asked for: a new request drops the queued
    // ones it no longer names, and never more than two are in flight.
    void requestsOnlyWhatTheViewShows()
    {
        TileServer server;
        QTemporaryDir cache;
        TileStore store;
        QCOMPARE(store.useServer(server.urlTemplate(), cache.path()), QString());
        QSignalSpy arrived(&store, &TileStore::tilesArrived);
        store.request({{4, 0, 1}, {4, 1, 1}, {4, 2, 1}, {4, 3, 1}});
        store.request({{4, 0, 1}, {4, 1, 1}, {4, 5, 1}});
        QTRY_COMPARE(arrived.size(), 3);
        QTest::qWait(50);
        QCOMPARE(server.paths.size(), 3);
        QVERIFY(!server.paths.contains(u"/4/2/1.png"_s));
        QVERIFY(!server.paths.contains(u"/4/3/1.png"_s));
    }

    void serverFailureIsReportedOnce()
    {
        TileServer server;
        QTemporaryDir cache;
        TileStore store;
        QCOMPARE(store.useServer(server.urlTemplate(), cache.path()), QString());
        QSignalSpy failed(&store, &TileStore::failed);
        store.request({{9, 1, 1}, {9, 2, 1}});
        QTRY_COMPARE(server.paths.size(), 2);
        QTest::qWait(50);
        QCOMPARE(failed.size(), 1);
        // The two are asked for side by side: either may fail first.
        const QString message = failed.first().first().toString();
        QVERIFY2(message.contains(u"tile 9/1/1 from 127.0.0.1"_s) || message.contains(u"tile 9/2/1 from 127.0.0.1"_s),
                 qPrintable(message));
        // A failed tile is not asked for again at once.
        store.request({{9, 1, 1}});
        QTest::qWait(50);
        QCOMPARE(server.paths.size(), 2);
    }

    void folderTiles()
    {
        QTemporaryDir folder;
        QVERIFY(QDir(folder.path()).mkpath(u"2/1"_s));
        QFile file(folder.filePath(u"2/1/3.png"_s));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(pngTile(Qt::blue));
        file.close();
        QFile broken(folder.filePath(u"2/1/2.png"_s));
        QVERIFY(broken.open(QIODevice::WriteOnly));
        broken.write("not a png");
        broken.close();

        TileStore store;
        QCOMPARE(store.useFolder(folder.path() + u"/nowhere"_s).contains(u"is not a folder"_s), true);
        QCOMPARE(store.source(), TileStore::Source::None);
        QCOMPARE(store.useFolder(folder.path()), QString());
        QSignalSpy arrived(&store, &TileStore::tilesArrived);
        QSignalSpy failed(&store, &TileStore::failed);
        store.request({{2, 1, 3}, {2, 0, 0}});
        QCOMPARE(arrived.size(), 1);
        QCOMPARE(store.tile({2, 1, 3}).pixelColor(0, 0), QColor(Qt::blue));
        QVERIFY(store.tile({2, 0, 0}).isNull());
        QCOMPARE(failed.size(), 0); // a gap in the folder is no fault
        store.request({{2, 1, 2}});
        QCOMPARE(failed.size(), 1);
        QVERIFY(failed.first().first().toString().contains(u"2/1/2.png: not an image"_s));
    }

    // Positions from packets: a moving station leaves a track, one that
    // stays does not, an object is placed under its name and leaves the
    // map when killed, a packet without a position places nothing.
    void stationsFromPackets()
    {
        MapStations stations;
        QSignalSpy changed(&stations, &MapStations::changed);
        const std::vector<Packet> packets{
            heard(0, "N0CALL-9>APRS:!4903.50N/07201.75W>moving"),
            heard(60, "N0CALL-9>APRS:!4904.50N/07201.75W>moving"),
            heard(120, "N0CALL-9>APRS:!4905.50N/07201.75W>moving"),
            heard(0, "W1AW>APRS:=4100.00N/07300.00W-home"),
            heard(60, "W1AW>APRS:=4100.00N/07300.00W-home"),
            heard(10, "N0CALL>APRS:;EVENT    *111111z4200.00N/07100.00W/x"),
            heard(20, "N0CALL>APRS:>status only"),
        };
        stations.take(packets);
        QCOMPARE(int(stations.stations().size()), 3);
        const MapStation &mobile = stations.stations()[size_t(stations.indexOf(u"N0CALL-9"_s))];
        QCOMPARE(int(mobile.track.size()), 3);
        QVERIFY(std::abs(mobile.position.latitude - (49 + 5.5 / 60)) < 1e-9);
        QCOMPARE(mobile.symbol, (std::array<char, 2>{'/', '>'}));
        const MapStation &home = stations.stations()[size_t(stations.indexOf(u"W1AW"_s))];
        QCOMPARE(int(home.track.size()), 1);
        QCOMPARE(home.lastHeardMs, 60'000);
        const MapStation &event = stations.stations()[size_t(stations.indexOf(u"EVENT"_s))];
        QVERIFY(event.object);
        QCOMPARE(event.sender, u"N0CALL"_s);

        const std::vector<Packet> kill{heard(30, "N0CALL>APRS:;EVENT    _111111z4200.00N/07100.00W/x")};
        stations.take(kill);
        QCOMPARE(stations.indexOf(u"EVENT"_s), -1);
        QCOMPARE(int(stations.stations().size()), 2);
        QVERIFY(stations.indexOf(u"W1AW"_s) >= 0 && stations.indexOf(u"N0CALL-9"_s) >= 0);
        QTRY_VERIFY(changed.size() >= 1);
    }

    // Stations heard again find their own entry after another one left the
    // map (the last takes its place), and beside an object bearing a
    // station's call, which is an entry of its own as in the station list.
    void stationsHeardAgainAfterChanges()
    {
        MapStations stations;
        const auto latitudeOf = [&](const QString &call) {
            const int index = stations.indexOf(call);
            return index < 0 ? -1.0 : stations.stations()[size_t(index)].position.latitude;
        };
        stations.take(std::vector<Packet>{
                heard(0, "W1AW>APRS:=4100.00N/07300.00W-home"),
                heard(1, "N0CALL>APRS:;EVENT    *111111z4200.00N/07100.00W/x"),
                heard(2, "N0CALL-9>APRS:!4300.00N/07201.75W>moving"),
        });
        stations.take(std::vector<Packet>{heard(3, "N0CALL>APRS:;EVENT    _111111z4200.00N/07100.00W/x")});
        QCOMPARE(int(stations.stations().size()), 2);
        stations.take(std::vector<Packet>{
                heard(4, "N0CALL-9>APRS:!4400.00N/07201.75W>moving"),
                heard(5, "W1AW>APRS:=4130.00N/07300.00W-home"),
        });
        QCOMPARE(int(stations.stations().size()), 2);
        QCOMPARE(latitudeOf(u"N0CALL-9"_s), 44.0);
        QCOMPARE(latitudeOf(u"W1AW"_s), 41.5);

        stations.take(std::vector<Packet>{heard(6, "N0CALL>APRS:;W1AW     *111111z4000.00N/07100.00W/x")});
        QCOMPARE(int(stations.stations().size()), 3);
        const auto entries = [&](bool object) {
            std::vector<const MapStation *> found;
            for (const MapStation &station : stations.stations()) {
                if (station.call == u"W1AW"_s && station.object == object)
                    found.push_back(&station);
            }
            return found;
        };
        QCOMPARE(entries(true).size(), size_t(1));
        QCOMPARE(entries(true).front()->sender, u"N0CALL"_s);
        QCOMPARE(entries(true).front()->position.latitude, 40.0);
        QCOMPARE(latitudeOf(u"W1AW"_s), 41.5); // the station's own entry, found first by its call
        stations.take(std::vector<Packet>{heard(7, "W1AW>APRS:=4200.00N/07300.00W-home")});
        QCOMPARE(int(stations.stations().size()), 3);
        QCOMPARE(entries(false).size(), size_t(1));
        QCOMPARE(entries(false).front()->sender, u"W1AW"_s);
        QCOMPARE(latitudeOf(u"W1AW"_s), 42.0);
        QCOMPARE(entries(true).front()->position.latitude, 40.0);
        // Killing the object leaves the station where it is.
        stations.take(std::vector<Packet>{heard(8, "N0CALL>APRS:;W1AW     _111111z4000.00N/07100.00W/x")});
        QCOMPARE(int(stations.stations().size()), 2);
        QVERIFY(entries(true).empty());
        QCOMPARE(latitudeOf(u"W1AW"_s), 42.0);
        QCOMPARE(latitudeOf(u"N0CALL-9"_s), 44.0);
    }

    // An object is known by its name without the white space around it,
    // whoever sends it, and shown as the monitor shows text from the air:
    // the same name is the same object, a new sender takes it over, and
    // killing it under that name takes it off the map.
    void objectNamesWithoutBlanks_data()
    {
        QTest::addColumn<QByteArray>("name"); // the nine characters sent
        QTest::addColumn<QString>("shown");
        QTest::newRow("trailing blanks") << QByteArray("LEADER   ") << u"LEADER"_s;
        QTest::newRow("leading blank") << QByteArray(" LEADER  ") << u"LEADER"_s;
        QTest::newRow("tabs") << QByteArray("\tLEADER\t ") << u"LEADER"_s;
        // A name that is not UTF-8 and all printable in Latin-1 reads as Latin-1.
        QTest::newRow("no-break space kept, as Latin-1") << QByteArray("CAF\xa0     ") << u"CAF\u00a0"_s;
        QTest::newRow("C1 byte escaped") << QByteArray("CAF\x85     ") << u"CAF<0x85>"_s;
        QTest::newRow("inner blank kept") << QByteArray("BIG TENT ") << u"BIG TENT"_s;
    }

    void objectNamesWithoutBlanks()
    {
        QFETCH(QByteArray, name);
        QFETCH(QString, shown);
        MapStations stations;
        const QByteArray position = "111111z4200.00N/07100.00W/x";
        stations.take(std::vector<Packet>{heard(0, "N0CALL>APRS:;" + name + '*' + position),
                                          heard(1, "W1AW>APRS:;" + name + '*' + position)});
        QCOMPARE(int(stations.stations().size()), 1);
        const int index = stations.indexOf(shown);
        QVERIFY(index >= 0);
        QCOMPARE(stations.stations()[size_t(index)].call, shown);
        QCOMPARE(stations.stations()[size_t(index)].sender, u"W1AW"_s);
        stations.take(std::vector<Packet>{heard(2, "W1AW>APRS:;" + name + '_' + position)});
        QCOMPARE(stations.indexOf(shown), -1);
        QVERIFY(stations.stations().empty());
    }

    // The track keeps the last hour and at most MaxTrackPoints points.
    void tracksAreBounded()
    {
        MapStations stations;
        const qint64 minute = 60'000;
        for (int i = 0; i < 200; ++i)
            stations.place(u"MOVER"_s, u"MOVER"_s, {10 + i * 0.01, 20}, {'/', '>'}, i * minute / 4);
        const auto &track = stations.stations().front().track;
        QCOMPARE(int(track.size()), MapStations::MaxTrackPoints);
        stations.place(u"MOVER"_s, u"MOVER"_s, {13, 20}, {'/', '>'}, 200 * minute);
        QCOMPARE(int(stations.stations().front().track.size()), 2);
    }

    // A move of MinMoveM or more, in any direction, makes a track point;
    // a nearer one (GPS jitter) only brings the last point's time forward.
    void tracksSkipJitter_data()
    {
        QTest::addColumn<double>("north"); // metres
        QTest::addColumn<double>("east");
        QTest::addColumn<bool>("moved");
        QTest::newRow("north 19 m") << 19.0 << 0.0 << false;
        QTest::newRow("north 20.01 m") << 20.01 << 0.0 << true;
        QTest::newRow("north 21 m") << 21.0 << 0.0 << true;
        QTest::newRow("south 25 m") << -25.0 << 0.0 << true;
        QTest::newRow("east 19 m") << 0.0 << 19.0 << false;
        QTest::newRow("east 21 m") << 0.0 << 21.0 << true;
        QTest::newRow("north-east 14 and 14 m") << 14.0 << 14.0 << false;
        QTest::newRow("north-east 15 and 15 m") << 15.0 << 15.0 << true;
    }

    void tracksSkipJitter()
    {
        QFETCH(double, north);
        QFETCH(double, east);
        QFETCH(bool, moved);
        const double metresPerDegree = geo::EarthRadiusKm * 1000 * std::numbers::pi / 180;
        const geo::Position start{60, 10};
        const geo::Position there{start.latitude + north / metresPerDegree,
                                  start.longitude + east / (metresPerDegree * std::cos(start.latitude * std::numbers::pi / 180))};
        QCOMPARE(geo::distanceKm(start, there) * 1000 >= MapStations::MinMoveM, moved); // the table's own check
        MapStations stations;
        stations.place(u"MOVER"_s, u"MOVER"_s, start, {'/', '>'}, 0);
        stations.place(u"MOVER"_s, u"MOVER"_s, there, {'/', '>'}, 1000);
        const auto &track = stations.stations().front().track;
        QCOMPARE(int(track.size()), moved ? 2 : 1);
        QCOMPARE(track.back().utcMs, 1000);
    }

    // With no tiles the map draws its grid: the meridian 0 and the
    // equator are lines of the grid's colour, labelled, and no tile is
    // drawn or asked for.
    void gridWithoutTiles()
    {
        MapStations stations;
        TileStore tiles;
        MapRenderer renderer;
        MapView view;
        view.size = QSizeF(400, 300);
        view.zoom = 2;
        MapScene scene;
        scene.stations = &stations;
        scene.tiles = &tiles;
        QImage image(400, 300, QImage::Format_ARGB32_Premultiplied);
        QPainter painter(&image);
        QList<TileId> missing;
        const FrameCounts counts = renderer.paint(painter, view, scene, &missing);
        painter.end();
        QCOMPARE(counts.tiles, 0);
        QVERIFY(missing.isEmpty());
        QCOMPARE(MapRenderer::gridStepDeg(view), 30.0);
        const QColor background = image.pixelColor(5, 100);
        QVERIFY(image.pixelColor(200, 100) != background); // meridian 0 at the centre
        QVERIFY(image.pixelColor(100, 150) != background); // the equator
        QCOMPARE(image.pixelColor(100, 120), background);
    }

    // With a source the view's missing tiles are listed, the centre's first,
    // and the default server's attribution is drawn.
    void listsMissingTiles()
    {
        MapStations stations;
        TileStore tiles;
        QTemporaryDir cache;
        QCOMPARE(tiles.useServer(DefaultTileUrl.toString(), cache.path()), QString());
        QCOMPARE(tiles.attribution(), DefaultAttribution.toString());
        MapRenderer renderer;
        QImage image(256, 256, QImage::Format_ARGB32_Premultiplied);
        const MapView view = viewOf(image, {0, 0}, 3);
        QPainter painter(&image);
        QList<TileId> missing;
        MapScene scene;
        scene.stations = &stations;
        scene.tiles = &tiles;
        renderer.paint(painter, view, scene, &missing);
        QCOMPARE(missing.size(), 4);
        for (const TileId &tile : missing)
            QVERIFY(tile.z == 3 && tile.x >= 3 && tile.x <= 4 && tile.y >= 3 && tile.y <= 4);
    }

    // Each grid line's label names its own degree: a step of 0.25 needs
    // two decimals, 0.5 one, 0.005 three.
    void gridLabels_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<bool>("latitude");
        QTest::addColumn<double>("step");
        QTest::addColumn<QString>("label");
        QTest::newRow("whole degrees") << 50.0 << true << 10.0 << u"50°N"_s;
        QTest::newRow("equator") << 0.0 << true << 10.0 << u"0°"_s;
        QTest::newRow("a half") << -2.5 << false << 0.5 << u"2.5°W"_s;
        QTest::newRow("a quarter") << -72.25 << false << 0.25 << u"72.25°W"_s;
        QTest::newRow("three quarters") << 45.75 << true << 0.25 << u"45.75°N"_s;
        QTest::newRow("a quarter's whole degree") << -72.0 << false << 0.25 << u"72.00°W"_s;
        QTest::newRow("a tenth") << 10.1 << false << 0.1 << u"10.1°E"_s;
        QTest::newRow("five thousandths") << 49.005 << true << 0.005 << u"49.005°N"_s;
        QTest::newRow("two thousandths") << -0.002 << true << 0.002 << u"0.002°S"_s;
        QTest::newRow("summed steps off by a little") << 0.25 + 0.25 + 0.25 - 1e-13 << true << 0.25 << u"0.75°N"_s;
        QTest::newRow("near zero") << 1e-15 << false << 0.25 << u"0.00°"_s;
    }
    void gridLabels()
    {
        QFETCH(double, value);
        QFETCH(bool, latitude);
        QFETCH(double, step);
        QTEST(MapRenderer::gridLabel(value, latitude, step), "label");
    }

    void ringsStandOutFromLightTiles_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<qreal>("dpr");
        QTest::newRow("light, scale 1") << false << 1.0;
        QTest::newRow("light, scale 2") << false << 2.0;
        QTest::newRow("dark, scale 1") << true << 1.0;
        QTest::newRow("dark, scale 2") << true << 2.0;
    }

    // OpenStreetMap's land colour is the lightest of its large areas: the
    // rings keep 3:1 against it in either theme. Measured east of my
    // station, where only the rings cross (their labels are north).
    void ringsStandOutFromLightTiles()
    {
        QFETCH(bool, dark);
        QFETCH(qreal, dpr);
        const QColor land(0xf2, 0xef, 0xe9);
        QPointF centre;
        const QImage image = ringsOverTiles(land, dark, dpr, &centre);
        double best = 1;
        const int y = int(centre.y() * dpr);
        for (int x = int((centre.x() + 14) * dpr); x < image.width(); ++x) {
            for (int dy = -1; dy <= 1; ++dy)
                best = std::max(best, contrast(image.pixelColor(x, y + dy), land));
        }
        QVERIFY2(best >= 3, qPrintable(u"the rings reach %1:1"_s.arg(best, 0, 'f', 2)));
    }

    // A ring's label crosses whatever the tile shows there: a halo keeps
    // it apart from a mid grey (a road, a built-up area), where the ring's
    // own colour has no contrast at all.
    void ringLabelsHaveAHalo()
    {
        const QColor grey(0x77, 0x77, 0x77);
        QPointF centre;
        const QImage image = ringsOverTiles(grey, false, 1, &centre);
        // The first ring straight north of my station, where its label begins.
        int ringY = -1;
        for (int y = int(centre.y()) - 14; y > 0 && ringY < 0; --y) {
            if (image.pixelColor(int(centre.x()), y) != grey)
                ringY = y;
        }
        QVERIFY(ringY > 0);
        int light = 0;
        for (int y = std::max(0, ringY - 20); y <= ringY; ++y) {
            for (int x = int(centre.x()) + 2; x < int(centre.x()) + 50; ++x)
                light += contrast(image.pixelColor(x, y), grey) >= 3 && luminance(image.pixelColor(x, y)) > 0.5;
        }
        QVERIFY2(light >= 20, qPrintable(u"%1 halo pixels"_s.arg(light)));
    }

    void ringSteps_data()
    {
        QTest::addColumn<double>("span");
        QTest::addColumn<double>("step");
        QTest::newRow("40 km") << 40.0 << 5.0;
        QTest::newRow("100 km") << 100.0 << 20.0;
        QTest::newRow("300 km") << 300.0 << 50.0;
        QTest::newRow("20 km") << 20.0 << 5.0;
        QTest::newRow("3 km") << 3.0 << 0.5;
    }
    void ringSteps()
    {
        QFETCH(double, span);
        QTEST(MapRenderer::ringStep(span), "step");
    }

    // Thousands of stations on one spot draw one symbol and one call.
    void denseSpotsAreThinned()
    {
        MapStations stations;
        for (int i = 0; i < 5000; ++i)
            stations.place(u"S%1"_s.arg(i), u"S%1"_s.arg(i), {50 + (i % 3) * 1e-6, 10}, {'/', '-'}, 0);
        MapRenderer renderer;
        QImage image(300, 200, QImage::Format_ARGB32_Premultiplied);
        const MapView view = viewOf(image, {50, 10}, 10);
        QPainter painter(&image);
        MapScene scene;
        scene.stations = &stations;
        scene.selected = u"S4999"_s;
        const FrameCounts counts = renderer.paint(painter, view, scene);
        QCOMPARE(counts.visible, 5000);
        QCOMPARE(counts.symbols, 2); // the first and the selected one
        QCOMPARE(counts.labels, 1);  // the selected one's: the other would cover it
    }

    // A call is not drawn over another station's symbol: the first
    // station's call would reach the second's symbol, 25 pixels right.
    void callsLeaveSymbolsFree()
    {
        MapRenderer renderer;
        QImage image(300, 200, QImage::Format_ARGB32_Premultiplied);
        const MapView view = viewOf(image, {50, 10}, 12);
        MapStations stations;
        const auto placeAt = [&](const QString &call, QPointF at) {
            stations.place(call, call, unproject(view.toWorld(at)), {'/', '-'}, 0);
        };
        placeAt(u"DL1ABC-10"_s, {100, 100});
        placeAt(u"DL2XYZ"_s, {125, 100});
        image.fill(Qt::white);
        QPainter painter(&image);
        MapScene scene;
        scene.stations = &stations;
        FrameCounts counts = renderer.paint(painter, view, scene);
        QCOMPARE(counts.symbols, 2);
        QCOMPARE(counts.labels, 1); // the second's; the first's would cover its symbol
        const QColor house = image.pixelColor(125 - 5, 100);
        QVERIFY2(house.green() > house.red() + 40 && house.green() < 200, qPrintable(house.name()));
        // Apart, both have room.
        stations.clear();
        placeAt(u"DL1ABC-10"_s, {100, 100});
        placeAt(u"DL2XYZ"_s, {100, 130});
        counts = renderer.paint(painter, view, scene);
        QCOMPARE(counts.labels, 2);
    }

    // Stations on one spot are one symbol with their count; a click there
    // finds them all, the most recently heard first, and a click beside
    // it the lone one.
    void crowdedSpotsShowTheirCount()
    {
        MapRenderer renderer;
        QImage image(300, 200, QImage::Format_ARGB32_Premultiplied);
        const MapView view = viewOf(image, {50, 10}, 12);
        MapStations stations;
        const geo::Position spot = unproject(view.toWorld({100, 100}));
        stations.place(u"A1A"_s, u"A1A"_s, spot, {'/', '-'}, 1000);
        stations.place(u"B2B"_s, u"B2B"_s, spot, {'/', '>'}, 3000);
        stations.place(u"EVENT"_s, u"C3C"_s, spot, {'/', 'x'}, 2000, true);
        stations.place(u"D4D"_s, u"D4D"_s, unproject(view.toWorld({200, 100})), {'/', '-'}, 0);
        MapScene scene;
        scene.stations = &stations;
        QImage plain = image;
        plain.fill(Qt::white);
        image.fill(Qt::white);
        QPainter painter(&image);
        const FrameCounts counts = renderer.paint(painter, view, scene);
        painter.end();
        QCOMPARE(counts.visible, 4);
        QCOMPARE(counts.symbols, 2);
        QCOMPARE(counts.crowded, 1);

        const auto callsAt = [&](QPointF at) {
            QStringList calls;
            for (int index : MapRenderer::spotAt(view, stations, at))
                calls << stations.stations()[size_t(index)].call;
            return calls;
        };
        QCOMPARE(callsAt({103, 98}), (QStringList{u"B2B"_s, u"EVENT"_s, u"A1A"_s}));
        QCOMPARE(callsAt({199, 101}), QStringList{u"D4D"_s});
        QCOMPARE(callsAt({150, 150}), QStringList());
        // The count is drawn: the badge's red over the symbol's upper left.
        bool red = false;
        for (int y = 84; y < 96; ++y)
            for (int x = 86; x < 100; ++x)
                red = red || (image.pixelColor(x, y).red() > 150 && image.pixelColor(x, y).green() < 100);
        QVERIFY(red);
    }

    // A frame makes the calls' images it has time for and leaves the rest
    // to the next frames (the dock draws again while some wait): each call
    // is drawn or waiting, none is lost, and all are drawn in the end.
    void callsComeOverFrames()
    {
        MapRenderer renderer;
        QImage image(1600, 1600, QImage::Format_ARGB32_Premultiplied);
        const MapView view = viewOf(image, {50, 10}, 12);
        MapStations stations;
        // Far enough apart that every call has room: 100 px across, 24 down.
        constexpr int Columns = 16;
        constexpr int Rows = 64;
        for (int i = 0; i < Columns * Rows; ++i) {
            const QPointF at(20 + (i % Columns) * 100, 20 + (i / Columns) * 24);
            stations.place(u"T%1"_s.arg(i), u"T%1"_s.arg(i), unproject(view.toWorld(at)), {'/', '-'}, 0);
        }
        MapScene scene;
        scene.stations = &stations;
        scene.selected = u"T500"_s;
        int drawn = 0;
        for (int frame = 0; frame < Columns * Rows; ++frame) {
            QPainter painter(&image);
            const FrameCounts counts = renderer.paint(painter, view, scene);
            QCOMPARE(counts.symbols, Columns * Rows);
            QCOMPARE(counts.labels + counts.labelsLater, Columns * Rows);
            QVERIFY(counts.labels >= std::max(drawn, 1)); // the selected one's at once
            drawn = counts.labels;
            if (counts.labelsLater == 0)
                break;
        }
        QCOMPARE(drawn, Columns * Rows);
    }
};

QTEST_MAIN(TestMap)
#include "tst_map.moc"
