// The monitor widget: coloured packet blocks, the rolling history, the
// caret and the scroll position.
#include "frameintake.h"
#include "hextext.h"
#include "monitorview.h"
#include "ax25.h"

#include <QRandomGenerator>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QToolTip>

using namespace korvale;

Q_DECLARE_METATYPE(korvale::BlockLayout)

namespace {

const QColor Blue(0, 0, 255);
const QColor Green(0, 128, 0);

Packet packetOf(const QByteArray &payload, DateTime utc = DateTime::fromFields(2025, 3, 7, 9, 5, 2))
{
    Packet packet(utc, -1, payload);
    return packet;
}

// Packets of varied sizes, each with its own second so none look alike.
std::vector<Packet> manyPackets(int count, quint32 seed)
{
    QRandomGenerator random(seed);
    std::vector<Packet> packets;
    for (int i = 0; i < count; ++i) {
        QByteArray payload(random.bounded(0, 120), Qt::Uninitialized);
        for (char &c : payload)
            c = char(random.bounded(256));
        packets.push_back(packetOf(payload, DateTime::fromFields(2025, 3, 7) + DateTime{i * 1000LL}));
    }
    return packets;
}

// The block texts as stored (toPlainText() would turn U+00A0 into a blank).
QStringList lines(const QPlainTextEdit &view)
{
    QStringList result;
    for (QTextBlock block = view.document()->begin(); block.isValid(); block = block.next())
        result << block.text();
    return result;
}

QString describe(const QTextCharFormat &format)
{
    return format.foreground().color().name() + (format.fontWeight() == QFont::Bold ? " bold" : " normal");
}

// How each line looks: every run of its text, or for an empty line the
// format that typing there would take.
QStringList looks(const QPlainTextEdit &view)
{
    QStringList result;
    for (QTextBlock block = view.document()->begin(); block.isValid(); block = block.next()) {
        QStringList runs;
        for (auto it = block.begin(); !it.atEnd(); ++it)
            runs << describe(it.fragment().charFormat());
        if (runs.isEmpty())
            runs << describe(block.charFormat());
        runs.removeDuplicates();
        result << runs.join(u'|');
    }
    return result;
}

} // namespace

class TestMonitorView : public QObject
{
    Q_OBJECT

private slots:
    void drawsOnePacket_data();
    void drawsOnePacket();
    void historyDropsWholeOldestPackets();
    void floodRefreshesLessOften();
    void burstWaitsAsLongAsAFlood();
    void floodTakesReadsTogether();
    void floodBoundsFollowTheirPackets();
    void clearMonitor();
    void selectionDropped_data();
    void selectionDropped();
    void followsNewestPacket();
    void scrolledUpHoldsThePlace();
    void pauseHoldsTheTextAndCounts();
    void filterShowsAcceptedPackets();
    void viewSettings();
    void decodedLineLayouts_data();
    void decodedLineLayouts();
    void separatorsStartNoLine();
    void layoutChangeRedrawsTheHistory();
    void decodedLineMeasuredInCharacters();
    void aprsLineLayouts_data();
    void aprsLineLayouts();
    void aprsReasonInWarningColour();
    void latin1LineSaysSoInItsTooltip();
    void historyDropsMixedAprsBlocks();
};

void TestMonitorView::drawsOnePacket_data()
{
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("00ABFF") << QByteArray("\x00\xAB\xFF", 3)
                            << QStringList{"2025-03-07T09.05.02UTC>Packet: 3 byte(s).", "00ABFF", "ASCII:",
                                           QString::fromLatin1(" \xAB"), "", ""};
    QTest::newRow("empty payload") << QByteArray()
                                   << QStringList{"2025-03-07T09.05.02UTC>Packet: 0 byte(s).", "", "ASCII:", "",
                                                  "", ""};
}

void TestMonitorView::drawsOnePacket()
{
    QFETCH(QByteArray, payload);
    QFETCH(QStringList, expected);

    MonitorView view;
    view.setTimeSeparator(u'.');
    view.appendPackets({packetOf(payload)});

    // Five lines, and the empty line the next packet starts on.
    QCOMPARE(lines(view), expected);
    const QString blue = describe([] { QTextCharFormat f; f.setForeground(Blue); f.setFontWeight(QFont::Bold); return f; }());
    const QString green = describe([] { QTextCharFormat f; f.setForeground(Green); f.setFontWeight(QFont::Bold); return f; }());
    QCOMPARE(looks(view).mid(0, 5), (QStringList{blue, blue, green, green, green}));
    QCOMPARE(view.history().heldPackets(), std::size_t(1));
    QCOMPARE(view.history().heldCharacters(), expected.join(u'\n').size());
}

