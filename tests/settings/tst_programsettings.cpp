// The one owner of settings.ini: what it reads at start, what each change
// writes (and leaves alone), and whom it tells.
#include "programsettings.h"
#include "settingsfilesupport.h"

#include <QSignalSpy>
#include <QtTest>

using namespace korvale;
using namespace korvale::test;
using namespace Qt::StringLiterals;

namespace {

EngineSettings engineAt(const QString &host, const QString &port)
{
    EngineSettings engine;
    engine.endpoint = {host, port};
    return engine;
}

} // namespace

class TestProgramSettings : public SettingsFileTest
{
    Q_OBJECT

private slots:
    void init() { QVERIFY(freshFolder()); }

    // Each value as stored; what is missing or does not read as its kind
    // keeps the program's default.
    void readsEveryValueOnce_data()
    {
        QTest::addColumn<QByteArray>("file"); // null: no file
        QTest::addColumn<Endpoint>("endpoint");
        QTest::addColumn<WindowPosition>("position");
        QTest::addColumn<ViewSettings>("view");
        QTest::addColumn<bool>("capture");

        QTest::newRow("no file") << QByteArray() << Endpoint() << WindowPosition() << ViewSettings() << true;
        ViewSettings stored;
        stored.width = 900;
        stored.height = 700;
        stored.maximized = true;
        stored.docks = "\x01\x02state";
        stored.decodedLine = false;
        stored.hexAndText = true;
        stored.aprsLine = false;
        stored.imperialUnits = true;
        stored.theme = u"Dark"_s;
        QTest::newRow("all stored")
                << QByteArray("[MODEM1]\r\nModem1Host=engine\r\nModem1Port=$1F40\r\n"
                              "[PROGRAM]\r\nKorvaleVelmoraTop=-20\r\nKorvaleVelmoraLeft=0x10\r\n"
                              "[VIEW]\nWidth=900\nHeight=700\nMaximized=1\nDocks=AQJzdGF0ZQ==\n"
                              "DecodedLine=0\nHexAndText=7\nAprsLine=0\nUnits=imperial\nTheme=Dark\n"
                              "[CAPTURE]\nEnabled=0\n")
                << Endpoint{u"engine"_s, u"$1F40"_s} << WindowPosition{-20, 16} << stored << false;
        ViewSettings broken;
        broken.theme = u"Purple"_s;
        QTest::newRow("broken values keep defaults")
                << QByteArray("[PROGRAM]\nKorvaleVelmoraTop=x\nKorvaleVelmoraLeft=\n[VIEW]\nWidth=wide\n"
                              "Maximized=yes\nDecodedLine=\nAprsLine=off\nUnits=Furlongs\nTheme=Purple\n"
                              "[CAPTURE]\nEnabled=on\n")
                << Endpoint() << WindowPosition() << broken << true;
    }

    void readsEveryValueOnce()
    {
        QFETCH(QByteArray, file);
        if (!file.isNull())
            QVERIFY(write(file));
        const ProgramSettings settings(path());
        QFETCH(Endpoint, endpoint);
        QCOMPARE(settings.engines().size(), 1);
        QCOMPARE(settings.engines().front().endpoint, endpoint);
        QCOMPARE(settings.endpoint(), endpoint);
        QTEST(settings.windowPosition(), "position");
        QTEST(settings.view(), "view");
        QTEST(settings.capture().enabled, "capture");
        // Held, not read again: the file may go away.
        QFile::remove(path());
        QCOMPARE(settings.endpoint(), endpoint);
    }

    // A change writes its keys in place and leaves every other byte alone.
    void writesOnlyItsKeys()
    {
        const QByteArray before = "; notes\r\n[MODEM1]\r\nModem1Host=old\r\nModem1Port=1\r\n[OTHER]\r\nx = 1 \r\n";
        QVERIFY(write(before));
        ProgramSettings settings(path());
        QVERIFY(settings.setEngines({engineAt(u"new"_s, u"8001"_s)}));
        QVERIFY(settings.setWindowPosition(5, -6));
        QVERIFY(settings.setDecodedLine(false));
        QVERIFY(settings.setCaptureEnabled(false));
        QCOMPARE(read(), QByteArray("; notes\r\n[MODEM1]\r\nModem1Host=new\r\nModem1Port=8001\r\n[OTHER]\r\nx = 1 \r\n"
                                    "[PROGRAM]\r\nKorvaleVelmoraTop=5\r\nKorvaleVelmoraLeft=-6\r\n"
                                    "[VIEW]\r\nDecodedLine=0\r\n[CAPTURE]\r\nEnabled=0\r\n"));
        const ProgramSettings again(path());
        QCOMPARE(again.endpoint(), (Endpoint{u"new"_s, u"8001"_s}));
        QCOMPARE(again.windowPosition(), (WindowPosition{5, -6}));
        QVERIFY(!again.view().decodedLine);
        QVERIFY(!again.capture().enabled);
    }

