#include "strtoint.h"

#include <QTest>

#include <limits>

using korvale::strictToInt;
using namespace Qt::StringLiterals;

class TestStrToInt : public QObject
{
    Q_OBJECT

private slots:
    void convert_data();
    void convert();
};

void TestStrToInt::convert_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<int>("expected");

    constexpr int Max = std::numeric_limits<qint32>::max();
    constexpr int Min = std::numeric_limits<qint32>::min();

    // Decimal
    QTest::newRow("plain") << u"8000"_s << true << 8000;
    QTest::newRow("leading spaces") << u"   8000"_s << true << 8000;
    QTest::newRow("above 16 bits") << u"73536"_s << true << 73536;
    QTest::newRow("zero") << u"0"_s << true << 0;
    QTest::newRow("minus zero") << u"-0"_s << true << 0;
    QTest::newRow("leading zeros") << u"0008000"_s << true << 8000;
    QTest::newRow("plus sign") << u"+5"_s << true << 5;
    QTest::newRow("minus sign") << u"-5"_s << true << -5;
    QTest::newRow("spaces then sign") << u"  -5"_s << true << -5;
    QTest::newRow("highest") << u"2147483647"_s << true << Max;
    QTest::newRow("lowest") << u"-2147483648"_s << true << Min;
    QTest::newRow("above highest") << u"2147483648"_s << false << 0;
    QTest::newRow("below lowest") << u"-2147483649"_s << false << 0;
    QTest::newRow("far above 64 bits") << u"99999999999999999999999"_s << false << 0;

    // Hexadecimal
    QTest::newRow("dollar") << u"$1F40"_s << true << 8000;
    QTest::newRow("0x") << u"0x1F40"_s << true << 8000;
    QTest::newRow("0X") << u"0X1f40"_s << true << 8000;
    QTest::newRow("x lower digits") << u"x1f40"_s << true << 8000;
    QTest::newRow("X") << u"X1F40"_s << true << 8000;
    QTest::newRow("0x78") << u"0x78"_s << true << 120;
    QTest::newRow("all ones is -1") << u"$FFFFFFFF"_s << true << -1;
    QTest::newRow("top bit") << u"$80000000"_s << true << Min;
    QTest::newRow("highest hex") << u"$7FFFFFFF"_s << true << Max;
    QTest::newRow("leading zeros beyond 8 digits") << u"$0000000001F40"_s << true << 8000;
    QTest::newRow("33 bits") << u"$100000000"_s << false << 0;
    QTest::newRow("negated hex") << u"-$10"_s << true << -16;
    QTest::newRow("negated 0x") << u"-0x10"_s << true << -16;
    QTest::newRow("plus hex") << u"+$10"_s << true << 16;
    QTest::newRow("negated all ones wraps") << u"-$FFFFFFFF"_s << true << 1;
    QTest::newRow("negated top bit wraps") << u"-$80000000"_s << true << Min;

    // Rejected
    QTest::newRow("empty") << QString() << false << 0;
    QTest::newRow("only spaces") << u"   "_s << false << 0;
    QTest::newRow("trailing space") << u"8000 "_s << false << 0;
    QTest::newRow("letters") << u"abc"_s << false << 0;
    QTest::newRow("digits then letters") << u"12abc"_s << false << 0;
    QTest::newRow("lone plus") << u"+"_s << false << 0;
    QTest::newRow("lone minus") << u"-"_s << false << 0;
    QTest::newRow("lone dollar") << u"$"_s << false << 0;
    QTest::newRow("lone 0x") << u"0x"_s << false << 0;
    QTest::newRow("lone x") << u"x"_s << false << 0;
    QTest::newRow("minus and prefix only") << u"-$"_s << false << 0;
    QTest::newRow("space after sign") << u"- 5"_s << false << 0;
    QTest::newRow("two signs") << u"+-5"_s << false << 0;
    QTest::newRow("sign after prefix") << u"$-5"_s << false << 0;
    QTest::newRow("two prefixes") << u"0x$10"_s << false << 0;
    QTest::newRow("hex digit without prefix") << u"1F40"_s << false << 0;
    QTest::newRow("not a hex digit") << u"$1G"_s << false << 0;
    QTest::newRow("tab before") << u"\t5"_s << false << 0;
    QTest::newRow("exponent") << u"1e3"_s << false << 0;
    QTest::newRow("decimal point") << u"80.0"_s << false << 0;
    QTest::newRow("fullwidth digits") << u"\uFF18\uFF10"_s << false << 0;
    QTest::newRow("arabic-indic digit") << u"\u0663"_s << false << 0;
    QTest::newRow("embedded nul") << u"12\0"_s << false << 0;
}

void TestStrToInt::convert()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(int, expected);

    const std::optional<qint32> result = strictToInt(text);
    QCOMPARE(result.has_value(), valid);
    if (valid)
        QCOMPARE(*result, expected);
}

QTEST_APPLESS_MAIN(TestStrToInt)
#include "tst_strtoint.moc"
