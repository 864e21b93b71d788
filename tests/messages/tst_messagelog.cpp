// Messages as conversations: acks and rejects matched to their messages in
// either order, reply-acks, retries counted once, bulletins and telemetry
// definitions apart, messages to my call or its patterns, and the bound.
#include "messagelog.h"

#include "ax25.h"
#include "packet.h"

#include <QSignalSpy>
#include <QtTest>

using namespace korvale;
using namespace korvale::messages;
using namespace Qt::StringLiterals;

namespace {

// "SRC>DST:info" heard at a second of the day.
Packet heard(int second, const QByteArray &line)
{
    QString error;
    const QByteArray frame = ax25::encodeMonitorLine(line, &error);
    if (frame.isEmpty())
        qFatal("bad monitor line %s: %s", line.constData(), qPrintable(error));
    return Packet(DateTime{qint64(second) * 1000}, 0, frame);
}

// One message as the table reads: "A>B text{id ack x2 me".
QString describe(const Message &m)
{
    QString s = m.from + u'>' + m.to + u' ' + m.text;
    if (!m.id.isEmpty())
        s += u'{' + m.id;
    if (m.reply == Reply::Acked)
        s += u" ack"_s;
    else if (m.reply == Reply::Rejected)
        s += u" rej"_s;
    if (m.heard > 1)
        s += u" x"_s + QString::number(m.heard);
    if (m.toMe)
        s += u" me"_s;
    return s;
}

QStringList describe(const MessageLog &log)
{
    QStringList lines;
    for (const Message &m : log.messages())
        lines << describe(m);
    return lines;
}

// Each line of the table "second|SRC>DST:info", taken one packet per read.
void takeAll(MessageLog &log, const QStringList &lines)
{
    for (const QString &line : lines) {
        const qsizetype bar = line.indexOf(u'|');
        const Packet packet = heard(line.first(bar).toInt(), line.sliced(bar + 1).toUtf8());
        log.take(std::span(&packet, 1));
    }
}

} // namespace

