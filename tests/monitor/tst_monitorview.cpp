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
    void smallBlocksKeepSixtyFourK_data();
    void smallBlocksKeepSixtyFourK();
    void readsWaitForTheRefresh();
    void floodDrawsOnlyTheNewest();
    void refreshWaitsForTheDrawingsShare();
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
    void decodedLineCharacters();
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
    QCOMPARE(view.shownPackets().size(), 1);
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

// Each layout draws exactly the lines it names.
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
    QCOMPARE(lines(view).size(), 2 * (expected.size() - 1) + 1);
    QCOMPARE(view.shownPackets().size(), 2);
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
}

// Flags are drawn in their own colour at the end of the decoded line, and a
// change of layout draws every block in view anew.
void TestMonitorView::layoutChangeRedrawsTheHistory()
{
    MonitorView view;
    view.setHistoryCapacity(12);
    std::vector<Packet> packets = manyPackets(200, 7);
    view.appendPackets(packets);
    view.setBlockLayout({true, true});
    QVERIFY(!lines(view).at(1).startsWith(QLatin1String("Port")));
    // The same twelve newest packets, each block with its decoded line.
    QCOMPARE(view.shownPackets().size(), 12);
    QCOMPARE(lines(view).size(), 12 * 6 + 1);
    QCOMPARE(lines(view).at(11 * 6), headerLine(packets.back().utc, packets.back().byteCount, u':'));
    QCOMPARE(lines(view).at(0), headerLine(packets[188].utc, packets[188].byteCount, u':'));
    view.setBlockLayout({false, true});
    QCOMPARE(lines(view).size(), 12 * 5 + 1);
    QCOMPARE(lines(view).at(lines(view).size() - 6), headerLine(packets.back().utc, packets.back().byteCount, u':'));

    // Random bytes decode with flags, drawn in the flag colour.
    view.setBlockLayout({true, false});
    const QTextBlock decodedBlock = view.document()->findBlockByNumber(1);
    QStringList runs;
    for (auto it = decodedBlock.begin(); !it.atEnd(); ++it)
        runs << it.fragment().charFormat().foreground().color().name();
    QVERIFY2(runs.size() == 2 && runs.last() == MonitorColours{}.flags.name(), qPrintable(runs.join(u',')));
}

