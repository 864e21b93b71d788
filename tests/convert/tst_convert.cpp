// korvale-convert run as a user runs it: formats, messages, exit status,
// round trips between the formats, and captures read by tshark.

#include "ax25.h"
#include "capturesupport.h"
#include "filesupport.h"
#include "platformsupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#ifndef Q_OS_WIN
#include <pty.h>
#include <termios.h>
#endif

using namespace korvale::test;

namespace {

QByteArray frameOf(const char *line)
{
    return korvale::ax25::encodeMonitorLine(line);
}

ToolRun convert(const QStringList &arguments)
{
    return runTool(QStringLiteral(KORVALE_CONVERT), arguments);
}

// The converter with input on its standard input, a pipe.
ToolRun convertPiped(const QStringList &arguments, const QByteArray &input)
{
    return runToolWithInput(QStringLiteral(KORVALE_CONVERT), arguments, input, 30000);
}

// Names of the files in dir that start with a dot: temporary files.
QStringList hiddenFiles(const QString &dir)
{
    return QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::System).filter(QRegularExpression(QStringLiteral("^\\.")));
}

QByteArray logRecord(const char *stamp, const QByteArray &frame)
{
    return QByteArray(stamp) + "\r\n" + frame.toHex().toUpper() + "\r\n";
}

// A log with the kinds of frame a channel carries, a malformed one among them.
QByteArray sampleLog()
{
    korvale::ax25::DecodedFrame rr;
    rr.addresses[0] = korvale::ax25::makeAddress("N1CALL", 0, true);
    rr.addresses[1] = korvale::ax25::makeAddress("N0CALL", 7, false);
    rr.addressCount = 2;
    rr.type = korvale::ax25::FrameType::RR;
    rr.nr = 5;
    rr.pollFinal = true;
    return logRecord("2024-01-30T18:05:09UTC", frameOf("N0CALL-7>APRS,WIDE1-1*,WIDE2-1:!4903.50N/07201.75W-hi, \"you\""))
        + logRecord("2024-01-30T18:05:09UTC", korvale::ax25::encode(rr))
        + logRecord("2024-01-30T18:05:10UTC", QByteArray::fromHex("0102"))
        + logRecord("2024-01-30T18:05:11UTC", {})
        + logRecord("2024-01-30T18:05:12UTC", frameOf("K1ABC>CQ:a<0x0d><0x0a>b"));
}

// Splits CSV rows (CRLF ends; no line end inside our cells).
QList<QStringList> csvRows(const QByteArray &csv)
{
    QList<QStringList> rows;
    for (const QByteArray &line : csv.split('\n')) {
        if (line.isEmpty())
            continue;
        rows << QString::fromUtf8(line).split(u',');
    }
    return rows;
}

} // namespace

class TestConvert : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void text();
    void separatorsBreakNoLine();
    void csv();
    void csvNeutralisesFormulas_data();
    void csvNeutralisesFormulas();
    void pcapReadByTshark();
    void roundTrips();
    void engineCaptures_data();
    void engineCaptures();
    void captureTimesKeepFractions();
    void timesOutsideTheRange();
    void badLog();
    void logBeyondTwoGiB();
    void badCaptures_data();
    void badCaptures();
    void kindByContent();
    void options_data();
    void options();
    void helpNamesTheProgram();
    void pcapNotWrittenToATerminal_data();
    void pcapNotWrittenToATerminal();
    void outputToStandardOutput();
    void outputThatIsAnInput_data();
    void outputThatIsAnInput();
    void interruptedRunKeepsOutput();
    void interruptedByTheUser();
    void inputFromPipe_data();
    void inputFromPipe();
    void inputFromFifo();
    void damagedStartOfLog_data();
    void damagedStartOfLog();

private:
    QTemporaryDir m_dir;
    QString m_log;
    QString path(const QString &name) const { return m_dir.filePath(name); }
};

void TestConvert::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_log = path(QStringLiteral("sample.log"));
    QVERIFY(writeFile(m_log, sampleLog()));
}

void TestConvert::text()
{
    const ToolRun run = convert({QStringLiteral("--to"), QStringLiteral("text"), m_log});
    QCOMPARE(run.err, QByteArray());
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.out,
             QByteArray("2024-01-30T18:05:09Z - N0CALL-7>APRS,WIDE1-1*,WIDE2-1:!4903.50N/07201.75W-hi, \"you\"\n"
                        "2024-01-30T18:05:09Z - N0CALL-7>N1CALL (RR cmd, n(r)=5, p=1)\n"
                        "2024-01-30T18:05:10Z - ?>? (unknown v1, no control):<0x01><0x02> [short frame, "
                        "address cut short, unknown control]\n"
                        "2024-01-30T18:05:11Z - ?>? (unknown v1, no control) [short frame, address cut short, "
                        "unknown control]\n"
                        "2024-01-30T18:05:12Z - K1ABC>CQ:a<0x0d><0x0a>b\n"));
}

// U+2028, U+2029 and C1 controls break a line for a text view, a terminal
// or a script (Python's splitlines(), JavaScript): the text and each JSON
// record stay one line, the characters escaped.
void TestConvert::separatorsBreakNoLine()
{
    const QString log = path(QStringLiteral("separators.log"));
    QVERIFY(writeFile(log, logRecord("2024-01-30T18:05:09UTC",
                                     frameOf("N0CALL-7>APRS:>a\xc2\x85" "b\xe2\x80\xa8" "c\xe2\x80\xa9" "d\xc2\x9b" "1m"))));
    const QByteArray escaped = ">a<0xc2><0x85>b<0xe2><0x80><0xa8>c<0xe2><0x80><0xa9>d<0xc2><0x9b>1m";
    const ToolRun text = convert({QStringLiteral("--to"), QStringLiteral("text"), log});
    QCOMPARE(text.exitCode, 0);
    QCOMPARE(text.out, "2024-01-30T18:05:09Z - N0CALL-7>APRS:" + escaped + "\n");
    const ToolRun json = convert({QStringLiteral("--to"), QStringLiteral("json"), log});
    QCOMPARE(json.exitCode, 0);
    QVERIFY2(json.out.contains("\"info\":\"" + escaped + "\""), json.out.constData());
    QVERIFY2(json.out.contains(R"("status":"a\u0085b\u2028c\u2029d\u009b1m")"), json.out.constData());
    if (!haveTool(QStringLiteral("python3")))
        QSKIP("python3 is needed to split the lines as a script does");
    for (const QByteArray &out : {text.out, json.out}) {
        const ToolRun lines = runToolWithInput(
                QStringLiteral("python3"),
                {QStringLiteral("-c"), QStringLiteral("import sys\nprint(len(sys.stdin.buffer.read().decode().splitlines()))")},
                out);
        QCOMPARE(lines.out.trimmed(), QByteArray("1"));
    }
}

