// The main window with its settings dialog, driven as the program runs:
// real timers (shortened), a real engine on loopback, a real settings.ini
// and log folder in a temporary directory.
#include "capturewriter.h"
#include "enginesdialog.h"
#include "programsupport.h"
#include "signalwatcher.h"
#include "theme.h"
#include "dialogsupport.h"
#include "filesupport.h"
#include "platformsupport.h"
#include "richtextsupport.h"
#include "testsupport.h"

#include <QAction>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QStyle>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QProcess>
#include <QStandardPaths>
#include "ax25.h"
#include "hextext.h"
#include "monitorview.h"
#include "stationmodel.h"
#include "stationsdock.h"
#include <QThread>
#include <QTimer>
#include <QtTest>


using namespace korvale;
using namespace korvale::test;
using namespace std::chrono_literals;

namespace {

// A menu text as shown: a single & marks the mnemonic and does not show.
QString menuText(QString text)
{
    text.replace(QLatin1String("&&"), QStringLiteral("\x01"));
    text.remove(QLatin1Char('&'));
    return text.replace(QChar(1), QLatin1Char('&'));
}

// The letter after the single &, lower case; nothing when there is none.
QChar mnemonicOf(const QString &text)
{
    for (qsizetype i = 0; i + 1 < text.size(); ++i) {
        if (text[i] == u'&') {
            if (text[i + 1] != u'&')
                return text[i + 1].toLower();
            ++i;
        }
    }
    return {};
}

// Every entry of a menu (or the bar) has a mnemonic of its own.
void verifyMnemonics(const QList<QAction *> &actions, const QString &where)
{
    QSet<QChar> letters;
    for (const QAction *action : actions) {
        if (action->isSeparator() || !action->isVisible())
            continue;
        const QChar letter = mnemonicOf(action->text());
        QVERIFY2(!letter.isNull(), qPrintable(where + ": no mnemonic in " + action->text() + " of " + [&] {
                     QStringList all;
                     for (const QAction *a : actions)
                         all << a->text();
                     return all.join(", ");
                 }()));
        QVERIFY2(!letters.contains(letter), qPrintable(where + ": mnemonic used twice: " + action->text()));
        letters.insert(letter);
    }
}

QColor textColour(const QLabel *label)
{
    return label->palette().color(QPalette::WindowText);
}

// The program's three windows in a temporary folder.
struct Program : ProgramWindows<FakeClock>
{
    explicit Program(const QString &dir, std::chrono::milliseconds connectInterval = 5000ms,
                     const std::function<void(RecordingReporter &)> &prepare = {}, const QString &filter = {})
        : ProgramWindows(dir, [&](Environment &env) {
              if (prepare)
                  prepare(reporter);
              env.openUrl = [this](const QUrl &url) { opened << url; };
              env.connectInterval = connectInterval;
              env.filter = filter;
          })
    {
    }

    template<typename T>
    T *child(const char *name) const
    {
        T *found = form->findChild<T *>(QLatin1String(name));
        if (!found)
            found = settings->findChild<T *>(QLatin1String(name));
        return found;
    }
    QLabel *status() const { return child<QLabel>("LabelModemStatus1"); }
    void setEndpoint(const QString &host, const QString &port) const { saveEndpoint(*settings, host, port); }
    QString fieldText(const char *name) const { return child<QLineEdit>(name)->text(); }

    QList<QUrl> opened;
};

} // namespace

class TestMainWindow : public QObject
{
    Q_OBJECT

private slots:
    void init() { QVERIFY(m_dir.emplace().isValid()); }
    void cleanup() { m_dir.reset(); }

    void startsWithInitialTexts()
    {
        Program program(dir());
        QCOMPARE(program.form->windowTitle(), QStringLiteral("Korvale Velmora [v0.2] x64"));
        QCOMPARE(program.status()->text(), QStringLiteral("not connected"));
        QCOMPARE(textColour(program.status()), QColor(255, 0, 0));
        QCOMPARE(program.child<QLabel>("LabelDateTimeUTC")->text(), QStringLiteral("00.00.0000 00:00:00 UTC"));
        QCOMPARE(textColour(program.child<QLabel>("LabelDateTimeUTC")), QColor(0, 0, 255));
        QCOMPARE(program.child<QLabel>("StatusBar1Panel")->text(), QStringLiteral("Local date and time:: 00.00.00 00:00:00"));
        QCOMPARE(program.child<QLabel>("TimeLastPacket")->text(), QStringLiteral("00:00:00"));
        QCOMPARE(program.child<QLabel>("PacketData")->text(), QStringLiteral("0"));
        QCOMPARE(program.child<QLineEdit>("EditModem1Host")->text(), QStringLiteral("127.0.0.1"));
        QCOMPARE(program.child<QLineEdit>("EditModem1Port")->text(), QStringLiteral("8000"));
        QVERIFY(program.reporter.errors.isEmpty() && program.reporter.messages.isEmpty());
        QVERIFY(QFileInfo(program.form->packetLog().fileName()).exists());
    }

    void endpointAndPositionFromSettings()
    {
        QVERIFY(writeFile(dir() + "/settings.ini",
                  "; kept\r\n[modem1]\r\nModem1Host = \"localhost\"\r\n\r\n[PROGRAM]\r\nKorvaleVelmoraTop=0x78\r\nKorvaleVelmoraLeft=12abc\r\n"));
        Program program(dir());
        QCOMPARE(program.settings->endpoint(), (Endpoint{QStringLiteral("localhost"), QStringLiteral("8000")}));
        QCOMPARE(program.fieldText("EditModem1Host"), QStringLiteral("localhost"));
        QCOMPARE(program.fieldText("EditModem1Port"), QStringLiteral("8000"));

        // The left edge stays where the window system puts a new window.
        program.form->show();
        QVERIFY(QTest::qWaitForWindowExposed(program.form.get()));
        QTRY_COMPARE(program.form->pos(), QPoint(systemPosition().x(), 120));
    }

