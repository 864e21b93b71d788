// File > Engines... driven as an operator does, offscreen: Save refuses an
// engine that cannot be used, naming it, and hands back the edited list
// once every engine is usable; the buttons and the editor edit the list.
#include "engineeditor.h"
#include "enginesdialog.h"
#include "enginesmodel.h"
#include "enginesupport.h"
#include "dialogsupport.h"
#include "testsupport.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QSignalSpy>
#include <QTableView>
#include <QtTest>

using namespace korvale;
using namespace korvale::test;
using namespace Qt::StringLiterals;

namespace {

EngineSettings kissTcp(const QString &port)
{
    EngineSettings e;
    e.kind = EngineKind::KissTcp;
    e.name = u"VHF"_s;
    e.endpoint = {u"10.0.0.2"_s, port};
    return e;
}

void click(QWidget &dialog, const char *name)
{
    if (auto *button = dialogChild<QPushButton>(dialog, name))
        QTest::mouseClick(button, Qt::LeftButton);
}

void clickBox(QWidget &dialog, QDialogButtonBox::StandardButton which)
{
    if (auto *box = dialogChild<QDialogButtonBox>(dialog, "ButtonBox"))
        QTest::mouseClick(box->button(which), Qt::LeftButton);
}

} // namespace

class TestEnginesDialog : public QObject
{
    Q_OBJECT

private slots:
    void saveRefusesABadPortThenReturnsTheList()
    {
        RecordingReporter reporter;
        EnginesDialog dialog({EngineSettings(), kissTcp(u"70000"_s)}, reporter);
        QSignalSpy accepted(&dialog, &QDialog::accepted);
        dialog.show();

        clickBox(dialog, QDialogButtonBox::Save);
        QCOMPARE(reporter.errors, QStringList{u"Engine 2 (VHF), port: Port 70000 is out of range 1..65535"_s});
        QVERIFY(dialog.isVisible());
        QCOMPARE(accepted.size(), 0);
        auto *table = dialogChild<QTableView>(dialog, "EnginesTable");
        QVERIFY(table);
        QCOMPARE(table->currentIndex().row(), 1);

        // Edit opens on the engine at fault, its port selected; the editor
        // checks as Save does and stays open while the port is wrong.
        click(dialog, "ButtonEdit");
        auto *editor = dialogChild<EngineEditor>(dialog, "EngineEditor");
        QVERIFY(editor && editor->isVisible());
        auto *port = dialogChild<QLineEdit>(*editor, "EditPort");
        QVERIFY(port);
        QCOMPARE(port->selectedText(), u"70000"_s);
        port->setText(u"0"_s);
        clickBox(*editor, QDialogButtonBox::Ok);
        QCOMPARE(reporter.errors.size(), 2);
        QCOMPARE(reporter.errors.last(), u"Engine 2 (VHF), port: Port 0 is out of range 1..65535"_s);
        QVERIFY(editor->isVisible());
        port->setText(u"8001"_s);
        clickBox(*editor, QDialogButtonBox::Ok);
        QVERIFY(!editor->isVisible());

        clickBox(dialog, QDialogButtonBox::Save);
        QCOMPARE(reporter.errors.size(), 2);
        QCOMPARE(accepted.size(), 1);
        QCOMPARE(dialog.engines(), (QList<EngineSettings>{EngineSettings(), kissTcp(u"8001"_s)}));
    }

