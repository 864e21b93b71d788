// The monitor filter: the terms an operator types, held against frames that
// differ in exactly the field each term looks at.
#include "aprsfields.h"
#include "packetfilter.h"

#include <QTest>

#include <map>

using namespace korvale;
using namespace korvale::filter;

namespace {

ax25::DecodedFrame frameOf(std::initializer_list<ax25::DecodedAddress> addresses, ax25::FrameType type,
                           std::optional<quint8> pid, QByteArrayView info, ax25::Flags flags = {})
{
    ax25::DecodedFrame frame;
    for (const auto &a : addresses)
        frame.addresses[frame.addressCount++] = a;
    frame.type = type;
    frame.pid = pid;
    frame.info = info;
    frame.flags = flags;
    return frame;
}

ax25::DecodedAddress digi(QByteArrayView call, int ssid, bool repeated)
{
    return ax25::makeAddress(call, ssid, repeated);
}

// Every frame the table names, each one field apart from another.
const std::map<QString, ax25::DecodedFrame> &frames()
{
    using ax25::makeAddress;
    using T = ax25::FrameType;
    static const std::map<QString, ax25::DecodedFrame> all{
        {"aprs", frameOf({makeAddress("APRS"), makeAddress("N0CALL", 7), digi("WIDE1", 1, true), digi("WIDE2", 1, false)},
                         T::UI, 0xF0, "!4903.50N/07201.75W-Hello World")},
        {"ssid0", frameOf({makeAddress("APZ123"), makeAddress("N0CALL")}, T::UI, 0xF0, "plain text")},
        {"other", frameOf({makeAddress("CQ"), makeAddress("W1ABC", 15), digi("RELAY", 0, true)}, T::UI, 0xF0,
                          "Test message: caf\xc3\xa9")},
        {"rr", frameOf({makeAddress("N0CALL"), makeAddress("N1CALL", 3)}, T::RR, std::nullopt, {})},
        {"netrom", frameOf({makeAddress("NODES"), makeAddress("K2XYZ", 10)}, T::I, 0xCF, "netrom at 12:30")},
        {"badcall", frameOf({makeAddress("AP"), makeAddress("n0c\x01l")}, T::UI, 0xF0, "x", ax25::Flag::BadCall)},
        {"reserved", frameOf({makeAddress("AP"), makeAddress("K3AA")}, T::UI, 0xF0, "y", ax25::Flag::ReservedBits)},
        {"short", frameOf({makeAddress("AP")}, T::Unknown, std::nullopt, {},
                          ax25::Flags(ax25::Flag::ShortFrame) | ax25::Flag::AddressCutShort)},
        // APRS of the kinds the aprs:, msgto: and object: terms look at.
        {"message", frameOf({makeAddress("APRS"), makeAddress("N0CALL", 7)}, T::UI, 0xF0,
                            ":OH7LZB-10:Testing, 1 2 3{42")},
        {"message9", frameOf({makeAddress("APRS"), makeAddress("N0CALL", 7)}, T::UI, 0xF0, ":WXBOTLONG:hi")},
        {"bulletin", frameOf({makeAddress("APRS"), makeAddress("K3AA")}, T::UI, 0xF0, ":BLN1     :Net tonight")},
        {"object", frameOf({makeAddress("APRS"), makeAddress("K3AA")}, T::UI, 0xF0,
                           ";Leader   _092345z4903.50N/07201.75W>088/036")},
        {"item", frameOf({makeAddress("APRS"), makeAddress("K3AA")}, T::UI, 0xF0, ")AID #2!4903.50N/07201.75WA")},
        {"status", frameOf({makeAddress("APRS"), makeAddress("K3AA")}, T::UI, 0xF0, ">On the air till 9")},
        {"thirdparty", frameOf({makeAddress("APRS"), makeAddress("N0GATE")}, T::UI, 0xF0,
                               "}W1XYZ>APRS,TCPIP,N0GATE*::N0CALL   :hi{1")},
        {"badposition", frameOf({makeAddress("APRS"), makeAddress("K3AA")}, T::UI, 0xF0, "!49x3.50N/07201.75W-")},
        {"mice", frameOf({makeAddress("T2SP0W"), makeAddress("K3AA")}, T::UI, 0xF0,
                         "`(_fn\"Oj/]Going home=")},
        {"dao", frameOf({makeAddress("APRS"), makeAddress("K3AA")}, T::UI, 0xF0,
                        "!4903.50N/07201.75W>Going !W55! home")},
        {"notui", frameOf({makeAddress("APRS"), makeAddress("K3AA")}, T::I, 0xF0, ":OH7LZB   :in an I frame")},
    };
    return all;
}

} // namespace