class TestMessageLog : public QObject
{
    Q_OBJECT

private slots:
    void matching_data()
    {
        QTest::addColumn<QStringList>("heard");
        QTest::addColumn<QStringList>("messages");
        QTest::newRow("ack after") << QStringList{u"1|AA1A>APRS::BB1B     :hello{1"_s, u"2|BB1B>APRS::AA1A     :ack1"_s}
                                   << QStringList{u"AA1A>BB1B hello{1 ack"_s};
        QTest::newRow("ack before") << QStringList{u"1|BB1B>APRS::AA1A     :ack1"_s, u"2|AA1A>APRS::BB1B     :hello{1"_s}
                                    << QStringList{u"AA1A>BB1B hello{1 ack"_s};
        QTest::newRow("reject") << QStringList{u"1|AA1A>APRS::BB1B     :hello{7"_s, u"2|BB1B>APRS::AA1A     :rej7"_s}
                                << QStringList{u"AA1A>BB1B hello{7 rej"_s};
        QTest::newRow("reject before, ack after: still rejected")
                << QStringList{u"1|BB1B>APRS::AA1A     :rej7"_s, u"2|AA1A>APRS::BB1B     :hello{7"_s,
                               u"3|BB1B>APRS::AA1A     :ack7"_s}
                << QStringList{u"AA1A>BB1B hello{7 rej"_s};
        // Calls match in upper case, as QString::toUpper() has it: "ß" is "SS".
        QTest::newRow("lower-case addressee") << QStringList{u"1|AA1A>APRS::bb1b-2   :hello{1"_s,
                                                            u"2|BB1B-2>APRS::AA1A     :ack1"_s}
                                              << QStringList{u"AA1A>bb1b-2 hello{1 ack"_s};
        QTest::newRow("addressee beyond ASCII") << QStringList{u"1|AA1A>APRS::b\u00df1b    :hello{1"_s,
                                                              u"2|BSS1B>APRS::AA1A     :ack1"_s}
                                                << QStringList{u"AA1A>b\u00df1b hello{1 ack"_s};
        QTest::newRow("ids compared as sent") << QStringList{u"1|AA1A>APRS::BB1B     :hello{ab"_s,
                                                            u"2|BB1B>APRS::AA1A     :ackAB"_s}
                                              << QStringList{u"AA1A>BB1B hello{ab"_s};
        QTest::newRow("ack by a third station") << QStringList{u"1|AA1A>APRS::BB1B     :hello{1"_s,
                                                              u"2|CC1C>APRS::AA1A     :ack1"_s}
                                                << QStringList{u"AA1A>BB1B hello{1"_s};
        QTest::newRow("ack the other way") << QStringList{u"1|AA1A>APRS::BB1B     :hello{1"_s,
                                                         u"2|AA1A>APRS::BB1B     :ack1"_s}
                                           << QStringList{u"AA1A>BB1B hello{1"_s};
        QTest::newRow("ack of another id") << QStringList{u"1|AA1A>APRS::BB1B     :hello{1"_s,
                                                         u"2|BB1B>APRS::AA1A     :ack2"_s}
                                           << QStringList{u"AA1A>BB1B hello{1"_s};
        QTest::newRow("reply-ack in the answer")
                << QStringList{u"1|AA1A>APRS::BB1B     :hello{MA}"_s, u"2|BB1B>APRS::AA1A     :hi{MB}MA"_s}
                << QStringList{u"AA1A>BB1B hello{MA ack"_s, u"BB1B>AA1A hi{MB"_s};
        QTest::newRow("reply-ack in an ack")
                << QStringList{u"1|AA1A>APRS::BB1B     :hello{MA}"_s, u"2|BB1B>APRS::AA1A     :hi{MB}"_s,
                               u"3|AA1A>APRS::BB1B     :ackMB}MC"_s, u"4|BB1B>APRS::AA1A     :ackMZ}MA"_s}
                << QStringList{u"AA1A>BB1B hello{MA ack"_s, u"BB1B>AA1A hi{MB ack"_s};
        QTest::newRow("retries counted once")
                << QStringList{u"1|AA1A>APRS::BB1B     :hello{3"_s, u"31|AA1A>APRS::BB1B     :hello{3"_s,
                               u"91|AA1A>APRS::BB1B     :hello{3"_s, u"92|BB1B>APRS::AA1A     :ack3"_s}
                << QStringList{u"AA1A>BB1B hello{3 ack x3"_s};
        QTest::newRow("id used again for another text")
                << QStringList{u"1|AA1A>APRS::BB1B     :hello{3"_s, u"2|AA1A>APRS::BB1B     :bye{3"_s,
                               u"3|BB1B>APRS::AA1A     :ack3"_s}
                << QStringList{u"AA1A>BB1B hello{3"_s, u"AA1A>BB1B bye{3 ack"_s};
        QTest::newRow("same id to another station")
                << QStringList{u"1|AA1A>APRS::BB1B     :hello{3"_s, u"2|AA1A>APRS::CC1C     :hello{3"_s,
                               u"3|CC1C>APRS::AA1A     :ack3"_s}
                << QStringList{u"AA1A>BB1B hello{3"_s, u"AA1A>CC1C hello{3 ack"_s};
        QTest::newRow("no id: a copy by another path is one")
                << QStringList{u"1|AA1A>APRS::BB1B     :hello"_s, u"5|AA1A>APRS,WIDE2-1::BB1B     :hello"_s}
                << QStringList{u"AA1A>BB1B hello x2"_s};
        QTest::newRow("no id: said again later is two")
                << QStringList{u"1|AA1A>APRS::BB1B     :hello"_s, u"60|AA1A>APRS::BB1B     :hello"_s}
                << QStringList{u"AA1A>BB1B hello"_s, u"AA1A>BB1B hello"_s};
        QTest::newRow("third-party message is the inner one")
                << QStringList{u"1|IG1AT>APRS:}AA1A>APRS,TCPIP,IG1AT*::BB1B     :hello{9"_s,
                               u"2|BB1B>APRS::AA1A     :ack9"_s}
                << QStringList{u"AA1A>BB1B hello{9 ack"_s};
        QTest::newRow("bulletins, telemetry and bad messages apart")
                << QStringList{u"1|AA1A>APRS::BLN1     :Net tonight"_s, u"2|AA1A>APRS::BLNA     :Hamfest"_s,
                               u"3|AA1A>APRS::BLN2WX   :Storm"_s, u"4|AA1A>APRS::NWS-WARN :Wind"_s,
                               u"5|AA1A>APRS::AA1A-1   :PARM.Volts,Temp"_s, u"6|AA1A>APRS::BB1B:short"_s}
                << QStringList();
    }