    void positionOutOfSightIsNotUsed_data()
    {
        QTest::addColumn<QByteArray>("stored");
        QTest::newRow("both far away") << QByteArray("KorvaleVelmoraTop=5000\nKorvaleVelmoraLeft=5000\n");
        QTest::newRow("left far away, top missing") << QByteArray("KorvaleVelmoraLeft=-9000\n");
    }

    void positionOutOfSightIsNotUsed()
    {
        QFETCH(QByteArray, stored);
        QVERIFY(writeFile(dir() + "/settings.ini", "[PROGRAM]\n" + stored));
        Program program(dir());
        program.form->show();
        QVERIFY(QTest::qWaitForWindowExposed(program.form.get()));
        QTest::qWait(20);
        QCOMPARE(program.form->pos(), systemPosition());
    }

    // The connection timer keeps the phase it started with when the window
    // was built; enabling it again while the window is created shifts nothing.
    void lastPacketTimerKeepsItsPhase()
    {
        QVERIFY(writeFile(dir() + "/log", "not a folder")); // FormCreate then shows a message
        QElapsedTimer built;
        built.start();
        Program program(dir(), 5000ms, [](RecordingReporter &reporter) {
            reporter.onMessage = [] { QThread::msleep(300); };
        });
        QVERIFY(built.elapsed() >= 300);
        const auto *timer = program.form->findChild<QTimer *>(QStringLiteral("TimerLastPacket"));
        QVERIFY(timer && timer->isActive());
        QVERIFY2(timer->remainingTime() < 350, qPrintable(QString::number(timer->remainingTime())));
    }

    void connectsRegistersAndReconnects()
    {
        LocalEngine engine;
        Program program(dir(), 50ms);
        QStringList seen;
        connect(&program.form->engineLink(), &EngineLink::statusChanged, this,
                [&] { seen << program.status()->text() + u'/' + textColour(program.status()).name(); });
        program.setEndpoint(QStringLiteral("127.0.0.1"), QString::number(engine.port()));

        QTRY_COMPARE(program.status()->text(), QStringLiteral("connected"));
        QCOMPARE(textColour(program.status()), QColor(0, 128, 0));
        QTRY_COMPARE(engine.received.value(0), openingBytes());
        QCOMPARE(seen.mid(0, 2), (QStringList{"connection.../#808000", "connected/#008000"}));

        // The next tick comes quickly here, so watch the label's history.
        const qsizetype before = seen.size();
        engine.last()->close();
        QTRY_VERIFY(seen.mid(before).contains(QStringLiteral("not connected/#ff0000")));
        QTRY_COMPARE(engine.clients.size(), 2);
        QTRY_COMPARE(engine.received.value(1), openingBytes());
        QTRY_COMPARE(program.status()->text(), QStringLiteral("connected"));
        QVERIFY(program.reporter.errors.isEmpty());
    }

    // A listener that never answers as an engine is no engine: the label
    // says so in olive with the reason in its tooltip, until it answers.
    void listenerThatIsNoEngine()
    {
        LocalEngine engine;
        Program program(dir(), 50ms);
        program.form->engineLink().setAnswerLimit(100ms);
        program.setEndpoint(QStringLiteral("127.0.0.1"), QString::number(engine.port()));
        QTRY_COMPARE(program.status()->text(), QStringLiteral("not an engine"));
        QCOMPARE(textColour(program.status()), QColor(0x80, 0x80, 0x00));
        // The fixed "Modem" box holds the short text; the tooltip says it
        // all, the reason with it.
        const QString tip = test::shownText(program.status()->toolTip());
        QVERIFY2(tip.startsWith(QLatin1String("Connected, but no AGWPE engine answers: ")) && tip.contains(QLatin1String("no answer")),
                 qPrintable(tip));
        const auto *box = program.status()->parentWidget();
        QVERIFY2(program.status()->geometry().right() <= box->contentsRect().right(),
                 qPrintable(QStringLiteral("label ends at %1, the box at %2")
                                    .arg(program.status()->geometry().right()).arg(box->contentsRect().right())));

        QByteArray version(36, '\0');
        version[4] = 'R';
        version[28] = 8;
        engine.send(version + QByteArray("\xd5\x07\x00\x00\x7f\x00\x00\x00", 8));
        QTRY_COMPARE(program.status()->text(), QStringLiteral("connected"));
        QCOMPARE(textColour(program.status()), QColor(0, 128, 0));
        QCOMPARE(test::shownText(program.status()->toolTip()), QStringLiteral("Engine version 2005.127"));
    }

    // The desktop's keys: a mnemonic for every menu entry (underlined only
    // while Alt is held), the standard shortcuts shown beside their
    // commands, the menu bar's labels as they always read.
    void menusFollowDesktopKeys()
    {
        Program program(dir());
        auto *bar = program.form->findChild<QMenuBar *>(QStringLiteral("MainMenu1"));
        QVERIFY(bar);
        QStringList shown;
        for (const QAction *action : bar->actions())
            shown << menuText(action->text());
        QCOMPARE(shown.mid(0, 2), (QStringList{"File", "Clear monitor"}));
        QVERIFY(shown.contains(QStringLiteral("View")));
        QCOMPARE(shown.last(), QStringLiteral("About"));
        verifyMnemonics(bar->actions(), QStringLiteral("menu bar"));
        for (const QAction *action : bar->actions()) {
            if (action->menu())
                verifyMnemonics(action->menu()->actions(), menuText(action->text()));
        }
        auto *file = program.form->findChild<QMenu *>(QStringLiteral("N1"));
        QCOMPARE(menuText(file->actions().first()->text()), QStringLiteral("Settings"));
        QCOMPARE(menuText(program.form->findChild<QAction *>(QStringLiteral("N5"))->text()), QStringLiteral("Exit"));

        const auto shortcut = [&](const char *name) {
            return program.form->findChild<QAction *>(QLatin1String(name))->shortcut();
        };
        QCOMPARE(shortcut("ActionOpenFile"), QKeySequence(QKeySequence::Open));
        QCOMPARE(shortcut("N5"), QKeySequence(QKeySequence::Quit));
        QCOMPARE(shortcut("N3"), QKeySequence(QKeySequence::HelpContents));
        QCOMPARE(program.form->findChild<QAction *>(QStringLiteral("N3"))->shortcutContext(), Qt::WindowShortcut);
        bool findShown = false;
        for (const QAction *action : program.form->findChild<QMenu *>(QStringLiteral("MenuView"))->actions())
            findShown |= action->shortcut() == QKeySequence(QKeySequence::Find);
        QVERIFY(findShown);
    }

