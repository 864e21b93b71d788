// The engine's version ('R') and port list ('G') replies, as direwolf and
// other engines send them and as a broken engine might.

#include "agwpereplies.h"

#include <QTest>

using namespace korvale;
using agwpe::PortList;
using agwpe::RadioPort;

Q_DECLARE_METATYPE(korvale::agwpe::PortList)

namespace {

// All bytes of a literal but its terminator, so that inner NULs count.
template<qsizetype N>
QByteArray literal(const char (&text)[N])
{
    return QByteArray(text, N - 1);
}

RadioPort port(int index, const QString &entry, const QString &description)
{
    return RadioPort{.index = index, .entry = entry, .description = description};
}

} // namespace

class TestAgwpeReplies : public QObject
{
    Q_OBJECT

private slots:
    void parsesVersion_data();
    void parsesVersion();
    void rejectsShortVersion();
    void parsesPortList_data();
    void parsesPortList();
    void rejectsBadPortList_data();
    void rejectsBadPortList();
};

void TestAgwpeReplies::parsesVersion_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<quint32>("major");
    QTest::addColumn<quint32>("minor");
    QTest::addColumn<QString>("text");

    QTest::newRow("direwolf") << QByteArray::fromHex("d5070000 7f000000") << 2005u << 127u << QStringLiteral("2005.127");
    QTest::newRow("zero") << QByteArray(8, '\0') << 0u << 0u << QStringLiteral("0.0");
    QTest::newRow("largest") << QByteArray(8, '\xff') << 0xFFFFFFFFu << 0xFFFFFFFFu
                             << QStringLiteral("4294967295.4294967295");
    QTest::newRow("padded") << QByteArray::fromHex("01000000 02000000 00") << 1u << 2u << QStringLiteral("1.2");
}

void TestAgwpeReplies::parsesVersion()
{
    QFETCH(QByteArray, data);
    QFETCH(quint32, major);
    QFETCH(quint32, minor);
    QFETCH(QString, text);

    QString error;
    const auto version = agwpe::parseVersionReply(data, &error);
    QVERIFY2(version, qPrintable(error));
    QCOMPARE(version->major, major);
    QCOMPARE(version->minor, minor);
    QCOMPARE(version->text(), text);
}

void TestAgwpeReplies::rejectsShortVersion()
{
    QString error;
    QVERIFY(!agwpe::parseVersionReply(QByteArray::fromHex("d5070000 7f0000"), &error));
    QCOMPARE(error, QStringLiteral("version reply ('R') of 7 bytes: 8 expected (major and minor version)"));
    QVERIFY(!agwpe::parseVersionReply({}));
}

void TestAgwpeReplies::parsesPortList_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<PortList>("expected");

    QTest::newRow("direwolf, one port")
        << literal("1;Port1 first soundcard mono;\0")
        << PortList{1, {port(0, "Port1 first soundcard mono", "first soundcard mono")}};
    // Direwolf lists every channel it could have; the count is of real ones.
    QTest::newRow("direwolf, placeholders keep positions")
        << literal("2;Port1 first soundcard left;Port2 INVALID CHANNEL;Port3 second soundcard mono;"
                "Port4 INVALID CHANNEL;\0")
        << PortList{2, {port(0, "Port1 first soundcard left", "first soundcard left"),
                        port(2, "Port3 second soundcard mono", "second soundcard mono")}};
    QTest::newRow("disabled port")
        << QByteArray("2;Port1 with 1200 baud;Port2 Disabled;")
        << PortList{2, {port(0, "Port1 with 1200 baud", "with 1200 baud")}};
    QTest::newRow("no final separator, no NUL")
        << QByteArray("2;Port1 A;Port2 B")
        << PortList{2, {port(0, "Port1 A", "A"), port(1, "Port2 B", "B")}};
    QTest::newRow("empty entries keep positions")
        << QByteArray("1;;  ;Port3 C;")
        << PortList{1, {port(2, "Port3 C", "C")}};
    QTest::newRow("no ports") << QByteArray("0;") << PortList{0, {}};
    QTest::newRow("text after the NUL ignored")
        << literal("1;Port1 A;\0Port2 B;") << PortList{1, {port(0, "Port1 A", "A")}};
    // A name that is not this position's "PortN" stays whole.
    QTest::newRow("other names")
        << QByteArray("2;Port2 swapped;Radio;")
        << PortList{2, {port(0, "Port2 swapped", "Port2 swapped"), port(1, "Radio", "Radio")}};
    QByteArray tenPorts("10;");
    for (int i = 1; i <= 10; ++i)
        tenPorts += "Port" + QByteArray::number(i) + " p" + QByteArray::number(i) + ';';
    PortList ten{10, {}};
    for (int i = 0; i < 10; ++i)
        ten.ports.append(port(i, QStringLiteral("Port%1 p%1").arg(i + 1), QStringLiteral("p%1").arg(i + 1)));
    QTest::newRow("ten ports") << tenPorts << ten;
    QTest::newRow("UTF-8 and blanks")
        << QByteArray(" 1 ;  Port1 caf\xc3\xa9  ;")
        << PortList{1, {port(0, QStringLiteral("Port1 caf\u00e9"), QStringLiteral("caf\u00e9"))}};
}

void TestAgwpeReplies::parsesPortList()
{
    QFETCH(QByteArray, data);
    QFETCH(PortList, expected);

    QString error;
    const auto list = agwpe::parsePortListReply(data, &error);
    QVERIFY2(list, qPrintable(error));
    QCOMPARE(list->announcedCount, expected.announcedCount);
    QCOMPARE(list->ports.size(), expected.ports.size());
    for (qsizetype i = 0; i < expected.ports.size(); ++i) {
        QCOMPARE(list->ports[i].index, expected.ports[i].index);
        QCOMPARE(list->ports[i].entry, expected.ports[i].entry);
        QCOMPARE(list->ports[i].description, expected.ports[i].description);
    }
}

void TestAgwpeReplies::rejectsBadPortList_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QString>("expected");

    QTest::newRow("empty") << QByteArray() << QStringLiteral("port list reply ('G') without ';' after the port count: \"\"");
    QTest::newRow("only NUL") << literal("\0;") << QStringLiteral("without ';'");
    QTest::newRow("no separator") << QByteArray("2") << QStringLiteral("without ';' after the port count: \"2\"");
    QTest::newRow("no count") << QByteArray(";Port1 A;") << QStringLiteral("starts with \"\" where the port count belongs");
    QTest::newRow("count not a number") << QByteArray("Port1 A;Port2 B;")
                                        << QStringLiteral("starts with \"Port1 A\" where the port count belongs");
    QTest::newRow("negative count") << QByteArray("-1;Port1 A;") << QStringLiteral("starts with \"-1\"");
    QTest::newRow("huge count") << QByteArray("99999999999;Port1 A;") << QStringLiteral("starts with \"99999999999\"");
}

void TestAgwpeReplies::rejectsBadPortList()
{
    QFETCH(QByteArray, data);
    QFETCH(QString, expected);

    QString error;
    QVERIFY(!agwpe::parsePortListReply(data, &error));
    QVERIFY2(error.contains(expected), qPrintable(error));
}

QTEST_APPLESS_MAIN(TestAgwpeReplies)

#include "tst_agwpereplies.moc"
