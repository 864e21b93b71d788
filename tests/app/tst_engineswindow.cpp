// The main window watching several engines at once: engine 1 in the status
// label as always, the others in the status bar, every engine's traffic in
// the one log, the counters and the monitor.
#include "engineindicators.h"
#include "kiss.h"
#include "filesupport.h"
#include "programsupport.h"
#include "richtextsupport.h"
#include "testsupport.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QtTest>

using namespace korvale;
using namespace korvale::test;
using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace {

EngineSettings engineAt(EngineKind kind, quint16 port, const QString &name = {})
{
    EngineSettings e;
    e.kind = kind;
    e.endpoint = {u"127.0.0.1"_s, QString::number(port)};
    e.name = name;
    return e;
}

// The main window on a temporary folder, watching the given engines as
// the command line gives them.
struct Program : ProgramWindows<FakeClock>
{
    Program(const QString &dir, const QList<EngineSettings> &engines)
        : ProgramWindows(dir, [&engines](Environment &env) {
              env.connectInterval = 100ms;
              env.monitorRefreshInterval = 0ms;
              env.engines = engines;
          })
    {
    }

    QLabel *label(const char *name) const { return form->findChild<QLabel *>(QLatin1String(name)); }
    QColor colour(const char *name) const { return label(name)->palette().color(QPalette::WindowText); }
};

} // namespace

class TestEnginesWindow : public QObject
{
    Q_OBJECT

private slots:
    void init() { QVERIFY(m_dir.emplace().isValid()); }
    void cleanup() { m_dir.reset(); }

    // With one engine the status bar holds what it always held.
    void oneEngineHasNoIndicator()
    {
        LocalEngine engine;
        Program program(m_dir->path(), {engineAt(EngineKind::Agwpe, engine.port())});
        QCOMPARE(program.form->engineLinks().count(), 1);
        QCOMPARE(program.form->engineIndicators().indicator(1), nullptr);
        QVERIFY(program.form->findChildren<QLabel *>(QRegularExpression(u"^EngineIndicator"_s)).isEmpty());
        program.form->TimerModemConnectTimer();
        QTRY_VERIFY(engine.last());
        engine.send(rawFrame("\x01"));
        QTRY_COMPARE(program.form->packetMonitor().packetCount(), 1);
        QVERIFY(program.form->findChild<QPlainTextEdit *>(u"RichEdit1"_s)->toPlainText().contains(u"\nPort 1: "_s));
        QCOMPARE(program.form->capture().fileNames(),
                 QStringList{program.form->packetLog().fileName().chopped(4) + u".pcap"_s});
    }

    // As many engines as are watched: their indicators wrap onto more rows
    // of the status bar rather than widen the window past the screen, each
    // in full view.
    void manyEnginesWrapInTheStatusBar()
    {
        QList<EngineSettings> engines;
        for (int i = 1; i <= MaxEngines; ++i)
            engines << engineAt(EngineKind::KissTcp, 1, u"ENGINE-%1"_s.arg(i));
        Program program(m_dir->path(), engines);
        QTemporaryDir other;
        Program two(other.path(), engines.mid(0, 2));
        for (Program *shown : {&program, &two}) {
            shown->form->show();
            QVERIFY(QTest::qWaitForWindowExposed(shown->form.get()));
        }
        // No wider than with one indicator but for the widest name.
        QVERIFY2(program.form->minimumSizeHint().width() <= two.form->minimumSizeHint().width() + 50,
                 qPrintable(u"%1 against %2"_s.arg(program.form->minimumSizeHint().width())
                                    .arg(two.form->minimumSizeHint().width())));
        program.form->resize(900, 600);
        auto *bar = program.form->findChild<QStatusBar *>(u"StatusBar1"_s);
        QTRY_VERIFY(bar->height() >= 3 * 19);
        QCOMPARE(program.form->width(), 900);
        QList<QRect> places;
        for (int i = 1; i < MaxEngines; ++i) {
            QLabel *indicator = program.form->engineIndicators().indicator(i);
            QVERIFY(indicator && indicator->isVisible());
            const QRect place(indicator->mapTo(bar, QPoint(0, 0)), indicator->size());
            QVERIFY2(bar->rect().contains(place), qPrintable(indicator->objectName()));
            for (const QRect &before : std::as_const(places))
                QVERIFY2(!before.intersects(place), qPrintable(indicator->objectName()));
            places << place;
        }
        QVERIFY(program.label("StatusBar1Panel")->isVisible());
    }

