// Alerts without windows or a bus: the limits (once per station and entry
// until the re-alert time, at most three a minute with the rest summed up)
// driven by a fake clock, the watch list's matching (call wildcards, filter
// expressions, messages to me), the stored entries' reading, and the
// center's notifications in a flood.
#include "alertcenter.h"
#include "alertlimiter.h"
#include "watchlist.h"

#include "ax25.h"
#include "packet.h"
#include "programsettings.h"
#include "testsupport.h"

#include <QtTest>

using namespace korvale;
using namespace korvale::alerts;
using korvale::test::FakeClock;
using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace {

Packet heard(const QByteArray &line)
{
    QString error;
    const QByteArray frame = ax25::encodeMonitorLine(line, &error);
    if (frame.isEmpty())
        qFatal("bad monitor line %s: %s", line.constData(), qPrintable(error));
    return Packet(DateTime{1000}, 0, frame);
}

std::vector<WatchEntry> readEntries(const QStringList &stored)
{
    std::vector<WatchEntry> entries;
    for (const QString &text : stored) {
        const WatchEntryParse parsed = parseStoredEntry(text);
        if (!parsed.entry)
            qFatal("bad entry %s: %s", qPrintable(text), qPrintable(parsed.error));
        entries.push_back(*parsed.entry);
    }
    return entries;
}

class RecordingOutput final : public AlertOutput
{
public:
    QList<Notification> shown;
    void show(const Notification &notification) override { shown << notification; }
};

} // namespace

class TestAlerts : public QObject
{
    Q_OBJECT

private slots:
    // Each event "second:key" offers an alert, "second:?" asks for the
    // summary and "second:due" when it is due; each gives one result.
    void limiter_data()
    {
        QTest::addColumn<QStringList>("events");
        QTest::addColumn<QStringList>("results");
        QTest::newRow("once per key until the re-alert time")
                << QStringList{u"0:A"_s, u"60:A"_s, u"1799:A"_s, u"1800:A"_s, u"1801:A"_s}
                << QStringList{u"show"_s, u"repeat"_s, u"repeat"_s, u"show"_s, u"repeat"_s};
        QTest::newRow("keys apart") << QStringList{u"0:A"_s, u"0:B"_s, u"1:A"_s}
                                    << QStringList{u"show"_s, u"show"_s, u"repeat"_s};
        QTest::newRow("flood: three a minute, the rest summed up when the minute is over")
                << QStringList{u"0:A"_s, u"1:B"_s, u"2:C"_s, u"3:D"_s, u"4:E"_s, u"4:due"_s, u"59:?"_s, u"60:?"_s,
                               u"60:due"_s}
                << QStringList{u"show"_s, u"show"_s, u"show"_s, u"held"_s, u"held"_s, u"due 60"_s, u"summary 0"_s,
                               u"summary 2"_s, u"due none"_s};
        QTest::newRow("the window slides: room when its oldest showing leaves")
                << QStringList{u"0:A"_s, u"30:B"_s, u"50:C"_s, u"55:D"_s, u"55:due"_s, u"60:?"_s, u"61:E"_s,
                               u"61:due"_s, u"90:?"_s}
                << QStringList{u"show"_s, u"show"_s, u"show"_s, u"held"_s, u"due 60"_s, u"summary 1"_s, u"held"_s,
                               u"due 90"_s, u"summary 1"_s};
        QTest::newRow("the summary takes a place in the window")
                << QStringList{u"0:A"_s, u"0:B"_s, u"0:C"_s, u"0:D"_s, u"60:?"_s, u"60:E"_s, u"60:F"_s, u"60:G"_s}
                << QStringList{u"show"_s, u"show"_s, u"show"_s, u"held"_s, u"summary 1"_s, u"show"_s, u"show"_s,
                               u"held"_s};
        QTest::newRow("while alerts are held, new ones wait for the summary")
                << QStringList{u"0:A"_s, u"0:B"_s, u"0:C"_s, u"1:D"_s, u"61:E"_s, u"61:?"_s, u"61:F"_s}
                << QStringList{u"show"_s, u"show"_s, u"show"_s, u"held"_s, u"held"_s, u"summary 2"_s, u"show"_s};
        QTest::newRow("a held alert counts as alerted")
                << QStringList{u"0:A"_s, u"0:B"_s, u"0:C"_s, u"1:D"_s, u"30:D"_s, u"60:?"_s, u"90:D"_s}
                << QStringList{u"show"_s, u"show"_s, u"show"_s, u"held"_s, u"repeat"_s, u"summary 1"_s,
                               u"repeat"_s};
        QTest::newRow("nothing held: no summary") << QStringList{u"0:A"_s, u"0:due"_s, u"70:?"_s}
                                                  << QStringList{u"show"_s, u"due none"_s, u"summary 0"_s};
    }

