// The engine list in settings.ini: engine 1 stays in [MODEM1] as it always
// was, its other fields and the further engines go in [ENGINEn] sections,
// and a write touches no other byte of the file.
#include "enginesettings.h"
#include "enginesupport.h"
#include "inifile.h"
#include "programsettings.h"
#include "settingsfilesupport.h"

#include <QtTest>

using namespace korvale;
using namespace korvale::test;
using namespace Qt::StringLiterals;

class TestEngineSettings : public SettingsFileTest
{
    Q_OBJECT

private slots:
    void init() { QVERIFY(freshFolder()); }

    void readEngines_data()
    {
        QTest::addColumn<QByteArray>("file"); // null: no file
        QTest::addColumn<QList<EngineSettings>>("engines");
        QTest::addColumn<QStringList>("problems");

        QTest::newRow("no file") << QByteArray() << QList<EngineSettings>{EngineSettings()} << QStringList();
        QTest::newRow("MODEM1 only, as always")
                << QByteArray("[MODEM1]\r\nModem1Host=engine\r\nModem1Port=$1F40\r\n")
                << QList<EngineSettings>{tcp(EngineKind::Agwpe, u"engine"_s, u"$1F40"_s)} << QStringList();
        EngineSettings serialFirst = serial(u"/dev/ttyUSB0"_s, u"57600"_s, u"KISS ON\\r"_s, u"HF"_s);
        serialFirst.endpoint = {u"h"_s, u"1"_s};
        EngineSettings off = tcp(EngineKind::KissTcp, u"127.0.0.1"_s, u"8001"_s);
        off.enabled = false;
        QTest::newRow("three engines, a gap ends the list")
                << QByteArray("[MODEM1]\nModem1Host=h\nModem1Port=1\n"
                              "[engine1]\nkind=KISS-Serial\nName=HF\nDevice=/dev/ttyUSB0\nSpeed=57600\n"
                              "Init=KISS ON\\r\n"
                              "[ENGINE2]\nKind=kiss-tcp\nHost=::1\nPort=8101\nName=VHF\n"
                              "[ENGINE3]\nKind=kiss-tcp\nEnabled=0\n"
                              "[ENGINE5]\nKind=agwpe\n")
                << QList<EngineSettings>{serialFirst, tcp(EngineKind::KissTcp, u"::1"_s, u"8101"_s, u"VHF"_s), off}
                << QStringList();
        EngineSettings unknown = tcp(EngineKind::Agwpe, u"far"_s, u"8000"_s);
        unknown.enabled = false;
        QTest::newRow("unknown kind: off and told")
                << QByteArray("[ENGINE2]\nKind=ardop\nHost=far\n")
                << QList<EngineSettings>{EngineSettings(), unknown}
                << QStringList{u"settings.ini [ENGINE2] Kind: 'ardop' is not an engine kind (agwpe, kiss-tcp, "
                               "kiss-serial); the engine stays off"_s};
        // Told with its control characters visible: a NUL would end the
        // report where it is printed, and the next would run on in it.
        QTest::newRow("NUL in a kind")
                << QByteArray("[ENGINE2]\nKind=ar\0dop\x1b\nHost=far\n", 32)
                << QList<EngineSettings>{EngineSettings(), unknown}
                << QStringList{u"settings.ini [ENGINE2] Kind: 'ar<0x00>dop<0x1b>' is not an engine kind (agwpe, "
                               "kiss-tcp, kiss-serial); the engine stays off"_s};
        QTest::newRow("broken Enabled keeps the default")
                << QByteArray("[ENGINE1]\nEnabled=yes\n") << QList<EngineSettings>{EngineSettings()} << QStringList();

        // Sections beyond the engines watched are left unread, and said so.
        QByteArray many = "[MODEM1]\nModem1Host=h\nModem1Port=1\n";
        QList<EngineSettings> watched{tcp(EngineKind::Agwpe, u"h"_s, u"1"_s)};
        for (int number = 2; number <= MaxEngines + 5; ++number) {
            many += "[ENGINE" + QByteArray::number(number) + "]\nKind=kiss-tcp\nHost=e" + QByteArray::number(number)
                  + "\nPort=8001\n";
            if (number <= MaxEngines)
                watched << tcp(EngineKind::KissTcp, u"e%1"_s.arg(number), u"8001"_s);
        }
        QTest::newRow("more than are watched")
                << many << watched
                << QStringList{u"settings.ini [ENGINE%1]: Korvale watches at most %2 engines; this engine and any "
                               "after it are not used"_s.arg(MaxEngines + 1).arg(MaxEngines)};
    }