void TestConvert::csv()
{
    const ToolRun run = convert({QStringLiteral("--to"), QStringLiteral("csv"), m_log});
    QCOMPARE(run.exitCode, 0);
    const QList<QByteArray> lines = run.out.split('\n');
    // RFC 4180: CRLF after every row, the last one too.
    QCOMPARE(lines.last(), QByteArray());
    for (qsizetype i = 0; i + 1 < lines.size(); ++i)
        QVERIFY(lines[i].endsWith('\r'));
    QCOMPARE(lines[0], QByteArray("time_utc,port,source,destination,path,type,cr,ns,nr,pf,pid,length,info,flags,hex\r"));
    QCOMPARE(lines[1], QByteArray("2024-01-30T18:05:09Z,,N0CALL-7,APRS,\"WIDE1-1*,WIDE2-1\",UI,v1,,,0,0xf0,59,"
                                  "\"!4903.50N/07201.75W-hi, \"\"you\"\"\",,")
                           + frameOf("N0CALL-7>APRS,WIDE1-1*,WIDE2-1:!4903.50N/07201.75W-hi, \"you\"").toHex().toUpper()
                           + '\r');
    QVERIFY2(lines[2].startsWith("2024-01-30T18:05:09Z,,N0CALL-7,N1CALL,,RR,cmd,,5,1,,15,,,"), lines[2].constData());
    QCOMPARE(lines[3], QByteArray("2024-01-30T18:05:10Z,,,,,,,,,,,2,<0x01><0x02>,"
                                  "\"short frame, address cut short, unknown control\",0102\r"));
    QCOMPARE(lines[4], QByteArray("2024-01-30T18:05:11Z,,,,,,,,,,,0,,"
                                  "\"short frame, address cut short, unknown control\",\r"));
    QVERIFY2(lines[5].contains(",a<0x0d><0x0a>b,"), lines[5].constData());
    QCOMPARE(lines.size(), 7);
}

void TestConvert::csvNeutralisesFormulas_data()
{
    QTest::addColumn<QByteArray>("info");
    QTest::addColumn<QByteArray>("cell");

    QTest::newRow("equals") << QByteArray("=HYPERLINK(\"http://x\",\"y\")")
                            << QByteArray("\"'=HYPERLINK(\"\"http://x\"\",\"\"y\"\")\"");
    QTest::newRow("plus") << QByteArray("+cmd|' /C calc'!A0") << QByteArray("'+cmd|' /C calc'!A0");
    QTest::newRow("minus") << QByteArray("-2+3") << QByteArray("'-2+3");
    QTest::newRow("at") << QByteArray("@SUM(1+1)") << QByteArray("'@SUM(1+1)");
    QTest::newRow("inside") << QByteArray("a=1") << QByteArray("a=1");
}

// Text from the air never becomes a formula a spreadsheet runs; the hex
// column keeps the frame exact.
void TestConvert::csvNeutralisesFormulas()
{
    QFETCH(QByteArray, info);
    QFETCH(QByteArray, cell);
    const QByteArray frame = frameOf("N0CALL>APRS:") + info;
    const QString log = path(QStringLiteral("formula.log"));
    QVERIFY(writeFile(log, logRecord("2024-01-30T18:05:09UTC", frame)));
    const ToolRun run = convert({QStringLiteral("--to"), QStringLiteral("csv"), log});
    QCOMPARE(run.exitCode, 0);
    const QList<QByteArray> lines = run.out.split('\n');
    QCOMPARE(lines.size(), 3);
    QCOMPARE(lines[1], "2024-01-30T18:05:09Z,,N0CALL,APRS,,UI,v1,,,0,0xf0," + QByteArray::number(frame.size()) + ','
                           + cell + ",," + frame.toHex().toUpper() + '\r');
}

void TestConvert::pcapReadByTshark()
{
    const QString pcap = path(QStringLiteral("sample.pcap"));
    const ToolRun run = convert({QStringLiteral("--to"), QStringLiteral("pcap"), QStringLiteral("-o"), pcap, m_log});
    QCOMPARE(run.err, QByteArray());
    QCOMPARE(run.exitCode, 0);
    if (!haveTool(QStringLiteral("tshark")) || !haveTool(QStringLiteral("capinfos")))
        QSKIP("tshark and capinfos (package tshark) are needed to check the file");
    QByteArray errors;
    const QStringList frames = tsharkFrames(pcap, &errors);
    QCOMPARE(frames.size(), 5);
    QCOMPARE(frames[0], QStringLiteral("0|N0CALL-7|APRS"));
    QCOMPARE(frames[1], QStringLiteral("0|N0CALL-7|N1CALL"));
    QCOMPARE(frames[4], QStringLiteral("0|K1ABC|CQ"));
    const QString info = capinfos(pcap);
    QVERIFY2(info.contains(QLatin1String("AX.25 with KISS header")), qPrintable(info));
    QVERIFY(info.contains(QRegularExpression(QStringLiteral("Number of packets:\\s+5\\n"))));
    QVERIFY(info.contains(QLatin1String("2024-01-30 18:05:09")) || info.contains(QLatin1String("Jan 30")));
}