// The decoded line keeps every character of the information: those beyond
// the BMP, and the escapes of control bytes; ports of any number of digits.
void TestMonitorView::decodedLineCharacters()
{
    MonitorView view;
    view.setBlockLayout({true, false});
    const QByteArray frame = ax25::encodeMonitorLine(QByteArray("N0CALL>APRS:Gr\xC3\xBC\xC3\x9F" "e \xF0\x9F\x98\x80 <0x0d>"));
    QVERIFY(!frame.isEmpty());
    view.appendPackets({packetOf(frame), packetOf(frame)});
    QCOMPARE(lines(view).at(1), QStringLiteral("N0CALL>APRS:Grüße \U0001F600 <0x0d>"));
    QCOMPARE(lines(view).at(4), lines(view).at(1));

    // Ports of one and more digits, in both layouts with the decoded line.
    for (const BlockLayout &layout : {BlockLayout{true, false}, BlockLayout{true, true}}) {
        MonitorView ports;
        ports.setBlockLayout(layout);
        for (const int port : {0, 8, 9, 99, 255})
            ports.appendPackets({Packet(DateTime::fromFields(2025, 3, 7), port, frame)});
        for (const char *port : {"Port 1: ", "Port 9: ", "Port 10: ", "Port 100: ", "Port 256: "})
            QVERIFY2(ports.toPlainText().contains(QLatin1String(port) + QLatin1String("N0CALL>APRS")), port);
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
}

// Reads wait for the refresh untaken by the text, and the refresh draws of
// them only the newest the history holds: the monitor ends as one that took
// everything at once, and its recent packets are the same.
void TestMonitorView::readsWaitForTheRefresh()
{
    const std::vector<Packet> packets = manyPackets(3000, 17);
    const auto utcs = [](const QList<Packet> &list) {
        QList<qint64> result;
        for (const Packet &packet : list)
            result << packet.utc.msecs;
        return result;
    };
    MonitorView view;
    view.setHistoryCapacity(40);
    view.setRefreshInterval(std::chrono::hours(1));
    // A first read beyond the history; then single packets; then reads of
    // more than it holds, and single ones again.
    view.appendPackets(std::vector<Packet>(packets.begin(), packets.begin() + 100));
    std::size_t from = 100;
    for (; from < 1000; ++from)
        view.appendPackets({packets[from]});
    for (; from < 2900; from += 60)
        view.appendPackets(std::vector<Packet>(packets.begin() + from, packets.begin() + from + 60));
    for (; from < packets.size(); ++from)
        view.appendPackets({packets[from]});
    QVERIFY(view.toPlainText().isEmpty());
    view.refresh();

    MonitorView reference;
    reference.setHistoryCapacity(40);
    reference.appendPackets(packets);
    QCOMPARE(lines(view), lines(reference));
    QCOMPARE(view.shownPackets().size(), 40);
    QCOMPARE(utcs(view.recentPackets()), utcs(reference.recentPackets()));
    QCOMPARE(utcs(view.shownPackets()), utcs(reference.shownPackets()));
    QCOMPARE(view.shownPackets().last().utc, packets.back().utc);
}

// A flood through the event loop, each read far beyond the history: the
// refresh timer still fires between the reads, and each refresh leaves
// exactly the newest packets that had come, never more blocks than the
// history holds, with the view at the end.
void TestMonitorView::floodDrawsOnlyTheNewest()
{
    using namespace std::chrono_literals;
    constexpr qsizetype Capacity = 30;
    constexpr int PacketsPerRead = 500;
    MonitorView view;
    view.setHistoryCapacity(Capacity);
    view.setRefreshInterval(10ms);
    view.resize(400, 300);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    const auto headersShown = [&] {
        QStringList result;
        const QStringList text = lines(view);
        for (qsizetype i = 0; i + 1 < text.size(); i += 5)
            result << text.at(i);
        return result;
    };

    int refreshes = 0;
    bool refreshed = false;
    connect(view.document(), &QTextDocument::contentsChange, &view, [&] {
        ++refreshes;
        refreshed = true;
    });
    QStringList newest; // the headers of the newest Capacity packets that came
    qint64 count = 0;
    int reads = 0;
    int checked = 0;
    QTimer feeder;
    connect(&feeder, &QTimer::timeout, &view, [&] {
        if (refreshed) {
            refreshed = false;
            QCOMPARE(headersShown(), newest);
            QCOMPARE(lines(view).size(), Capacity * 5 + 1);
            QCOMPARE(view.verticalScrollBar()->value(), view.verticalScrollBar()->maximum());
            ++checked;
        }
        std::vector<Packet> read = manyPackets(PacketsPerRead, quint32(reads++));
        for (Packet &packet : read)
            packet.utc = DateTime::fromFields(2025, 3, 7) + DateTime{1000 * count++};
        view.appendPackets(read);
        newest.clear();
        for (auto packet = read.end() - Capacity; packet != read.end(); ++packet)
            newest << headerLine(packet->utc, packet->byteCount, u':');
    });
    feeder.start(0);
    QTRY_VERIFY_WITH_TIMEOUT(checked >= 5, 60000);
    feeder.stop();
    QVERIFY(QTest::currentTestFailed() == false);
    // Refreshes came while reads kept coming, not once at the end.
    QVERIFY2(refreshes < reads, qPrintable(QStringLiteral("%1 refreshes, %2 reads").arg(refreshes).arg(reads)));
}

// After a refresh the next one waits the interval, or four times as long as
// the drawing took when that is longer: a monitor's worth of blocks takes
// far more than a quarter of a millisecond to draw, one block far less than
// ten.
void TestMonitorView::refreshWaitsForTheDrawingsShare()
{
    using namespace std::chrono_literals;
    MonitorView view;
    view.setRefreshInterval(1ms);
    QCOMPARE(view.refreshDelay(), 1ms);
    view.appendPackets(manyPackets(int(MonitorView::HistoryPackets), 23));
    view.refresh();
    QVERIFY(view.refreshDelay() > 1ms);

    view.setRefreshInterval(40ms);
    view.appendPackets({packetOf("one")});
    view.refresh();
    QCOMPARE(view.refreshDelay(), 40ms);
}

// However few characters a layout gives each block, the monitor holds the
// last 64 K characters at least: more than its 1,000 packets where they are
// small, its 1,000 packets where they are not.
void TestMonitorView::smallBlocksKeepSixtyFourK_data()
{
    QTest::addColumn<bool>("decodedLine");
    QTest::addColumn<bool>("hexAndText");
    QTest::addColumn<int>("payload");
    QTest::addColumn<bool>("moreThanTheCount");
    QTest::newRow("headers only, no payload") << false << false << 0 << true;
    QTest::newRow("decoded lines of short frames") << true << false << 16 << false;
    QTest::newRow("plain blocks") << false << true << 100 << false;
}

void TestMonitorView::smallBlocksKeepSixtyFourK()
{
    QFETCH(bool, decodedLine);
    QFETCH(bool, hexAndText);
    QFETCH(int, payload);
    QFETCH(bool, moreThanTheCount);
    MonitorView view;
    view.setBlockLayout({decodedLine, hexAndText});
    std::vector<Packet> packets;
    for (int i = 0; i < 4000; ++i)
        packets.push_back(packetOf(QByteArray(payload, 'A'), DateTime::fromFields(2025, 3, 7) + DateTime{i * 1000LL}));
    for (std::size_t from = 0; from < packets.size(); from += 250)
        view.appendPackets(std::vector<Packet>(packets.begin() + from, packets.begin() + from + 250));
    QVERIFY2(view.document()->characterCount() > MonitorView::HeldCharacters,
             qPrintable(QString::number(view.document()->characterCount())));
    QCOMPARE(view.shownPackets().size() > MonitorView::HistoryPackets, moreThanTheCount);
    if (!moreThanTheCount)
        QCOMPARE(view.shownPackets().size(), MonitorView::HistoryPackets);
    QCOMPARE(view.shownPackets().back().utc, packets.back().utc);
    // What goes is whole blocks: the first line is still a header.
    QVERIFY2(lines(view).first().contains(QLatin1String(">Packet: ")), qPrintable(lines(view).first()));
}

void TestMonitorView::historyDropsWholeOldestPackets()
{
    constexpr qsizetype capacity = 25;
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

    // The capacity's newest packets, in order.
    QCOMPARE(single.shownPackets().size(), capacity);
    QCOMPARE((text.size() - 1) / 5, capacity);
    for (qsizetype i = 0; i < capacity; ++i) {
        const Packet &packet = packets[packets.size() - std::size_t(capacity - i)];
        QCOMPARE(text.at(5 * i), headerLine(packet.utc, packet.byteCount, u':'));
    }
}

void TestMonitorView::clearMonitor()
{
    MonitorView view;
    view.setHistoryCapacity(10);
    view.appendPackets(manyPackets(30, 5));
    view.clearMonitor();
    QCOMPARE(lines(view), QStringList{""});
    QVERIFY(view.shownPackets().isEmpty());
    QVERIFY(view.recentPackets().isEmpty());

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
    view.setHistoryCapacity(280);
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
    QCOMPARE(view.shownPackets().size(), 280);
    QCOMPARE(view.document()->blockCount(), 280 * 5 + 1);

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
    reference.setHistoryCapacity(25);
    reference.appendPackets(packets);
    reference.setBlockLayout({true, true});

    MonitorView view;
    view.setHistoryCapacity(25);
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
    reference.setHistoryCapacity(40);
    reference.appendPackets(packets);
    MonitorView evenOnly;
    evenOnly.setHistoryCapacity(40);
    std::vector<Packet> evenPackets;
    std::copy_if(packets.begin(), packets.end(), std::back_inserter(evenPackets), even);
    evenOnly.appendPackets(evenPackets);

    MonitorView view;
    view.setHistoryCapacity(40);
    int asked = 0;
    view.setPacketFilter([&](const Packet &packet) { ++asked; return even(packet); });
    QVERIFY(view.hasPacketFilter());
    for (std::size_t from = 0; from < packets.size(); from += 9)
        view.appendPackets(std::vector<Packet>(packets.begin() + from,
                                               packets.begin() + std::min(from + 9, packets.size())));
    QCOMPARE(asked, int(packets.size()));
    QCOMPARE(lines(view), lines(evenOnly));

    // One read of more than the history holds: the filter looks back only
    // until it has accepted as many packets as the history holds, and the
    // monitor ends as the one given only the accepted packets.
    MonitorView flooded;
    flooded.setHistoryCapacity(40);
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
    QCOMPARE(view.shownPackets().size(), expected.size());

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

// The APRS line comes under the decoded line, for APRS packets only.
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
    QCOMPARE(layout.lines(packet), expected.size() + 1);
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
    single.setHistoryCapacity(20);
    for (const Packet &packet : packets)
        single.appendPackets({packet});
    MonitorView batched;
    batched.setBlockLayout(layout);
    batched.setHistoryCapacity(20);
    for (std::size_t from = 0; from < packets.size(); from += 13)
        batched.appendPackets(std::vector<Packet>(packets.begin() + from,
                                                  packets.begin() + std::min(from + 13, packets.size())));

    const QStringList text = lines(single);
    QCOMPARE(lines(batched), text);
    QCOMPARE(single.shownPackets().size(), 20);
    // The oldest block starts with its header, and every block is whole.
    static const QRegularExpression header(QStringLiteral(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dUTC>Packet: \d+ byte\(s\)\.$)"));
    QVERIFY2(header.match(text.first()).hasMatch(), qPrintable(text.first()));
    qsizetype expectedLines = 1;
    for (std::size_t i = packets.size() - 20; i < packets.size(); ++i)
        expectedLines += layout.lines(packets[i]);
    QCOMPARE(text.size(), expectedLines);

    // Another layout draws the same packets anew, each block whole.
    single.setBlockLayout({true, false, false, aprs::Units::Metric});
    QVERIFY(header.match(lines(single).first()).hasMatch());
    QCOMPARE(single.shownPackets().size(), 20);
    QCOMPARE(lines(single).size(), 20 * 3 + 1);
}

QTEST_MAIN(TestMonitorView)
#include "tst_monitorview.moc"