    void readEngines()
    {
        QFETCH(QByteArray, file);
        if (!file.isNull())
            QVERIFY(write(file));
        QStringList problems;
        QTEST(korvale::readEngines(IniFile(path()), &problems), "engines");
        QTEST(problems, "problems");
        const ProgramSettings settings(path());
        QTEST(settings.engines(), "engines");
        QTEST(settings.problems(), "problems");
    }

    // What a save leaves in the file, byte for byte: [MODEM1] rewritten in
    // place as always, the engine sections added, changed in place or
    // removed, every other line kept.
    void writeEngines_data()
    {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QList<EngineSettings>>("engines");
        QTest::addColumn<QByteArray>("after");

        const QByteArray plain = "; notes\r\n[MODEM1]\r\nModem1Host=old\r\nModem1Port=1\r\n[VIEW]\r\nWidth = 9 \r\n";
        QTest::newRow("one default engine: only MODEM1")
                << plain << QList<EngineSettings>{tcp(EngineKind::Agwpe, u"new"_s, u"8001"_s)}
                << QByteArray("; notes\r\n[MODEM1]\r\nModem1Host=new\r\nModem1Port=8001\r\n[VIEW]\r\nWidth = 9 \r\n");
        QTest::newRow("engine 1 named")
                << plain << QList<EngineSettings>{tcp(EngineKind::Agwpe, u"old"_s, u"1"_s, u"VHF"_s)}
                << plain + "[ENGINE1]\r\nKind=agwpe\r\nName=VHF\r\nEnabled=1\r\n";
        QTest::newRow("engine 1 back to the defaults")
                << QByteArray("[MODEM1]\nModem1Host=old\nModem1Port=1\n[ENGINE1]\nKind=agwpe\nName=VHF\n"
                              "; the view\n[VIEW]\nWidth=9\n")
                << QList<EngineSettings>{tcp(EngineKind::Agwpe, u"old"_s, u"1"_s)}
                << QByteArray("[MODEM1]\nModem1Host=old\nModem1Port=1\n; the view\n[VIEW]\nWidth=9\n");
        EngineSettings serialFirst = serial(u"/dev/ttyS0"_s, u"9600"_s, u"KISS ON\\r"_s);
        serialFirst.endpoint = {u"old"_s, u"1"_s}; // [MODEM1] keeps what it held
        QTest::newRow("engine 1 serial, two more")
                << plain
                << QList<EngineSettings>{serialFirst,
                                         tcp(EngineKind::KissTcp, u"::1"_s, u"8001"_s, u"VHF"_s),
                                         serial(u"/dev/rfcomm0"_s, u"57600"_s)}
                << plain + "[ENGINE1]\r\nKind=kiss-serial\r\nEnabled=1\r\nDevice=/dev/ttyS0\r\nSpeed=9600\r\n"
                           "Init=KISS ON\\r\r\n"
                           "[ENGINE2]\r\nKind=kiss-tcp\r\nName=VHF\r\nEnabled=1\r\nHost=::1\r\nPort=8001\r\n"
                           "[ENGINE3]\r\nKind=kiss-serial\r\nEnabled=1\r\nDevice=/dev/rfcomm0\r\nSpeed=57600\r\n";
        QTest::newRow("kind changed: keys that no longer apply go, in place")
                << QByteArray("[MODEM1]\nModem1Host=h\nModem1Port=1\n[ENGINE2]\nKind=kiss-tcp\nName=A\n"
                              "Enabled=1\nHost=x\nPort=8001\nInit=\\r\n[VIEW]\nWidth=9\n")
                << QList<EngineSettings>{tcp(EngineKind::Agwpe, u"h"_s, u"1"_s),
                                         serial(u"/dev/pts/4"_s, u"9600"_s)}
                << QByteArray("[MODEM1]\nModem1Host=h\nModem1Port=1\n[ENGINE2]\nKind=kiss-serial\nEnabled=1\n"
                              "Device=/dev/pts/4\nSpeed=9600\n[VIEW]\nWidth=9\n");
        QTest::newRow("a second section of a name goes with the first")
                << QByteArray("[MODEM1]\nModem1Host=h\nModem1Port=1\n[ENGINE1]\nKind=agwpe\n[VIEW]\nWidth=9\n"
                              "[ENGINE1]\nName=left over\n[ENGINE2]\nKind=agwpe\n[ENGINE2]\nKind=kiss-tcp\n")
                << QList<EngineSettings>{tcp(EngineKind::Agwpe, u"h"_s, u"1"_s)}
                << QByteArray("[MODEM1]\nModem1Host=h\nModem1Port=1\n[VIEW]\nWidth=9\n");
        // A key a person wrote twice: the first is read, and a save that
        // removes it removes the second too, which would be read next.
        QTest::newRow("a second line of a key goes with the first")
                << QByteArray("[MODEM1]\nModem1Host=h\nModem1Port=1\n[ENGINE2]\nKind=kiss-tcp\nName=\nName=VHF\n"
                              "Enabled=1\nHost=::1\nPort=8001\nInit=\nInit=KISS ON\n")
                << QList<EngineSettings>{tcp(EngineKind::Agwpe, u"h"_s, u"1"_s),
                                         tcp(EngineKind::KissTcp, u"::1"_s, u"8001"_s)}
                << QByteArray("[MODEM1]\nModem1Host=h\nModem1Port=1\n[ENGINE2]\nKind=kiss-tcp\n"
                              "Enabled=1\nHost=::1\nPort=8001\n");
        QTest::newRow("engines removed from the end")
                << QByteArray("[MODEM1]\nModem1Host=h\nModem1Port=1\n[ENGINE2]\nKind=agwpe\nEnabled=1\nHost=a\n"
                              "Port=1\n[ENGINE3]\nKind=agwpe\nEnabled=0\nHost=b\nPort=2\n; kept\n[VIEW]\nWidth=9\n"
                              "[ENGINE4]\nKind=agwpe\n")
                << QList<EngineSettings>{tcp(EngineKind::Agwpe, u"h"_s, u"1"_s)}
                << QByteArray("[MODEM1]\nModem1Host=h\nModem1Port=1\n; kept\n[VIEW]\nWidth=9\n");
    }