// log -> pcap -> csv and log -> csv give the same rows, pcap -> text the
// same lines as log -> text; only the port differs (a log has none, the
// capture gives it port 0, shown as 1).
void TestConvert::roundTrips()
{
    const QString pcap = path(QStringLiteral("round.pcap"));
    QCOMPARE(convert({QStringLiteral("--to"), QStringLiteral("pcap"), QStringLiteral("-o"), pcap, m_log}).exitCode, 0);

    const ToolRun fromLog = convert({QStringLiteral("--to"), QStringLiteral("csv"), m_log});
    const ToolRun fromPcap = convert({QStringLiteral("--to"), QStringLiteral("csv"), pcap});
    QCOMPARE(fromPcap.exitCode, 0);
    QList<QStringList> logRows = csvRows(fromLog.out);
    QList<QStringList> pcapRows = csvRows(fromPcap.out);
    QCOMPARE(pcapRows.size(), logRows.size());
    QCOMPARE(pcapRows.size(), 6);
    for (qsizetype i = 1; i < logRows.size(); ++i) {
        QCOMPARE(logRows[i][1], QString());
        QCOMPARE(pcapRows[i][1], QStringLiteral("1"));
        logRows[i].removeAt(1);
        pcapRows[i].removeAt(1);
    }
    QCOMPARE(pcapRows, logRows);

    const QString logText = QString::fromUtf8(convert({QStringLiteral("--to"), QStringLiteral("text"), m_log}).out);
    QString pcapText = QString::fromUtf8(convert({QStringLiteral("--to"), QStringLiteral("text"), pcap}).out);
    QVERIFY(!pcapText.isEmpty());
    pcapText.replace(QRegularExpression(QStringLiteral("^(\\S+) 1 "), QRegularExpression::MultilineOption),
                     QStringLiteral("\\1 - "));
    QCOMPARE(pcapText, logText);
}

// An engine's capture beside its log ("<log>.<engine>.pcap" beside
// "<log>.log", as a run with several engines writes them) names the engine
// in every format; any other capture converts as it always did.
void TestConvert::engineCaptures_data()
{
    QTest::addColumn<QStringList>("captures"); // converted in this order
    QTest::addColumn<QString>("textPort");      // of the first record, in text
    QTest::addColumn<QString>("csvEngines");    // the engine column of the first and last rows; "-" for none
    QTest::addColumn<QString>("jsonEngines");   // of the first and last records; "-" for none

    QTest::newRow("an engine's capture") << QStringList{"sample.VHF.pcap"} << "VHF:1" << "VHF VHF" << "VHF VHF";
    QTest::newRow("a name with dots") << QStringList{"sample.127.0.0.1_8001.pcap"} << "127.0.0.1_8001:1"
                                      << "127.0.0.1_8001 127.0.0.1_8001" << "127.0.0.1_8001 127.0.0.1_8001";
    QTest::newRow("one engine's capture") << QStringList{"sample.pcap"} << "1" << "-" << "- -";
    QTest::newRow("no log beside it") << QStringList{"other.VHF.pcap"} << "1" << "-" << "- -";
    QTest::newRow("no name a run writes") << QStringList{"sample.a b.pcap"} << "1" << "-" << "- -";
    QTest::newRow("log and engines mixed") << QStringList{"sample.pcap", "sample.HF.pcap"} << "1" << " HF" << "- HF";
}

void TestConvert::engineCaptures()
{
    QFETCH(QStringList, captures);
    QFETCH(QString, textPort);
    QFETCH(QString, csvEngines);
    QFETCH(QString, jsonEngines);
    QStringList inputs;
    for (const QString &name : captures) {
        inputs << path(name);
        QCOMPARE(convert({QStringLiteral("--to"), QStringLiteral("pcap"), QStringLiteral("-o"), inputs.last(), m_log})
                         .exitCode,
                 0);
    }

    const ToolRun text = convert(QStringList{QStringLiteral("--to"), QStringLiteral("text")} + inputs);
    QCOMPARE(text.exitCode, 0);
    QCOMPARE(QString::fromUtf8(text.out.split('\n').first()),
             "2024-01-30T18:05:09Z " + textPort + " N0CALL-7>APRS,WIDE1-1*,WIDE2-1:!4903.50N/07201.75W-hi, \"you\"");

    const ToolRun csv = convert(QStringList{QStringLiteral("--to"), QStringLiteral("csv")} + inputs);
    QCOMPARE(csv.exitCode, 0);
    const QList<QByteArray> lines = csv.out.split('\n');
    const QByteArray header = "time_utc,port,source,destination,path,type,cr,ns,nr,pf,pid,length,info,flags,hex";
    if (csvEngines == u"-") {
        QCOMPARE(lines[0], header + '\r');
    } else {
        QCOMPARE(lines[0], header + ",engine\r");
        const auto lastCell = [](const QByteArray &line) {
            return QString::fromUtf8(line.chopped(1).sliced(line.lastIndexOf(',') + 1));
        };
        QCOMPARE(lastCell(lines[1]) + u' ' + lastCell(lines[lines.size() - 2]), csvEngines);
    }

    const ToolRun json = convert(QStringList{QStringLiteral("--to"), QStringLiteral("json")} + inputs);
    QCOMPARE(json.exitCode, 0);
    const QList<QByteArray> records = json.out.trimmed().split('\n');
    const auto engineOf = [](const QByteArray &record) {
        static const QRegularExpression engine(QStringLiteral("^\\{\"time\":\"[^\"]*\",\"port\":1,\"engine\":\"([^\"]*)\","));
        const QRegularExpressionMatch match = engine.match(QString::fromUtf8(record));
        return match.hasMatch() ? match.captured(1) : QStringLiteral("-");
    };
    QCOMPARE(engineOf(records.first()) + u' ' + engineOf(records.last()), jsonEngines);
}

void TestConvert::captureTimesKeepFractions()
{
    const QByteArray f = frameOf("K1ABC>CQ:hi");
    const QString pcap = path(QStringLiteral("fractions.pcap"));
    QVERIFY(writeFile(pcap, pcapHeader(202) + pcapRecord(1706637909, 730123, QByteArray(1, '\x20') + f)
                                + pcapRecord(1706637910, 0, QByteArray(1, '\x00') + f)));
    const ToolRun run = convert({QStringLiteral("--to"), QStringLiteral("text"), pcap});
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.out, QByteArray("2024-01-30T18:05:09.730123Z 3 K1ABC>CQ:hi\n2024-01-30T18:05:10Z 1 K1ABC>CQ:hi\n"));
}