void TestMonitorView::decodedLineLayouts_data()
{
    QTest::addColumn<bool>("decoded");
    QTest::addColumn<bool>("hexAndText");
    QTest::addColumn<QStringList>("expected");
    const QString header = QStringLiteral("2025-03-07T09:05:02UTC>Packet: %1 byte(s).");
    const QByteArray frame = ax25::encodeMonitorLine("N0CALL-7>APRS,WIDE1-1*:hi");
    const QString hex = QString::fromLatin1(toHexText(frame));
    const QString text = HexToText(hex);
    const QString line = QStringLiteral("Port 2: N0CALL-7>APRS,WIDE1-1*:hi");
    const QString size = QString::number(frame.size());
    QTest::newRow("both") << true << true << QStringList{header.arg(size), line, hex, "ASCII:", text, "", ""};
    QTest::newRow("decoded only") << true << false << QStringList{header.arg(size), line, "", ""};
    QTest::newRow("hex and text only") << false << true << QStringList{header.arg(size), hex, "ASCII:", text, "", ""};
}

// Each layout draws exactly the lines it names, and the history measures
// each block as it is drawn.
void TestMonitorView::decodedLineLayouts()
{
    QFETCH(bool, decoded);
    QFETCH(bool, hexAndText);
    QFETCH(QStringList, expected);
    MonitorView view;
    view.setBlockLayout({decoded, hexAndText});
    Packet packet = packetOf(ax25::encodeMonitorLine("N0CALL-7>APRS,WIDE1-1*:hi"));
    packet.port = 1;
    view.appendPackets({packet, packet});
    QCOMPARE(lines(view).mid(0, expected.size() - 1), expected.mid(0, expected.size() - 1));
    QCOMPARE(view.history().heldCharacters(), view.document()->characterCount() - 1);
    QCOMPARE(lines(view).size(), 2 * (expected.size() - 1) + 1);
    QVERIFY(2 * leastBlockLength(packet, view.blockLayout()) <= view.history().heldCharacters());
}

// A paragraph or line separator in the information would start a line of
// its own, which reads as another station's packet: the decoded line shows
// their bytes escaped and stays one line.
void TestMonitorView::separatorsStartNoLine()
{
    MonitorView view;
    view.setBlockLayout({true, false});
    Packet packet = packetOf(ax25::encodeMonitorLine("N0CALL>APRS:hi\xe2\x80\xa9Port 1: N1FAKE>APRS:forged\xe2\x80\xa8!"));
    packet.port = 0;
    view.appendPackets({packet});
    const QString header = QStringLiteral("2025-03-07T09:05:02UTC>Packet: %1 byte(s).").arg(packet.byteCount);
    QCOMPARE(lines(view), (QStringList{header,
                                       "Port 1: N0CALL>APRS:hi<0xe2><0x80><0xa9>Port 1: N1FAKE>APRS:forged"
                                       "<0xe2><0x80><0xa8>!",
                                       "", ""}));
    QCOMPARE(view.history().heldCharacters(), view.document()->characterCount() - 1);
}

// Flags are drawn in their own colour at the end of the decoded line, and a
// change of layout draws every block in view anew.
void TestMonitorView::layoutChangeRedrawsTheHistory()
{
    MonitorView view;
    view.setHistoryCapacity(3000);
    std::vector<Packet> packets = manyPackets(200, 7);
    view.appendPackets(packets);
    const std::size_t held = view.history().heldPackets();
    view.setBlockLayout({true, true});
    QVERIFY(!lines(view).at(1).startsWith(QLatin1String("Port")));
    QCOMPARE(view.history().heldCharacters(), view.document()->characterCount() - 1);
    QVERIFY(view.history().heldPackets() <= held);
    view.setBlockLayout({false, true});
    QCOMPARE(view.history().heldCharacters(), view.document()->characterCount() - 1);
    QCOMPARE(lines(view).at(lines(view).size() - 6), headerLine(packets.back().utc, packets.back().byteCount, u':'));

    // Random bytes decode with flags, drawn in the flag colour.
    view.setBlockLayout({true, false});
    const QTextBlock decodedBlock = view.document()->findBlockByNumber(1);
    QStringList runs;
    for (auto it = decodedBlock.begin(); !it.atEnd(); ++it)
        runs << it.fragment().charFormat().foreground().color().name();
    QVERIFY2(runs.size() == 2 && runs.last() == MonitorColours{}.flags.name(), qPrintable(runs.join(u',')));
}