    // Esc leaves the settings dialog as Cancel does: nothing is written and
    // the endpoint stays as it was.
    void escapeClosesTheSettingsLikeCancel()
    {
        Program program(dir());
        program.settings->show();
        QVERIFY(QTest::qWaitForWindowActive(program.settings.get()));
        auto *host = program.child<QLineEdit>("EditModem1Host");
        host->setFocus();
        host->selectAll();
        QTest::keyClicks(host, QStringLiteral("engine.local"));
        QTest::keyClick(host, Qt::Key_Escape);
        QVERIFY(!program.settings->isVisible());
        QVERIFY(!QFile::exists(dir() + "/settings.ini"));
        QCOMPARE(host->text(), QStringLiteral("127.0.0.1"));
        QCOMPARE(program.settings->endpoint().host, QStringLiteral("127.0.0.1"));
    }

    // A stored endpoint that fails the same way at every tick shows its box
    // once; the link is left alone.
    void badStoredEndpointIsReportedOnce_data()
    {
        QTest::addColumn<QByteArray>("modem");
        QTest::addColumn<QString>("error");
        QTest::newRow("port not a number") << QByteArray("Modem1Port=abc") << "'abc' is not a valid integer value";
        QTest::newRow("port beyond 65535") << QByteArray("Modem1Port=73536") << "Port 73536 is out of range 1..65535";
        QTest::newRow("port zero") << QByteArray("Modem1Port=0") << "Port 0 is out of range 1..65535";
        QTest::newRow("empty host") << QByteArray("Modem1Host=") << "No address specified";
    }

    void badStoredEndpointIsReportedOnce()
    {
        QFETCH(QByteArray, modem);
        QFETCH(QString, error);
        QVERIFY(writeFile(dir() + "/settings.ini", "[MODEM1]\n" + modem + "\n"));
        Program program(dir(), 10ms);
        QSignalSpy status(&program.form->engineLink(), &EngineLink::statusChanged);
        QTRY_VERIFY(!program.reporter.errors.isEmpty());
        QTest::qWait(150); // fifteen more ticks
        QCOMPARE(program.reporter.errors, QStringList{error});
        QCOMPARE(program.status()->text(), QStringLiteral("not connected"));
        if (!error.startsWith(QLatin1String("No address")))
            QVERIFY(status.isEmpty()); // no attempt was made
    }

    // A connection that succeeded lets the same failure be shown again.
    void repeatedFailureShownAgainAfterAConnection()
    {
        QVERIFY(writeFile(dir() + "/settings.ini", "[MODEM1]\nModem1Port=abc\n"));
        LocalEngine engine;
        QByteArray oversized = rawFrame(QByteArray()).first(36);
        oversized[28] = char(0xFF);
        oversized[29] = char(0xFF);
        oversized[30] = char(0xFF);
        connect(&engine.server, &QTcpServer::newConnection, this, [&] { engine.send(oversized); });
        Program program(dir(), 10ms);
        QTRY_COMPARE(program.reporter.errors.size(), 1);

        program.setEndpoint(QStringLiteral("127.0.0.1"), QString::number(engine.port()));
        QTRY_VERIFY(engine.clients.size() >= 3);
        const QString tooLong = QStringLiteral("Engine frame with a data length of 16777215 bytes exceeds the limit of 65536 bytes; connection closed");
        QTRY_VERIFY(program.reporter.errors.count(tooLong) >= 2);
    }

    void framesAreLoggedCountedAndShown()
    {
        LocalEngine engine;
        Program program(dir(), 50ms);
        program.setEndpoint(QStringLiteral("127.0.0.1"), QString::number(engine.port()));
        QTRY_COMPARE(program.status()->text(), QStringLiteral("connected"));

        program.clock.utc = DateTime::fromFields(2025, 3, 7, 9, 5, 2);
        engine.send(rawFrame(QByteArray("\x00\xAB\xFF", 3)) + rawFrame(QByteArray()));
        QTRY_COMPARE(program.child<QLabel>("PacketData")->text(), QStringLiteral("2"));
        QCOMPARE(program.child<QLabel>("SumBytes")->text(), QStringLiteral("3"));
        QCOMPARE(readAll(program.form->packetLog().fileName()),
                 QByteArray("2025-03-07T09:05:02UTC\r\n00ABFF\r\n2025-03-07T09:05:02UTC\r\n\r\n"));
        const QString decoded3 = decodedLine(Packet(DateTime{}, 0, QByteArray("\x00\xAB\xFF", 3)));
        const QString decoded0 = decodedLine(Packet(DateTime{}, 0, QByteArray()));
        QVERIFY(decoded3.startsWith(QLatin1String("Port 1: ")) && decoded3.endsWith(QLatin1String("]")));
        QTRY_COMPARE(program.child<QPlainTextEdit>("RichEdit1")->toPlainText(),
                     "2025-03-07T09:05:02UTC>Packet: 3 byte(s).\n" + decoded3 + "\n00ABFF\nASCII:\n \u00AB\n\n"
                     "2025-03-07T09:05:02UTC>Packet: 0 byte(s).\n" + decoded0 + "\n\nASCII:\n\n\n");

        // Clearing the monitor leaves the counters alone.
        program.form->N2Click();
        QVERIFY(program.child<QPlainTextEdit>("RichEdit1")->toPlainText().isEmpty());
        engine.send(rawFrame("AB"));
        QTRY_COMPARE(program.child<QLabel>("PacketData")->text(), QStringLiteral("3"));
        QCOMPARE(program.child<QLabel>("SumBytes")->text(), QStringLiteral("5"));
        QTRY_VERIFY(program.child<QPlainTextEdit>("RichEdit1")->toPlainText().startsWith(QLatin1String("2025-03-07T09:05:02UTC>Packet: 2 byte(s).\nPort 1: ")));
    }

