// korvale-convert --to json run as a user runs it: a capture that mixes
// every kind of APRS packet with other frames, malformed ones and bytes no
// text should hold; every line read back by jq and by Python's json module,
// the keys in their documented order, and a few records compared whole.

#include "ax25.h"
#include "capturesupport.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace korvale::test;

namespace {

ToolRun convert(const QStringList &arguments)
{
    return runTool(QStringLiteral(KORVALE_CONVERT), arguments);
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QByteArray logRecord(int second, const QByteArray &frame)
{
    return QByteArray("2026-12-15T23:10:") + QByteArray::number(second).rightJustified(2, '0') + "UTC\r\n"
        + frame.toHex().toUpper() + "\r\n";
}

// The information parts of the mixed capture, one per frame, each sent as a
// UI frame with PID F0 by N0CALL-7 to APRS (the Mic-E one to its own
// destination).
const char *const AprsLines[] = {
    R"(N0CALL-7>APRS,WIDE1-1*,WIDE2-1:!4903.50N/07201.75W>088/036/A=001234 hello)",
    R"(N0CALL-7>APRS:=/0(1jTiV'>7IC Helsinki car)",
    R"(KB1XYZ-9>S32U6T,WIDE1-1,WIDE2-2:`(_fn"Oj/]"4-}=)",
    R"(N0CALL-7>APRS:$GPRMC,101530,A,6010.194,N,02456.304,E,012.0,270.0,151226,,*17)",
    R"(N0CALL-7>APRS:;LEADER   *092345z4903.50N/07201.75W>088/036 Parade)",
    R"(N0CALL-7>APRS:;LEADER   _092345z4903.50N/07201.75W>)",
    R"(N0CALL-7>APRS:)AID #2!4903.50N/07201.50W+First aid)",
    R"(N0CALL-7>APRS::OH7LZB   :Testing, 1 2 3{42)",
    R"(N0CALL-7>APRS::N0CALL-7 :ack42)",
    R"(N0CALL-7>APRS::BLN1     :Net tonight)",
    R"(N0CALL-7>APRS:>092345zNet control)",
    R"(N0CALL-7>APRS:_12151030c220s004g005t037r000p000P000h50b10125wRSW)",
    R"(N0CALL-7>APRS:@092345z4903.50N/07201.75W_220/004g005t077r001p010P008h50b10132)",
    R"(N0CALL-7>APRS:T#005,199,000,255,073,123,01101001)",
    R"(N0CALL-7>APRS:}W1AW>APRS,TCPIP,N1CALL*:!4903.50N/07201.75W>hi)",
    R"(N0CALL-7>APRS:<IGATE,MSG_CNT=30,LOC_CNT=2)",
    R"(N0CALL-7>APRS:?APRS?)",
    R"(N0CALL-7>APRS:{Q1qwerty)",
    R"(N0CALL-7>APRS:%other data)",
    // Malformed APRS: the reason in "error".
    R"(N0CALL-7>APRS:!4903.50X/07201.75W>)",
    R"(N0CALL-7>APRS::SHORT)",
    // Not APRS: no "aprs" key.
    R"(N0CALL-7>CQ:Hello world)",
    // Bytes from the air: quotes, a backslash, control bytes, NUL, DEL,
    // invalid and valid UTF-8, in APRS text and in plain text.
    R"(N0CALL-7>APRS:>"q"\b<0x01><0x00><0x7f><0xff><0xc3><0xa9><0x0d><0x0a>)",
    R"(N0CALL-7>CQ:Say "q"\<0x1b>[0m<0xe2><0x82>)",
};

// Other frames: the pieces of AX.25 a channel carries besides UI frames.
QList<QByteArray> otherFrames()
{
    using namespace korvale::ax25;
    DecodedFrame rr;
    rr.addresses[0] = makeAddress("N1CALL", 0, true);
    rr.addresses[1] = makeAddress("N0CALL", 7, false);
    rr.addressCount = 2;
    rr.type = FrameType::RR;
    rr.nr = 5;
    rr.pollFinal = true;

    DecodedFrame i = rr;
    i.type = FrameType::I;
    i.ns = 3;
    i.nr = 2;
    i.pollFinal = false;
    i.pid = 0xF0;
    i.info = "connected text";

    DecodedFrame netrom = rr;
    netrom.type = FrameType::UI;
    netrom.pollFinal = false;
    netrom.pid = 0xCF;
    netrom.info = "!4903.50N/07201.75W>";

    // A source call with a quote and a lower-case letter in it.
    QByteArray badCall = encode(rr);
    badCall[8] = char('"' << 1);
    badCall[9] = char('a' << 1);
    // Text from an older device, in Latin-1.
    return {encode(rr), encode(i), encode(netrom), badCall, QByteArray::fromHex("0102"), QByteArray(),
            encodeMonitorLine("N0CALL-7>APRS:>21<0xb0>C Gr<0xf6><0xdf>e")};
}

QByteArray mixedLog()
{
    QByteArray log;
    int second = 0;
    for (const char *line : AprsLines) {
        QString error;
        const QByteArray frame = korvale::ax25::encodeMonitorLine(line, &error);
        if (frame.isEmpty())
            qFatal("%s: %s", line, qPrintable(error));
        log += logRecord(second++, frame);
    }
    for (const QByteArray &frame : otherFrames())
        log += logRecord(second++, frame);
    return log;
}

// The keys in the order the converter documents; a record's keys must be
// these in this order, each present or not.
const QStringList RecordKeys{"time", "port", "source", "destination", "path", "type", "cr", "ns", "nr", "pf",
                             "pid", "info", "charset", "flags", "hex", "aprs"};
const QStringList AprsKeys{"type", "format", "latitude", "longitude", "ambiguity", "resolution_m", "symbol",
                           "messaging", "timestamp", "course_deg", "speed_kmh", "altitude_m", "comment", "phg",
                           "mic_e_bits", "mic_e_message", "object", "item", "message", "weather", "telemetry",
                           "status", "third_party", "error",
                           // What a packet carries beyond the documented keys comes after them.
                           "data_type", "range_km", "dfs", "dao", "text"};

// Where keys breaks order: empty when keys is a subsequence of order.
QString orderFault(const QStringList &keys, const QStringList &order)
{
    qsizetype at = 0;
    for (const QString &key : keys) {
        const qsizetype found = order.indexOf(key, at);
        if (found < 0)
            return order.contains(key) ? QStringLiteral("\"%1\" out of order").arg(key)
                                       : QStringLiteral("unknown key \"%1\"").arg(key);
        at = found + 1;
    }
    return {};
}


} // namespace