    // An AGWPE engine 1 and a KISS engine 2 at once: the label shows engine
    // 1, the indicator engine 2 by name and colour; both engines' frames
    // are logged and counted, and engine 2 going away leaves engine 1's
    // traffic alone.
    void twoEnginesAtOnce()
    {
        LocalEngine agwpe;
        auto kiss = std::make_unique<LocalEngine>();
        const quint16 kissPort = kiss->port();
        Program program(m_dir->path(), {engineAt(EngineKind::Agwpe, agwpe.port()),
                                        engineAt(EngineKind::KissTcp, kissPort, u"VHF"_s)});
        QLabel *indicator = program.form->engineIndicators().indicator(1);
        QVERIFY(indicator);
        QCOMPARE(indicator->objectName(), u"EngineIndicator2"_s);
        QVERIFY(indicator->text().endsWith(u" VHF"_s));

        program.form->TimerModemConnectTimer(); // engine 1 connects on the window's timer, as always
        QTRY_COMPARE(program.label("LabelModemStatus1")->text(), u"connected"_s);
        QTRY_COMPARE(indicator->palette().color(QPalette::WindowText), QColor(0, 128, 0));
        QVERIFY(shownText(indicator->toolTip()).startsWith(u"connected\nVHF (kiss-tcp, 127.0.0.1:"_s));

        QTRY_VERIFY(agwpe.last());
        agwpe.send(rawFrame("\x01\x02"));
        QTRY_COMPARE(program.form->packetMonitor().packetCount(), 1);
        kiss->send(kiss::encodeFrame(0, "\x03"));
        QTRY_COMPARE(program.form->packetMonitor().packetCount(), 2);
        QCOMPARE(program.label("PacketData")->text(), u"2"_s);
        QCOMPARE(program.label("SumBytes")->text(), u"3"_s);
        QTRY_VERIFY(shownText(indicator->toolTip()).contains(u"Frames: 1"_s));
        // Each packet's decoded line names its engine: given or made of host and port.
        const QString monitor = program.form->findChild<QPlainTextEdit *>(u"RichEdit1"_s)->toPlainText();
        QVERIFY2(monitor.contains(u"\n127.0.0.1:%1 1: "_s.arg(agwpe.port())), qPrintable(monitor));
        QVERIFY2(monitor.contains(u"\nVHF 1: "_s), qPrintable(monitor));
        QVERIFY(!monitor.contains(u"Port 1:"_s));

        kiss.reset();
        QTRY_COMPARE(indicator->palette().color(QPalette::WindowText), QColor(255, 0, 0));
        QCOMPARE(program.label("LabelModemStatus1")->text(), u"connected"_s);
        agwpe.send(rawFrame("\x04"));
        QTRY_COMPARE(program.form->packetMonitor().packetCount(), 3);

        // One capture per engine beside the log, named after the engine.
        const QString base = program.form->packetLog().fileName().chopped(4);
        QCOMPARE(program.form->capture().fileNames(),
                 (QStringList{base + u".127.0.0.1_%1.pcap"_s.arg(agwpe.port()), base + u".VHF.pcap"_s}));
        for (const QString &capture : program.form->capture().fileNames())
            QVERIFY2(QFileInfo(capture).size() > 24, qPrintable(capture)); // a header and records

        const QByteArray stamp = "2024-01-30T18:05:09UTC\r\n";
        QCOMPARE(readAll(program.form->packetLog().fileName()),
                 stamp + "0102\r\n" + stamp + "03\r\n" + stamp + "04\r\n");
        QVERIFY(program.reporter.errors.isEmpty());
    }

    // A saved list that changes one engine reconnects that one only; the
    // others, engine 1 among them, keep their connections.
    void savedListKeepsUnchangedEngines()
    {
        LocalEngine first;
        LocalEngine second;
        LocalEngine third;
        Program program(m_dir->path(), {});
        QVERIFY(program.store->setEngines({engineAt(EngineKind::Agwpe, first.port()),
                                           engineAt(EngineKind::KissTcp, second.port(), u"B"_s)}));
        program.form->TimerModemConnectTimer();
        QTRY_COMPARE(program.label("LabelModemStatus1")->text(), u"connected"_s);
        QTRY_COMPARE(program.form->engineLinks().status(1), EngineLink::Status::Connected);
        QCOMPARE(first.clients.size(), 1);

        QVERIFY(program.store->setEngines({engineAt(EngineKind::Agwpe, first.port()),
                                           engineAt(EngineKind::KissTcp, third.port(), u"C"_s)}));
        QTRY_COMPARE(third.clients.size(), 1);
        QTRY_COMPARE(second.last()->state(), QAbstractSocket::UnconnectedState);
        QCOMPARE(first.clients.size(), 1);
        QCOMPARE(first.last()->state(), QAbstractSocket::ConnectedState);
        QCOMPARE(program.label("LabelModemStatus1")->text(), u"connected"_s);
        QVERIFY(program.form->engineIndicators().indicator(1)->text().endsWith(u" C"_s));

        // Engine 1 changed: its link is closed and tried at the new place.
        QVERIFY(program.store->setEngines({engineAt(EngineKind::Agwpe, second.port()),
                                           engineAt(EngineKind::KissTcp, third.port(), u"C"_s)}));
        QTRY_COMPARE(second.clients.size(), 2);
        QTRY_COMPARE(first.last()->state(), QAbstractSocket::UnconnectedState);
        QCOMPARE(third.clients.size(), 1);
    }

    // What settings.ini holds that cannot be used is told once at start;
    // such an engine stays off and is shown so.
    void settingsProblemsAreTold()
    {
        QFile file(m_dir->filePath(u"settings.ini"_s));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[ENGINE2]\r\nKind=ardop\r\nName=HF\r\n");
        file.close();
        Program program(m_dir->path(), {});
        QCOMPARE(program.reporter.messages,
                 QStringList{u"settings.ini [ENGINE2] Kind: 'ardop' is not an engine kind (agwpe, kiss-tcp, "
                             "kiss-serial); the engine stays off"_s});
        QLabel *indicator = program.form->engineIndicators().indicator(1);
        QVERIFY(indicator);
        QVERIFY(shownText(indicator->toolTip()).startsWith(u"off\nHF (agwpe, "_s));
        QCOMPARE(indicator->palette().color(QPalette::WindowText), QColor(128, 128, 128));
    }

private:
    std::optional<QTemporaryDir> m_dir;
};

QTEST_MAIN(TestEnginesWindow)
#include "tst_engineswindow.moc"