    // A save touches no section beyond the engines watched: they were not
    // read, and are not the operator's to lose by it.
    void writeKeepsSectionsBeyondTheWatched()
    {
        QByteArray before = "[MODEM1]\nModem1Host=h\nModem1Port=1\n";
        for (int number = 2; number <= MaxEngines + 2; ++number)
            before += "[ENGINE" + QByteArray::number(number) + "]\nKind=agwpe\nEnabled=1\nHost=e\nPort=1\n";
        QVERIFY(write(before));
        ProgramSettings settings(path());
        QCOMPARE(settings.engines().size(), MaxEngines);
        QList<EngineSettings> fewer = settings.engines().mid(0, 2);
        QVERIFY(settings.setEngines(fewer));
        QByteArray after = "[MODEM1]\nModem1Host=h\nModem1Port=1\n[ENGINE2]\nKind=agwpe\nEnabled=1\nHost=e\nPort=1\n";
        for (int number = MaxEngines + 1; number <= MaxEngines + 2; ++number)
            after += "[ENGINE" + QByteArray::number(number) + "]\nKind=agwpe\nEnabled=1\nHost=e\nPort=1\n";
        QCOMPARE(read(), after);
    }

    void writeEngines()
    {
        QFETCH(QByteArray, before);
        QFETCH(QList<EngineSettings>, engines);
        QVERIFY(write(before));
        ProgramSettings settings(path());
        QVERIFY(settings.setEngines(engines));
        QTEST(read(), "after");
        QCOMPARE(settings.engines(), engines);
        // What was written reads back as it was given (an AGWPE engine's
        // serial fields are not stored, and these have none).
        QCOMPARE(ProgramSettings(path()).engines(), engines);
    }

    void refusesAnEmptyList()
    {
        ProgramSettings settings(path());
        QVERIFY(!settings.setEngines({}));
        QVERIFY(!QFile::exists(path()));
        QCOMPARE(settings.engines().size(), 1);
    }

    void kindWords_data()
    {
        QTest::addColumn<QString>("word");
        QTest::addColumn<int>("kind"); // -1: none
        QTest::newRow("agwpe") << "agwpe" << int(EngineKind::Agwpe);
        QTest::newRow("upper case") << "KISS-TCP" << int(EngineKind::KissTcp);
        QTest::newRow("serial") << "kiss-serial" << int(EngineKind::KissSerial);
        QTest::newRow("empty") << "" << -1;
        QTest::newRow("prefix") << "kiss" << -1;
        QTest::newRow("blank around") << " agwpe" << -1;
    }

    void kindWords()
    {
        QFETCH(QString, word);
        QFETCH(int, kind);
        const std::optional<EngineKind> found = engineKindOfWord(word);
        QCOMPARE(found ? int(*found) : -1, kind);
        if (found)
            QVERIFY(engineKindWord(*found).compare(word, Qt::CaseInsensitive) == 0);
    }

