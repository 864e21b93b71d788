// File > Alerts...: Save stores nothing while an entry is wrong and names
// it (a filter's fault with the filter's own message and place); what it
// stores is [ALERTS], every other line of settings.ini kept byte for byte,
// and read back the same.
#include "alertsdialog.h"
#include "filesupport.h"
#include "programsettings.h"
#include "reportersupport.h"
#include "richtextsupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

using namespace korvale;
using namespace korvale::test;
using namespace korvale::alerts;
using namespace Qt::StringLiterals;

Q_DECLARE_METATYPE(korvale::AlertSettings)

class TestAlertsDialog : public QObject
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
        QTest::addColumn<QStringList>("rows"); // "C text" or "F text"
        QTest::addColumn<QString>("error");    // empty: stored
        QTest::addColumn<int>("selectedRow");
        QTest::newRow("good") << QStringList{u"C n0call-*"_s, u"F aprs:weather"_s, u"C "_s} << QString() << -1;
        QTest::newRow("bad filter: the filter's message, the term and its place")
                << QStringList{u"C W1AW"_s, u"F aprs:weather port:x"_s}
                << u"Watch entry 2 (filter): \"port:x\" at character 14: a port is a number from 1 to 256, not \"x\""_s << 1;
        QTest::newRow("bad call pattern, after an empty row")
                << QStringList{u"C "_s, u"C W1AW"_s, u"C N0CALL!"_s}
                << u"Watch entry 2 (call): The pattern \"N0CALL!\" may have only letters, digits, '-', '*' and '?'"_s << 2;
    }

    void save()
    {
        QFETCH(QStringList, rows);
        QFETCH(QString, error);
        QFETCH(int, selectedRow);
        ProgramSettings settings(m_path);
        CollectingReporter reporter;
        AlertsDialog dialog(settings, reporter);
        for (const QString &row : rows)
            dialog.addEntry({row.startsWith(u'C') ? WatchEntry::Kind::Call : WatchEntry::Kind::Filter, row.mid(2)});
        QSignalSpy changed(&settings, &ProgramSettings::alertsChanged);
        QCOMPARE(dialog.save(), error.isEmpty());
        QCOMPARE(reporter.errors, error.isEmpty() ? QStringList() : QStringList{error});
        if (error.isEmpty()) {
            QCOMPARE(settings.alerts().watch, (QStringList{u"call N0CALL-*"_s, u"filter aprs:weather"_s}));
            QCOMPARE(changed.size(), 1);
        } else {
            QCOMPARE(changed.size(), 0);
            QCOMPARE(settings.alerts(), AlertSettings());
            QCOMPARE(dialog.findChild<QTableWidget *>(u"WatchTable"_s)->currentRow(), selectedRow);
        }
    }

    // [ALERTS] written beside the other sections, which stay byte for
    // byte; a shorter list removes the keys past it; read back the same.
    void storesTheSection()
    {
        const QByteArray other = "; mine\r\n[MODEM1]\r\nModem1Host = 127.0.0.1 \r\nModem1Port=8000\r\n\r\n";
        QVERIFY(writeFile(m_path, other));
        ProgramSettings settings(m_path);
        AlertSettings alerts;
        alerts.enabled = false;
        alerts.sound = true;
        alerts.reAlertMinutes = 45;
        alerts.watch = {u"call W1AW"_s, u"filter aprs:weather"_s, u"call K1*"_s};
        QVERIFY(settings.setAlerts(alerts));
        alerts.watch.removeLast();
        QVERIFY(settings.setAlerts(alerts));
        QCOMPARE(readAll(m_path), other + "[ALERTS]\r\nEnabled=0\r\nMessagesToMe=1\r\nReAlertMinutes=45\r\nSound=1\r\n"
                                          "Watch1=call W1AW\r\nWatch2=filter aprs:weather\r\n");
        QCOMPARE(ProgramSettings(m_path).alerts(), alerts);
    }

    void readsTheSection_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<AlertSettings>("alerts");
        QTest::addColumn<QStringList>("problems");
        QTest::newRow("no section: on, messages to me, 30 minutes, no sound")
                << QByteArray("[VIEW]\nUnits=Imperial\n") << AlertSettings() << QStringList();
        QTest::newRow("watch entries until the first gap")
                << QByteArray("[ALERTS]\nSound=1\nWatch1= call W1AW \nWatch2=filter aprs:weather\nWatch4=call K1*\n")
                << AlertSettings{true, true, true, 30, {u"call W1AW"_s, u"filter aprs:weather"_s}} << QStringList();
        QTest::newRow("a re-alert time below a minute")
                << QByteArray("[ALERTS]\nReAlertMinutes=0\n") << AlertSettings()
                << QStringList{u"[ALERTS] ReAlertMinutes: 0 is not a number of minutes from 1 up; 30 is used"_s};
    }

    void readsTheSection()
    {
        QFETCH(QByteArray, file);
        QFETCH(AlertSettings, alerts);
        QFETCH(QStringList, problems);
        QVERIFY(writeFile(m_path, file));
        const ProgramSettings settings(m_path);
        QCOMPARE(settings.alerts(), alerts);
        QCOMPARE(settings.problems(), problems);
    }

    // The dialog shows what is stored; a hand-edited entry that does not
    // read is shown as typed, for Save to name its fault.
    void showsWhatIsStored()
    {
        QVERIFY(writeFile(m_path, "[ALERTS]\nEnabled=0\nReAlertMinutes=12\nWatch1=call W1AW\nWatch2=station K1ABC\n"));
        ProgramSettings settings(m_path);
        CollectingReporter reporter;
        AlertsDialog dialog(settings, reporter);
        QVERIFY(!dialog.findChild<QCheckBox *>(u"EnabledBox"_s)->isChecked());
        QCOMPARE(dialog.findChild<QSpinBox *>(u"ReAlertSpin"_s)->value(), 12);
        const std::vector<WatchEntry> entries = dialog.entries();
        QCOMPARE(entries.size(), 2u);
        QCOMPARE(entries[0], (WatchEntry{WatchEntry::Kind::Call, u"W1AW"_s}));
        QCOMPARE(entries[1], (WatchEntry{WatchEntry::Kind::Call, u"STATION K1ABC"_s}));
        QVERIFY(!dialog.save());
        QCOMPARE(reporter.errors.size(), 1);
        QVERIFY2(reporter.errors[0].startsWith(u"Watch entry 2 (call): "), qPrintable(reporter.errors[0]));
    }

    // My station's call and patterns, as settings.ini holds them, are
    // named as text.
    void myCallHintIsText()
    {
        QVERIFY(writeFile(m_path, "[MYSTATION]\nCall=<b>N0CALL</b>\nPatterns=<img src=picture.png>\n"));
        ProgramSettings settings(m_path);
        CollectingReporter reporter;
        AlertsDialog dialog(settings, reporter);
        const auto *hint = dialog.findChild<QLabel *>(u"MyCallHint"_s);
        QCOMPARE(shownText(hint->text(), hint->textFormat()), u"Messages to <b>N0CALL</b>, <img src=picture.png> are mine."_s);
    }

    // A row added with Add shows its kind whole ("Call", "Filter", not
    // "C", "F"), in a dialog that was empty and in one that was not.
    void kindColumnFitsItsChoices_data()
    {
        QTest::addColumn<QByteArray>("stored");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("one entry") << QByteArray("[ALERTS]\nWatch1=call W1AW\n");
    }

    void kindColumnFitsItsChoices()
    {
        QFETCH(QByteArray, stored);
        if (!stored.isEmpty())
            QVERIFY(writeFile(m_path, stored));
        ProgramSettings settings(m_path);
        CollectingReporter reporter;
        AlertsDialog dialog(settings, reporter);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        dialog.findChild<QPushButton *>(u"AddButton"_s)->click();
        QApplication::processEvents();
        auto *table = dialog.findChild<QTableWidget *>(u"WatchTable"_s);
        for (int row = 0; row < table->rowCount(); ++row) {
            const auto *kind = qobject_cast<QComboBox *>(table->cellWidget(row, 0));
            QVERIFY(kind);
            QVERIFY2(table->columnWidth(0) >= kind->sizeHint().width(),
                     qPrintable(u"row %1: column %2, its choice needs %3"_s.arg(row).arg(table->columnWidth(0))
                                        .arg(kind->sizeHint().width())));
        }
    }

    // A long entry runs past the column's edge, cut short: pointed at, its
    // cell shows it whole, as text, also once edited.
    void longEntriesShowWholeInTheirTooltip()
    {
        const QString filter = u"aprs:weather from:K1* -from:K1ABC-* port:2 <b>via:WIDE2-2</b>"_s;
        QVERIFY(writeFile(m_path, "[ALERTS]\nWatch1=filter " + filter.toUtf8() + "\n"));
        ProgramSettings settings(m_path);
        CollectingReporter reporter;
        AlertsDialog dialog(settings, reporter);
        auto *table = dialog.findChild<QTableWidget *>(u"WatchTable"_s);
        QCOMPARE(table->rowCount(), 1);
        QCOMPARE(shownText(table->item(0, 1)->data(Qt::ToolTipRole).toString()), filter);
        table->item(0, 1)->setText(u"from:W1AW & <i>"_s);
        QCOMPARE(shownText(table->item(0, 1)->data(Qt::ToolTipRole).toString()), u"from:W1AW & <i>"_s);
        dialog.addEntry({WatchEntry::Kind::Call, u"N0CALL-*"_s});
        QCOMPARE(shownText(table->item(1, 1)->data(Qt::ToolTipRole).toString()), u"N0CALL-*"_s);
    }

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_path;
};

QTEST_MAIN(TestAlertsDialog)
#include "tst_alertsdialog.moc"
