// The My station dialog: Save stores nothing while a field is wrong and
// says which, and closes the dialog only once stored; the units it stores
// are the APRS line's, [VIEW] Units.
#include "mystationdialog.h"
#include "programsettings.h"
#include "reportersupport.h"
#include "richtextsupport.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QPushButton>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace korvale;
using namespace korvale::test;
using namespace Qt::StringLiterals;

class TestMyStationDialog : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        m_settings = std::make_unique<ProgramSettings>(m_dir->filePath(u"settings.ini"_s));
        m_reporter = CollectingReporter();
        m_dialog = std::make_unique<MyStationDialog>(*m_settings, m_reporter);
    }

    void save_data()
    {
        QTest::addColumn<QString>("call");
        QTest::addColumn<QString>("patterns");
        QTest::addColumn<QString>("position");
        QTest::addColumn<QString>("error"); // empty: stored
        QTest::newRow("all empty") << QString() << QString() << QString() << QString();
        QTest::newRow("all good") << u" n0call-9 "_s << u"n0call-*, W1AW"_s << u"FN31pr"_s << QString();
        QTest::newRow("bad call") << u"N0CALL-99"_s << QString() << QString()
                                  << u"The call \"N0CALL-99\" must end in an SSID from 0 to 15 after its '-'"_s;
        QTest::newRow("bad pattern") << u"N0CALL"_s << u"N0CALL-*, *"_s << QString()
                                     << u"The pattern \"*\" would match every station"_s;
        QTest::newRow("bad position") << u"N0CALL"_s << QString() << u"49.0583 -190"_s
                                      << u"The position is not one: longitude: must be within 180 degrees (at \"-190\")"_s;
    }

    void save()
    {
        QFETCH(QString, call);
        QFETCH(QString, patterns);
        QFETCH(QString, position);
        QFETCH(QString, error);
        m_dialog->findChild<QLineEdit *>(u"CallEdit"_s)->setText(call);
        m_dialog->findChild<QLineEdit *>(u"PatternsEdit"_s)->setText(patterns);
        m_dialog->findChild<QLineEdit *>(u"PositionEdit"_s)->setText(position);
        QSignalSpy changed(m_settings.get(), &ProgramSettings::myStationChanged);
        QCOMPARE(m_dialog->save(), error.isEmpty());
        QCOMPARE(m_reporter.errors, error.isEmpty() ? QStringList() : QStringList{error});
        if (!error.isEmpty()) {
            QCOMPARE(changed.size(), 0);
            QCOMPARE(m_settings->myStation(), MyStationSettings());
            // The fields stay as typed, to be mended.
            QCOMPARE(m_dialog->findChild<QLineEdit *>(u"CallEdit"_s)->text(), call);
        } else if (!call.isEmpty()) {
            QCOMPARE(m_settings->myStation(),
                     (MyStationSettings{u"N0CALL-9"_s, {u"N0CALL-*"_s, u"W1AW"_s}, u"FN31pr"_s}));
        }
    }

    // One choice of units: the dialog shows [VIEW] Units and stores it there.
    void unitsAreTheViewUnits()
    {
        auto *units = m_dialog->findChild<QComboBox *>(u"UnitsBox"_s);
        QCOMPARE(units->currentIndex(), 0);
        QVERIFY(m_settings->setImperialUnits(true));
        m_dialog->readSettings();
        QCOMPARE(units->currentText(), u"Imperial"_s);
        units->setCurrentIndex(0);
        QVERIFY(m_dialog->save());
        QVERIFY(!m_settings->view().imperialUnits);
        QVERIFY(ProgramSettings(m_settings->path()).view().imperialUnits == false);
    }

    // The position's meaning shows while it is typed.
    void showsWhatThePositionMeans()
    {
        auto *position = m_dialog->findChild<QLineEdit *>(u"PositionEdit"_s);
        auto *meaning = m_dialog->findChild<QLabel *>(u"PositionMeaning"_s);
        position->setText(u"49°03.50'N 72°01.75'W"_s);
        QCOMPARE(meaning->text(), u"49.058333 -72.029167, locator FN39xb"_s);
        position->setText(u"49°03.50'N"_s);
        QCOMPARE(meaning->text(), u"a longitude must follow the latitude (at the end)"_s);
        position->clear();
        QVERIFY(meaning->text().startsWith(u"Not set"_s));
    }

    // Save closes the dialog only once the fields are stored; Cancel keeps
    // what is stored, and the next showing shows it, not what was typed.
    void saveClosesOnlyOnceStoredAndCancelForgets()
    {
        auto *call = m_dialog->findChild<QLineEdit *>(u"CallEdit"_s);
        auto *buttons = m_dialog->findChild<QDialogButtonBox *>(u"Buttons"_s);
        m_dialog->show();
        call->setText(u"N0CALL-99"_s);
        buttons->button(QDialogButtonBox::Save)->click();
        QVERIFY(m_dialog->isVisible());
        QCOMPARE(m_reporter.errors.size(), 1);
        QCOMPARE(call->text(), u"N0CALL-99"_s);

        buttons->button(QDialogButtonBox::Cancel)->click();
        QVERIFY(!m_dialog->isVisible());
        QCOMPARE(m_dialog->result(), int(QDialog::Rejected));
        QCOMPARE(m_settings->myStation(), MyStationSettings());
        m_dialog->show();
        QCOMPARE(call->text(), QString());

        call->setText(u"n0call-9"_s);
        buttons->button(QDialogButtonBox::Save)->click();
        QVERIFY(!m_dialog->isVisible());
        QCOMPARE(m_dialog->result(), int(QDialog::Accepted));
        QCOMPARE(m_settings->myStation().call, u"N0CALL-9"_s);
        QCOMPARE(m_reporter.errors.size(), 1);
    }

    // A write that fails is reported with the file's own message, and the
    // dialog stays open.
    void failedWriteKeepsTheDialogOpen()
    {
        QVERIFY(QDir().mkdir(m_settings->path())); // a folder where the file should be
        m_dialog->show();
        m_dialog->findChild<QLineEdit *>(u"CallEdit"_s)->setText(u"N0CALL"_s);
        m_dialog->findChild<QDialogButtonBox *>(u"Buttons"_s)->button(QDialogButtonBox::Save)->click();
        QVERIFY(m_dialog->isVisible());
        QCOMPARE(m_reporter.errors, QStringList{m_settings->writeFailureText()});
    }

    // The meaning quotes what was typed, or read from settings.ini: as text.
    void positionMeaningIsText()
    {
        auto *position = m_dialog->findChild<QLineEdit *>(u"PositionEdit"_s);
        auto *meaning = m_dialog->findChild<QLabel *>(u"PositionMeaning"_s);
        position->setText(u"<b>49</b><img src=picture.png>"_s);
        QVERIFY2(meaning->text().contains(u"<b>49</b>"_s), qPrintable(meaning->text()));
        QCOMPARE(shownText(meaning->text(), meaning->textFormat()), meaning->text());
    }

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<ProgramSettings> m_settings;
    CollectingReporter m_reporter;
    std::unique_ptr<MyStationDialog> m_dialog;
};

QTEST_MAIN(TestMyStationDialog)
#include "tst_mystationdialog.moc"
