// The Map dock: a click on a station selects it and says which, keys and
// the wheel move the view, the default server is never asked from the
// offscreen platform, and the selection follows the station list's both
// ways through MapBinding, which takes a change of the map settings at once.
#include "mapbinding.h"
#include "mapdock.h"
#include "mapstations.h"
#include "mapwidget.h"
#include "programsettings.h"
#include "reportersupport.h"
#include "stationmodel.h"
#include "tilestore.h"
#include "tileurl.h"
#include "viewgate.h"

#include <QApplication>
#include <QMainWindow>
#include <QMenu>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTableView>
#include <QTemporaryDir>
#include <QtTest>

using namespace korvale;
using namespace korvale::map;
using namespace Qt::StringLiterals;

class TestMapDock : public QObject
{
    Q_OBJECT

private slots:
    void clickSelectsAStation()
    {
        MapStations stations;
        stations.place(u"N0CALL-9"_s, u"N0CALL-9"_s, {49, -72}, {'/', '>'}, 0);
        stations.place(u"EVENT"_s, u"K5JKL"_s, {49.2, -72.3}, {'/', 'x'}, 0, true);
        MapDock dock(stations);
        dock.resize(400, 300);
        dock.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dock));
        MapWidget *map = dock.map();
        map->centreOn({49.1, -72.15}, 9);
        QSignalSpy clicked(&dock, &MapDock::stationClicked);

        const QPoint event = map->view().toScreen(project({49.2, -72.3})).toPoint();
        QTest::mouseClick(map, Qt::LeftButton, {}, event + QPoint(3, -2));
        QCOMPARE(clicked.size(), 1);
        QCOMPARE(clicked.first(), (QVariantList{u"EVENT"_s, u"K5JKL"_s, true}));
        QCOMPARE(map->selectedStation(), u"EVENT"_s);

        // Empty ground: nothing is picked, the selection stays.
        QTest::mouseClick(map, Qt::LeftButton, {}, QPoint(5, 5));
        QCOMPARE(clicked.size(), 1);
        QCOMPARE(map->selectedStation(), u"EVENT"_s);

        // Selected from elsewhere: no signal, and it is brought into view.
        map->centreOn({0, 0}, 9);
        map->selectStation(u"N0CALL-9"_s);
        QCOMPARE(map->selectedStation(), u"N0CALL-9"_s);
        QVERIFY(map->rect().contains(map->view().toScreen(project({49, -72})).toPoint()));
        map->selectStation(u"NOBODY"_s);
        QCOMPARE(map->selectedStation(), QString());
        QCOMPARE(clicked.size(), 1);
    }

    // A click on a symbol that stands for several stations lists them, the
    // most recently heard first; choosing one selects it.
    void clickOnACrowdedSpotListsIt()
    {
        MapStations stations;
        stations.place(u"N0CALL-9"_s, u"N0CALL-9"_s, {49, -72}, {'/', '>'}, 1000);
        stations.place(u"A&B"_s, u"K5JKL"_s, {49, -72}, {'/', 'x'}, 3000, true);
        stations.place(u"W1AW"_s, u"W1AW"_s, {49, -72}, {'/', '-'}, 2000);
        MapDock dock(stations);
        dock.resize(400, 300);
        dock.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dock));
        MapWidget *map = dock.map();
        map->centreOn({49, -72}, 9);
        QSignalSpy clicked(&dock, &MapDock::stationClicked);

        QTest::mouseClick(map, Qt::LeftButton, {}, map->view().toScreen(project({49, -72})).toPoint());
        QMenu *menu = nullptr;
        QTRY_VERIFY((menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())));
        QStringList texts;
        for (QAction *action : menu->actions())
            texts << action->text();
        QCOMPARE(texts, (QStringList{u"A&&B (K5JKL)"_s, u"W1AW"_s, u"N0CALL-9"_s}));
        QCOMPARE(clicked.size(), 0);
        menu->actions().at(1)->trigger();
        menu->close();
        QCOMPARE(clicked.size(), 1);
        QCOMPARE(clicked.first(), (QVariantList{u"W1AW"_s, u"W1AW"_s, false}));
        QCOMPARE(map->selectedStation(), u"W1AW"_s);
    }

    // A drag moves the world with the mouse; the keys pan by a quarter
    // of the view and zoom by a level; the wheel zooms about the cursor.
    void panAndZoom()
    {
        MapStations stations;
        MapDock dock(stations);
        dock.resize(400, 300);
        dock.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dock));
        MapWidget *map = dock.map();
        map->centreOn({45, 10}, 6);
        const QPointF start = map->view().toScreen(project({45, 10}));

        QTest::mousePress(map, Qt::LeftButton, {}, start.toPoint());
        QTest::mouseMove(map, start.toPoint() + QPoint(20, 10));
        QTest::mouseMove(map, start.toPoint() + QPoint(40, 30));
        QTest::mouseRelease(map, Qt::LeftButton, {}, start.toPoint() + QPoint(40, 30));
        const QPointF moved = map->view().toScreen(project({45, 10}));
        QVERIFY(std::abs(moved.x() - start.x() - 40) < 0.5 && std::abs(moved.y() - start.y() - 30) < 0.5);

        const double zoom = map->view().zoom;
        QTest::keyClick(map, Qt::Key_Plus);
        QCOMPARE(map->view().zoom, zoom + 1);
        QTest::keyClick(map, Qt::Key_Minus);
        QTest::keyClick(map, Qt::Key_Minus);
        QCOMPARE(map->view().zoom, zoom - 1);
        const WorldPoint before = map->view().center;
        QTest::keyClick(map, Qt::Key_Right);
        QVERIFY(map->view().center.x > before.x);
        QTest::keyClick(map, Qt::Key_Up);
        QVERIFY(map->view().center.y < before.y);
    }

    void fetchesOnlyLocallyOffscreen_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("platform");
        QTest::addColumn<bool>("may");
        QTest::newRow("osm offscreen") << u"tile.openstreetmap.org"_s << u"offscreen"_s << false;
        QTest::newRow("loopback offscreen") << u"127.0.0.1"_s << u"offscreen"_s << true;
        QTest::newRow("ipv6 loopback offscreen") << u"::1"_s << u"offscreen"_s << true;
        QTest::newRow("localhost offscreen") << u"LOCALHOST"_s << u"offscreen"_s << true;
        QTest::newRow("lan offscreen") << u"192.168.1.9"_s << u"offscreen"_s << false;
        QTest::newRow("osm on a desktop") << u"tile.openstreetmap.org"_s << u"xcb"_s << true;
    }
    void fetchesOnlyLocallyOffscreen()
    {
        QFETCH(QString, host);
        QFETCH(QString, platform);
        QTEST(mayFetchFrom(host, platform), "may");
    }

    // The default server on the offscreen platform: no tiles, and a note
    // saying so; a bad template names the setting and its fault.
    void tileSettings()
    {
        MapStations stations;
        MapDock dock(stations);
        QTemporaryDir cache;
        dock.useTiles({DefaultTileUrl.toString(), {}, {}}, cache.path());
        QCOMPARE(dock.tiles().source(), TileStore::Source::None);
        QVERIFY(dock.map()->scene().note.contains(u"offscreen"_s));
        dock.useTiles({u"https://t.example/{z}/{x}"_s, {}, {}}, cache.path());
        QCOMPARE(dock.tiles().source(), TileStore::Source::None);
        QCOMPARE(dock.map()->scene().note, u"[MAP] TileUrl: {y} is missing: the URL must hold {z}, {x} and {y}; showing the grid"_s);
        dock.useTiles({u"http://127.0.0.1:9/{z}/{x}/{y}.png"_s, {}, u"Mine"_s}, cache.path());
        QCOMPARE(dock.tiles().source(), TileStore::Source::Server);
        QCOMPARE(dock.tiles().attribution(), u"Mine"_s);
        QCOMPARE(dock.map()->scene().note, QString());
        dock.useTiles({u"http://127.0.0.1:9/{z}/{x}/{y}.png"_s, cache.path(), {}}, cache.path());
        QCOMPARE(dock.tiles().source(), TileStore::Source::Folder);
        dock.useTiles({}, cache.path());
        QCOMPARE(dock.tiles().source(), TileStore::Source::None);
    }

    // Shown for the first time below another dock, the map takes half the
    // window's height, not the little that is left over.
    void firstOpensHalfTheWindowTall()
    {
        QMainWindow window;
        window.resize(1200, 900);
        window.setCentralWidget(new QWidget(&window));
        auto *list = new QDockWidget(u"Stations"_s, &window);
        list->setWidget(new QTableView(list));
        window.addDockWidget(Qt::RightDockWidgetArea, list);
        MapStations stations;
        auto *dock = new MapDock(stations, &window);
        window.addDockWidget(Qt::RightDockWidgetArea, dock);
        dock->hide();
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        dock->show();
        QTRY_VERIFY2(dock->height() >= 900 / 2 - 20, qPrintable(QString::number(dock->height())));
        // Later the operator's size stands.
        window.resizeDocks({dock}, {250}, Qt::Vertical);
        dock->hide();
        dock->show();
        QTest::qWait(20);
        QVERIFY2(std::abs(dock->height() - 250) < 20, qPrintable(QString::number(dock->height())));
    }

    // A tile that failed at one zoom level is named on the map at that
    // level only: at another the tiles are other ones.
    void tileFaultShowsAtItsZoomOnly()
    {
        MapStations stations;
        MapDock dock(stations);
        QTemporaryDir cache;
        dock.useTiles({}, cache.path());
        dock.resize(400, 300);
        dock.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dock));
        MapWidget *map = dock.map();
        const auto at = [map](double zoom) {
            map->centreOn({49, -72}, zoom);
            return map->grab().toImage();
        };
        const QImage clean9 = at(9);
        const QImage clean11 = at(11.2); // drawn from level 11's tiles
        at(9);
        emit dock.tiles().failed(u"tile 9/150/180 from 127.0.0.1: Not Found"_s);
        QVERIFY(at(9) != clean9);
        QCOMPARE(at(11.2), clean11);
        QVERIFY(at(9.3) != clean9); // still level 9's tiles
        // Tiles set anew: the fault goes.
        dock.useTiles({}, cache.path());
        QCOMPARE(at(9), clean9);
        // A fault of the settings shows at every level.
        dock.useTiles({u"https://t.example/{z}/{x}"_s, {}, {}}, cache.path());
        QVERIFY(at(11.2) != clean11);
    }

    // What the map settings store, the map uses at once: another server
    // and its credit, then none.
    void mapSettingsApplyAtOnce()
    {
        QTemporaryDir dir;
        ProgramSettings settings(dir.filePath(u"settings.ini"_s));
        ViewGate views;
        QMainWindow window;
        QMenu viewMenu;
        QTableView list;
        StationIndex index;
        test::CollectingReporter reporter;
        MapBinding binding(window, settings, reporter, views, index, list, viewMenu);
        QVERIFY(binding.dock()->map()->scene().note.contains(u"offscreen"_s)); // the default server
        QVERIFY(settings.setMapTiles(u"http://127.0.0.1:9/{z}/{x}/{y}.png"_s, u"Mine"_s));
        QCOMPARE(binding.dock()->tiles().source(), TileStore::Source::Server);
        QCOMPARE(binding.dock()->tiles().host(), u"127.0.0.1"_s);
        QCOMPARE(binding.dock()->tiles().attribution(), u"Mine"_s);
        QCOMPARE(binding.dock()->map()->scene().note, QString());
        QVERIFY(settings.setMapTiles(QString(), QString()));
        QCOMPARE(binding.dock()->tiles().source(), TileStore::Source::None);
        QCOMPARE(reporter.errors, QStringList());
    }

    // A click on a station selects its first row in the list, a click on
    // an object or item its own row (not its sender's); a row made current
    // in the list selects its station on the map.
    void selectionFollowsTheList()
    {
        QTemporaryDir folder;
        const QString ini = folder.filePath(u"settings.ini"_s);
        QFile file(ini);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[MAP]\r\nTileUrl=\r\n");
        file.close();
        ProgramSettings settings(ini);
        ViewGate views;
        QMainWindow window;
        QMenu viewMenu;
        // An object named as a station is heard too: its own row, after it.
        const QStringList calls{u"W1AW"_s, u"K5JKL"_s, u"N0CALL-9"_s, u"EVENT"_s, u"N0CALL-9"_s};
        const QStringList kinds{u"station"_s, u"station"_s, u"station"_s, u"object"_s, u"item"_s};
        QStandardItemModel rows(int(calls.size()), 1);
        for (int i = 0; i < calls.size(); ++i) {
            rows.setData(rows.index(i, 0), calls[i]);
            rows.setData(rows.index(i, 0), calls[i], stations::StationModel::CallRole);
            rows.setData(rows.index(i, 0), kinds[i], stations::StationModel::KindRole);
        }
        QTableView list;
        list.setModel(&rows);
        StationIndex index;
        test::CollectingReporter reporter;
        MapBinding binding(window, settings, reporter, views, index, list, viewMenu);
        QCOMPARE(viewMenu.actions().size(), 2);
        QCOMPARE(viewMenu.actions().first()->text(), u"Map"_s);
        QCOMPARE(viewMenu.actions().last()->text(), u"Map settings..."_s);
        binding.stations().place(u"N0CALL-9"_s, u"N0CALL-9"_s, {49, -72}, {'/', '>'}, 0);
        binding.stations().place(u"EVENT"_s, u"K5JKL"_s, {49.2, -72.3}, {'/', 'x'}, 0, true);

        emit binding.dock()->stationClicked(u"EVENT"_s, u"K5JKL"_s, true);
        QCOMPARE(list.currentIndex().row(), 3);
        QVERIFY(list.selectionModel()->isRowSelected(3, {}));
        QCOMPARE(binding.dock()->map()->selectedStation(), QString()); // the map's own click marks it, not the echo
        emit binding.dock()->stationClicked(u"N0CALL-9"_s, u"K5JKL"_s, true);
        QCOMPARE(list.currentIndex().row(), 4);
        emit binding.dock()->stationClicked(u"N0CALL-9"_s, u"N0CALL-9"_s, false);
        QCOMPARE(list.currentIndex().row(), 2);
        // An object the list does not hold: its sender's row.
        emit binding.dock()->stationClicked(u"GONE"_s, u"K5JKL"_s, true);
        QCOMPARE(list.currentIndex().row(), 1);

        list.setCurrentIndex(rows.index(2, 0));
        QCOMPARE(binding.dock()->map()->selectedStation(), u"N0CALL-9"_s);
        list.setCurrentIndex(rows.index(0, 0)); // not on the map
        QCOMPARE(binding.dock()->map()->selectedStation(), QString());

        // An opened file's stations in place of the live ones, which stay
        // for the return.
        map::MapStations opened;
        opened.place(u"W1AW"_s, u"W1AW"_s, {48, -71}, {'/', '-'}, 0);
        binding.showStations(&opened);
        list.setCurrentIndex(rows.index(2, 0)); // live only
        QCOMPARE(binding.dock()->map()->selectedStation(), QString());
        list.setCurrentIndex(rows.index(0, 0));
        QCOMPARE(binding.dock()->map()->selectedStation(), u"W1AW"_s);
        binding.showStations(nullptr);
        QCOMPARE(binding.dock()->map()->selectedStation(), QString());
        QCOMPARE(binding.stations().stations().size(), std::size_t(2));
        list.setCurrentIndex(rows.index(2, 0));
        QCOMPARE(binding.dock()->map()->selectedStation(), u"N0CALL-9"_s);

        // The list shows another model ("All time", a file's list): its
        // selection is followed as well.
        QStandardItemModel other(2, 1);
        other.setData(other.index(0, 0), u"W1AW"_s, stations::StationModel::CallRole);
        other.setData(other.index(1, 0), u"EVENT"_s, stations::StationModel::CallRole);
        list.setModel(&other);
        binding.followList();
        list.setCurrentIndex(other.index(1, 0));
        QCOMPARE(binding.dock()->map()->selectedStation(), u"EVENT"_s);
    }
};

QTEST_MAIN(TestMapDock)
#include "tst_mapdock.moc"