class TestConvertJson : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void everyLineIsOneObject();
    void readByJq();
    void readByPython();
    void records_data();
    void records();
    void everyAprsTypeDecoded();

private:
    QTemporaryDir m_dir;
    QByteArray m_out;
    QList<QByteArray> m_lines;
    QString m_outPath;
};

void TestConvertJson::initTestCase()
{
    QVERIFY(m_dir.isValid());
    const QString log = m_dir.filePath(QStringLiteral("mixed.log"));
    QVERIFY(writeFile(log, mixedLog()));
    // A capture adds records with a port (KISS byte 0x20: port 3) and times
    // with fractions of a second.
    const QString pcap = m_dir.filePath(QStringLiteral("port.pcap"));
    QVERIFY(writeFile(pcap, pcapHeader(202)
                                + pcapRecord(1781565000, 250000, QByteArray(1, '\x20')
                                                 + korvale::ax25::encodeMonitorLine("K1ABC>APRS:>On the air"))));
    m_outPath = m_dir.filePath(QStringLiteral("mixed.jsonl"));
    const ToolRun run = convert({QStringLiteral("--to"), QStringLiteral("json"), QStringLiteral("-o"), m_outPath, log,
                                 pcap});
    QCOMPARE(run.err, QByteArray());
    QCOMPARE(run.exitCode, 0);
    QFile file(m_outPath);
    QVERIFY(file.open(QIODevice::ReadOnly));
    m_out = file.readAll();
    QVERIFY(m_out.endsWith('\n'));
    m_lines = m_out.chopped(1).split('\n');
    QCOMPARE(m_lines.size(), qsizetype(std::size(AprsLines)) + otherFrames().size() + 1);
}