// Times no four-digit year or no pcap record holds are never wrapped: text
// writes the year in full, the pcap writer reports the record with its
// offset and leaves it out, and a frame too long for a pcap record is
// reported and written cut.
void TestConvert::timesOutsideTheRange()
{
    const QByteArray f = frameOf("K1ABC>CQ:hi");
    const QByteArray big = frameOf("N0CALL>APRS:") + QByteArray(70'000, 'x');
    constexpr qint64 t0 = 1706637909;
    const QByteArray head = pcapngSectionHeader() + pcapngInterface(3, false, 0)
        + pcapngInterface(3, false, 0, -62167219201); // seconds; the second from 0000-01-01 back a second
    const QByteArray input = head + pcapngPacket(0, t0, f) + pcapngPacket(0, 253402300799, f)
        + pcapngPacket(0, 253402300800, f) + pcapngPacket(0, 4294967296, f) + pcapngPacket(0, 4294967295, f)
        + pcapngPacket(1, 0, f) + pcapngPacket(0, ~quint64(0), f) + pcapngPacket(0, t0 + 1, big);
    const QString pcapng = path(QStringLiteral("times.pcapng"));
    QVERIFY(writeFile(pcapng, input));

    const ToolRun text = convert({QStringLiteral("--to"), QStringLiteral("text"), pcapng});
    QCOMPARE(text.exitCode, 1);
    const QList<QByteArray> lines = text.out.split('\n');
    QCOMPARE(lines.size(), 8);
    QCOMPARE(lines.mid(0, 6), (QList<QByteArray>{"2024-01-30T18:05:09Z - K1ABC>CQ:hi", "9999-12-31T23:59:59Z - K1ABC>CQ:hi",
                                                 "+10000-01-01T00:00:00Z - K1ABC>CQ:hi",
                                                 "2106-02-07T06:28:16Z - K1ABC>CQ:hi",
                                                 "2106-02-07T06:28:15Z - K1ABC>CQ:hi",
                                                 "-0001-12-31T23:59:59Z - K1ABC>CQ:hi"}));
    const qint64 tooLate = head.size() + 6 * pcapngPacket(0, 0, f).size();
    QCOMPARE(text.err, QStringLiteral("korvale-convert: %1: byte %2: time stamp 0xffffffffffffffff is out of range at "
                                      "the interface's resolution; skipped\n")
                           .arg(pcapng)
                           .arg(tooLate)
                           .toUtf8());

    const QString pcap = path(QStringLiteral("times.pcap"));
    const ToolRun toPcap = convert({QStringLiteral("--to"), QStringLiteral("pcap"), QStringLiteral("-o"), pcap, pcapng});
    QCOMPARE(toPcap.exitCode, 1);
    const QStringList messages = QString::fromUtf8(toPcap.err).split(u'\n', Qt::SkipEmptyParts);
    QCOMPARE(messages.size(), 7); // the reader's, four times, the long frame, the summary
    const qint64 second = 24 + 16 + 1 + f.size();
    const QString outside = QStringLiteral("korvale-convert: %1: byte %2: a time %3 seconds from 1970-01-01T00:00:00Z "
                                           "lies outside what a pcap record holds (1970-01-01 to 2106-02-07); not written");
    QCOMPARE(messages[0], outside.arg(pcap).arg(second).arg(253402300799));
    QCOMPARE(messages[1], outside.arg(pcap).arg(second).arg(253402300800));
    QCOMPARE(messages[2], outside.arg(pcap).arg(second).arg(4294967296));
    QCOMPARE(messages[3], outside.arg(pcap).arg(second + 17 + f.size()).arg(-62167219201));
    QVERIFY2(messages[4].startsWith(QStringLiteral("korvale-convert: %1: byte %2: time stamp").arg(pcapng).arg(tooLate)),
             qPrintable(messages[4]));
    QCOMPARE(messages[5], QStringLiteral("korvale-convert: %1: byte %2: a frame of %3 bytes is longer than the 65535 a "
                                         "record holds; written cut, with its whole length in the record's header")
                              .arg(pcap)
                              .arg(second + 17 + f.size())
                              .arg(big.size()));
    QCOMPARE(messages[6], QStringLiteral("korvale-convert: %1: 5 records could not be written whole (times outside "
                                         "1970 to 2106, or frames over 65,535 bytes)")
                              .arg(pcap));

    // What was written reads back: the two times pcap holds, the long frame cut.
    const ToolRun back = convert({QStringLiteral("--to"), QStringLiteral("text"), pcap});
    const QList<QByteArray> backLines = back.out.split('\n');
    QCOMPARE(backLines.size(), 4);
    QCOMPARE(backLines[0], QByteArray("2024-01-30T18:05:09Z 1 K1ABC>CQ:hi"));
    QCOMPARE(backLines[1], QByteArray("2106-02-07T06:28:15Z 1 K1ABC>CQ:hi"));
    QVERIFY(backLines[2].startsWith("2024-01-30T18:05:10Z 1 N0CALL>APRS:xxx"));
    QCOMPARE(backLines[2].size(), qsizetype(strlen("2024-01-30T18:05:10Z 1 N0CALL>APRS:")) + 65535 - 16);
    QVERIFY2(back.err.contains("record of 70017 bytes holds only its first 65536"), back.err.constData());
}

void TestConvert::badLog()
{
    const QString log = path(QStringLiteral("bad%1%2.log"));
    const QByteArray f = frameOf("K1ABC>CQ:hi");
    QVERIFY(writeFile(log, logRecord("2024-01-30T18:05:09UTC", f) + "2024-01-30T18:05:10UTC\r\n0A0\r\n"
                               + "garbage\r\n" + logRecord("2024-01-30T18:05:11UTC", f)));
    const ToolRun run = convert({QStringLiteral("--to"), QStringLiteral("text"), log});
    QCOMPARE(run.exitCode, 1);
    QCOMPARE(run.out, QByteArray("2024-01-30T18:05:09Z - K1ABC>CQ:hi\n2024-01-30T18:05:11Z - K1ABC>CQ:hi\n"));
    const QStringList messages = QString::fromUtf8(run.err).split(u'\n', Qt::SkipEmptyParts);
    QCOMPARE(messages.size(), 2);
    QCOMPARE(messages[0], QStringLiteral("korvale-convert: %1:4: odd number of hex digits (3); the record of line 3 "
                                         "is skipped").arg(log));
    QCOMPARE(messages[1], QStringLiteral("korvale-convert: %1:5: not a time stamp such as 2024-01-30T18:05:09UTC; its "
                                         "record is skipped").arg(log));
}

// A year of logs passes 2 GiB; a 32-bit build must still open and read it
// to its end. The hole (a sparse file) reads as one over-long line.
void TestConvert::logBeyondTwoGiB()
{
    const QString log = path(QStringLiteral("big.log"));
    const QByteArray f = frameOf("K1ABC>CQ:hi");
    QFile file(log);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QVERIFY(file.write(logRecord("2024-01-30T18:05:09UTC", f)) > 0);
    const qint64 beyond = (qint64(1) << 31) + 65536;
    QVERIFY(file.resize(beyond));
    QVERIFY(file.seek(beyond));
    QVERIFY(file.write("\r\n" + logRecord("2024-01-30T18:05:11UTC", f)) > 0);
    file.close();
    const ToolRun run = convert({QStringLiteral("--to"), QStringLiteral("text"), log});
    QFile::remove(log);
    QCOMPARE(run.err, QStringLiteral("korvale-convert: %1:3: line longer than 1048576 bytes; skipped\n").arg(log).toUtf8());
    QCOMPARE(run.out, QByteArray("2024-01-30T18:05:09Z - K1ABC>CQ:hi\n2024-01-30T18:05:11Z - K1ABC>CQ:hi\n"));
    QCOMPARE(run.exitCode, 1);
}

void TestConvert::badCaptures_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("lines");
    QTest::addColumn<QString>("message"); // after "korvale-convert: FILE"

    const QByteArray f = QByteArray(1, '\0') + frameOf("K1ABC>CQ:hi");
    const QByteArray whole = pcapHeader(202) + pcapRecord(1706637909, 0, f);
    QTest::newRow("truncated") << whole + pcapRecord(1706637909, 0, f).chopped(4) << 1
                               << QStringLiteral(": byte %1: truncated dump file").arg(whole.size());
    QTest::newRow("caplen < len") << whole + pcapRecord(1706637909, 0, f.left(8), 90) + pcapRecord(1706637909, 0, f)
                                  << 3
                                  << QStringLiteral(": byte %1: record of 90 bytes holds only its first 8").arg(whole.size());
    QTest::newRow("unknown link type") << pcapHeader(105) + pcapRecord(1706637909, 0, f) << 0
                                       << QStringLiteral(": link type 105 is not AX.25");
    QTest::newRow("header only, cut") << pcapHeader(202).left(20) << 0 << QStringLiteral(": ");
    QTest::newRow("neither") << QByteArray("hello\n") << 0
                             << QStringLiteral(": neither a Korvale log nor a pcap or pcapng file");
}