// The history counts what the document holds: characters beyond the BMP
// take two UTF-16 units, escapes six.
void TestMonitorView::decodedLineMeasuredInCharacters()
{
    MonitorView view;
    view.setBlockLayout({true, false});
    const QByteArray frame = ax25::encodeMonitorLine(QByteArray("N0CALL>APRS:Gr\xC3\xBC\xC3\x9F" "e \xF0\x9F\x98\x80 <0x0d>"));
    QVERIFY(!frame.isEmpty());
    view.appendPackets({packetOf(frame), packetOf(frame)});
    QCOMPARE(lines(view).at(1), QStringLiteral("N0CALL>APRS:Grüße \U0001F600 <0x0d>"));
    QCOMPARE(view.history().heldCharacters(), view.document()->characterCount() - 1);

    // Ports of one and more digits, in both layouts with the decoded line.
    for (const BlockLayout &layout : {BlockLayout{true, false}, BlockLayout{true, true}}) {
        MonitorView ports;
        ports.setBlockLayout(layout);
        for (const int port : {0, 8, 9, 99, 255})
            ports.appendPackets({Packet(DateTime::fromFields(2025, 3, 7), port, frame)});
        QVERIFY(ports.toPlainText().contains(QLatin1String("Port 256: N0CALL>APRS")));
        QCOMPARE(ports.history().heldCharacters(), ports.document()->characterCount() - 1);
    }

    // A capture's packets name its engine; without a port, the name alone.
    MonitorView named;
    BlockLayout layout{true, false};
    layout.fileEngineName = QStringLiteral("VHF");
    named.setBlockLayout(layout);
    Packet filePacket = packetOf(frame);
    filePacket.engine = -1;
    Packet numbered = filePacket;
    numbered.port = 1;
    named.appendPackets({filePacket, numbered});
    QCOMPARE(lines(named).at(1), QStringLiteral("VHF: N0CALL>APRS:Grüße \U0001F600 <0x0d>"));
    QVERIFY(named.toPlainText().contains(QLatin1String("\nVHF 2: N0CALL>APRS")));
    QCOMPARE(named.history().heldCharacters(), named.document()->characterCount() - 1);
}

// More between two refreshes than the history holds: the next refreshes
// wait longer, until one brings less again. Nothing is lost either way.
void TestMonitorView::floodRefreshesLessOften()
{
    using namespace std::chrono_literals;
    MonitorView view;
    view.setHistoryCapacity(2000);
    view.setRefreshInterval(40ms);
    QCOMPARE(view.refreshDelay(), 40ms);

    const std::vector<Packet> packets = manyPackets(100, 5);
    view.appendPackets(std::vector<Packet>(packets.begin(), packets.begin() + 5));
    view.refresh();
    QCOMPARE(view.refreshDelay(), 40ms);

    view.appendPackets(std::vector<Packet>(packets.begin() + 5, packets.begin() + 95)); // far beyond 2000 characters
    view.refresh();
    QCOMPARE(view.refreshDelay(), MonitorView::FloodRefreshInterval);
    QVERIFY(view.toPlainText().contains(headerLine(packets[94].utc, packets[94].byteCount, QLatin1Char(':'))));

    view.appendPackets(std::vector<Packet>(packets.begin() + 95, packets.end()));
    view.refresh();
    QCOMPARE(view.refreshDelay(), 40ms);
    QVERIFY(view.toPlainText().contains(headerLine(packets[99].utc, packets[99].byteCount, QLatin1Char(':'))));
    QCOMPARE(view.history().heldCharacters(), view.document()->characterCount() - 1);
}

// A burst fills the history before the first refresh is due: that refresh
// then waits as long as a flood's, and draws the burst's end.
void TestMonitorView::burstWaitsAsLongAsAFlood()
{
    using namespace std::chrono_literals;
    MonitorView view;
    view.setHistoryCapacity(2000);
    view.setRefreshInterval(40ms);
    const std::vector<Packet> packets = manyPackets(100, 5);
    view.appendPackets(std::vector<Packet>(packets.begin(), packets.begin() + 5));
    QCOMPARE(view.refreshDelay(), 40ms);
    view.appendPackets(std::vector<Packet>(packets.begin() + 5, packets.end())); // far beyond 2000 characters
    QCOMPARE(view.refreshDelay(), MonitorView::FloodRefreshInterval);

    // Well past the 40 ms, well before the 250.
    QTest::qWait(80);
    QVERIFY(view.toPlainText().isEmpty());
    QTRY_VERIFY(view.toPlainText().contains(headerLine(packets[99].utc, packets[99].byteCount, QLatin1Char(':'))));
    QCOMPARE(view.history().heldCharacters(), view.document()->characterCount() - 1);
    QCOMPARE(view.refreshDelay(), MonitorView::FloodRefreshInterval); // the next waits as long
}

// In a flood, reads wait for the refresh untaken, and those that surely
// hold the history replace all that waits before them. The monitor ends as
// one that took each read at once, and its recent packets are the same.
void TestMonitorView::floodTakesReadsTogether()
{
    const std::vector<Packet> packets = manyPackets(3000, 17);
    const auto utcs = [](const QList<Packet> &list) {
        QList<qint64> result;
        for (const Packet &packet : list)
            result << packet.utc.msecs;
        return result;
    };
    MonitorView view;
    view.setHistoryCapacity(3000);
    view.setRefreshInterval(std::chrono::hours(1));
    // A first read beyond the history makes it a flood; then single packets,
    // which never hold it alone; then reads that do, and single ones again.
    view.appendPackets(std::vector<Packet>(packets.begin(), packets.begin() + 100));
    const QList<qint64> firstRead = utcs(view.recentPackets());
    std::size_t from = 100;
    for (; from < 1000; ++from)
        view.appendPackets({packets[from]});
    for (; from < 2900; from += 60)
        view.appendPackets(std::vector<Packet>(packets.begin() + from, packets.begin() + from + 60));
    for (; from < packets.size(); ++from)
        view.appendPackets({packets[from]});
    QCOMPARE(utcs(view.recentPackets()), firstRead);
    QVERIFY(view.toPlainText().isEmpty());
    view.refresh();

    MonitorView reference;
    reference.setHistoryCapacity(3000);
    reference.appendPackets(packets);
    QCOMPARE(lines(view), lines(reference));
    QCOMPARE(utcs(view.recentPackets()), utcs(reference.recentPackets()));
    QCOMPARE(view.history().heldCharacters(), reference.history().heldCharacters());
}