class TestFilter : public QObject
{
    Q_OBJECT

private slots:
    void matches_data();
    void matches();
    void rejects_data();
    void rejects();
    void emptyTextPassesEverything();
    void cheapTermsComeFirst();
    void keysAreOneList();
};

void TestFilter::matches_data()
{
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QString>("frame");
    QTest::addColumn<int>("port");
    QTest::addColumn<bool>("expected");

    const auto row = [](const char *name, const char *filter, const char *frame, int port, bool expected) {
        QTest::newRow(name) << QString::fromUtf8(filter) << QString::fromLatin1(frame) << port << expected;
    };

    // call: any address; a bare call is SSID 0 only.
    row("call source with ssid", "call:N0CALL-7", "aprs", 0, true);
    row("call bare is ssid 0", "call:N0CALL", "aprs", 0, false);
    row("call bare on ssid 0", "call:N0CALL", "ssid0", 0, true);
    row("call -0 is ssid 0", "call:N0CALL-0", "ssid0", 0, true);
    row("call any ssid takes 7", "call:N0CALL-*", "aprs", 0, true);
    row("call any ssid takes 0", "call:N0CALL-*", "ssid0", 0, true);
    row("call any ssid not prefix", "call:N0CAL-*", "aprs", 0, false);
    row("call destination", "call:APRS", "aprs", 0, true);
    row("call digipeater", "call:WIDE2-1", "aprs", 0, true);
    row("call lower case", "CALL:n0call-7", "aprs", 0, true);
    row("call star spans ssid", "call:N0*", "aprs", 0, true);
    row("call star inside", "call:W*C-15", "other", 0, true);
    row("call star one char short", "call:W1AB", "other", 0, false);
    row("call star base any ssid 15", "call:*-15", "other", 0, true);
    row("call star base wrong ssid", "call:*-14", "aprs", 0, false);
    row("call ssid glob", "call:K2XYZ-1*", "netrom", 0, true);
    row("call ssid glob no", "call:K2XYZ-2*", "netrom", 0, false);
    row("call star everything", "call:*", "rr", 0, true);
    row("call alternatives", "call:K9ZZZ,N1CALL-3", "rr", 0, true);
    // from, to, via each look at their own addresses only.
    row("from source", "from:N0CALL-7", "aprs", 0, true);
    row("from not destination", "from:APRS", "aprs", 0, false);
    row("to destination", "to:APRS", "aprs", 0, true);
    row("to not source", "to:N0CALL-7", "aprs", 0, false);
    row("via repeated", "via:WIDE1-1", "aprs", 0, true);
    row("via not yet repeated", "via:WIDE2-1", "aprs", 0, true);
    row("via not source", "via:N0CALL-7", "aprs", 0, false);
    row("via without digipeaters", "via:*", "ssid0", 0, false);
    row("from on one address", "from:*", "short", 0, false);
    row("to on one address", "to:AP", "short", 0, true);
    // port counts from 1; an unknown port passes no port term.
    row("port 1 is 0", "port:1", "aprs", 0, true);
    row("port 2 is 1", "port:2", "aprs", 1, true);
    row("port other", "port:2", "aprs", 0, false);
    row("port list", "port:1,3", "aprs", 2, true);
    row("port unknown", "port:1", "aprs", -1, false);
    row("port unknown negated", "-port:1", "aprs", -1, true);
    row("port 256", "port:256", "aprs", 255, true);
    // type, pid
    row("type UI", "type:UI", "aprs", 0, true);
    row("type ui lower", "type:ui", "aprs", 0, true);
    row("type RR", "type:RR", "rr", 0, true);
    row("type RR not UI", "type:RR", "aprs", 0, false);
    row("type list", "type:I,RR", "netrom", 0, true);
    row("type unknown", "type:unknown", "short", 0, true);
    row("pid F0", "pid:F0", "aprs", 0, true);
    row("pid lower 0x", "pid:0xcf", "netrom", 0, true);
    row("pid other", "pid:CF", "aprs", 0, false);
    row("pid absent", "pid:F0", "rr", 0, false);
    row("pid absent negated", "-pid:F0", "rr", 0, true);
    // flags: any leaves the reserved bits out.
    row("flag any bad call", "flag:any", "badcall", 0, true);
    row("flag any clean", "flag:any", "aprs", 0, false);
    row("flag any reserved only", "flag:any", "reserved", 0, false);
    row("flag reserved by name", "flag:unusual-ssid-bits", "reserved", 0, true);
    row("flag named", "flag:bad-call", "badcall", 0, true);
    row("flag named squeezed", "flag:BADCALL", "badcall", 0, true);
    row("flag quoted name", "flag:\"bad call\"", "badcall", 0, true);
    row("flag other name", "flag:short-frame", "badcall", 0, false);
    row("flag one of two", "flag:address-cut-short", "short", 0, true);
    row("not flag any", "-flag:any", "aprs", 0, true);
    // Free words: information text, any case of A-Z.
    row("word", "hello", "aprs", 0, true);
    row("word upper", "WORLD", "aprs", 0, true);
    row("word absent", "goodbye", "aprs", 0, false);
    row("word not in calls", "N0CALL", "aprs", 0, false);
    row("word at end", "World", "aprs", 0, true);
    row("word longer than info", "plain text and more", "ssid0", 0, false);
    row("word with colon after digits", "12:30", "netrom", 0, true);
    row("word quoted with space", "\"hello world\"", "aprs", 0, true);
    row("word quoted order", "\"world hello\"", "aprs", 0, false);
    row("word quoted key", "\"message:\"", "other", 0, true);
    row("word utf-8", "caf\xc3\xa9", "other", 0, true);
    row("word non-ascii case kept", "CAF\xc3\x89", "other", 0, false);
    row("word on empty info", "a", "rr", 0, false);
    row("doubled quote", "\"a\"\"b\"", "other", 0, false);
    // AND and negation.
    row("and both", "from:N0CALL-7 hello", "aprs", 0, true);
    row("and one fails", "from:N0CALL-7 goodbye", "aprs", 0, false);
    row("negated word", "-hello", "aprs", 0, false);
    row("negated word absent", "-goodbye", "aprs", 0, true);
    row("negated call", "-call:WIDE1-1 type:UI", "aprs", 0, false);
    row("negated quoted", "-\"hello world\"", "ssid0", 0, true);
    row("blanks around", "  \tport:1   type:UI  ", "aprs", 0, true);
    // aprs: the APRS packet's type; a third-party packet is its own type
    // and that of the packet it carries.
    row("aprs position", "aprs:position", "aprs", 0, true);
    row("aprs position not message", "aprs:position", "message", 0, false);
    row("aprs upper case", "APRS:MESSAGE", "message", 0, true);
    row("aprs alternatives", "aprs:status,item", "item", 0, true);
    row("aprs object killed", "aprs:object", "object", 0, true);
    row("aprs mic-e is position", "aprs:position", "mice", 0, true);
    row("aprs bulletin is message", "aprs:message", "bulletin", 0, true);
    row("aprs third-party", "aprs:third-party", "thirdparty", 0, true);
    row("aprs third-party carries message", "aprs:message", "thirdparty", 0, true);
    row("aprs error keeps its type", "aprs:position", "badposition", 0, true);
    row("aprs not on plain text", "aprs:other", "ssid0", 0, false);
    row("aprs not on I frames", "aprs:message", "notui", 0, false);
    row("aprs not on netrom", "-aprs:status", "netrom", 0, true);
    // msgto: the addressee as a call; blanks after it are not part of it.
    row("msgto exact", "msgto:OH7LZB-10", "message", 0, true);
    row("msgto bare is ssid 0", "msgto:OH7LZB", "message", 0, false);
    row("msgto any ssid", "msgto:OH7LZB-*", "message", 0, true);
    row("msgto ssid glob", "msgto:OH7LZB-1*", "message", 0, true);
    row("msgto star", "msgto:OH7*", "message", 0, true);
    row("msgto lower case", "msgto:oh7lzb-10", "message", 0, true);
    row("msgto bulletin", "msgto:BLN*", "bulletin", 0, true);
    row("msgto bulletin exact", "msgto:BLN1", "bulletin", 0, true);
    row("msgto nine letters", "msgto:WXBOTLONG", "message9", 0, true);
    row("msgto inside third-party", "msgto:N0CALL", "thirdparty", 0, true);
    row("msgto not the sender", "msgto:N0CALL-7", "message", 0, false);
    row("msgto not on objects", "msgto:LEADER", "object", 0, false);
    // object: the name of an object or item, any case, '*' for any run.
    row("object name", "object:LEADER", "object", 0, true);
    row("object name lower", "object:leader", "object", 0, true);
    row("object glob", "object:LEA*", "object", 0, true);
    row("object partial", "object:LEAD", "object", 0, false);
    row("item name with blank", "object:\"AID #2\"", "item", 0, true);
    row("item glob", "object:AID*", "item", 0, true);
    row("object not a message", "object:*", "message", 0, false);
    // Words find the comment and the status, Mic-E's included.
    row("word in status", "till", "status", 0, true);
    row("word in mic-e comment", "going", "mice", 0, true);
    row("word in object comment", "088/036", "object", 0, true);
    // The comment as decoded: the words either side of a cut mark meet.
    row("words across a DAO", "\"going home\"", "dao", 0, true);
    row("words across a DAO, negated", "-\"going home\"", "dao", 0, false);
    row("the DAO itself is in the information", "!W55!", "dao", 0, true);
}