// A damaged capture: a clear message naming the file and the byte offset,
// whatever can be read converted, status 1, never a crash or a hang.
void TestConvert::badCaptures()
{
    QFETCH(QByteArray, content);
    QFETCH(int, lines);
    QFETCH(QString, message);
    // A "%1" in the name is the name's, not a place for the next value.
    const QString file = path(QStringLiteral("bad%1%2.cap"));
    QVERIFY(writeFile(file, content));
    const ToolRun run = convert({QStringLiteral("--to"), QStringLiteral("text"), file, m_log});
    QCOMPARE(run.exitCode, 1);
    // The next input is still converted.
    QCOMPARE(run.out.count('\n'), lines + 5);
    QVERIFY2(run.err.startsWith(QStringLiteral("korvale-convert: %1%2").arg(file, message).toUtf8()),
             run.err.constData());
    QCOMPARE(run.err.count('\n'), 1);
}

void TestConvert::kindByContent()
{
    const QString disguised = path(QStringLiteral("looks-like.pcap"));
    QVERIFY(QFile::copy(m_log, disguised));
    const ToolRun run = convert({QStringLiteral("--to"), QStringLiteral("text"), disguised});
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.out.count('\n'), 5);

    const QString pcapAsLog = path(QStringLiteral("capture.log"));
    QCOMPARE(convert({QStringLiteral("--to"), QStringLiteral("pcap"), QStringLiteral("-o"), pcapAsLog, m_log}).exitCode,
             0);
    const ToolRun again = convert({QStringLiteral("--to"), QStringLiteral("text"), pcapAsLog});
    QCOMPARE(again.exitCode, 0);
    QVERIFY(again.out.startsWith("2024-01-30T18:05:09Z 1 N0CALL-7>APRS"));
}