// Each waiting packet keeps its own bound: after a read whose oldest
// packets are long and newest short, short single packets still leave
// every packet the history holds waiting, and the monitor ends as one that
// took everything at once.
void TestMonitorView::floodBoundsFollowTheirPackets()
{
    std::vector<Packet> packets;
    const auto add = [&](int count, int size) {
        for (int i = 0; i < count; ++i)
            packets.push_back(packetOf(QByteArray(size, 'a'), DateTime::fromFields(2025, 3, 7)
                                                                   + DateTime{qint64(packets.size()) * 1000}));
    };
    add(100, 100); // a read beyond the history: a flood
    add(30, 200);  // then one read, long packets first
    add(30, 2);    // and short ones last
    add(40, 2);    // then short ones, one read each
    constexpr qsizetype capacity = 6000; // all the short ones and a few long ones
    MonitorView view;
    view.setHistoryCapacity(capacity);
    view.setRefreshInterval(std::chrono::hours(1));
    view.appendPackets(std::vector<Packet>(packets.begin(), packets.begin() + 100));
    view.appendPackets(std::vector<Packet>(packets.begin() + 100, packets.begin() + 160));
    for (std::size_t i = 160; i < packets.size(); ++i)
        view.appendPackets({packets[i]});
    view.refresh();

    MonitorView reference;
    reference.setHistoryCapacity(capacity);
    reference.appendPackets(packets);
    QVERIFY(reference.history().heldPackets() > 70); // a long one too
    QCOMPARE(lines(view), lines(reference));
}

void TestMonitorView::historyDropsWholeOldestPackets()
{
    constexpr qsizetype capacity = 2000;
    const std::vector<Packet> packets = manyPackets(400, 3);

    MonitorView single;
    single.setHistoryCapacity(capacity);
    for (const Packet &packet : packets)
        single.appendPackets({packet});

    MonitorView whole;
    whole.setHistoryCapacity(capacity);
    whole.appendPackets(packets);

    MonitorView batched;
    batched.setHistoryCapacity(capacity);
    QRandomGenerator random(11);
    for (std::size_t from = 0; from < packets.size();) {
        const std::size_t count = std::min<std::size_t>(packets.size() - from, random.bounded(1, 40));
        batched.appendPackets(std::vector<Packet>(packets.begin() + from, packets.begin() + from + count));
        from += count;
    }

    // Reads that wait for one refresh, as the program draws them.
    MonitorView coalesced;
    coalesced.setHistoryCapacity(capacity);
    coalesced.setRefreshInterval(std::chrono::hours(1));
    for (std::size_t from = 0; from < packets.size(); from += 7) {
        coalesced.appendPackets(std::vector<Packet>(packets.begin() + from,
                                                    packets.begin() + std::min(from + 7, packets.size())));
        if (from % 140 == 0)
            coalesced.refresh();
    }
    coalesced.refresh();

    const QStringList text = lines(single);
    QCOMPARE(lines(whole), text);
    QCOMPARE(lines(batched), text);
    QCOMPARE(lines(coalesced), text);

    // Whole blocks of 5 lines, the oldest starting with its header, the
    // newest packet last.
    QCOMPARE((text.size() - 1) % 5, 0);
    static const QRegularExpression header(QStringLiteral(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dUTC>Packet: \d+ byte\(s\)\.$)"));
    QVERIFY2(header.match(text.first()).hasMatch(), qPrintable(text.first()));
    const Packet &newest = packets.back();
    QCOMPARE(text.mid(text.size() - 6),
             (QStringList{headerLine(newest.utc, newest.byteCount, u':'), QString::fromLatin1(newest.hexText()),
                          "ASCII:", HexToText(newest.hexText()), "", ""}));

    // At least the capacity, and not one packet more than needed for it.
    const QString all = text.join(u'\n');
    QVERIFY(all.size() >= capacity);
    const qsizetype oldest = text.mid(0, 5).join(u'\n').size() + 1;
    QVERIFY2(all.size() - oldest < capacity, QByteArray::number(all.size() - oldest));
    QCOMPARE(single.history().heldCharacters(), all.size());
    QCOMPARE(qsizetype(single.history().heldPackets()), (text.size() - 1) / 5);
}

void TestMonitorView::clearMonitor()
{
    MonitorView view;
    view.setHistoryCapacity(2000);
    view.appendPackets(manyPackets(30, 5));
    view.clearMonitor();
    QCOMPARE(lines(view), QStringList{""});
    QCOMPARE(view.history().heldPackets(), std::size_t(0));
    QCOMPARE(view.history().heldCharacters(), 0);

    const Packet next = packetOf("K0");
    view.appendPackets({next});
    QCOMPARE(lines(view).first(), headerLine(next.utc, next.byteCount, u':'));
    QCOMPARE(lines(view).size(), 6);
}

void TestMonitorView::selectionDropped_data()
{
    QTest::addColumn<bool>("atTheEnd");
    QTest::newRow("following at the end") << true;
    QTest::newRow("held, scrolled up") << false;
}

// Following, a new packet drops the operator's selection and puts the caret
// at the end; held, the selection stays on its text.
void TestMonitorView::selectionDropped()
{
    QFETCH(bool, atTheEnd);
    MonitorView view;
    view.resize(400, 200);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    view.appendPackets(manyPackets(30, 4));
    QScrollBar *bar = view.verticalScrollBar();
    QVERIFY(bar->maximum() > 0);

    // A selection in the last lines keeps the view at the end.
    const int from = atTheEnd ? view.document()->characterCount() - 40 : 3;
    QTextCursor selection(view.document());
    selection.setPosition(from);
    selection.setPosition(from + 17, QTextCursor::KeepAnchor);
    view.setTextCursor(selection);
    if (!atTheEnd)
        bar->setValue(0);
    QCOMPARE(view.isFollowing(), atTheEnd);
    const QString selected = view.textCursor().selectedText();

    view.appendPackets({packetOf("second")});
    QCOMPARE(view.textCursor().hasSelection(), !atTheEnd);
    QCOMPARE(view.textCursor().atEnd(), atTheEnd);
    if (!atTheEnd) {
        QCOMPARE(view.textCursor().selectedText(), selected);
        QCOMPARE(bar->value(), 0);
    }
}

// At the end the view follows each packet; scrolled up it stays; back at the
// end it follows again.
void TestMonitorView::followsNewestPacket()
{
    MonitorView view;
    view.resize(400, 200);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));

    QScrollBar *bar = view.verticalScrollBar();
    for (const Packet &packet : manyPackets(60, 7))
        view.appendPackets({packet});
    QVERIFY(bar->maximum() > 0);
    QCOMPARE(bar->value(), bar->maximum());
    QVERIFY(view.isFollowing());

    bar->setValue(10);
    view.appendPackets({packetOf("newer")});
    QCOMPARE(bar->value(), 10);
    QVERIFY(!view.isFollowing());

    bar->setValue(bar->maximum());
    view.appendPackets({packetOf("newest")});
    QCOMPARE(bar->value(), bar->maximum());
    QVERIFY(view.textCursor().atEnd());
}