    void namesAndErrors_data()
    {
        QTest::addColumn<EngineSettings>("engine");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("error"); // empty: none
        QTest::newRow("default") << EngineSettings() << "127.0.0.1:8000" << QString();
        QTest::newRow("named") << tcp(EngineKind::KissTcp, u"h"_s, u"1"_s, u"VHF"_s) << "VHF" << QString();
        QTest::newRow("IPv6 in brackets") << tcp(EngineKind::KissTcp, u"::1"_s, u"8001"_s) << "[::1]:8001"
                                          << QString();
        QTest::newRow("device file name") << serial(u"/dev/ttyUSB0"_s, u"9600"_s) << "ttyUSB0" << QString();
        QTest::newRow("windows device") << serial(u"COM3"_s, u"9600"_s) << "COM3" << QString();
        QTest::newRow("no host") << tcp(EngineKind::Agwpe, u""_s, u"8000"_s) << ":8000" << "No address specified";
        QTest::newRow("bad port") << tcp(EngineKind::KissTcp, u"h"_s, u"0"_s) << "h:0"
                                  << "Port 0 is out of range 1..65535";
        QTest::newRow("no device") << serial(u""_s, u"9600"_s) << "" << "No device specified";
        QTest::newRow("bad speed") << serial(u"/dev/x"_s, u"fast"_s) << "x" << "'fast' is not a valid integer value";
        QTest::newRow("speed zero") << serial(u"/dev/x"_s, u"0"_s) << "x" << "Speed 0 is out of range 1..4000000";
    }

    void namesAndErrors()
    {
        QFETCH(EngineSettings, engine);
        QTEST(engine.displayName(), "name");
        QTEST(engineError(engine).value_or(QString()), "error");
    }

    void engineSpec_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<EngineSettings>("engine"); // when it parses
        QTest::addColumn<QString>("error");         // when it does not
        const EngineSettings none;
        QTest::newRow("agwpe") << "agwpe:127.0.0.1:8000" << EngineSettings() << QString();
        QTest::newRow("kiss-tcp by name") << "kiss-tcp:direwolf.local:8001"
                                          << tcp(EngineKind::KissTcp, u"direwolf.local"_s, u"8001"_s) << QString();
        QTest::newRow("IPv6") << "KISS-TCP:[fe80::1%eth0]:8001"
                              << tcp(EngineKind::KissTcp, u"fe80::1%eth0"_s, u"8001"_s) << QString();
        QTest::newRow("serial, default speed") << "kiss-serial:/dev/ttyUSB0" << serial(u"/dev/ttyUSB0"_s, u"9600"_s)
                                               << QString();
        QTest::newRow("serial with speed") << "kiss-serial:/dev/pts/3@57600" << serial(u"/dev/pts/3"_s, u"57600"_s)
                                           << QString();
        const QString kinds = u"it must start with agwpe:, kiss-tcp: or kiss-serial:"_s;
        QTest::newRow("no kind") << "127.0.0.1:8000" << none << kinds;
        QTest::newRow("unknown kind") << "ardop:h:1" << none << kinds;
        QTest::newRow("kind only") << "agwpe" << none << kinds;
        QTest::newRow("no port") << "agwpe:host" << none << "a port must follow the host, as HOST:PORT";
        QTest::newRow("bare IPv6") << "kiss-tcp:::1:8001" << none << "an IPv6 host goes in brackets, as [::1]:8001";
        QTest::newRow("open bracket") << "kiss-tcp:[::1:8001" << none << "the IPv6 host has no closing bracket";
        QTest::newRow("bracket, no port") << "kiss-tcp:[::1]" << none << "a port must follow the host, as HOST:PORT";
        QTest::newRow("empty host") << "agwpe::8000" << none << "No address specified";
        QTest::newRow("port out of range") << "kiss-tcp:h:65536" << none << "Port 65536 is out of range 1..65535";
        QTest::newRow("port not a number") << "agwpe:h:eight" << none << "'eight' is not a valid integer value";
        QTest::newRow("no device") << "kiss-serial:@9600" << none << "No device specified";
        QTest::newRow("bad speed") << "kiss-serial:/dev/x@" << none << "'' is not a valid integer value";
    }

    void engineSpec()
    {
        QFETCH(QString, text);
        QFETCH(QString, error);
        const EngineSpec parsed = parseEngineSpec(text);
        QCOMPARE(parsed.error, error);
        QCOMPARE(parsed.engine.has_value(), error.isEmpty());
        if (parsed.engine)
            QTEST(*parsed.engine, "engine");
    }
};

QTEST_GUILESS_MAIN(TestEngineSettings)
#include "tst_enginesettings.moc"