void TestConvert::options_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("output"); // a part of standard output or error
    QTest::newRow("version") << QStringList{QStringLiteral("--version")} << 0
                             << QStringLiteral("korvale-convert " KORVALE_VERSION_TEXT);
    QTest::newRow("help") << QStringList{QStringLiteral("--help")} << 0 << QStringLiteral("--to <format>");
    // A wrong command line exits 2, whatever is wrong with it.
    QTest::newRow("unknown option") << QStringList{QStringLiteral("--bogus")} << 2
                                    << QStringLiteral("korvale-convert: Unknown option 'bogus'.\n"
                                                      "See korvale-convert --help.\n");
    QTest::newRow("option without its value") << QStringList{QStringLiteral("--to")} << 2
                                              << QStringLiteral("Missing value after '--to'.");
    QTest::newRow("two formats") << QStringList{QStringLiteral("--to"), QStringLiteral("csv"), QStringLiteral("--to"),
                                                QStringLiteral("json"), QStringLiteral("x")}
                                 << 2 << QStringLiteral("--to given more than once");
    QTest::newRow("no format") << QStringList{QStringLiteral("x.log")} << 2 << QStringLiteral("--to text|pcap|csv");
    QTest::newRow("unknown format") << QStringList{QStringLiteral("--to"), QStringLiteral("xml"), QStringLiteral("x")}
                                    << 2 << QStringLiteral("unknown format \"xml\"; use text, pcap, csv or json");
    QTest::newRow("no input") << QStringList{QStringLiteral("--to"), QStringLiteral("csv")} << 2
                              << QStringLiteral("no input files");
    QTest::newRow("missing input") << QStringList{QStringLiteral("--to"), QStringLiteral("csv"),
                                                  QStringLiteral("/nonexistent/x.log")}
                                   << 1 << QStringLiteral("/nonexistent/x.log: No such file or directory");
    QTest::newRow("unwritable output") << QStringList{QStringLiteral("--to"), QStringLiteral("csv"), QStringLiteral("-o"),
                                                      QStringLiteral("/nonexistent/out.csv"), QStringLiteral("x")}
                                       << 1 << QStringLiteral("/nonexistent/out.csv: No such file or directory");
}

void TestConvert::options()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, output);
    const ToolRun run = convert(arguments);
    QCOMPARE(run.exitCode, exitCode);
    const QString all = QString::fromUtf8(run.out + run.err);
    QVERIFY2(all.contains(output), qPrintable(all));
}

// --help reads as korvale's does: the program's name, not the path it was
// started by, and the same two options of its own.
void TestConvert::helpNamesTheProgram()
{
    const ToolRun run = convert({QStringLiteral("--help")});
    QCOMPARE(run.exitCode, 0);
    const QString help = QString::fromUtf8(run.out);
    QVERIFY2(help.startsWith(QStringLiteral("Usage: korvale-convert [options] INPUT...\n")), qPrintable(help));
    QVERIFY(help.contains(QStringLiteral("  -h, --help ")));
    QVERIFY(help.contains(QStringLiteral("Show this help and exit.")));
    QVERIFY(help.contains(QStringLiteral("  -v, --version ")));
    QVERIFY(help.contains(QStringLiteral("Show the version and exit.")));
    QVERIFY(!help.contains(QStringLiteral("--help-all")));
    QVERIFY(!help.contains(QStringLiteral(KORVALE_CONVERT)));
    QCOMPARE(run.err, QByteArray());
}

// A capture is not written to a terminal, as gzip writes nothing there:
// -o - says it is meant. The text formats go to a terminal as always.
void TestConvert::pcapNotWrittenToATerminal_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<bool>("written");
    QTest::newRow("pcap") << QStringList{QStringLiteral("--to"), QStringLiteral("pcap")} << 2 << false;
    QTest::newRow("pcap, -o -") << QStringList{QStringLiteral("--to"), QStringLiteral("pcap"), QStringLiteral("-o"),
                                               QStringLiteral("-")}
                                << 0 << true;
    QTest::newRow("text") << QStringList{QStringLiteral("--to"), QStringLiteral("text")} << 0 << true;
}

void TestConvert::pcapNotWrittenToATerminal()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(bool, written);
#ifdef Q_OS_WIN
    Q_UNUSED(arguments)
    Q_UNUSED(exitCode)
    Q_UNUSED(written)
    QSKIP("Windows has no pseudo-terminals");
#else
    int master = -1;
    int slave = -1;
    QVERIFY(::openpty(&master, &slave, nullptr, nullptr, nullptr) == 0);
    termios raw{};
    ::tcgetattr(slave, &raw);
    ::cfmakeraw(&raw);
    ::tcsetattr(slave, TCSANOW, &raw);
    QProcess process;
    // Standard output is the terminal; standard error stays a pipe.
    process.setChildProcessModifier([slave] { ::dup2(slave, STDOUT_FILENO); });
    process.start(QStringLiteral(KORVALE_CONVERT), arguments << m_log);
    QVERIFY(process.waitForFinished(30000));
    ::close(slave);
    QByteArray terminal;
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    char buffer[4096];
    for (ssize_t n; (n = ::read(master, buffer, sizeof buffer)) > 0;)
        terminal.append(buffer, n);
    ::close(master);
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), exitCode);
    QCOMPARE(!terminal.isEmpty(), written);
    const QByteArray err = process.readAllStandardError();
    if (written) {
        QCOMPARE(err, QByteArray());
    } else {
        QCOMPARE(err, QByteArray("korvale-convert: a pcap capture is not written to a terminal; give -o FILE, or "
                                 "-o - to write it there all the same.\nSee korvale-convert --help.\n"));
    }
#endif
}

void TestConvert::outputToStandardOutput()
{
    const ToolRun none = convert({QStringLiteral("--to"), QStringLiteral("pcap"), m_log});
    const ToolRun dash = convert({QStringLiteral("--to"), QStringLiteral("pcap"), QStringLiteral("-o"),
                                  QStringLiteral("-"), m_log});
    const QString file = path(QStringLiteral("stdout.pcap"));
    QCOMPARE(convert({QStringLiteral("--to"), QStringLiteral("pcap"), QStringLiteral("-o"), file, m_log}).exitCode, 0);
    // The output named as the system names it (backslashes on Windows).
    const QString native = path(QStringLiteral("native.pcap"));
    const ToolRun toNative = convert({QStringLiteral("--to"), QStringLiteral("pcap"), QStringLiteral("-o"),
                                      QDir::toNativeSeparators(native), m_log});
    QVERIFY2(toNative.exitCode == 0, toNative.err.constData());
    QCOMPARE(none.exitCode, 0);
    QCOMPARE(none.out, dash.out);
    QCOMPARE(none.out, readAll(file));
    QCOMPARE(none.out, readAll(native));
    // The file header, then per record 16 bytes of header, the KISS byte and the frame.
    qsizetype expected = 24;
    const QList<QByteArray> logLines = sampleLog().split('\n');
    for (qsizetype i = 1; i < logLines.size(); i += 2)
        expected += 17 + logLines[i].trimmed().size() / 2;
    QCOMPARE(none.out.size(), expected);
}

