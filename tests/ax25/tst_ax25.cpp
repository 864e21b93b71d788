// AX.25 frames built from monitor lines must match, byte for byte, what
// direwolf builds from the same text: the expected bytes below are the ones
// direwolf 1.6 put on the air for each line (gen_packets, decoded by atest).

#include "ax25.h"

#include <QTest>

using namespace korvale;

class TestAx25 : public QObject
{
    Q_OBJECT

private slots:
    void encodesLikeDirewolf_data();
    void encodesLikeDirewolf();
    void rejectsBadLines_data();
    void rejectsBadLines();
    void rejectsOverlongInfo();
    void starMarksEarlierDigipeatersRepeated();
    void ignoresLineEnd();
    void addressText_data();
    void addressText();
    void parsesTextWithLineNumbers();
    void reportsLineNumberOfBadLine();
};

void TestAx25::encodesLikeDirewolf_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QByteArray>("hex");

    // dest APRS with C bit (e0), source N0CALL with C and end bits (e1).
    QTest::newRow("no path") << QByteArray("N0CALL>APRS:plain")
                             << QByteArray("82a0a4a64040e0 9c6086829898e1 03f0 706c61696e");
    QTest::newRow("empty info") << QByteArray("N0CALL-1>APRS:") << QByteArray("82a0a4a64040e0 9c6086829898e3 03f0");
    QTest::newRow("ssid 15 both ends") << QByteArray("N0CALL-15>APZ123-15:z")
                                       << QByteArray("82a0b4626466fe 9c6086829898ff 03f0 7a");
    // Both digipeaters repeated: the '*' on the second covers the first.
    QTest::newRow("digipeated path")
        << QByteArray("N0CALL-7>APRS,WIDE1-1,WIDE2-1*:!4903.50N/07201.75W-hello")
        << QByteArray("82a0a4a64040e0 9c6086829898ee ae92888a6240e2 ae92888a6440e3 03f0"
                      "21343930332e35304e2f30373230312e3735572d68656c6c6f");
    QTest::newRow("two starred, one not")
        << QByteArray("AB1CD-15>CQ-3,RELAY*,WIDE2-2*,WIDE3:test <0xb0> deg")
        << QByteArray("86a240404040e6 828462868840fe a48a9882b240e0 ae92888a6440e4 ae92888a664061 03f0"
                      "7465737420b020646567");
    QTest::newRow("first repeated, last not")
        << QByteArray("K1ABC>ID,WIDE1*,WIDE2:x")
        << QByteArray("928840404040e0 966282848640e0 ae92888a6240e0 ae92888a644061 03f0 78");
    QTest::newRow("nothing repeated, short calls")
        << QByteArray("Z9>AB1,A,B,C:q")
        << QByteArray("828462404040e0 b47240404040e0 82404040404060 84404040404060 86404040404061 03f0 71");
    QTest::newRow("eight digipeaters")
        << QByteArray("N0CALL>APRS,A1B2C3-1*,D4E5F6-2,G7H8I9-3,J1K2L3-4,M5N6O7-5,P8Q9R1-6,S2T3U4-7,V5W6X7-8:8")
        << QByteArray("82a0a4a64040e0 9c6086829898e0 826284648666e2 88688a6a8c6c64 8e6e9070927266"
                      "94629664986668 9a6a9c6c9e6e6a a070a272a4626c a664a866aa686e ac6aae6cb06e71 03f0 38");
    QTest::newRow("message with colons and punctuation")
        << QByteArray("W2MNO-5>APRS::N0CALL-7 :Hi, 73! (ok?) {42")
        << QByteArray("82a0a4a64040e0 ae649a9c9e40eb 03f0"
                      "3a4e3043414c4c2d37203a48692c20373321"
                      "20286f6b3f29207b3432");
    // Only "<0x" followed by two hex digits and '>' is a byte.
    QTest::newRow("hex escapes")
        << QByteArray("N0CALL>APRS:<0XB0><0xb><0xFf><0x1g><0x0a")
        << QByteArray("82a0a4a64040e0 9c6086829898e1 03f0"
                      "3c305842303e 3c3078623e ff 3c307831673e 3c30783061");
}

void TestAx25::encodesLikeDirewolf()
{
    QFETCH(QByteArray, line);
    QFETCH(QByteArray, hex);

    QString error;
    const QByteArray encoded = ax25::encodeMonitorLine(line, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(encoded.toHex(' '), QByteArray::fromHex(hex).toHex(' '));
}

void TestAx25::rejectsBadLines_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("expected");

    QTest::newRow("no colon") << QByteArray("N0CALL>APRS") << QStringLiteral("no ':'");
    QTest::newRow("no arrow") << QByteArray("N0CALL APRS:x") << QStringLiteral("no '>'");
    QTest::newRow("empty source") << QByteArray(">APRS:x") << QStringLiteral("bad call sign \"\"");
    QTest::newRow("empty destination") << QByteArray("N0CALL>:x") << QStringLiteral("bad call sign \"\"");
    QTest::newRow("lower case") << QByteArray("n0call>APRS:x") << QStringLiteral("bad call sign \"n0call\"");
    QTest::newRow("seven characters") << QByteArray("N0CALLX>APRS:x") << QStringLiteral("bad call sign \"N0CALLX\"");
    QTest::newRow("punctuation in call") << QByteArray("N0/CALL>APRS:x") << QStringLiteral("bad call sign");
    QTest::newRow("non-ASCII in call") << QByteArray("N0C\xc4LL>APRS:x") << QStringLiteral("bad call sign");
    QTest::newRow("ssid 16") << QByteArray("N0CALL-16>APRS:x") << QStringLiteral("bad SSID in \"N0CALL-16\"");
    QTest::newRow("empty ssid") << QByteArray("N0CALL->APRS:x") << QStringLiteral("bad SSID");
    QTest::newRow("letters in ssid") << QByteArray("N0-CALL>APRS:x") << QStringLiteral("bad SSID");
    QTest::newRow("three digit ssid") << QByteArray("N0CALL-007>APRS:x") << QStringLiteral("bad SSID");
    QTest::newRow("negative ssid") << QByteArray("N0CALL>APRS--1:x") << QStringLiteral("bad SSID");
    QTest::newRow("starred destination") << QByteArray("N0CALL>APRS*:x") << QStringLiteral("'*' after the destination");
    QTest::newRow("starred source") << QByteArray("N0CALL*>APRS:x") << QStringLiteral("bad call sign");
    QTest::newRow("empty digipeater") << QByteArray("N0CALL>APRS,,WIDE2-1:x") << QStringLiteral("bad call sign \"\"");
    QTest::newRow("double star") << QByteArray("N0CALL>APRS,WIDE1-1**:x") << QStringLiteral("bad SSID");
    QTest::newRow("nine digipeaters") << QByteArray("N0CALL>APRS,A,B,C,D,E,F,G,H,I:x")
                                      << QStringLiteral("more than 8 digipeaters");
    QTest::newRow("space in path") << QByteArray("N0CALL>APRS, WIDE1-1:x") << QStringLiteral("bad call sign");
}