void TestFilter::matches()
{
    QFETCH(QString, filter);
    QFETCH(QString, frame);
    QFETCH(int, port);
    QFETCH(bool, expected);

    const ParseResult result = parseFilter(filter);
    QVERIFY2(result.filter, qPrintable(result.error.message));
    const ax25::DecodedFrame &decoded = frames().at(frame);
    const aprs::Packet aprsPacket = aprs::decode(decoded);
    QCOMPARE(korvale::filter::matches(*result.filter, decoded, port, ax25::RadioFrameKind, &aprsPacket), expected);
    // Without a decoded APRS packet no APRS term passes.
    if (filter.startsWith(u"aprs:") || filter.startsWith(u"msgto:") || filter.startsWith(u"object:"))
        QVERIFY(!korvale::filter::matches(*result.filter, decoded, port));
}

void TestFilter::rejects_data()
{
    QTest::addColumn<QString>("filter");
    QTest::addColumn<qsizetype>("position");
    QTest::addColumn<qsizetype>("length");
    QTest::addColumn<QString>("term");
    QTest::addColumn<QString>("reason");

    const auto row = [](const char *name, const char *filter, qsizetype position, qsizetype length,
                        const char *term, const char *reason) {
        QTest::newRow(name) << QString::fromUtf8(filter) << position << length << QString::fromUtf8(term)
                            << QString::fromUtf8(reason);
    };
    row("unknown key", "hello foo:bar", 6, 7, "foo:bar", "unknown key \"foo:\"");
    row("key without value", "type:", 0, 5, "type:", "nothing after \"type:\"");
    row("empty alternative", "type:UI,", 0, 8, "type:UI,", "an empty value in \"UI,\"");
    row("port zero", "port:0", 0, 6, "port:0", "a port is a number from 1 to 256");
    row("port too big", "port:257", 0, 8, "port:257", "a port is a number from 1 to 256");
    row("port word", "port:one", 0, 8, "port:one", "not \"one\"");
    row("port signed", "port:+2", 0, 7, "port:+2", "a port is a number");
    row("unknown type", "x type:UX", 2, 7, "type:UX", "unknown frame type \"UX\"; the types are I, RR,");
    row("pid three digits", "pid:F00", 0, 7, "pid:F00", "a PID is one hexadecimal byte");
    row("pid not hex", "pid:G1", 0, 6, "pid:G1", "a PID is one hexadecimal byte");
    row("pid bare 0x", "pid:0x", 0, 6, "pid:0x", "a PID is one hexadecimal byte");
    row("unknown flag", "flag:odd", 0, 8, "flag:odd", "unknown flag \"odd\"; the flags are any, short-frame,");
    row("call too long", "call:N0CALLX", 0, 12, "call:N0CALLX", "at most 6 letters");
    row("call bad character", "from:N0C.LL", 0, 11, "from:N0C.LL", "only letters, digits");
    row("ssid too big", "to:N0CALL-16", 0, 12, "to:N0CALL-16", "an SSID is a number from 0 to 15");
    row("ssid three digits", "to:N0CALL-007", 0, 13, "to:N0CALL-007", "an SSID is a number from 0 to 15");
    row("ssid empty", "via:N0CALL-", 0, 11, "via:N0CALL-", "no SSID after the '-'");
    row("two dashes", "call:A-1-2", 0, 10, "call:A-1-2", "one '-'");
    row("no call before dash", "call:-7", 0, 7, "call:-7", "no call before the '-'");
    row("ssid glob letters", "call:A-1x*", 0, 10, "call:A-1x*", "an SSID is a number");
    row("lone dash", "hello - world", 6, 1, "-", "nothing after the '-'");
    row("empty quotes", "a \"\"", 2, 2, "\"\"", "an empty word");
    row("open quote", "a \"b c", 2, 4, "\"b c", "no closing quote");
    row("open quote after key", "x call:\"N0 y", 2, 10, "call:\"N0 y", "the quote at 8 has no closing quote");
    row("unknown aprs type", "aprs:posit", 0, 10, "aprs:posit", "unknown APRS type \"posit\"; the types are position,");
    row("aprs none", "aprs:", 0, 5, "aprs:", "nothing after \"aprs:\"");
    row("msgto too long", "msgto:WXBOTLONGX", 0, 16, "msgto:WXBOTLONGX", "at most 9 letters");
    row("msgto bad character", "msgto:N0.CALL", 0, 13, "msgto:N0.CALL", "only letters, digits");
    row("object too long", "object:ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456", 0, 40,
        "object:ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456", "at most 32 characters");
    row("unknown key lists all", "foo:1", 0, 5, "foo:1", "pid, flag, kind, aprs, msgto and object");
}