    void matching()
    {
        QFETCH(QStringList, heard);
        MessageLog log;
        takeAll(log, heard);
        QTEST(describe(log), "messages");
        QCOMPARE(log.droppedMessages(), 0);
    }

    // Messages to my call, to it with SSID 0, or to one of its patterns;
    // read when the operator has seen them; a retry is not unread again.
    void messagesToMe()
    {
        MessageLog log;
        log.setMyCalls(CallMatcher(u"N0CALL"_s, {u"N0CALL-?"_s}));
        takeAll(log, {u"1|AA1A>APRS::N0CALL   :one{1"_s, u"2|AA1A>APRS::N0CALL-7 :two{2"_s,
                      u"3|AA1A>APRS::N0CALL-0 :three{3"_s, u"4|AA1A>APRS::N0CALL-15:four{4"_s,
                      u"5|AA1A>APRS::N0CALLX  :five{5"_s, u"6|N0CALL>APRS::AA1A     :six{6"_s});
        QCOMPARE(describe(log), (QStringList{u"AA1A>N0CALL one{1 me"_s, u"AA1A>N0CALL-7 two{2 me"_s,
                                             u"AA1A>N0CALL-0 three{3 me"_s, u"AA1A>N0CALL-15 four{4"_s,
                                             u"AA1A>N0CALLX five{5"_s, u"N0CALL>AA1A six{6"_s}));
        QCOMPARE(log.unreadCount(), 3);
        QSignalSpy changed(&log, &MessageLog::changed);
        log.markAllRead();
        QCOMPARE(log.unreadCount(), 0);
        QCOMPARE(changed.size(), 1);
        takeAll(log, {u"7|AA1A>APRS::N0CALL   :one{1"_s});
        QCOMPARE(log.unreadCount(), 0);
    }

    // Conversations by the pair, either direction, the latest first.
    void conversations()
    {
        MessageLog log;
        log.setMyCalls(CallMatcher(u"BB1B"_s, {}));
        takeAll(log, {u"1|AA1A>APRS::BB1B     :hello{1"_s, u"2|CC1C>APRS::AA1A     :hi{1"_s,
                      u"3|BB1B>APRS::AA1A     :yes{1"_s});
        const std::vector<Conversation> list = log.conversations();
        QCOMPARE(list.size(), 2u);
        QCOMPARE(list[0].first + u' ' + list[0].second, u"AA1A BB1B"_s);
        QCOMPARE(list[0].messages.size(), 2u);
        QCOMPARE(list[0].messages.back()->text, u"yes"_s);
        QCOMPARE(list[0].unread, 1);
        QCOMPARE(list[1].first + u' ' + list[1].second, u"AA1A CC1C"_s);
        QCOMPARE(list[1].unread, 0);

        // Read by the pair, in either order; others stay unread.
        takeAll(log, {u"4|CC1C>APRS::BB1B     :there{2"_s});
        QCOMPARE(log.unreadCount(), 2);
        QSignalSpy changed(&log, &MessageLog::changed);
        log.markRead(u"bb1b"_s, u"AA1A"_s);
        QCOMPARE(log.unreadCount(), 1);
        QCOMPARE(changed.size(), 1);
        log.markRead(u"AA1A"_s, u"BB1B"_s);
        QCOMPARE(changed.size(), 1);
        QCOMPARE(log.conversations().front().unread, 1);
    }

    // A bulletin line keeps its last text; announcements are marked.
    void bulletins()
    {
        MessageLog log;
        takeAll(log, {u"1|AA1A>APRS::BLN1     :Net tonight"_s, u"2|AA1A>APRS::BLN1     :Net tonight"_s,
                      u"3|BB1B>APRS::BLN1     :Other net"_s, u"4|AA1A>APRS::BLNA     :Hamfest"_s,
                      u"5|AA1A>APRS::BLN1     :Net at 8"_s});
        QCOMPARE(log.bulletins().size(), 3u);
        const Bulletin &first = log.bulletins()[0];
        QCOMPARE(first.text, u"Net at 8"_s);
        QCOMPARE(first.heard, 1);
        QCOMPARE(first.utc.msecs, 5000);
        QVERIFY(!first.announcement);
        QVERIFY(log.bulletins()[2].announcement);
        QVERIFY(log.conversations().empty());
    }