void TestAx25::rejectsBadLines()
{
    QFETCH(QByteArray, line);
    QFETCH(QString, expected);

    QString error;
    QVERIFY(!ax25::parseMonitorLine(line, &error));
    QVERIFY2(error.contains(expected), qPrintable(error));
    QVERIFY(ax25::encodeMonitorLine(line).isEmpty());
}

void TestAx25::rejectsOverlongInfo()
{
    const QByteArray head("N0CALL>APRS:");
    QVERIFY(ax25::parseMonitorLine(head + QByteArray(ax25::MaxInfoLength, 'x')));

    QString error;
    QVERIFY(!ax25::parseMonitorLine(head + QByteArray(ax25::MaxInfoLength + 1, 'x'), &error));
    QVERIFY2(error.contains(u"2049 bytes"), qPrintable(error));

    // Escapes count as the bytes they stand for.
    QByteArray escaped = head;
    for (qsizetype i = 0; i < ax25::MaxInfoLength; ++i)
        escaped += "<0xb0>";
    const auto frame = ax25::parseMonitorLine(escaped);
    QVERIFY(frame);
    QCOMPARE(frame->info, QByteArray(ax25::MaxInfoLength, '\xb0'));
}

void TestAx25::starMarksEarlierDigipeatersRepeated()
{
    const auto frame = ax25::parseMonitorLine("N0CALL>APRS,A,B*,C,D*,E:x");
    QVERIFY(frame);
    QList<bool> repeated;
    for (const ax25::Address &digipeater : frame->digipeaters)
        repeated.append(digipeater.repeated);
    QCOMPARE(repeated, (QList<bool>{true, true, true, true, false}));
    QCOMPARE(frame->source.repeated, false);
    QCOMPARE(frame->destination.repeated, false);
}

void TestAx25::ignoresLineEnd()
{
    const QByteArray bare = ax25::encodeMonitorLine("N0CALL>APRS:abc");
    QCOMPARE(ax25::encodeMonitorLine("N0CALL>APRS:abc\r\n"), bare);
    QCOMPARE(ax25::encodeMonitorLine("N0CALL>APRS:abc\n"), bare);
    // Inner line breaks and trailing blanks are information bytes.
    QVERIFY(ax25::encodeMonitorLine("N0CALL>APRS:abc ").endsWith("abc "));
}

void TestAx25::addressText_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("no ssid") << QByteArray("N0CALL") << QByteArray("N0CALL");
    QTest::newRow("ssid 0 dropped") << QByteArray("N0CALL-0") << QByteArray("N0CALL");
    QTest::newRow("leading zero dropped") << QByteArray("N0CALL-07") << QByteArray("N0CALL-7");
    QTest::newRow("ssid 15") << QByteArray("AB1CD-15") << QByteArray("AB1CD-15");
    QTest::newRow("one letter") << QByteArray("A") << QByteArray("A");
}

void TestAx25::addressText()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, expected);

    const auto address = ax25::parseAddress(text);
    QVERIFY(address);
    QCOMPARE(address->text(), expected);
}

void TestAx25::parsesTextWithLineNumbers()
{
    const QByteArray text = "# comment\n"
                            "\n"
                            "N0CALL>APRS:one\r\n"
                            "   \n"
                            "#N0CALL>APRS:skipped\n"
                            "K1ABC-9>ID,WIDE1-1*:two # not a comment";
    QString error;
    const auto frames = ax25::parseMonitorText(text, &error);
    QVERIFY2(frames, qPrintable(error));
    QCOMPARE(frames->size(), 2);
    QCOMPARE(frames->at(0).info, QByteArray("one"));
    QCOMPARE(frames->at(1).source.text(), QByteArray("K1ABC-9"));
    QCOMPARE(frames->at(1).info, QByteArray("two # not a comment"));

    QVERIFY(ax25::parseMonitorText("")->isEmpty());
}

void TestAx25::reportsLineNumberOfBadLine()
{
    QString error;
    QVERIFY(!ax25::parseMonitorText("# header\nN0CALL>APRS:ok\r\n\nN0CALL>APRS-16:bad\nN0CALL>APRS:ok\n", &error));
    QVERIFY2(error.startsWith(u"line 4: bad SSID"), qPrintable(error));
}

QTEST_APPLESS_MAIN(TestAx25)

#include "tst_ax25.moc"