    // Users hear of a change, not of a write that changed nothing.
    void tellsOfChanges()
    {
        ProgramSettings settings(path());
        QSignalSpy engines(&settings, &ProgramSettings::enginesChanged);
        QSignalSpy view(&settings, &ProgramSettings::viewChanged);
        QSignalSpy capture(&settings, &ProgramSettings::captureChanged);
        QVERIFY(settings.setEngines({EngineSettings()}));
        QCOMPARE(engines.size(), 0);
        QVERIFY(read().contains("[MODEM1]")); // Save writes the fields all the same
        QVERIFY(settings.setEngines({engineAt(u"h"_s, u"1"_s)}));
        QCOMPARE(engines.size(), 1);
        QVERIFY(settings.setTheme(u"Dark"_s));
        QVERIFY(settings.setTheme(u"Dark"_s));
        QVERIFY(settings.setHexAndText(false));
        QCOMPARE(view.size(), 2);
        QVERIFY(settings.setCaptureEnabled(true));
        QCOMPARE(capture.size(), 0);
    }

    // [MYSTATION] as stored: blanks around values and patterns dropped; a
    // missing section leaves everything empty.
    void readsMyStation_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<MyStationSettings>("station");
        QTest::newRow("no section") << QByteArray("[VIEW]\nUnits=Imperial\n") << MyStationSettings();
        QTest::newRow("all stored")
                << QByteArray("[MYSTATION]\r\nCall=N0CALL-9\r\nPatterns= N0CALL-* , N0CALL?,,\r\n"
                              "Position=49\xc2\xb0""03.50'N 72\xc2\xb0""01.75'W \r\n")
                << MyStationSettings{u"N0CALL-9"_s, {u"N0CALL-*"_s, u"N0CALL?"_s}, u"49°03.50'N 72°01.75'W"_s};
        QTest::newRow("locator only") << QByteArray("[MYSTATION]\nPosition=FN31pr\n")
                                      << MyStationSettings{QString(), {}, u"FN31pr"_s};
    }

    void readsMyStation()
    {
        QFETCH(QByteArray, file);
        QVERIFY(write(file));
        const ProgramSettings settings(path());
        QTEST(settings.myStation(), "station");
    }

    // [MAP]: a missing TileUrl leaves the choice to the map (its default
    // server); an empty one means no server.
    void readsMap_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<MapSettings>("map");
        QTest::newRow("no section") << QByteArray("[VIEW]\nUnits=Imperial\n") << MapSettings();
        QTest::newRow("empty url") << QByteArray("[MAP]\nTileUrl=\n") << MapSettings{QString(u""_s), {}, {}};
        QTest::newRow("all stored")
                << QByteArray("[MAP]\r\nTileUrl= http://127.0.0.1:8080/{z}/{x}/{y}.png \r\nTileFolder=/srv/tiles\r\n"
                              "Attribution=Tiles by me\r\n")
                << MapSettings{u"http://127.0.0.1:8080/{z}/{x}/{y}.png"_s, u"/srv/tiles"_s, u"Tiles by me"_s};
    }

    void readsMap()
    {
        QFETCH(QByteArray, file);
        QVERIFY(write(file));
        const ProgramSettings settings(path());
        QTEST(settings.map(), "map");
    }

    // The map settings write TileUrl and Attribution into [MAP], every other
    // byte kept (TileFolder too), and tell the map when they changed.
    void writesMapTiles()
    {
        const QByteArray before = "[MODEM1]\r\nModem1Host=h\r\n[MAP]\r\n; a note\r\nTileFolder=/srv/tiles\r\n";
        QVERIFY(write(before));
        ProgramSettings settings(path());
        QSignalSpy changed(&settings, &ProgramSettings::mapChanged);
        const QString url = u"https://tiles.example.org/{z}/{x}/{y}.png"_s;
        QVERIFY(settings.setMapTiles(url, u"© Example"_s));
        QVERIFY(settings.setMapTiles(url, u"© Example"_s));
        QCOMPARE(changed.size(), 1);
        QCOMPARE(read(), before + "TileUrl=https://tiles.example.org/{z}/{x}/{y}.png\r\nAttribution=\xc2\xa9 Example\r\n");
        QCOMPARE(ProgramSettings(path()).map(), (MapSettings{url, u"/srv/tiles"_s, u"© Example"_s}));
        // Empty: no tiles, the grid alone; not the default server.
        QVERIFY(settings.setMapTiles(QString(), QString()));
        QCOMPARE(changed.size(), 2);
        QCOMPARE(ProgramSettings(path()).map(), (MapSettings{QString(u""_s), u"/srv/tiles"_s, QString()}));
    }

    // My station's keys go in a section of their own, every other byte
    // kept; its units are [VIEW]'s, written by setImperialUnits().
    void writesMyStation()
    {
        const QByteArray before = "; mine\r\n[MODEM1]\r\nModem1Host=h\r\n[VIEW]\r\nUnits=Metric\r\n";
        QVERIFY(write(before));
        ProgramSettings settings(path());
        QSignalSpy changed(&settings, &ProgramSettings::myStationChanged);
        const MyStationSettings station{u"N0CALL"_s, {u"N0CALL-*"_s, u"W1AW"_s}, u"49.0583 -72.0292"_s};
        QVERIFY(settings.setMyStation(station));
        QVERIFY(settings.setMyStation(station));
        QCOMPARE(changed.size(), 1);
        QCOMPARE(read(), before + "[MYSTATION]\r\nCall=N0CALL\r\nPatterns=N0CALL-*,W1AW\r\n"
                                  "Position=49.0583 -72.0292\r\n");
        QCOMPARE(ProgramSettings(path()).myStation(), station);

        QVERIFY(settings.setMyStation(MyStationSettings()));
        QCOMPARE(changed.size(), 2);
        QCOMPARE(read(), before + "[MYSTATION]\r\nCall=\r\nPatterns=\r\nPosition=\r\n");
        QCOMPARE(ProgramSettings(path()).myStation(), MyStationSettings());
    }

    // [STATIONSTORE]: DaysKept within 1 to 36500, else the default and a
    // problem naming the key; Show as the dock's choice.
    void readsStationStore_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<int>("daysKept");
        QTest::addColumn<bool>("allTime");
        QTest::addColumn<bool>("problem");
        QTest::newRow("no section") << QByteArray("[VIEW]\n") << 365 << false << false;
        QTest::newRow("stored") << QByteArray("[STATIONSTORE]\r\nDaysKept=30\r\nShow=all\r\n") << 30 << true << false;
        QTest::newRow("run") << QByteArray("[STATIONSTORE]\nShow=run\n") << 365 << false << false;
        QTest::newRow("zero days") << QByteArray("[STATIONSTORE]\nDaysKept=0\n") << 365 << false << true;
        QTest::newRow("too many") << QByteArray("[STATIONSTORE]\nDaysKept=36501\n") << 365 << false << true;
        QTest::newRow("not a number") << QByteArray("[STATIONSTORE]\nDaysKept=a year\n") << 365 << false << true;
        QTest::newRow("a %1 in it") << QByteArray("[STATIONSTORE]\nDaysKept=%1 %2\n") << 365 << false << true;
        QTest::newRow("a NUL in it") << QByteArray("[STATIONSTORE]\nDaysKept=3\0" "0\n", 28) << 365 << false << true;
    }

    void readsStationStore()
    {
        QFETCH(QByteArray, file);
        QVERIFY(write(file));
        const ProgramSettings settings(path());
        QTEST(settings.stationStore().daysKept, "daysKept");
        QTEST(settings.stationStore().allTime, "allTime");
        QFETCH(bool, problem);
        QCOMPARE(settings.problems().size(), problem ? 1 : 0);
        if (problem) {
            QVERIFY(settings.problems().front().contains(u"[STATIONSTORE] DaysKept"));
            // The value as written, whatever it holds; then the limits.
            QVERIFY2(settings.problems().front().endsWith(u"is not a number of days from 1 to 36500; 365 days are kept"),
                     qPrintable(settings.problems().front()));
            QVERIFY(!settings.problems().front().contains(QChar(0)));
        }
    }

    void writesStationsShown()
    {
        const QByteArray before = "; mine\r\n[MODEM1]\r\nModem1Host=h\r\n[STATIONSTORE]\r\nDaysKept=30\r\n";
        QVERIFY(write(before));
        ProgramSettings settings(path());
        QVERIFY(settings.setStationsAllTime(true));
        QCOMPARE(read(), before + "Show=all\r\n");
        QVERIFY(settings.setStationsAllTime(false));
        QCOMPARE(read(), before + "Show=run\r\n");
        QCOMPARE(ProgramSettings(path()).stationStore().daysKept, 30);
    }

    // A failed write says so and leaves the live endpoint as it was.
    void failedWriteKeepsTheEndpoint()
    {
        QVERIFY(QDir(folder()).mkdir(u"settings.ini"_s)); // a folder: every write fails
        ProgramSettings settings(path());
        QSignalSpy engines(&settings, &ProgramSettings::enginesChanged);
        QVERIFY(!settings.setEngines({engineAt(u"h"_s, u"1"_s)}));
        QCOMPARE(settings.endpoint(), Endpoint());
        QCOMPARE(engines.size(), 0);
        QVERIFY(!settings.setWindowPosition(1, 2));
        QCOMPARE(settings.writeFailureText(), u"Unable to write to "_s + path());
    }
};

QTEST_GUILESS_MAIN(TestProgramSettings)
#include "tst_programsettings.moc"