void TestFilter::rejects()
{
    QFETCH(QString, filter);
    QFETCH(qsizetype, position);
    QFETCH(qsizetype, length);
    QFETCH(QString, term);
    QFETCH(QString, reason);

    const ParseResult result = parseFilter(filter);
    QVERIFY(!result.filter);
    QVERIFY2(result.error.message.contains(reason), qPrintable(result.error.message));
    QCOMPARE(result.error.position, position);
    QCOMPARE(result.error.length, length);
    QCOMPARE(result.error.term, term);
}

void TestFilter::emptyTextPassesEverything()
{
    for (const QString &text : {QString(), QStringLiteral("   \t ")}) {
        const ParseResult result = parseFilter(text);
        QVERIFY(result.filter);
        QVERIFY(result.filter->isEmpty());
        for (const auto &[name, frame] : frames())
            QVERIFY2(result.filter->matches(frame, -1), qPrintable(name));
    }
}

// Terms are reordered so that the word search, the dearest, runs last.
void TestFilter::cheapTermsComeFirst()
{
    const ParseResult result = parseFilter(u"hello call:N0* port:1 type:UI");
    QVERIFY(result.filter);
    const auto &terms = result.filter->terms();
    QCOMPARE(terms.size(), size_t(4));
    QCOMPARE(terms[0].kind, Term::Kind::Port);
    QCOMPARE(terms[1].kind, Term::Kind::Type);
    QCOMPARE(terms[2].kind, Term::Kind::Call);
    QCOMPARE(terms[3].kind, Term::Kind::Word);
}