void TestConvert::outputThatIsAnInput_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("output");
    QTest::addColumn<QStringList>("inputs");
    QTest::addColumn<QString>("standardInput"); // a file given as standard input, or none
    const QString text = QStringLiteral("text");
    const QString same = QStringLiteral("same.log");
    QTest::newRow("same name") << text << same << QStringList{same} << QString();
    QTest::newRow("other spelling") << text << QStringLiteral("sub/../same.log") << QStringList{same} << QString();
    QTest::newRow("hard link") << text << QStringLiteral("hard.log") << QStringList{same} << QString();
    QTest::newRow("symbolic link") << text << QStringLiteral("symbolic.log") << QStringList{same} << QString();
    QTest::newRow("capture among the inputs") << QStringLiteral("pcap") << QStringLiteral("out.pcap")
                                              << QStringList{same, QStringLiteral("out.pcap")} << QString();
    QTest::newRow("standard input") << text << same << QStringList{QStringLiteral("-")} << same;
    QTest::newRow("standard output") << text << QStringLiteral("-") << QStringList{same} << QString();
}

// An output that is one of the inputs is refused before anything is
// written: the input would be emptied, a capture read back forever.
void TestConvert::outputThatIsAnInput()
{
    QFETCH(QString, format);
    QFETCH(QString, output);
    QFETCH(QStringList, inputs);
    QFETCH(QString, standardInput);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("sub")));
    const QString same = dir.filePath(QStringLiteral("same.log"));
    QVERIFY(QFile::copy(m_log, same));
    QVERIFY(makeHardLink(same, dir.filePath(QStringLiteral("hard.log"))));
    if (!makeSymbolicLink(same, dir.filePath(QStringLiteral("symbolic.log"))) && output == u"symbolic.log")
        QSKIP("no symbolic link can be made here: Windows needs developer mode or an administrator, Wine makes "
              "none");
    const QString pcap = dir.filePath(QStringLiteral("out.pcap"));
    QCOMPARE(convert({QStringLiteral("--to"), QStringLiteral("pcap"), QStringLiteral("-o"), pcap, m_log}).exitCode, 0);
    const QByteArray pcapBefore = readAll(pcap);

    QStringList arguments{QStringLiteral("--to"), format, QStringLiteral("-o"),
                          output == u"-" ? output : dir.filePath(output)};
    for (const QString &input : inputs)
        arguments << (input == u"-" ? input : dir.filePath(input));
    QProcess process;
    // Standard output appended to the input, as "korvale-convert x.log >> x.log" does.
    if (output == u"-")
        process.setStandardOutputFile(same, QIODevice::Append);
    if (!standardInput.isEmpty())
        process.setStandardInputFile(dir.filePath(standardInput));
    process.start(QStringLiteral(KORVALE_CONVERT), arguments);
    QVERIFY(process.waitForFinished(30000));
    const QString err = QString::fromUtf8(process.readAllStandardError());
    QCOMPARE(process.exitCode(), 2);
    QVERIFY2(err.contains(QLatin1String(" is the input ")) && err.contains(QLatin1String("nothing converted")),
             qPrintable(err));
    QCOMPARE(readAll(same), sampleLog());
    QCOMPARE(readAll(pcap), pcapBefore);
    QCOMPARE(hiddenFiles(dir.path()), QStringList());
}

// The output keeps its earlier content until the conversion has ended; an
// interrupted run leaves it, and no temporary file, behind.
void TestConvert::interruptedRunKeepsOutput()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    KORVALE_SKIP_ON_WINDOWS("FIFOs, nor file permissions like these; interruptedByTheUser covers an interrupt there");
    const QString out = dir.filePath(QStringLiteral("out.txt"));
    QVERIFY(writeFile(out, "earlier output\n"));
    const QString fifo = dir.filePath(QStringLiteral("in.fifo"));
    QVERIFY(makeFifo(fifo));

    QProcess process;
    process.start(QStringLiteral(KORVALE_CONVERT), {QStringLiteral("--to"), QStringLiteral("text"),
                                                    QStringLiteral("-o"), out, fifo});
    const int fd = openFifoWriter(fifo);
    QVERIFY(fd >= 0);
    QVERIFY(writeAll(fd, sampleLog()));
    // Its output is being written: the run is cut off in the middle.
    QTRY_COMPARE_WITH_TIMEOUT(hiddenFiles(dir.path()).size(), 1, 10000);
    QCOMPARE(readAll(out), QByteArray("earlier output\n"));
    process.terminate();
    QVERIFY(process.waitForFinished(10000));
    ::close(fd);
    QCOMPARE(process.exitStatus(), QProcess::CrashExit);
    QCOMPARE(readAll(out), QByteArray("earlier output\n"));
    QCOMPARE(hiddenFiles(dir.path()), QStringList());

    // A run that ends replaces it, keeping its permissions.
    QCOMPARE(::chmod(QFile::encodeName(out).constData(), 0600), 0);
    QCOMPARE(convert({QStringLiteral("--to"), QStringLiteral("text"), QStringLiteral("-o"), out, m_log}).exitCode, 0);
    QCOMPARE(readAll(out), convert({QStringLiteral("--to"), QStringLiteral("text"), m_log}).out);
    struct stat st {};
    QCOMPARE(::stat(QFile::encodeName(out).constData(), &st), 0);
    QCOMPARE(st.st_mode & 07777, mode_t(0600));
    QCOMPARE(hiddenFiles(dir.path()), QStringList());
}