// One record a line, each a JSON object (Qt's own reader), valid UTF-8 with
// no control character left raw.
void TestConvertJson::everyLineIsOneObject()
{
    for (const QByteArray &line : std::as_const(m_lines)) {
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(line, &error);
        QVERIFY2(error.error == QJsonParseError::NoError, qPrintable(error.errorString() + QStringLiteral(": ") + QString::fromUtf8(line)));
        QVERIFY2(doc.isObject(), line.constData());
        QCOMPARE(QString::fromUtf8(line).toUtf8(), line);
        for (const char c : line)
            QVERIFY2(uchar(c) >= 0x20, line.constData());
    }
}

// jq reads every line as one object; its keys, in the order written, are
// the documented ones in the documented order, at the top and in "aprs".
void TestConvertJson::readByJq()
{
    if (!haveTool(QStringLiteral("jq")))
        QSKIP("jq (package jq) is needed to read the output");
    const ToolRun keys = runTool(QStringLiteral("jq"),
                                 {QStringLiteral("-c"),
                                  QStringLiteral("[type, keys_unsorted, (.aprs // {} | keys_unsorted), "
                                                 "(.aprs.third_party.aprs // {} | keys_unsorted)]"),
                                  m_outPath});
    QCOMPARE(keys.err, QByteArray());
    QCOMPARE(keys.exitCode, 0);
    const QList<QByteArray> rows = keys.out.trimmed().split('\n');
    QCOMPARE(rows.size(), m_lines.size());
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const QJsonArray row = QJsonDocument::fromJson(rows[i]).array();
        QCOMPARE(row.at(0).toString(), QStringLiteral("object"));
        const QString top = orderFault(row.at(1).toVariant().toStringList(), RecordKeys);
        QVERIFY2(top.isEmpty(), qPrintable(top + QStringLiteral(" in ") + QString::fromUtf8(m_lines[i])));
        for (int level = 2; level <= 3; ++level) {
            const QString aprs = orderFault(row.at(level).toVariant().toStringList(), AprsKeys);
            QVERIFY2(aprs.isEmpty(), qPrintable(aprs + QStringLiteral(" in ") + QString::fromUtf8(m_lines[i])));
        }
    }
}

void TestConvertJson::readByPython()
{
    if (!haveTool(QStringLiteral("python3")))
        QSKIP("python3 is needed to read the output");
    // --json-lines reads each line as one JSON value: two objects on a line,
    // or one spread over two, fail.
    const ToolRun run = runTool(QStringLiteral("python3"),
                                {QStringLiteral("-m"), QStringLiteral("json.tool"), QStringLiteral("--json-lines"),
                                 QStringLiteral("--compact"), m_outPath});
    QCOMPARE(run.err, QByteArray());
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.out.count('\n'), m_lines.size());

    // The same bytes the way a script reads them, line by line in strict
    // mode (no control characters inside strings).
    const ToolRun strict = runToolWithInput(
        QStringLiteral("python3"),
        {QStringLiteral("-c"),
         QStringLiteral("import json,sys\n"
                        "for n, line in enumerate(sys.stdin.buffer, 1):\n"
                        "    o = json.loads(line.decode('utf-8', 'strict'), strict=True)\n"
                        "    assert isinstance(o, dict), n\n"
                        "print(n)\n")},
        m_out);
    QCOMPARE(strict.err, QByteArray());
    QCOMPARE(strict.out.trimmed(), QByteArray::number(m_lines.size()));
}