    // No more engines than are watched can be added.
    void addStopsAtTheMostWatched()
    {
        RecordingReporter reporter;
        QList<EngineSettings> engines{EngineSettings()};
        while (engines.size() < MaxEngines - 1)
            engines << kissTcp(u"%1"_s.arg(8000 + engines.size()));
        EnginesDialog dialog(engines, reporter);
        dialog.show();
        auto *add = dialogChild<QPushButton>(dialog, "ButtonAdd");
        QVERIFY(add);
        QVERIFY(add->isEnabled());
        click(dialog, "ButtonAdd");
        auto *editor = dialogChild<EngineEditor>(dialog, "EngineEditor");
        QVERIFY(editor && editor->isVisible());
        clickBox(*editor, QDialogButtonBox::Ok);
        QCOMPARE(dialog.engines().size(), MaxEngines);
        QVERIFY(!add->isEnabled());
        QVERIFY2(add->toolTip().contains(u"at most %1 engines"_s.arg(MaxEngines)), qPrintable(add->toolTip()));
        click(dialog, "ButtonRemove");
        QCOMPARE(dialog.engines().size(), MaxEngines - 1);
        QVERIFY(add->isEnabled());
    }

    void buttonsEditTheList()
    {
        RecordingReporter reporter;
        EnginesDialog dialog({EngineSettings()}, reporter);
        QSignalSpy rejected(&dialog, &QDialog::rejected);
        dialog.show();
        auto *remove = dialogChild<QPushButton>(dialog, "ButtonRemove");
        QVERIFY(remove);
        QVERIFY(!remove->isEnabled());
        QVERIFY(remove->toolTip().contains(u"Engine 1 cannot be removed"_s));

        // Add a serial TNC: the TCP fields make way for the serial ones.
        click(dialog, "ButtonAdd");
        auto *editor = dialogChild<EngineEditor>(dialog, "EngineEditor");
        QVERIFY(editor && editor->isVisible());
        auto *kind = dialogChild<QComboBox>(*editor, "ComboKind");
        auto *host = dialogChild<QLineEdit>(*editor, "EditHost");
        auto *port = dialogChild<QLineEdit>(*editor, "EditPort");
        auto *device = dialogChild<QLineEdit>(*editor, "EditDevice");
        auto *init = dialogChild<QLineEdit>(*editor, "EditInit");
        QVERIFY(kind && host && port && device && init);
        QVERIFY(!device->isVisibleTo(editor));
        QVERIFY(!init->isVisibleTo(editor));
        kind->setCurrentIndex(kind->findText(u"KISS TCP"_s));
        QCOMPARE(port->text(), u"8001"_s); // the default follows the kind
        QVERIFY(init->isVisibleTo(editor));
        kind->setCurrentIndex(kind->findText(u"KISS serial"_s));
        QVERIFY(!host->isVisibleTo(editor));
        QVERIFY(device->isVisibleTo(editor));
        device->setText(u"/dev/ttyUSB0"_s);
        dialogChild<QLineEdit>(*editor, "EditSpeed")->setText(u"57600"_s);
        init->setText(u"KISS ON\\r"_s);
        clickBox(*editor, QDialogButtonBox::Ok);
        QVERIFY(!editor->isVisible());
        QCOMPARE(reporter.errors, QStringList());

        EngineSettings tnc;
        tnc.kind = EngineKind::KissSerial;
        tnc.endpoint.port = u"8001"_s;
        tnc.device = u"/dev/ttyUSB0"_s;
        tnc.speed = u"57600"_s;
        tnc.init = u"KISS ON\\r"_s;
        QCOMPARE(dialog.engines(), (QList<EngineSettings>{EngineSettings(), tnc}));
        QVERIFY(remove->isEnabled());

        click(dialog, "ButtonEnable");
        QVERIFY(!dialog.engines().at(1).enabled);
        QCOMPARE(dialogChild<QPushButton>(dialog, "ButtonEnable")->text(), u"Enable"_s);

        dialog.setStates({u"Connected"_s});
        QCOMPARE(dialog.model().index(0, EnginesModel::StateColumn).data().toString(), u"Connected"_s);

        click(dialog, "ButtonRemove");
        QCOMPARE(dialog.engines(), QList<EngineSettings>{EngineSettings()});
        clickBox(dialog, QDialogButtonBox::Cancel);
        QCOMPARE(rejected.size(), 1);
    }
};

QTEST_MAIN(TestEnginesDialog)
#include "tst_enginesdialog.moc"