// The keys the error lists are the keys the filter takes and the help
// tells of, and the APRS field table's filter keys are among them.
void TestFilter::keysAreOneList()
{
    const QString error = parseFilter(u"nokey:1").error.message;
    const qsizetype from = error.indexOf(QStringLiteral("the keys are "));
    QVERIFY2(from >= 0, qPrintable(error));
    QString list = error.sliced(from + 13);
    list.truncate(list.indexOf(QStringLiteral(" (")));
    const QStringList keys = list.replace(QStringLiteral(" and "), QStringLiteral(", ")).split(QStringLiteral(", "));
    QCOMPARE(keys.size(), 13);
    const QString help = filterSyntaxHelp();
    for (const QString &key : keys) {
        const QString message = parseFilter(key + QStringLiteral(":x")).error.message;
        QVERIFY2(!message.startsWith(QStringLiteral("unknown key")), qPrintable(key));
        QVERIFY2(help.contains(key + u':'), qPrintable(key));
    }
    // "word" marks the texts plain words search, not a key.
    QStringList fieldKeys;
    aprs::forEachField(aprs::packetFields(), [&](const aprs::Field &field) {
        if (!field.filterKey.isEmpty() && field.filterKey != aprs::WordFilterKey
            && !fieldKeys.contains(QString(field.filterKey)))
            fieldKeys << QString(field.filterKey);
    });
    QCOMPARE(fieldKeys.size(), 3);
    QVERIFY(!keys.contains(QString(aprs::WordFilterKey)));
    for (const QString &key : fieldKeys)
        QVERIFY2(keys.contains(key), qPrintable(key));
}

QTEST_APPLESS_MAIN(TestFilter)
#include "tst_filter.moc"
