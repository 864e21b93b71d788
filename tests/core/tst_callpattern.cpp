// My call and the patterns of the calls it also answers to: what the My
// station dialog takes, and which addressees they match.
#include "callpattern.h"

#include <QtTest>

using namespace korvale;
using namespace Qt::StringLiterals;

class TestCallPattern : public QObject
{
    Q_OBJECT

private slots:
    void call_data()
    {
        QTest::addColumn<QString>("call");
        QTest::addColumn<QString>("error"); // empty: a good call
        QTest::newRow("plain") << u"N0CALL"_s << QString();
        QTest::newRow("lower case") << u"n0call"_s << QString();
        QTest::newRow("ssid") << u"N0CALL-15"_s << QString();
        QTest::newRow("one letter") << u"X"_s << QString();
        QTest::newRow("empty") << QString()
                               << u"The call \"\" must have one to six letters or digits before any SSID"_s;
        QTest::newRow("seven") << u"ABCDEFG"_s
                               << u"The call \"ABCDEFG\" must have one to six letters or digits before any SSID"_s;
        QTest::newRow("slash") << u"N0/CAL"_s
                               << u"The call \"N0/CAL\" may have only letters and digits before its SSID"_s;
        QTest::newRow("ssid 16") << u"N0CALL-16"_s
                                 << u"The call \"N0CALL-16\" must end in an SSID from 0 to 15 after its '-'"_s;
        QTest::newRow("bare dash") << u"N0CALL-"_s
                                   << u"The call \"N0CALL-\" must end in an SSID from 0 to 15 after its '-'"_s;
        QTest::newRow("signed ssid") << u"N0CALL-+1"_s
                                     << u"The call \"N0CALL-+1\" must end in an SSID from 0 to 15 after its '-'"_s;
        QTest::newRow("two dashes") << u"N0-CALL-1"_s
                                    << u"The call \"N0-CALL-1\" must end in an SSID from 0 to 15 after its '-'"_s;
    }

    void call()
    {
        QFETCH(QString, call);
        QFETCH(QString, error);
        QCOMPARE(callError(call).value_or(QString()), error);
    }

    void pattern_data()
    {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QString>("error");
        QTest::newRow("any ssid") << u"N0CALL-*"_s << QString();
        QTest::newRow("one character") << u"N0CAL?"_s << QString();
        QTest::newRow("only wildcards") << u"*-?"_s << u"The pattern \"*-?\" would match every station"_s;
        QTest::newRow("blank inside") << u"N0 CALL"_s
                                      << u"The pattern \"N0 CALL\" may have only letters, digits, '-', '*' and '?'"_s;
        QTest::newRow("too long") << u"ABCDEFGHIJKLM"_s
                                  << u"The pattern \"ABCDEFGHIJKLM\" must have one to twelve characters"_s;
    }

    void pattern()
    {
        QFETCH(QString, pattern);
        QFETCH(QString, error);
        QCOMPARE(callPatternError(pattern).value_or(QString()), error);
    }

    void split()
    {
        QCOMPARE(splitCallPatterns(u" N0CALL-*, W1AW  K1ABC,,"), (QStringList{u"N0CALL-*"_s, u"W1AW"_s, u"K1ABC"_s}));
        QVERIFY(splitCallPatterns(u" , ").isEmpty());
    }

    void matches_data()
    {
        QTest::addColumn<QString>("call");
        QTest::addColumn<QStringList>("patterns");
        QTest::addColumn<QByteArray>("addressee");
        QTest::addColumn<bool>("match");
        const QStringList none;
        QTest::newRow("the call") << u"N0CALL"_s << none << QByteArray("N0CALL") << true;
        QTest::newRow("either case") << u"n0call"_s << none << QByteArray("N0CALL") << true;
        QTest::newRow("ssid 0 is the same station") << u"N0CALL"_s << none << QByteArray("N0CALL-0") << true;
        QTest::newRow("other ssid") << u"N0CALL"_s << none << QByteArray("N0CALL-9") << false;
        QTest::newRow("longer call") << u"N0CALL"_s << none << QByteArray("N0CALLX") << false;
        QTest::newRow("pattern") << u"N0CALL"_s << QStringList{u"N0CALL-*"_s} << QByteArray("N0CALL-9") << true;
        QTest::newRow("pattern needs its dash") << QString() << QStringList{u"N0CALL-*"_s} << QByteArray("N0CALL")
                                                << false;
        QTest::newRow("star in the middle") << QString() << QStringList{u"N*L-?"_s} << QByteArray("N0CALL-7") << true;
        QTest::newRow("star backtracks") << QString() << QStringList{u"*A*L"_s} << QByteArray("N0CALLAL") << true;
        QTest::newRow("question needs one") << QString() << QStringList{u"N0CALL?"_s} << QByteArray("N0CALL") << false;
        QTest::newRow("nothing set") << QString() << none << QByteArray("N0CALL") << false;
        QTest::newRow("empty addressee") << u"N0CALL"_s << none << QByteArray() << false;
    }

    void matches()
    {
        QFETCH(QString, call);
        QFETCH(QStringList, patterns);
        QFETCH(QByteArray, addressee);
        QTEST(CallMatcher(call, patterns).matches(addressee), "match");
    }
};

QTEST_GUILESS_MAIN(TestCallPattern)
#include "tst_callpattern.moc"