void TestConvertJson::records_data()
{
    QTest::addColumn<int>("line");
    QTest::addColumn<QByteArray>("expected");
    const auto hexOf = [](const char *line) { return korvale::ax25::encodeMonitorLine(line).toHex().toUpper(); };

    QTest::newRow("position") << 0
        << (R"({"time":"2026-12-15T23:10:00Z","port":null,"source":"N0CALL-7","destination":"APRS",)"
            R"("path":["WIDE1-1*","WIDE2-1"],"type":"UI","cr":"v1","pf":0,"pid":"0xf0",)"
            R"("info":"!4903.50N/07201.75W>088/036/A=001234 hello","flags":[],"hex":")"
            + hexOf(AprsLines[0])
            + R"(","aprs":{"type":"position","format":"uncompressed","latitude":49.058333,)"
              R"("longitude":-72.029167,"ambiguity":0,"resolution_m":18.52,"symbol":"/>","messaging":false,)"
              R"("course_deg":88,"speed_kmh":66.7,"altitude_m":376.1,"comment":"hello"}})");
    QTest::newRow("message") << 7
        << (R"({"time":"2026-12-15T23:10:07Z","port":null,"source":"N0CALL-7","destination":"APRS",)"
            R"("path":[],"type":"UI","cr":"v1","pf":0,"pid":"0xf0","info":":OH7LZB   :Testing, 1 2 3{42",)"
            R"("flags":[],"hex":")"
            + hexOf(AprsLines[7])
            + R"(","aprs":{"type":"message","message":{"addressee":"OH7LZB","text":"Testing, 1 2 3","id":"42"}}})");
    QTest::newRow("malformed") << 19
        << (R"({"time":"2026-12-15T23:10:19Z","port":null,"source":"N0CALL-7","destination":"APRS",)"
            R"("path":[],"type":"UI","cr":"v1","pf":0,"pid":"0xf0","info":"!4903.50X/07201.75W>",)"
            R"("flags":[],"hex":")"
            + hexOf(AprsLines[19])
            + R"(","aprs":{"type":"position","format":"uncompressed","messaging":false,)"
              R"("error":"invalid latitude"}})");
    // The notation's text in info (control bytes and bytes that are not
    // UTF-8 as <0xNN>), the bytes themselves in aprs: controls escaped,
    // invalid UTF-8 as U+FFFD, the line end at the end cut as a blank.
    QTest::newRow("odd bytes") << 22
        << (R"({"time":"2026-12-15T23:10:22Z","port":null,"source":"N0CALL-7","destination":"APRS",)"
            R"("path":[],"type":"UI","cr":"v1","pf":0,"pid":"0xf0",)"
            R"("info":">\"q\"\\b<0x01><0x00><0x7f><0xff>)" "\xc3\xa9" R"(<0x0d><0x0a>",)"
            R"("flags":["NUL in info"],"hex":")"
            + hexOf(AprsLines[22])
            + R"(","aprs":{"type":"status","status":"\"q\"\\b\u0001\u0000)" "\x7f\xef\xbf\xbd\xc3\xa9" R"("}})");
    QTest::newRow("not APRS") << 23
        << (R"({"time":"2026-12-15T23:10:23Z","port":null,"source":"N0CALL-7","destination":"CQ",)"
            R"("path":[],"type":"UI","cr":"v1","pf":0,"pid":"0xf0","info":"Say \"q\"\\<0x1b>[0m<0xe2><0x82>",)"
            R"("flags":[],"hex":")"
            + hexOf(AprsLines[23]) + R"("})");
    const int other = int(std::size(AprsLines));
    const QList<QByteArray> frames = otherFrames();
    QTest::newRow("RR") << other
        << (R"({"time":"2026-12-15T23:10:24Z","port":null,"source":"N0CALL-7","destination":"N1CALL",)"
            R"("path":[],"type":"RR","cr":"cmd","nr":5,"pf":1,"info":"","flags":[],"hex":")"
            + frames[0].toHex().toUpper() + R"("})");
    QTest::newRow("I") << other + 1
        << (R"({"time":"2026-12-15T23:10:25Z","port":null,"source":"N0CALL-7","destination":"N1CALL",)"
            R"("path":[],"type":"I","cr":"cmd","ns":3,"nr":2,"pf":0,"pid":"0xf0","info":"connected text",)"
            R"("flags":[],"hex":")"
            + frames[1].toHex().toUpper() + R"("})");
    QTest::newRow("bad call") << other + 3
        << (R"({"time":"2026-12-15T23:10:27Z","port":null,"source":"N<0x22>aALL-7",)"
            R"("destination":"N1CALL","path":[],"type":"RR","cr":"cmd","nr":5,"pf":1,"info":"",)"
            R"("flags":["bad call"],"hex":")"
            + frames[3].toHex().toUpper() + R"("})");
    QTest::newRow("garbage") << other + 4
        << QByteArray(R"({"time":"2026-12-15T23:10:28Z","port":null,"path":[],"info":"<0x01><0x02>",)"
                      R"("flags":["short frame","address cut short","unknown control"],"hex":"0102"})");
    QTest::newRow("empty") << other + 5
        << QByteArray(R"({"time":"2026-12-15T23:10:29Z","port":null,"path":[],"info":"",)"
                      R"("flags":["short frame","address cut short","unknown control"],"hex":""})");
    // Information that is not UTF-8 and all printable in Latin-1 is
    // written as Latin-1 and says so; aprs keeps the bytes as sent.
    QTest::newRow("Latin-1") << other + 6
        << (R"({"time":"2026-12-15T23:10:30Z","port":null,"source":"N0CALL-7","destination":"APRS",)"
            R"("path":[],"type":"UI","cr":"v1","pf":0,"pid":"0xf0","info":">21°C Größe",)"
            R"("charset":"latin1","flags":[],"hex":")"
            + frames[6].toHex().toUpper()
            + R"(","aprs":{"type":"status","status":"21�C Gr��e"}})");
    QTest::newRow("port") << other + 7
        << (R"({"time":"2026-06-15T23:10:00.250000Z","port":3,"source":"K1ABC","destination":"APRS",)"
            R"("path":[],"type":"UI","cr":"v1","pf":0,"pid":"0xf0","info":">On the air","flags":[],"hex":")"
            + hexOf("K1ABC>APRS:>On the air") + R"(","aprs":{"type":"status","status":"On the air"}})");
}