    void clocksShowTheirForms()
    {
        Program program(dir());
        program.form->TimerDateTimeTimer();
        QCOMPARE(program.child<QLabel>("LabelDateTimeUTC")->text(), QStringLiteral("30.01.2024 18:05:09 UTC"));
        QCOMPARE(program.child<QLabel>("StatusBar1Panel")->text(), QStringLiteral("Local date and time: 30.01.2024 21:05:09"));

        // The wall clock is set back ten minutes one second after start-up:
        // the time since the last packet counts on regardless.
        program.clock.local.msecs -= 9 * 60 * 1000 + 59 * 1000;
        program.clock.steady += 1s;
        program.form->TimerLastPacketTimer();
        QCOMPARE(program.child<QLabel>("TimeLastPacket")->text(), QStringLiteral("00:00:01"));

        // Past a day the hours go on.
        program.clock.steady += 25h - 1s;
        program.clock.separator = QLatin1Char('.');
        program.form->TimerLastPacketTimer();
        QCOMPARE(program.child<QLabel>("TimeLastPacket")->text(), QStringLiteral("25.00.00"));
    }

    void logFolderTakenByAFile()
    {
        QVERIFY(writeFile(dir() + "/log", "not a folder"));
        Program program(dir());
        QCOMPARE(program.reporter.messages, QStringList{QStringLiteral("Error: Unable to create \"log\" folder")});
        QVERIFY(!program.form->packetLog().hasLog());
    }

    void saveAndCancel()
    {
        Program program(dir());
        program.settings->show();
        typeEndpoint(*program.settings, QStringLiteral("engine.local"), QStringLiteral("8001"));
        QTest::mouseClick(program.child<QPushButton>("ButtonSettingsSave"), Qt::LeftButton);
        // The new endpoint is used at once, so no restart is asked for.
        QVERIFY(program.reporter.warnings.isEmpty());
        QVERIFY(!program.settings->isVisible());
        const QByteArray saved = readAll(dir() + "/settings.ini");
        QCOMPARE(saved, QByteArray("[MODEM1]\r\nModem1Host=engine.local\r\nModem1Port=8001\r\n"));
        QCOMPARE(program.settings->endpoint(), (Endpoint{QStringLiteral("engine.local"), QStringLiteral("8001")}));

        // Cancel writes nothing and restores the texts the dialog opened with.
        program.settings->show();
        typeEndpoint(*program.settings, QStringLiteral("other"), QStringLiteral("9"));
        QTest::mouseClick(program.child<QPushButton>("ButtonSettingsCancel"), Qt::LeftButton);
        QVERIFY(!program.settings->isVisible());
        QCOMPARE(readAll(dir() + "/settings.ini"), saved);
        QCOMPARE(program.settings->endpoint(), (Endpoint{QStringLiteral("engine.local"), QStringLiteral("8001")}));
        QCOMPARE(program.fieldText("EditModem1Host"), QStringLiteral("engine.local"));

        // So does the title bar's close button, seen at the next showing.
        program.settings->show();
        typeEndpoint(*program.settings, QStringLiteral("half-typ"), QStringLiteral("80"));
        program.settings->close();
        program.settings->show();
        QCOMPARE(program.fieldText("EditModem1Host"), QStringLiteral("engine.local"));
        QCOMPARE(program.fieldText("EditModem1Port"), QStringLiteral("8001"));
    }