    // Labels for the station they are addressed to, whoever sent them.
    void telemetryDefinitions()
    {
        MessageLog log;
        takeAll(log, {u"1|AA1A>APRS::AA1A-11  :PARM.Volts,Temp"_s, u"2|AA1A>APRS::aa1a-11  :UNIT.V,deg.C"_s,
                      u"3|BB1B>APRS::AA1A-11  :EQNS.0,0.1,0,0,1,0"_s, u"4|AA1A>APRS::AA1A-11  :BITS.10000000,Solar"_s});
        const TelemetryDefinitions *labels = log.telemetryDefinitions(u"AA1A-11"_s);
        QVERIFY(labels);
        QCOMPARE(labels->names, u"Volts,Temp"_s);
        QCOMPARE(labels->units, u"V,deg.C"_s);
        QCOMPARE(labels->equations, u"0,0.1,0,0,1,0"_s);
        QCOMPARE(labels->bits, u"10000000,Solar"_s);
        QVERIFY(!log.telemetryDefinitions(u"AA1A"_s));
        QVERIFY(log.messages().empty());
    }

    // The oldest go first and are counted; an ack for one gone waits
    // harmlessly; the unread count follows.
    void boundedMemory()
    {
        MessageLog log(3);
        log.setMyCalls(CallMatcher(u"BB1B"_s, {}));
        QStringList lines;
        for (int i = 1; i <= 5; ++i)
            lines << u"%1|AA1A>APRS::BB1B     :m%1{%1"_s.arg(i);
        takeAll(log, lines);
        QCOMPARE(describe(log), (QStringList{u"AA1A>BB1B m3{3 me"_s, u"AA1A>BB1B m4{4 me"_s, u"AA1A>BB1B m5{5 me"_s}));
        QCOMPARE(log.droppedMessages(), 2);
        QCOMPARE(log.unreadCount(), 3);
        takeAll(log, {u"6|BB1B>APRS::AA1A     :ack1"_s, u"7|BB1B>APRS::AA1A     :ack4"_s});
        QCOMPARE(describe(log)[1], u"AA1A>BB1B m4{4 ack me"_s);

        // Telemetry labels: the first stations keep theirs, and a full log
        // still takes new labels for them.
        takeAll(log, {u"8|AA1A>APRS::AA1A     :PARM.A"_s, u"9|BB1B>APRS::BB1B     :PARM.B"_s,
                      u"10|CC1C>APRS::CC1C     :PARM.C"_s, u"11|DD1D>APRS::DD1D     :PARM.D"_s,
                      u"12|AA1A>APRS::AA1A     :UNIT.V"_s});
        QVERIFY(log.telemetryDefinitions(u"CC1C"_s));
        QVERIFY(!log.telemetryDefinitions(u"DD1D"_s));
        QCOMPARE(log.telemetryDefinitions(u"AA1A"_s)->units, u"V"_s);
    }

    // One signal per batch that changed something, none for other packets.
    void signalsOncePerBatch()
    {
        MessageLog log;
        QSignalSpy changed(&log, &MessageLog::changed);
        const std::vector<Packet> batch{heard(1, "AA1A>APRS::BB1B     :hello{1"), heard(2, "BB1B>APRS::AA1A     :ack1"),
                                        heard(3, "AA1A>APRS:!4903.50N/07201.75W-")};
        log.take(batch);
        QCOMPARE(changed.size(), 1);
        log.take(std::span(batch).last(1));
        QCOMPARE(changed.size(), 1);
        log.take(std::span(batch).subspan(1, 1)); // the same ack again changes nothing
        QCOMPARE(changed.size(), 1);
    }
};

QTEST_GUILESS_MAIN(TestMessageLog)
#include "tst_messagelog.moc"
