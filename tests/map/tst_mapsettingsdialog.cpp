// View > Map settings...: Save stores nothing while the tile URL is one the
// map would refuse and says why; the field's meaning or fault shows beside
// it as text while it is typed; what it stores is [MAP] TileUrl and
// Attribution, every other line of settings.ini kept.
#include "filesupport.h"
#include "mapsettingsdialog.h"
#include "programsettings.h"
#include "reportersupport.h"
#include "tileurl.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace korvale;
using namespace korvale::map;
using namespace korvale::test;
using namespace Qt::StringLiterals;

class TestMapSettingsDialog : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        m_path = m_dir->filePath(u"settings.ini"_s);
    }

    void save_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("meaning"); // beside the field as typed
        QTest::addColumn<QString>("error");   // empty: stored
        QTest::newRow("another server") << u" https://{s}.tiles.example.org/{z}/{x}/{y}.png "_s
                                        << u"Tiles from a.tiles.example.org."_s << QString();
        QTest::newRow("empty: the grid") << QString()
                                         << u"No tiles: the map draws its grid of latitudes and longitudes."_s
                                         << QString();
        QTest::newRow("missing {y}") << u"https://t.example/{z}/{x}.png"_s
                                     << u"{y} is missing: the URL must hold {z}, {x} and {y}"_s
                                     << u"The tile URL is not one the map can use: {y} is missing: the URL must hold "
                                        "{z}, {x} and {y}"_s;
        QTest::newRow("another scheme") << u"file:///srv/tiles/{z}/{x}/{y}.png"_s
                                        << u"The tile URL must start with http:// or https://, not file://"_s
                                        << u"The tile URL is not one the map can use: The tile URL must start with "
                                           "http:// or https://, not file://"_s;
    }

    void save()
    {
        QFETCH(QString, url);
        QFETCH(QString, meaning);
        QFETCH(QString, error);
        const QByteArray before = "[MODEM1]\r\nModem1Host=h\r\n[MAP]\r\nTileFolder=\r\n";
        QVERIFY(writeFile(m_path, before));
        ProgramSettings settings(m_path);
        CollectingReporter reporter;
        MapSettingsDialog dialog(settings, reporter);
        QSignalSpy changed(&settings, &ProgramSettings::mapChanged);
        dialog.findChild<QLineEdit *>(u"TileUrlEdit"_s)->setText(url);
        dialog.findChild<QLineEdit *>(u"AttributionEdit"_s)->setText(u"© Example"_s);
        const auto *shown = dialog.findChild<QLabel *>(u"TileUrlMeaning"_s);
        QCOMPARE(shown->text(), meaning);
        QCOMPARE(shown->textFormat(), Qt::PlainText);
        QCOMPARE(dialog.save(), error.isEmpty());
        QCOMPARE(reporter.errors, error.isEmpty() ? QStringList() : QStringList{error});
        if (!error.isEmpty()) {
            QCOMPARE(changed.size(), 0);
            QCOMPARE(readAll(m_path), before);
            QCOMPARE(dialog.findChild<QLineEdit *>(u"TileUrlEdit"_s)->text(), url); // as typed, to be mended
            return;
        }
        QCOMPARE(changed.size(), 1);
        QCOMPARE(ProgramSettings(m_path).map(), (MapSettings{url.trimmed(), QString(), u"© Example"_s}));
    }

    // Each showing starts from what is stored: the default server when
    // TileUrl is missing, and a note while a folder wins over the URL.
    void showsWhatIsStored()
    {
        {
            ProgramSettings settings(m_path);
            CollectingReporter reporter;
            MapSettingsDialog dialog(settings, reporter);
            QCOMPARE(dialog.findChild<QLineEdit *>(u"TileUrlEdit"_s)->text(), DefaultTileUrl.toString());
            QCOMPARE(dialog.findChild<QLabel *>(u"TileUrlMeaning"_s)->text(), u"Tiles from tile.openstreetmap.org."_s);
            QVERIFY(dialog.findChild<QLabel *>(u"FolderNote"_s)->isHidden());
        }
        QVERIFY(writeFile(m_path, "[MAP]\nTileUrl=\nTileFolder=/srv/tiles\nAttribution=Mine\n"));
        ProgramSettings settings(m_path);
        CollectingReporter reporter;
        MapSettingsDialog dialog(settings, reporter);
        auto *url = dialog.findChild<QLineEdit *>(u"TileUrlEdit"_s);
        QCOMPARE(url->text(), QString());
        QCOMPARE(dialog.findChild<QLineEdit *>(u"AttributionEdit"_s)->text(), u"Mine"_s);
        QVERIFY(!dialog.findChild<QLabel *>(u"FolderNote"_s)->isHidden());
        QVERIFY(dialog.findChild<QLabel *>(u"FolderNote"_s)->text().contains(u"/srv/tiles"_s));
        // OpenStreetMap's button: its server, and its credit by default.
        dialog.findChild<QPushButton *>(u"DefaultButton"_s)->click();
        QCOMPARE(url->text(), DefaultTileUrl.toString());
        QCOMPARE(dialog.findChild<QLineEdit *>(u"AttributionEdit"_s)->text(), QString());
        // Cancel, then a new showing: what is stored again.
        dialog.show();
        dialog.reject();
        dialog.show();
        QCOMPARE(url->text(), QString());
    }

    // The rules of OpenStreetMap's server stand beside the field, as text.
    void showsTheUsagePolicy()
    {
        ProgramSettings settings(m_path);
        CollectingReporter reporter;
        MapSettingsDialog dialog(settings, reporter);
        const auto *policy = dialog.findChild<QLabel *>(u"PolicyText"_s);
        QVERIFY(policy);
        QCOMPARE(policy->textFormat(), Qt::PlainText);
        for (const QString &rule : {u"User-Agent"_s, u"bulk downloading"_s, u"expiry headers"_s, u"attribution"_s,
                                    u"tile server of one's own or a commercial provider"_s})
            QVERIFY2(policy->text().contains(rule), qPrintable(rule));
    }

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_path;
};

QTEST_MAIN(TestMapSettingsDialog)
#include "tst_mapsettingsdialog.moc"
