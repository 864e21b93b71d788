// The payload hex text and its printable rendering.
#include "hextext.h"

#include <QTest>

using namespace korvale;

class TestHexText : public QObject
{
    Q_OBJECT

private slots:
    void toHexText_data();
    void toHexText();
    void everyByteValue();
    void appendKeepsContentAndBuffer();
    void hexToText_data();
    void hexToText();
    void benchmarkAppendHexText();
};

void TestHexText::toHexText_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("hex");

    QTest::newRow("empty") << QByteArray() << QByteArray();
    QTest::newRow("leading zero kept") << QByteArray("\x00\x0f", 2) << QByteArray("000F");
    QTest::newRow("upper case") << QByteArray("\x82\xa0\xa4") << QByteArray("82A0A4");
    QTest::newRow("high bits") << QByteArray("\xff\x80\x7f") << QByteArray("FF807F");
}

void TestHexText::toHexText()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, hex);

    QCOMPARE(korvale::toHexText(bytes), hex);
    QByteArray appended;
    appendHexText(appended, bytes);
    QCOMPARE(appended, hex);
}

void TestHexText::everyByteValue()
{
    QByteArray all(256, Qt::Uninitialized);
    for (int i = 0; i < 256; ++i)
        all[i] = char(i);
    QCOMPARE(korvale::toHexText(all), all.toHex().toUpper());
    // Every length and start, so that words of four bytes and the bytes
    // left over meet every value.
    for (qsizetype from = 0; from < 8; ++from) {
        for (qsizetype length = 0; from + length <= all.size(); length += 1 + length / 8) {
            const QByteArrayView part = QByteArrayView(all).sliced(from, length);
            QCOMPARE(korvale::toHexText(part), part.toByteArray().toHex().toUpper());
        }
    }
}

void TestHexText::appendKeepsContentAndBuffer()
{
    QByteArray out("AX25:");
    out.reserve(64);
    const char *const buffer = out.constData();
    const qsizetype capacity = out.capacity();

    appendHexText(out, QByteArrayView("\x01\xfe", 2));
    appendHexText(out, QByteArrayView());
    appendHexText(out, QByteArrayView("\x10", 1));

    QCOMPARE(out, QByteArray("AX25:01FE10"));
    QCOMPARE(out.constData(), buffer);
    QCOMPARE(out.capacity(), capacity);
}

void TestHexText::hexToText_data()
{
    QTest::addColumn<QString>("hex");
    QTest::addColumn<QString>("text");

    QTest::newRow("printable") << "41" << "A";
    QTest::newRow("space") << "20" << " ";
    QTest::newRow("zero is a space") << "00" << " ";
    QTest::newRow("control dropped") << "1F" << "";
    QTest::newRow("one dropped") << "01" << "";
    QTest::newRow("DEL kept") << "7F" << QString(QChar(0x7F));
    QTest::newRow("C1 kept") << "80" << QString(QChar(0x80));
    QTest::newRow("last kept") << "DF" << QString(QChar(0xDF));
    QTest::newRow("first dropped high") << "E0" << "";
    QTest::newRow("FF dropped") << "FF" << "";
    QTest::newRow("odd end ignored") << "ABC" << QString(QChar(0xAB));
    QTest::newRow("single character") << "4" << "";
    QTest::newRow("empty") << "" << "";
    QTest::newRow("mixed") << "00ABFF" << QString(QLatin1String(" \xAB"));
    QTest::newRow("several") << "4B001F6F" << "K o";
    QTest::newRow("not hex is zero") << "G1" << " ";
    QTest::newRow("second not hex") << "1G" << " ";
    QTest::newRow("lower case") << "ab" << QString(QChar(0xAB));
    QTest::newRow("Latin-1 letter not hex") << QString(QLatin1String("\xC1" "1")) << " ";
}

void TestHexText::hexToText()
{
    QFETCH(QString, hex);
    QFETCH(QString, text);

    QCOMPARE(HexToText(QStringView(hex)), text);
    QCOMPARE(HexToText(QByteArrayView(hex.toLatin1())), text);
}

void TestHexText::benchmarkAppendHexText()
{
    // A long AX.25 frame, rendered into a buffer that is reused like the
    // intake's.
    const QByteArray frame(256, '\xA5');
    QByteArray out;
    out.reserve(2 * frame.size());
    QBENCHMARK {
        out.resize(0);
        appendHexText(out, frame);
    }
    QCOMPARE(out.size(), 2 * frame.size());
}

QTEST_GUILESS_MAIN(TestHexText)
#include "tst_hextext.moc"
