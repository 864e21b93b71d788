// CSV cells: RFC 4180 quoting and formula neutralising, in the one function
// that the converter and the station list's export both use.

#include "csv.h"

#include <QtTest>

class TestCsv : public QObject
{
    Q_OBJECT

private slots:
    void cell_data();
    void cell();
};

void TestCsv::cell_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("plain") << QByteArray("N0CALL-7") << QByteArray("N0CALL-7");
    QTest::newRow("empty") << QByteArray() << QByteArray();
    QTest::newRow("comma") << QByteArray("a,b") << QByteArray("\"a,b\"");
    QTest::newRow("quotes") << QByteArray("say \"hi\"") << QByteArray("\"say \"\"hi\"\"\"");
    QTest::newRow("only a quote") << QByteArray("\"") << QByteArray("\"\"\"\"");
    QTest::newRow("line feed") << QByteArray("a\nb") << QByteArray("\"a\nb\"");
    // Formula starts get an apostrophe; the text after it stays as it was.
    QTest::newRow("equals") << QByteArray("=HYPERLINK(\"http://x\")")
                            << QByteArray("\"'=HYPERLINK(\"\"http://x\"\")\"");
    QTest::newRow("plus") << QByteArray("+cmd|' /C calc'!A0") << QByteArray("'+cmd|' /C calc'!A0");
    QTest::newRow("minus") << QByteArray("-2+3") << QByteArray("'-2+3");
    QTest::newRow("at") << QByteArray("@SUM(1+1)") << QByteArray("'@SUM(1+1)");
    QTest::newRow("tab") << QByteArray("\t=1") << QByteArray("'\t=1");
    QTest::newRow("carriage return") << QByteArray("\r=1") << QByteArray("\"'\r=1\"");
    QTest::newRow("formula with comma") << QByteArray("=1,2") << QByteArray("\"'=1,2\"");
    QTest::newRow("formula sign later") << QByteArray("a=1+2") << QByteArray("a=1+2");
    QTest::newRow("apostrophe first") << QByteArray("'quoted") << QByteArray("'quoted");
    QTest::newRow("UTF-8") << QByteArray("caf\xc3\xa9") << QByteArray("caf\xc3\xa9");
}

void TestCsv::cell()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, expected);
    QByteArray out("x,");
    korvale::appendCsvCell(out, text);
    QCOMPARE(out, "x," + expected);
    const bool apostrophe = !text.startsWith('\'') && (expected.startsWith('\'') || expected.startsWith("\"'"));
    QCOMPARE(korvale::csvNeedsNeutralising(text), apostrophe);
}

QTEST_APPLESS_MAIN(TestCsv)

#include "tst_csv.moc"