void TestConvertJson::records()
{
    QFETCH(int, line);
    QFETCH(QByteArray, expected);
    QVERIFY(line < m_lines.size());
    QCOMPARE(m_lines[line], expected);
}

// Every APRS kind of the capture comes out as its type and format, with the
// values that tell it apart.
void TestConvertJson::everyAprsTypeDecoded()
{
    QStringList seen;
    for (qsizetype i = 0; i < qsizetype(std::size(AprsLines)); ++i) {
        const QJsonObject aprs = QJsonDocument::fromJson(m_lines[i]).object().value("aprs").toObject();
        seen << aprs.value("type").toString() + u'/' + aprs.value("format").toString() + u'/'
                    + (aprs.contains("error") ? QStringLiteral("error") : QString());
    }
    QCOMPARE(seen, QStringList({"position/uncompressed/", "position/compressed/", "position/mic-e/",
                                "position/nmea/", "object/uncompressed/", "object/uncompressed/",
                                "item/uncompressed/", "message//", "message//", "message//", "status//",
                                "weather//", "weather/uncompressed/", "telemetry//", "third-party//",
                                "capabilities//", "query//", "user-defined//", "other//",
                                "position/uncompressed/error", "message//error", "//", "status//", "//"}));
    const auto aprsOf = [this](int line) {
        return QJsonDocument::fromJson(m_lines[line]).object().value("aprs").toObject();
    };
    QCOMPARE(aprsOf(5).value("object").toObject().value("alive").toBool(true), false);
    QCOMPARE(aprsOf(4).value("object").toObject().value("name").toString(), QStringLiteral("LEADER"));
    QCOMPARE(aprsOf(8).value("message").toObject().value("ack").toString(), QStringLiteral("42"));
    QCOMPARE(aprsOf(13).value("telemetry").toObject().value("values").toArray().size(), 5);
    QCOMPARE(aprsOf(12).value("weather").toObject().value("humidity_pct").toDouble(), 50.0);
    const QJsonObject third = aprsOf(14).value("third_party").toObject();
    QCOMPARE(third.value("source").toString(), QStringLiteral("W1AW"));
    QCOMPARE(third.value("aprs").toObject().value("comment").toString(), QStringLiteral("hi"));
    QVERIFY(aprsOf(2).contains("mic_e_message"));
    // Not APRS: plain text in a UI frame, and an APRS text under another PID.
    QVERIFY(!QJsonDocument::fromJson(m_lines[21]).object().contains("aprs"));
    QVERIFY(!QJsonDocument::fromJson(m_lines[int(std::size(AprsLines)) + 2]).object().contains("aprs"));
}

QTEST_GUILESS_MAIN(TestConvertJson)

#include "tst_convert_json.moc"