void TestConvert::inputFromPipe_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QByteArray>("content");
    const QByteArray f = frameOf("K1ABC>CQ:hi");
    QByteArray large;
    while (large.size() < 300'000)
        large += sampleLog();
    const QByteArray pcap = pcapHeader(202) + pcapRecord(1706637909, 5, QByteArray(1, '\x10') + f);
    const QMap<QString, QByteArray> contents{
        {QStringLiteral("small log"), sampleLog()},
        {QStringLiteral("log larger than a pipe holds"), large},
        {QStringLiteral("pcap"), pcap},
        {QStringLiteral("pcap, cut short"), pcap + pcapRecord(1706637910, 0, QByteArray(1, '\0') + f).chopped(3)},
        {QStringLiteral("pcapng"), pcapngFile(202, {{1706637909'000'123, QByteArray(1, '\x20') + f}})},
    };
    QStringList inputs{QStringLiteral("-")};
#ifndef Q_OS_WIN
    inputs << QStringLiteral("/dev/stdin"); // Windows has none
#endif
    for (const QString &input : inputs) {
        for (auto it = contents.cbegin(); it != contents.cend(); ++it)
            QTest::addRow("%s, %s", qPrintable(input), qPrintable(it.key())) << input << it.value();
    }
}

// A pipe is read once, on one stream: the bytes that told its kind are
// converted too, and messages give the same offsets as for a file.
void TestConvert::inputFromPipe()
{
    QFETCH(QString, input);
    QFETCH(QByteArray, content);
    const QString file = path(QStringLiteral("piped.input"));
    QVERIFY(writeFile(file, content));
    const ToolRun fromFile = convert({QStringLiteral("--to"), QStringLiteral("text"), file});
    QVERIFY(!fromFile.out.isEmpty());
    const ToolRun fromPipe = convertPiped({QStringLiteral("--to"), QStringLiteral("text"), input}, content);
    QCOMPARE(fromPipe.exitCode, fromFile.exitCode);
    QCOMPARE(fromPipe.out.size(), fromFile.out.size());
    QCOMPARE(fromPipe.out, fromFile.out);
    const QString name = input == u"-" ? QStringLiteral("standard input") : input;
    QCOMPARE(QString::fromUtf8(fromPipe.err), QString::fromUtf8(fromFile.err).replace(file, name));
}

// Ctrl+C (on Windows Ctrl+Break) in the middle of a run: the converter
// ends at once, the output stays as it was and its temporary file goes.
void TestConvert::interruptedByTheUser()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString out = dir.filePath(QStringLiteral("out.txt"));
    QVERIFY(writeFile(out, "earlier output\n"));
    if (const QString why = whyUndeliverable(CtrlBreak); !why.isEmpty())
        QSKIP(qPrintable(why));
    QProcess process;
    prepareForInterrupt(process);
    process.start(QStringLiteral(KORVALE_CONVERT), {QStringLiteral("--to"), QStringLiteral("text"),
                                                    QStringLiteral("-o"), out, QStringLiteral("-")});
    QVERIFY(process.waitForStarted());
    process.write(sampleLog());
    QTRY_COMPARE_WITH_TIMEOUT(hiddenFiles(dir.path()).size(), 1, 10000);
    QVERIFY(interruptConsoleProgram(process));
    QVERIFY(process.waitForFinished(10000));
    QVERIFY(process.exitStatus() == QProcess::CrashExit || process.exitCode() != 0);
    QCOMPARE(readAll(out), QByteArray("earlier output\n"));
    QCOMPARE(hiddenFiles(dir.path()), QStringList());
}

// A FIFO is read as a stream: opened once, read to its writer's end.
void TestConvert::inputFromFifo()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    KORVALE_SKIP_ON_WINDOWS("FIFOs");
    const QString fifo = dir.filePath(QStringLiteral("in.fifo"));
    QVERIFY(makeFifo(fifo));
    QProcess process;
    process.start(QStringLiteral(KORVALE_CONVERT), {QStringLiteral("--to"), QStringLiteral("text"), fifo});
    const int fd = openFifoWriter(fifo);
    QVERIFY(fd >= 0);
    QVERIFY(writeAll(fd, sampleLog()));
    ::close(fd);
    const bool finished = process.waitForFinished(10000);
    if (!finished) {
        process.kill();
        process.waitForFinished();
    }
    QVERIFY2(finished, "the converter waits for a FIFO it had read already");
    QCOMPARE(process.exitCode(), 0);
    QCOMPARE(process.readAllStandardOutput(), convert({QStringLiteral("--to"), QStringLiteral("text"), m_log}).out);
}

void TestConvert::damagedStartOfLog_data()
{
    QTest::addColumn<QByteArray>("start");
    QTest::addColumn<QString>("message"); // after "korvale-convert: FILE:"; empty for none
    QTest::newRow("torn first record") << QByteArray("8T18:05:09UTC\r\n0102\r\n")
                                       << QStringLiteral("1: not a time stamp such as 2024-01-30T18:05:09UTC; its record "
                                                         "is skipped");
    QTest::newRow("junk line") << QByteArray("#!/bin/sh\n")
                               << QStringLiteral("1: not a time stamp such as 2024-01-30T18:05:09UTC; its record is skipped");
    QTest::newRow("NUL bytes") << QByteArray(16, '\0')
                               << QStringLiteral("1: 16 bytes before the time stamp, the first byte 0x00; they are "
                                                 "skipped");
    QTest::newRow("byte order mark") << QByteArray("\xEF\xBB\xBF") << QString();
}

// A log damaged at its start is converted but for the damage, which is
// reported with its line, instead of being refused whole.
void TestConvert::damagedStartOfLog()
{
    QFETCH(QByteArray, start);
    QFETCH(QString, message);
    const QString log = path(QStringLiteral("damaged-start.log"));
    QVERIFY(writeFile(log, start + sampleLog()));
    const ToolRun run = convert({QStringLiteral("--to"), QStringLiteral("text"), log});
    QCOMPARE(run.out, convert({QStringLiteral("--to"), QStringLiteral("text"), m_log}).out);
    QCOMPARE(run.exitCode, message.isEmpty() ? 0 : 1);
    QCOMPARE(QString::fromUtf8(run.err),
             message.isEmpty() ? QString() : QStringLiteral("korvale-convert: %1:%2\n").arg(log, message));
}

QTEST_GUILESS_MAIN(TestConvert)

#include "tst_convert.moc"