    void saveRejectsABrokenEndpoint_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("error");
        QTest::newRow("empty host") << "" << "8000" << "No address specified";
        QTest::newRow("port not a number") << "localhost" << "80a" << "'80a' is not a valid integer value";
        QTest::newRow("port out of range") << "localhost" << "65536" << "Port 65536 is out of range 1..65535";
    }

    void saveRejectsABrokenEndpoint()
    {
        QFETCH(QString, host);
        QFETCH(QString, port);
        QFETCH(QString, error);
        Program program(dir());
        program.settings->show();
        typeEndpoint(*program.settings, host, port);
        QTest::mouseClick(program.child<QPushButton>("ButtonSettingsSave"), Qt::LeftButton);
        QCOMPARE(program.reporter.errors, QStringList{error});
        QVERIFY(program.settings->isVisible()); // open, with the texts as typed
        QCOMPARE(program.fieldText("EditModem1Port"), port);
        QVERIFY(!QFile::exists(dir() + "/settings.ini"));
        QCOMPARE(program.settings->endpoint(), Endpoint{});
    }

    // Enter presses a button only while it has the focus; neither is the default.
    void enterPressesOnlyTheFocusedButton()
    {
        Program program(dir());
        program.settings->show();
        QVERIFY(QTest::qWaitForWindowActive(program.settings.get()));
        QVERIFY(!program.child<QPushButton>("ButtonSettingsSave")->isDefault());
        QVERIFY(!program.child<QPushButton>("ButtonSettingsCancel")->isDefault());

        auto *host = program.child<QLineEdit>("EditModem1Host");
        host->setFocus();
        host->selectAll();
        QTest::keyClicks(host, QStringLiteral("engine.local"));
        QTest::keyClick(host, Qt::Key_Return);
        QTest::keyClick(host, Qt::Key_Enter);
        QVERIFY(program.settings->isVisible());
        QVERIFY(!QFile::exists(dir() + "/settings.ini"));
        QVERIFY(!program.child<QPushButton>("ButtonSettingsSave")->isDefault());

        auto *save = program.child<QPushButton>("ButtonSettingsSave");
        save->setFocus();
        QTest::keyClick(save, Qt::Key_Return);
        QVERIFY(!program.settings->isVisible());
        QCOMPARE(program.settings->endpoint().host, QStringLiteral("engine.local"));
    }

    // A saved endpoint takes over at once: the old connection is closed and
    // the new one made without waiting for a tick.
    void savedEndpointIsUsedAtOnce()
    {
        LocalEngine first;
        LocalEngine second;
        Program program(dir(), 1h);
        program.setEndpoint(QStringLiteral("127.0.0.1"), QString::number(first.port()));
        QTRY_COMPARE(program.status()->text(), QStringLiteral("connected"));
        QTRY_COMPARE(first.received.value(0), openingBytes());

        // Saving the same endpoint again changes nothing.
        program.setEndpoint(QStringLiteral("127.0.0.1"), QString::number(first.port()));
        QTest::qWait(50);
        QCOMPARE(first.clients.size(), 1);

        program.setEndpoint(QStringLiteral("localhost"), QString::number(second.port()));
        QTRY_COMPARE(second.received.value(0), openingBytes());
        QTRY_COMPARE(first.last()->state(), QAbstractSocket::UnconnectedState);
        QTRY_COMPARE(program.status()->text(), QStringLiteral("connected"));
        QVERIFY(program.reporter.errors.isEmpty());
    }

    void closeStoresPositionAndKeepsOtherLines()
    {
        LocalEngine engine;
        const QByteArray before = "; my notes\n[MODEM1]\nModem1Host=127.0.0.1\nModem1Port=" + QByteArray::number(engine.port()) + "\n";
        QVERIFY(writeFile(dir() + "/settings.ini", before));
        Program program(dir(), 50ms);
        QTRY_COMPARE(program.status()->text(), QStringLiteral("connected"));
        program.form->move(40, 30);
        program.form->show();
        QVERIFY(QTest::qWaitForWindowExposed(program.form.get()));
        const QPoint pos = program.form->pos();
        QSignalSpy closed(program.form.get(), &TForm1::closed);

        program.form->close();
        QCOMPARE(closed.size(), 1);
        QCOMPARE(program.status()->text(), QStringLiteral("not connected"));
        QTRY_COMPARE(engine.last()->state(), QAbstractSocket::UnconnectedState);
        QTest::qWait(150);
        QCOMPARE(engine.clients.size(), 1); // a closed window does not connect again
        // The position in its two keys; the window's size and docks in a section of their own.
        const QByteArray saved = readAll(dir() + "/settings.ini");
        const QByteArray position = before + "[PROGRAM]\nKorvaleVelmoraTop=" + QByteArray::number(pos.y())
                + "\nKorvaleVelmoraLeft=" + QByteArray::number(pos.x()) + "\n";
        QCOMPARE(saved.first(std::min(saved.size(), position.size())), position);
        QVERIFY(saved.mid(position.size()).startsWith("[VIEW]\nWidth="));
    }

    void terminationClosesLikeTheCloseButton()
    {
        Program program(dir());
        SignalWatcher watcher;
        connect(&watcher, &SignalWatcher::terminationRequested, program.form.get(), &QWidget::close);
        program.form->show();
        QSignalSpy closed(program.form.get(), &TForm1::closed);
        requestOwnTermination();
        QTRY_COMPARE(closed.size(), 1);
        QVERIFY(readAll(dir() + "/settings.ini").contains("KorvaleVelmoraTop="));
    }

    void exitWritesTheSameFileAsClose()
    {
        Program program(dir());
        program.form->move(10, 20);
        program.form->N5Click();
        const QByteArray afterExit = readAll(dir() + "/settings.ini");
        QVERIFY(afterExit.startsWith("[PROGRAM]\r\nKorvaleVelmoraTop="));
        QVERIFY(!program.form->isVisible());

        QTemporaryDir other;
        Program second(other.path());
        second.form->move(10, 20);
        second.form->close();
        QCOMPARE(readAll(other.path() + "/settings.ini"), afterExit);
    }

    void unwritableSettingsAreReportedOnceOnExit()
    {
        // A folder where settings.ini should be: every write fails.
        QVERIFY(QDir(dir()).mkdir(QStringLiteral("settings.ini")));
        Program program(dir());
        program.form->N5Click();
        QCOMPARE(program.reporter.errorsNow,
                 QStringList{QStringLiteral("Unable to write to %1/settings.ini").arg(dir())});

        program.settings->show();
        QTest::mouseClick(program.child<QPushButton>("ButtonSettingsSave"), Qt::LeftButton);
        QCOMPARE(program.reporter.errors, QStringList{QStringLiteral("Unable to write to %1/settings.ini").arg(dir())});
        QVERIFY(program.reporter.warnings.isEmpty());
        QVERIFY(program.settings->isVisible()); // the dialog stays open with its texts
    }

    void themeIsCarriedAndKeepsProgramColours()
    {
        QVERIFY(!TrySetStyle(QStringLiteral("Windows10 Dark")));
        QCOMPARE(styleNotFoundMessage(QStringLiteral("Windows10 Dark")), QStringLiteral("Style 'Windows10 Dark' not found"));
        QVERIFY(TrySetStyle(QStringLiteral("Windows11 Light")));
        QVERIFY(!qApp->styleSheet().isEmpty());

        Program program(dir());
        program.form->show();
        QVERIFY(QTest::qWaitForWindowExposed(program.form.get()));
        // The status label is drawn in its own red, whatever the theme's text colour.
        const QImage image = program.status()->grab().toImage();
        bool red = false;
        for (int y = 0; y < image.height() && !red; ++y)
            for (int x = 0; x < image.width() && !red; ++x) {
                const QColor c = image.pixelColor(x, y);
                red = c.red() > 200 && c.green() < 80 && c.blue() < 80;
            }
        QVERIFY(red);
        qApp->setStyleSheet(QString());
    }

    // The monitor draws in the theme's colours from the start: choosing the
    // theme already shown changes none of them.
    void choosingTheShownThemeKeepsTheMonitorColours()
    {
        Program program(dir());
        const MonitorView *monitor = program.child<MonitorView>("RichEdit1");
        QCOMPARE(monitor->colours(), MonitorColours::of(LightColours));
        QAction *light = nullptr;
        for (QAction *action : program.form->findChildren<QAction *>()) {
            if (action->isCheckable() && action->actionGroup() && menuText(action->text()) == u"Light")
                light = action;
        }
        QVERIFY(light);
        light->trigger();
        QCOMPARE(monitor->colours(), MonitorColours::of(LightColours));
        QCOMPARE(monitor->colours().decoded, QColor(0x6b, 0x2d, 0x5c)); // as the monitor always drew it
    }

    // The views of our own go to a section of their own; the rest of the
    // file stays as it was, and the next start reads them back.
    void viewChoicesAreKeptInTheirOwnSection()
    {
        const QByteArray before = "; notes\n[MODEM1]\nModem1Host=engine\n";
        QVERIFY(writeFile(dir() + "/settings.ini", before));
        {
            Program program(dir());
            program.form->findChild<QAction *>(QStringLiteral("ActionDecodedLine"))->setChecked(false);
            program.form->findChild<QAction *>(QStringLiteral("ActionCapture"))->setChecked(false);
            program.form->findChild<QAction *>(QStringLiteral("ActionAprsLine"))->setChecked(false);
            program.form->findChild<QAction *>(QStringLiteral("ActionImperialUnits"))->setChecked(true);
            QVERIFY(!program.form->findChild<QAction *>(QStringLiteral("ActionMetricUnits"))->isChecked());
            const QByteArray saved = readAll(dir() + "/settings.ini");
            QVERIFY(saved.startsWith(before + "[VIEW]\nDecodedLine=0\nHexAndText=1\n"));
            QVERIFY(saved.contains("[CAPTURE]\nEnabled=0\n"));
            QVERIFY(saved.contains("AprsLine=0\nUnits=Imperial\n"));
        }
        Program again(dir());
        QCOMPARE(again.child<MonitorView>("RichEdit1")->blockLayout(),
                 (BlockLayout{false, true, false, aprs::Units::Imperial}));
        // One of the two units is checked, the stored one.
        QVERIFY(again.form->findChild<QAction *>(QStringLiteral("ActionImperialUnits"))->isChecked());
        QVERIFY(!again.form->findChild<QAction *>(QStringLiteral("ActionMetricUnits"))->isChecked());
        QVERIFY(!again.form->capture().isEnabled());
    }

    // One choice of units: set in the My station dialog, View > Units and
    // the monitor's APRS line follow it; File > My station... opens it.
    void myStationUnitsAreTheViewUnits()
    {
        Program program(dir());
        auto *myStation = program.form->findChild<QAction *>(QStringLiteral("ActionMyStation"));
        QVERIFY(myStation);
        QCOMPARE(menuText(myStation->text()), QStringLiteral("My station..."));
        QVERIFY(program.store->setImperialUnits(true));
        QVERIFY(program.form->findChild<QAction *>(QStringLiteral("ActionImperialUnits"))->isChecked());
        QVERIFY(!program.form->findChild<QAction *>(QStringLiteral("ActionMetricUnits"))->isChecked());
        QCOMPARE(program.child<MonitorView>("RichEdit1")->blockLayout().units, aprs::Units::Imperial);
        QVERIFY(program.store->setImperialUnits(false));
        QVERIFY(program.form->findChild<QAction *>(QStringLiteral("ActionMetricUnits"))->isChecked());
        QCOMPARE(program.child<MonitorView>("RichEdit1")->blockLayout().units, aprs::Units::Metric);
    }

    // The capture beside the log holds every packet, as tshark reads it.
    void captureBesideTheLog()
    {
        LocalEngine engine;
        Program program(dir(), 50ms);
        program.setEndpoint(QStringLiteral("127.0.0.1"), QString::number(engine.port()));
        QTRY_COMPARE(program.status()->text(), QStringLiteral("connected"));
        QByteArray onPort2 = rawFrame(ax25::encodeMonitorLine("N0CALL-7>APRS,WIDE1-1*:hello"));
        onPort2[0] = 1;
        engine.send(onPort2);
        QTRY_COMPARE(program.child<QLabel>("PacketData")->text(), QStringLiteral("1"));
        const QString capture = program.form->capture().fileName();
        QCOMPARE(QFileInfo(capture).completeBaseName(), QFileInfo(program.form->packetLog().fileName()).completeBaseName());
        QCOMPARE(QFileInfo(capture).suffix(), QStringLiteral("pcap"));
        if (QStandardPaths::findExecutable(QStringLiteral("tshark")).isEmpty())
            QSKIP("tshark is not installed");
        QProcess tshark;
        tshark.start(QStringLiteral("tshark"), {QStringLiteral("-r"), capture, QStringLiteral("-V")});
        QVERIFY(tshark.waitForFinished(30000));
        const QString text = QString::fromUtf8(tshark.readAllStandardOutput());
        QVERIFY2(text.contains(QLatin1String("Port 1")) || text.contains(QLatin1String("port: 1")), qPrintable(text.left(2000)));
        QVERIFY2(text.contains(QLatin1String("N0CALL-7")) && text.contains(QLatin1String("APRS")), qPrintable(text.left(2000)));
    }

    // A filter term that does not parse is named in red and the previous
    // filter stays.
    void filterFieldKeepsTheLastGoodFilter()
    {
        Program program(dir());
        auto *field = program.form->findChild<QLineEdit *>(QStringLiteral("FilterField"));
        auto *error = program.form->findChild<QLabel *>(QStringLiteral("FilterError"));
        auto *monitor = program.child<MonitorView>("RichEdit1");
        field->setText(QStringLiteral("call:N0CALL-*"));
        QTest::keyClick(field, Qt::Key_Return);
        QVERIFY(monitor->hasPacketFilter());
        QVERIFY(error->text().isEmpty());
        field->setText(QStringLiteral("port:2 bogus:x"));
        QTest::keyClick(field, Qt::Key_Return);
        QVERIFY2(error->text().contains(QLatin1String("bogus:")), qPrintable(error->text()));
        QCOMPARE(textColour(error), QColor(255, 0, 0));
        QVERIFY(monitor->hasPacketFilter());
        field->clear();
        QTest::keyClick(field, Qt::Key_Return);
        QVERIFY(!monitor->hasPacketFilter());
    }

    // A filter from the command line is in the field and in force from the
    // first packet.
    void startsWithTheGivenFilter()
    {
        LocalEngine engine;
        Program program(dir(), 50ms, {}, QStringLiteral("call:N0CALL-7"));
        QCOMPARE(program.fieldText("FilterField"), QStringLiteral("call:N0CALL-7"));
        QVERIFY(program.child<QLabel>("FilterError")->text().isEmpty());
        program.setEndpoint(QStringLiteral("127.0.0.1"), QString::number(engine.port()));
        QTRY_COMPARE(program.status()->text(), QStringLiteral("connected"));
        engine.send(rawFrame(ax25::encodeMonitorLine("N1CALL>APRS:not this one"))
                    + rawFrame(ax25::encodeMonitorLine("N0CALL-7>APRS:this one")));
        QTRY_COMPARE(program.child<QLabel>("PacketData")->text(), QStringLiteral("2"));
        auto *monitor = program.child<QPlainTextEdit>("RichEdit1");
        QTRY_VERIFY(monitor->toPlainText().contains(QLatin1String("this one")));
        QVERIFY(!monitor->toPlainText().contains(QLatin1String("not this one")));
    }

    // A stored size no screen can hold (a file from another machine, or
    // edited) opens the window as large as the screen allows, never larger.
    void storedSizeFitsTheScreen_data()
    {
        QTest::addColumn<QByteArray>("view");
        QTest::addColumn<bool>("tall"); // the stored height is more than the screen's
        QTest::newRow("too large") << QByteArray("Width=40000\nHeight=30000\n") << true;
        QTest::newRow("the largest integer") << QByteArray("Width=2147483647\nHeight=2147483647\n") << true;
        QTest::newRow("wider only") << QByteArray("Width=3296\nHeight=450\n") << false;
    }

    void storedSizeFitsTheScreen()
    {
        QFETCH(QByteArray, view);
        QFETCH(bool, tall);
        QVERIFY(writeFile(dir() + "/settings.ini", "[VIEW]\n" + view));
        Program program(dir());
        // As wide as the screen, or as the window's least width where that
        // is more (the offscreen screen is 800 wide; the window with the
        // Stations dock beside the monitor cannot be narrower than 831).
        const QRect available = program.form->screen()->availableGeometry();
        const QSize minimum = program.form->minimumSizeHint();
        QCOMPARE(program.form->width(), std::max(available.width(), minimum.width()));
        QCOMPARE(program.form->height(), tall ? std::max(available.height(), minimum.height()) : minimum.height());
    }

    // The window grows; the group boxes keep their places and the monitor
    // takes the extra room.
    void monitorTakesTheExtraRoom()
    {
        Program program(dir());
        program.form->show();
        QVERIFY(QTest::qWaitForWindowExposed(program.form.get()));
        auto *monitor = program.child<QPlainTextEdit>("RichEdit1");
        const QRect designed = monitor->geometry();
        const QRect infoBox = program.child<QWidget>("GroupBoxInfo")->geometry();
        program.form->resize(program.form->size() + QSize(200, 150));
        QTRY_COMPARE(monitor->height(), designed.height() + 150);
        QVERIFY(monitor->width() > designed.width());
        QCOMPARE(monitor->pos(), designed.topLeft());
        QCOMPARE(program.child<QWidget>("GroupBoxInfo")->geometry(), infoBox);
    }

    // Pause holds the monitor and counts what came meanwhile on its button.
    void pauseCountsOnItsButton()
    {
        LocalEngine engine;
        Program program(dir(), 50ms);
        program.setEndpoint(QStringLiteral("127.0.0.1"), QString::number(engine.port()));
        QTRY_COMPARE(program.status()->text(), QStringLiteral("connected"));
        auto *pause = program.form->findChild<QAction *>(QStringLiteral("ActionPause"));
        pause->setChecked(true);
        engine.send(rawFrame("A") + rawFrame("B") + rawFrame("C"));
        QTRY_COMPARE(pause->text(), QStringLiteral("Paused: 3 new"));
        QCOMPARE(program.child<QLabel>("PacketData")->text(), QStringLiteral("3"));
        QVERIFY(program.child<QPlainTextEdit>("RichEdit1")->toPlainText().isEmpty());
        pause->setChecked(false);
        QCOMPARE(pause->text(), QStringLiteral("Pause"));
        QTRY_VERIFY(program.child<QPlainTextEdit>("RichEdit1")->toPlainText().contains(QLatin1String("Packet: 1 byte(s).")));
    }

    // An opened log is shown with its own times, neither logged nor counted;
    // Clear monitor returns to live traffic.
    void openedLogIsShownNotCounted()
    {
        Program program(dir());
        const QString log = dir() + "/old.log";
        const QByteArray frame = ax25::encodeMonitorLine("N1CALL>APRS:from the past");
        QVERIFY(writeFile(log, "2023-05-06T07:08:09UTC\r\n" + toHexText(frame) + "\r\n"));
        const QByteArray runLog = readAll(program.form->packetLog().fileName());
        QVERIFY(program.form->openFile(log));
        QTRY_VERIFY(program.form->windowTitle().contains(QLatin1String("Showing old.log: 1 frames")));
        QTRY_VERIFY(program.child<QPlainTextEdit>("RichEdit1")->toPlainText().startsWith(QLatin1String("2023-05-06T07:08:09UTC>Packet: ")));
        const QString shown = program.child<QPlainTextEdit>("RichEdit1")->toPlainText();
        QVERIFY(shown.contains(QLatin1String("\nN1CALL>APRS:from the past")));
        QCOMPARE(program.child<QLabel>("PacketData")->text(), QStringLiteral("0"));
        QCOMPARE(readAll(program.form->packetLog().fileName()), runLog);
        // The file's station in its own list; the live list stays as it was.
        QCOMPARE(program.form->findChild<stations::StationsDock *>()->model()->stationCount(), 1);
        QCOMPARE(program.form->stations().stationCount(), 0);

        program.form->N2Click();
        QCOMPARE(program.form->windowTitle(), QStringLiteral("Korvale Velmora [v0.2] x64"));
        QVERIFY(program.child<QPlainTextEdit>("RichEdit1")->toPlainText().isEmpty());
        QVERIFY(!program.form->openFile(dir() + "/missing.log"));
        QCOMPARE(program.reporter.errors.size(), 1);
    }

    // An engine's capture from a run with several engines, opened beside its
    // log, names the engine in each decoded line.
    void openedEngineCaptureNamesTheEngine()
    {
        Program program(dir());
        QVERIFY(writeFile(dir() + "/run.log", ""));
        const QString pcap = dir() + "/run.VHF.pcap";
        const QByteArray frame = ax25::encodeMonitorLine("N1CALL>APRS:on VHF");
        {
            capture::CaptureWriter writer;
            QVERIFY(writer.open(pcap));
            const capture::CaptureRecord record{1'700'000'000'000'000, 1, frame};
            QVERIFY(writer.write(std::span(&record, 1)));
            writer.close();
        }
        QVERIFY(program.form->openFile(pcap));
        QTRY_VERIFY(program.form->windowTitle().contains(QLatin1String("Showing run.VHF.pcap: 1 frames")));
        QTRY_VERIFY(program.child<QPlainTextEdit>("RichEdit1")->toPlainText().contains(
                QLatin1String("VHF 2: N1CALL>APRS:on VHF")));
    }

    void logoOpensTheWebAddress()
    {
        Program program(dir());
        program.form->show();
        QTest::mouseClick(program.child<QLabel>("Image1"), Qt::LeftButton);
        QCOMPARE(program.opened, QList<QUrl>{QUrl(QStringLiteral("https://korvale.example/"))});
    }

    // File > Engines... edits a copy; Save stores the new list through the
    // settings, Cancel nothing.
    void enginesWindowSavesThroughTheSettings()
    {
        Program program(dir(), 1h);
        auto *action = program.child<QAction>("ActionEngines");
        QVERIFY(action);
        const auto openDialog = [&] {
            action->trigger();
            return program.form->findChild<EnginesDialog *>();
        };
        const auto press = [](QWidget *dialog, QDialogButtonBox::StandardButton which) {
            QTest::mouseClick(dialogChild<QDialogButtonBox>(*dialog, "ButtonBox")->button(which), Qt::LeftButton);
        };

        QPointer<EnginesDialog> dialog = openDialog();
        QVERIFY(dialog && dialog->isVisible());
        QTest::mouseClick(dialogChild<QPushButton>(*dialog, "ButtonAdd"), Qt::LeftButton);
        QWidget *editor = dialogChild<QDialog>(*dialog, "EngineEditor");
        QVERIFY(editor);
        auto *kind = dialogChild<QComboBox>(*editor, "ComboKind");
        kind->setCurrentIndex(kind->findText(QStringLiteral("KISS TCP")));
        dialogChild<QLineEdit>(*editor, "EditName")->setText(QStringLiteral("VHF"));
        press(editor, QDialogButtonBox::Ok);
        press(dialog, QDialogButtonBox::Cancel);
        QTRY_VERIFY(!dialog);
        QCOMPARE(program.store->engines().size(), 1);

        dialog = openDialog();
        QVERIFY(dialog);
        QCOMPARE(dialog->engines().size(), 1);
        QTest::mouseClick(dialogChild<QPushButton>(*dialog, "ButtonEnable"), Qt::LeftButton);
        press(dialog, QDialogButtonBox::Save);
        QTRY_VERIFY(!dialog);
        QCOMPARE(program.store->engines().size(), 1);
        QVERIFY(!program.store->engines().front().enabled);
        QVERIFY(readAll(dir() + "/settings.ini").contains("[ENGINE1]"));
        QVERIFY(program.reporter.errors.isEmpty());
    }

private:
    QString dir() const { return m_dir->path(); }
    // Where the window system puts the main window when nothing is stored.
    static QPoint systemPosition()
    {
        QTemporaryDir empty;
        Program program(empty.path());
        program.form->show();
        if (!QTest::qWaitForWindowExposed(program.form.get()))
            return {-1, -1};
        QTest::qWait(20);
        return program.form->pos();
    }
    std::optional<QTemporaryDir> m_dir;
};

QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