    void limiter()
    {
        QFETCH(QStringList, events);
        QFETCH(QStringList, results);
        AlertLimiter limiter;
        QStringList got;
        for (const QString &event : events) {
            const std::chrono::milliseconds now = std::chrono::seconds(event.section(u':', 0, 0).toInt());
            const QString what = event.section(u':', 1);
            if (what == u"?") {
                got << u"summary "_s + QString::number(limiter.takeHeld(now));
            } else if (what == u"due") {
                const auto due = limiter.summaryDue(now);
                got << (due ? u"due "_s + QString::number(std::chrono::duration_cast<std::chrono::seconds>(*due).count())
                            : u"due none"_s);
            } else {
                static const char *const names[] = {"show", "held", "repeat"};
                got << QString::fromLatin1(names[int(limiter.offer(what, now))]);
            }
        }
        QCOMPARE(got, results);
    }

    // The keys of the stations that alerted are dropped as they expire,
    // and never grow past the bound.
    void limiterMemoryIsBounded()
    {
        AlertLimiter limiter(Limits{1'000'000, 1min, 30min, 100});
        for (int i = 0; i < 1000; ++i)
            limiter.offer(QString::number(i), 0ms);
        // The oldest keys went first: key 0 alerts again, key 999 not.
        QCOMPARE(limiter.offer(u"999"_s, 1s), AlertLimiter::Verdict::Repeat);
        QCOMPARE(limiter.offer(u"0"_s, 1s), AlertLimiter::Verdict::Show);
    }