// The block the operator sees at the top of the view.
QTextBlock topBlock(const QPlainTextEdit &view)
{
    return view.cursorForPosition(QPoint(1, 1)).block();
}

// Header line -> index of the packet in the stream; each packet has its own
// second, so a header names its packet.
QHash<QString, int> headerIndex(const std::vector<Packet> &packets)
{
    QHash<QString, int> index;
    for (int i = 0; i < int(packets.size()); ++i)
        index.insert(headerLine(packets[i].utc, packets[i].byteCount, u':'), i);
    return index;
}

// Scrolled up, the operator's lines stay where they are while thousands of
// packets arrive and the history drops the oldest blocks under them (long
// hex lines wrap, so lines and blocks differ); when their own packet is
// dropped the view stands at the top. Back at the end, it follows again.
void TestMonitorView::scrolledUpHoldsThePlace()
{
    MonitorView view;
    view.setHistoryCapacity(60'000);
    view.setRefreshInterval(std::chrono::hours(1));
    view.resize(400, 300);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));

    const std::vector<Packet> packets = manyPackets(10'300, 21);
    const QHash<QString, int> index = headerIndex(packets);
    view.appendPackets(std::vector<Packet>(packets.begin(), packets.begin() + 300));
    view.refresh();
    QScrollBar *bar = view.verticalScrollBar();
    QVERIFY(bar->maximum() > 100);

    // The operator scrolls to the last third and selects a few characters.
    bar->setValue(bar->maximum() * 2 / 3);
    const QTextBlock top = topBlock(view);
    const QString topText = top.text();
    const int topLineInBlock = bar->value() - top.firstLineNumber();
    const int headerNumber = top.blockNumber() - top.blockNumber() % 5;
    const int heldPacket = index.value(view.document()->findBlockByNumber(headerNumber).text(), -1);
    QVERIFY(heldPacket >= 0);
    QTextCursor selection(top);
    selection.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    view.setTextCursor(selection);
    const QString selected = selection.selectedText();

    bool dropped = false;
    for (std::size_t from = 300; from < packets.size(); from += 10) {
        view.appendPackets(std::vector<Packet>(packets.begin() + from, packets.begin() + from + 10));
        view.refresh();
        const int oldest = index.value(view.document()->firstBlock().text(), -1);
        QVERIFY(oldest >= 0);
        if (oldest > heldPacket) {
            dropped = true;
            QCOMPARE(bar->value(), 0);
            continue;
        }
        const QTextBlock nowTop = topBlock(view);
        QCOMPARE(nowTop.text(), topText);
        QCOMPARE(bar->value() - nowTop.firstLineNumber(), topLineInBlock);
        QCOMPARE(nowTop.blockNumber(), (heldPacket - oldest) * 5 + top.blockNumber() % 5);
        QCOMPARE(view.textCursor().selectedText(), selected);
    }
    QVERIFY(dropped); // the run was long enough to drop the held packet
    QVERIFY(view.document()->characterCount() < 2 * 60'000);

    bar->setValue(bar->maximum());
    view.appendPackets({packets.back()});
    view.refresh();
    QCOMPARE(bar->value(), bar->maximum());
    QVERIFY(!view.textCursor().hasSelection());
}

// Header lines of the blocks in view, oldest first (plain layout: five
// lines a block).
QStringList headers(const QPlainTextEdit &view)
{
    QStringList result;
    const QStringList text = lines(view);
    for (qsizetype i = 0; i + 1 < text.size(); i += 5)
        result << text.at(i);
    return result;
}

// Paused, the text and the place stand still however many packets arrive
// (the history would drop all that was in view), arrivals are counted at the
// refresh pace, a layout change still draws only what came before the
// pause, and resuming ends exactly as if the monitor had never paused.
void TestMonitorView::pauseHoldsTheTextAndCounts()
{
    const std::vector<Packet> packets = manyPackets(600, 9);
    MonitorView reference;
    reference.setHistoryCapacity(5000);
    reference.appendPackets(packets);
    reference.setBlockLayout({true, true});

    MonitorView view;
    view.setHistoryCapacity(5000);
    view.setRefreshInterval(std::chrono::hours(1));
    view.resize(400, 200);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QSignalSpy counts(&view, &MonitorView::pausedCountChanged);
    view.appendPackets(std::vector<Packet>(packets.begin(), packets.begin() + 100));
    view.refresh();
    QScrollBar *bar = view.verticalScrollBar();
    bar->setValue(bar->maximum() / 2);
    const int place = bar->value();

    view.setPaused(true);
    QVERIFY(view.isPaused());
    QCOMPARE(counts.size(), 1);
    QCOMPARE(counts.takeFirst().at(0).toLongLong(), 0);
    const QStringList before = lines(view);
    for (std::size_t from = 100; from < packets.size(); from += 50) {
        view.appendPackets(std::vector<Packet>(packets.begin() + from, packets.begin() + from + 20));
        view.appendPackets(std::vector<Packet>(packets.begin() + from + 20, packets.begin() + from + 50));
        QVERIFY(counts.isEmpty());
        view.refresh();
        QCOMPARE(counts.size(), 1);
        QCOMPARE(counts.takeFirst().at(0).toLongLong(), qint64(from + 50 - 100));
        QCOMPARE(lines(view), before);
        QCOMPARE(bar->value(), place);
    }
    QCOMPARE(view.newSincePause(), 500);

    view.setBlockLayout({true, true});
    const QString newestBeforePause = headerLine(packets[99].utc, packets[99].byteCount, u':');
    const QStringList redrawn = lines(view);
    QVERIFY(redrawn.size() > 7);
    QCOMPARE(redrawn.at(redrawn.size() - 7), newestBeforePause);

    view.setPaused(false);
    QVERIFY(!view.isPaused());
    QCOMPARE(counts.size(), 1);
    QCOMPARE(counts.takeFirst().at(0).toLongLong(), 0);
    QCOMPARE(view.newSincePause(), 0);
    QCOMPARE(lines(view), lines(reference));
    QCOMPARE(bar->value(), bar->maximum());
    QVERIFY(view.textCursor().atEnd());
}

// A filter shows only the packets it accepts, asked once per packet; a new
// filter draws from the recent packets those it accepts, and no filter
// shows exactly what an unfiltered monitor would.
void TestMonitorView::filterShowsAcceptedPackets()
{
    const std::vector<Packet> packets = manyPackets(800, 13);
    const auto even = [](const Packet &packet) { return packet.byteCount % 2 == 0; };
    const auto odd = [](const Packet &packet) { return packet.byteCount % 2 == 1; };

    MonitorView reference;
    reference.setHistoryCapacity(8000);
    reference.appendPackets(packets);
    MonitorView evenOnly;
    evenOnly.setHistoryCapacity(8000);
    std::vector<Packet> evenPackets;
    std::copy_if(packets.begin(), packets.end(), std::back_inserter(evenPackets), even);
    evenOnly.appendPackets(evenPackets);

    MonitorView view;
    view.setHistoryCapacity(8000);
    int asked = 0;
    view.setPacketFilter([&](const Packet &packet) { ++asked; return even(packet); });
    QVERIFY(view.hasPacketFilter());
    for (std::size_t from = 0; from < packets.size(); from += 9)
        view.appendPackets(std::vector<Packet>(packets.begin() + from,
                                               packets.begin() + std::min(from + 9, packets.size())));
    QCOMPARE(asked, int(packets.size()));
    QCOMPARE(lines(view), lines(evenOnly));

    // One read of more than the history holds: the filter looks back only
    // until the accepted packets hold the history, and the monitor ends as
    // the one given only the accepted packets.
    MonitorView flooded;
    flooded.setHistoryCapacity(8000);
    int floodAsked = 0;
    flooded.setPacketFilter([&](const Packet &packet) { ++floodAsked; return even(packet); });
    flooded.appendPackets(packets);
    QCOMPARE(lines(flooded), lines(evenOnly));
    QVERIFY(floodAsked < int(packets.size()));

    view.setPacketFilter(odd);
    QStringList expected;
    const QHash<QString, int> index = headerIndex(packets);
    for (const QString &header : headers(reference)) {
        if (odd(packets[index.value(header)]))
            expected << header;
    }
    QVERIFY(expected.size() > 5);
    QCOMPARE(headers(view), expected);
    QCOMPARE(view.history().heldCharacters(), view.document()->characterCount() - 1);

    view.setPacketFilter({});
    QVERIFY(!view.hasPacketFilter());
    QCOMPARE(lines(view), lines(reference));
}

void TestMonitorView::viewSettings()
{
    MonitorView view;
    QVERIFY(view.isReadOnly());
    QCOMPARE(view.verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    QCOMPARE(view.lineWrapMode(), QPlainTextEdit::WidgetWidth);
}



namespace {

Packet aprsPacket(const char *monitorLine, int port = 0)
{
    return Packet(DateTime::fromFields(2025, 3, 7, 9, 5, 2), port, ax25::encodeMonitorLine(monitorLine));
}

} // namespace

void TestMonitorView::aprsLineLayouts_data()
{
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<BlockLayout>("layout");
    QTest::addColumn<QStringList>("expected"); // the block's lines after the header

    const QByteArray position = "N0CALL-7>APRS:!4903.50N/07201.75W>088/036/A=001234 hello";
    const QString decoded = QStringLiteral("Port 1: N0CALL-7>APRS:!4903.50N/07201.75W>088/036/A=001234 hello");
    const QString metric = QStringLiteral("Position, car: 49°03.50'N 72°01.75'W, 66.7 km/h 88°, 376 m: hello");
    const QString imperial = QStringLiteral("Position, car: 49°03.50'N 72°01.75'W, 41.4 mph 88°, 1234 ft: hello");
    const QString hex = QString::fromLatin1(toHexText(ax25::encodeMonitorLine(position)));
    const QString text = HexToText(hex);
    using U = aprs::Units;
    QTest::newRow("all lines") << position << BlockLayout{true, true, true, U::Metric}
                               << QStringList{decoded, metric, hex, "ASCII:", text, ""};
    QTest::newRow("imperial") << position << BlockLayout{true, false, true, U::Imperial}
                              << QStringList{decoded, imperial, ""};
    QTest::newRow("aprs only") << position << BlockLayout{false, false, true, U::Metric} << QStringList{metric, ""};
    QTest::newRow("aprs and hex") << position << BlockLayout{false, true, true, U::Metric}
                                  << QStringList{metric, hex, "ASCII:", text, ""};
    QTest::newRow("aprs off") << position << BlockLayout{true, false, false, U::Metric} << QStringList{decoded, ""};
    QTest::newRow("message") << QByteArray("N0CALL>APRS::OH7LZB   :Testing, 1 2 3{42")
                             << BlockLayout{true, false, true, U::Metric}
                             << QStringList{"Port 1: N0CALL>APRS::OH7LZB   :Testing, 1 2 3{42",
                                            "Message to OH7LZB (id 42): Testing, 1 2 3", ""};
    // A frame without APRS has no APRS line, whatever the layout.
    QTest::newRow("not aprs") << QByteArray("N0CALL>ID:plain text") << BlockLayout{true, false, true, U::Metric}
                              << QStringList{"Port 1: N0CALL>ID:plain text", ""};
    QTest::newRow("not aprs alone") << QByteArray("N0CALL>ID:plain text") << BlockLayout{false, false, true, U::Metric}
                                    << QStringList{""};
}

// The APRS line comes under the decoded line, for APRS packets only, and
// the history measures each block as it is drawn.
void TestMonitorView::aprsLineLayouts()
{
    QFETCH(QByteArray, frame);
    QFETCH(BlockLayout, layout);
    QFETCH(QStringList, expected);

    MonitorView view;
    view.setBlockLayout(layout);
    const Packet packet = aprsPacket(frame);
    view.appendPackets({packet, packet});
    const QStringList drawn = lines(view);
    const QString header = headerLine(packet.utc, packet.byteCount, u':');
    QCOMPARE(drawn, QStringList{header} + expected + QStringList{header} + expected + QStringList{""});
    QCOMPARE(view.history().heldCharacters(), view.document()->characterCount() - 1);
    // A flood keeps the packets that surely hold the history by this bound.
    QVERIFY(2 * leastBlockLength(packet, layout) <= view.history().heldCharacters());
}

// A packet that does not parse shows its reason in the warning colour; one
// carried in a third-party packet too.
void TestMonitorView::aprsReasonInWarningColour()
{
    const struct {
        const char *frame;
        const char *line;
        const char *reason;
    } cases[] = {
        {"N0CALL>APRS:!49x3.50N/07201.75W-", "Position: invalid latitude", "invalid latitude"},
        {"N0GATE>APRS:}W1XYZ>APRS,TCPIP*:!49x3.50N/07201.75W-", "Third-party from W1XYZ: Position: invalid latitude",
         "invalid latitude"},
    };
    for (const auto &c : cases) {
        MonitorView view;
        view.setBlockLayout({false, false, true, aprs::Units::Metric});
        view.appendPackets({aprsPacket(c.frame)});
        const QTextBlock block = view.document()->findBlockByNumber(1);
        QCOMPARE(block.text(), QString::fromUtf8(c.line));
        QStringList runs;
        for (auto it = block.begin(); !it.atEnd(); ++it)
            runs << it.fragment().text() + u'=' + it.fragment().charFormat().foreground().color().name();
        QCOMPARE(runs.last(), QString::fromUtf8(c.reason) + u'=' + MonitorColours{}.flags.name());
        QCOMPARE(runs.first().section(u'=', -1), MonitorColours{}.decoded.name());
    }
}

// A decoded line whose information was shown as Latin-1 says so in its
// tooltip, over the whole line and nowhere else; a UTF-8 one has none.
void TestMonitorView::latin1LineSaysSoInItsTooltip()
{
    MonitorView view;
    view.resize(700, 300);
    view.setBlockLayout({true, false, false, aprs::Units::Metric});
    view.appendPackets({aprsPacket("N0CALL>APRS:>21<0xb0>C"), aprsPacket("N0CALL>APRS:>21<0xc2><0xb0>C")});
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    const QTextBlock latin1 = view.document()->findBlockByNumber(1);
    const QTextBlock utf8 = view.document()->findBlockByNumber(4);
    QCOMPARE(latin1.text(), QString::fromUtf8("Port 1: N0CALL>APRS:>21\u00b0C"));
    QCOMPARE(utf8.text(), latin1.text());
    const QString tip = QStringLiteral("Shown as Latin-1: the information is not valid UTF-8");
    for (auto it = latin1.begin(); !it.atEnd(); ++it)
        QCOMPARE(it.fragment().charFormat().toolTip(), tip);
    for (const QTextBlock &block : {view.document()->findBlockByNumber(0), utf8}) {
        for (auto it = block.begin(); !it.atEnd(); ++it)
            QCOMPARE(it.fragment().charFormat().toolTip(), QString());
    }

    // Hovering over the line shows it.
    QTextCursor cursor(latin1);
    cursor.movePosition(QTextCursor::Right, QTextCursor::MoveAnchor, 5);
    const QPoint at = view.cursorRect(cursor).center();
    QHelpEvent help(QEvent::ToolTip, at, view.viewport()->mapToGlobal(at));
    QCoreApplication::sendEvent(view.viewport(), &help);
    QTRY_COMPARE(QToolTip::text(), tip);
}

// Blocks of APRS packets have a line more than the others: dropping the
// oldest still drops whole blocks, however the reads fall.
void TestMonitorView::historyDropsMixedAprsBlocks()
{
    const char *frames[] = {
        "N0CALL-7>APRS:!4903.50N/07201.75W>088/036 hello",
        "N0CALL>ID:plain text",
        "K3AA>APRS::OH7LZB   :Testing{1",
        "K3AA>APRS:>status text",
    };
    std::vector<Packet> packets;
    for (int i = 0; i < 300; ++i) {
        Packet p = aprsPacket(frames[(i * 7 + i / 3) % 4], i % 3);
        p.utc = DateTime::fromFields(2025, 3, 7) + DateTime{i * 1000LL};
        packets.push_back(p);
    }
    const BlockLayout layout{true, false, true, aprs::Units::Metric};

    MonitorView single;
    single.setBlockLayout(layout);
    single.setHistoryCapacity(1500);
    for (const Packet &packet : packets)
        single.appendPackets({packet});
    MonitorView batched;
    batched.setBlockLayout(layout);
    batched.setHistoryCapacity(1500);
    for (std::size_t from = 0; from < packets.size(); from += 13)
        batched.appendPackets(std::vector<Packet>(packets.begin() + from,
                                                  packets.begin() + std::min(from + 13, packets.size())));

    const QStringList text = lines(single);
    QCOMPARE(lines(batched), text);
    QCOMPARE(single.history().heldCharacters(), single.document()->characterCount() - 1);
    // The oldest block starts with its header, and every block is whole.
    static const QRegularExpression header(QStringLiteral(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dUTC>Packet: \d+ byte\(s\)\.$)"));
    QVERIFY2(header.match(text.first()).hasMatch(), qPrintable(text.first()));
    qsizetype expectedLines = 1;
    for (std::size_t i = packets.size() - single.history().heldPackets(); i < packets.size(); ++i)
        expectedLines += layout.lines(packets[i]);
    QCOMPARE(text.size(), expectedLines);

    // Another layout draws the same packets anew, each block whole.
    single.setBlockLayout({true, false, false, aprs::Units::Metric});
    QCOMPARE(single.history().heldCharacters(), single.document()->characterCount() - 1);
    QVERIFY(header.match(lines(single).first()).hasMatch());
}

QTEST_MAIN(TestMonitorView)
#include "tst_monitorview.moc"