    void storedEntries_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("entry"); // kind and text, or the error
        QTest::newRow("call") << u"call N0CALL-*"_s << u"call N0CALL-*"_s;
        QTest::newRow("upper case, blanks") << u"  CALL   w1a? "_s << u"call W1A?"_s;
        QTest::newRow("filter as typed") << u"filter aprs:weather from:K1*"_s << u"filter aprs:weather from:K1*"_s;
        QTest::newRow("filter's own error, with its place")
                << u"filter aprs:weather type:UX"_s
                << u"error: \"type:UX\" at character 14: unknown frame type \"UX\"; the types are I, RR, RNR, REJ, "
                   "SREJ, SABM, SABME, DISC, DM, UA, FRMR, UI, XID, TEST, unknown"_s;
        QTest::newRow("a %1 in the filter") << u"filter port:%1"_s
                                            << u"error: \"port:%1\" at character 1: a port is a number from 1 to 256, not \"%1\""_s;
        QTest::newRow("pattern matching everything") << u"call *"_s
                                                     << u"error: The pattern \"*\" would match every station"_s;
        QTest::newRow("unknown kind") << u"station N0CALL"_s
                                      << u"error: \"station\" is neither \"call\" nor \"filter\" at its start"_s;
        QTest::newRow("kind only") << u"filter"_s << u"error: The filter is empty"_s;
        QTest::newRow("nothing") << QString() << u"error: \"\" is neither \"call\" nor \"filter\" at its start"_s;
    }

    void storedEntries()
    {
        QFETCH(QString, stored);
        QFETCH(QString, entry);
        const WatchEntryParse parsed = parseStoredEntry(stored);
        QCOMPARE(parsed.entry ? storedText(*parsed.entry) : u"error: "_s + parsed.error, entry);
    }

    void matching_data()
    {
        QTest::addColumn<QStringList>("entries");
        QTest::addColumn<QString>("myCall");
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QStringList>("hits"); // "entry station"
        QTest::newRow("call") << QStringList{u"call N0CALL-7"_s} << QString() << QByteArray("N0CALL-7>APRS:>on air")
                              << QStringList{u"0 N0CALL-7"_s};
        QTest::newRow("call, other SSID") << QStringList{u"call N0CALL-7"_s} << QString()
                                          << QByteArray("N0CALL-8>APRS:>on air") << QStringList();
        QTest::newRow("-* takes SSID 0 too") << QStringList{u"call N0CALL-*"_s} << QString()
                                             << QByteArray("N0CALL>APRS:>on air") << QStringList{u"0 N0CALL"_s};
        QTest::newRow("-* takes other SSIDs") << QStringList{u"call N0CALL-*"_s} << QString()
                                              << QByteArray("N0CALL-15>APRS:>on air") << QStringList{u"0 N0CALL-15"_s};
        QTest::newRow("-* is not a prefix") << QStringList{u"call W1AW-*"_s} << QString()
                                            << QByteArray("W1AWX>APRS:>on air") << QStringList();
        QTest::newRow("? is one character") << QStringList{u"call W1A?"_s} << QString() << QByteArray("W1AW>APRS:>x")
                                            << QStringList{u"0 W1AW"_s};
        QTest::newRow("? is not two") << QStringList{u"call W1A?"_s} << QString() << QByteArray("W1AWX>APRS:>x")
                                      << QStringList();
        QTest::newRow("a digipeater is not the station heard")
                << QStringList{u"call N0CALL-7"_s} << QString() << QByteArray("N1ABC>APRS,N0CALL-7*:>x") << QStringList();
        QTest::newRow("third party: the station inside")
                << QStringList{u"call N0CALL-7"_s} << QString()
                << QByteArray("N1GATE>APRS:}N0CALL-7>APRS,TCPIP,N1GATE*:>on air") << QStringList{u"0 N0CALL-7"_s};
        QTest::newRow("filter") << QStringList{u"filter aprs:weather"_s} << QString()
                                << QByteArray("KB1WX>APRS:_10090556c220s004g005t077r000p000P000h50b09900wRSW")
                                << QStringList{u"0 KB1WX"_s};
        QTest::newRow("filter not passed") << QStringList{u"filter aprs:weather"_s} << QString()
                                           << QByteArray("KB1WX>APRS:>status") << QStringList();
        QTest::newRow("filter with a negated term")
                << QStringList{u"filter aprs:status -from:K1*"_s, u"filter aprs:status -from:KB*"_s} << QString()
                << QByteArray("KB1WX>APRS:>status") << QStringList{u"0 KB1WX"_s};
        QTest::newRow("message to me") << QStringList() << u"N0CALL"_s << QByteArray("W1AW>APRS::N0CALL   :hi{1")
                                       << QStringList{u"me W1AW"_s};
        QTest::newRow("message to my SSID 0 written out")
                << QStringList() << u"N0CALL"_s << QByteArray("W1AW>APRS::N0CALL-0 :hi{1") << QStringList{u"me W1AW"_s};
        QTest::newRow("message to another SSID") << QStringList() << u"N0CALL"_s
                                                 << QByteArray("W1AW>APRS::N0CALL-5 :hi{1") << QStringList();
        QTest::newRow("message to one of my patterns")
                << QStringList() << u"N0CALL|N0CALL-*"_s << QByteArray("W1AW>APRS::N0CALL-5 :hi{1")
                << QStringList{u"me W1AW"_s};
        QTest::newRow("an ack to me is no alert") << QStringList() << u"N0CALL"_s
                                                  << QByteArray("W1AW>APRS::N0CALL   :ack1") << QStringList();
        QTest::newRow("a message to someone else") << QStringList() << u"N0CALL"_s
                                                   << QByteArray("W1AW>APRS::K1ABC    :hi{1") << QStringList();
        QTest::newRow("a message to me through a gate")
                << QStringList() << u"N0CALL"_s << QByteArray("N1GATE>APRS:}W1AW>APRS,TCPIP,N1GATE*::N0CALL   :hi{2")
                << QStringList{u"me W1AW"_s};
        QTest::newRow("no call set: no message is mine")
                << QStringList() << QString() << QByteArray("W1AW>APRS::N0CALL   :hi{1") << QStringList();
        QTest::newRow("message to me, then the entries in order")
                << QStringList{u"filter aprs:message"_s, u"call W1AW"_s} << u"N0CALL"_s
                << QByteArray("W1AW>APRS::N0CALL   :hi{1") << QStringList{u"me W1AW"_s, u"0 W1AW"_s, u"1 W1AW"_s};
    }

    void matching()
    {
        QFETCH(QStringList, entries);
        QFETCH(QString, myCall);
        QFETCH(QByteArray, line);
        QFETCH(QStringList, hits);
        const QStringList calls = myCall.split(u'|', Qt::SkipEmptyParts);
        const WatchList list(readEntries(entries), CallMatcher(calls.value(0), calls.mid(1)), true);
        QStringList got;
        for (const WatchHit &hit : list.hits(heard(line)))
            got << (hit.entry == MessageToMe ? u"me"_s : QString::number(hit.entry)) + u' ' + hit.station;
        QCOMPARE(got, hits);
    }

    // What a notification says; bytes from the air that could steer a
    // terminal show escaped, as in the monitor.
    void notificationTexts()
    {
        const WatchList list(readEntries({u"call W1AW"_s}), CallMatcher(u"N0CALL"_s, {}), true);
        const std::vector<WatchHit> hits = list.hits(heard("W1AW>APRS::N0CALL   :QSY 145.50\x07{1"));
        QCOMPARE(hits.size(), 2u);
        QCOMPARE(hits[0].summary, u"Message from W1AW"_s);
        QCOMPARE(hits[0].body, u"Message to N0CALL (id 1): QSY 145.50<0x07>"_s);
        QCOMPARE(hits[1].summary, u"W1AW heard"_s);
        QCOMPARE(hits[1].body, u"Watching W1AW\nMessage to N0CALL (id 1): QSY 145.50<0x07>"_s);
    }

    // Each new message alerts; its retries do not.
    void messagesAlertEachRetriesNot()
    {
        FakeClock clock;
        RecordingOutput output;
        AlertCenter center(clock, output);
        center.setWatchList(WatchList({}, CallMatcher(u"N0CALL"_s, {}), true));
        const Packet packets[] = {heard("W1AW>APRS::N0CALL   :one{1"), heard("W1AW>APRS::N0CALL   :one{1"),
                                  heard("W1AW>APRS::N0CALL   :two{2"), heard("W1AW>APRS::N0CALL   :plain"),
                                  heard("W1AW>APRS::N0CALL   :plain")};
        center.take(packets);
        QCOMPARE(output.shown.size(), 3);
        QCOMPARE(output.shown[2].body, u"Message to N0CALL: plain"_s);
    }

    // Ten stations at once: three alerts, then one summary naming the first
    // five held when the minute is over, and nothing more.
    void floodIsSummedUp()
    {
        FakeClock clock;
        RecordingOutput output;
        AlertCenter center(clock, output);
        center.setWatchList(WatchList(readEntries({u"call K1*"_s}), CallMatcher(), false));
        std::vector<Packet> packets;
        for (int i = 0; i < 10; ++i)
            packets.push_back(heard("K1A" + QByteArray(1, char('A' + i)) + ">APRS:>x"));
        center.take(packets);
        QCOMPARE(output.shown.size(), 3);
        QVERIFY(center.summaryTimer().isActive());
        QVERIFY(center.summaryTimer().remainingTime() > 59'000);
        clock.steady += 30s;
        center.showHeld();
        QCOMPARE(output.shown.size(), 3);
        clock.steady += 30s;
        center.showHeld();
        QCOMPARE(output.shown.size(), 4);
        QCOMPARE(output.shown[3], (Notification{u"and 7 more alerts"_s, u"From K1AD, K1AE, K1AF, K1AG, K1AH and others"_s}));
        QVERIFY(!center.summaryTimer().isActive());
        // The same stations again within the re-alert time: nothing.
        center.take(packets);
        QCOMPARE(output.shown.size(), 4);
    }

    void offSaysNothing()
    {
        FakeClock clock;
        RecordingOutput output;
        AlertCenter center(clock, output);
        AlertSettings settings;
        settings.enabled = false;
        settings.watch = {u"call W1AW"_s, u"filter type:UX"_s, QString::fromUtf16(u"call \0", 6)};
        const QStringList problems = center.applySettings(settings, CallMatcher());
        // A NUL from the file is told visibly: printed, it would end the line.
        QCOMPARE(problems, (QStringList{u"[ALERTS] Watch2 is not watched: \"type:UX\" at character 1: unknown frame type \"UX\"; the types are "
                                           "I, RR, RNR, REJ, SREJ, SABM, SABME, DISC, DM, UA, FRMR, UI, XID, TEST, unknown"_s,
                                        u"[ALERTS] Watch3 is not watched: The pattern \"<0x00>\" may have only letters, "
                                        "digits, '-', '*' and '?'"_s}));
        const Packet packet = heard("W1AW>APRS:>x");
        center.take(std::span(&packet, 1));
        QCOMPARE(output.shown.size(), 0);
        settings.enabled = true;
        center.applySettings(settings, CallMatcher());
        center.take(std::span(&packet, 1));
        QCOMPARE(output.shown.size(), 1);
    }
};

QTEST_GUILESS_MAIN(TestAlerts)
#include "tst_alerts.moc"
