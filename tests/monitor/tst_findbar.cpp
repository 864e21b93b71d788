// The find bar: counts, stepping by key, options, bad expressions, closing,
// and finding in the monitor's decoded lines as packets come and go.
#include "ax25.h"
#include "findbar.h"
#include "hextext.h"
#include "monitorview.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QVBoxLayout>

using namespace korvale;

namespace {

// An editor with the bar under it, as in the window.
struct Fixture
{
    explicit Fixture(QPlainTextEdit *view = new QPlainTextEdit)
        : editor(view)
    {
        auto *layout = new QVBoxLayout(&window);
        layout->addWidget(editor);
        bar = new FindBar(editor);
        layout->addWidget(bar);
        bar->hide();
        window.resize(700, 300);
        window.show();
    }

    QLineEdit *field() const { return bar->findChild<QLineEdit *>(QStringLiteral("findField")); }
    QString status() const { return bar->findChild<QLabel *>(QStringLiteral("findStatus"))->text(); }
    void type(const QString &text) const
    {
        field()->clear();
        QTest::keyClicks(field(), text);
    }

    QWidget window;
    QPlainTextEdit *editor;
    FindBar *bar = nullptr;
};

// 41 lines naming N0CALL in varied case, then lines without it.
QString knownDocument()
{
    QStringList lines;
    for (int i = 0; i < 41; ++i)
        lines << QStringLiteral("%1 %2>APRS:%3").arg(i).arg(i % 3 ? "N0CALL" : "n0call").arg(i);
    lines << QStringLiteral("K1ABC>APRS:nothing here");
    return lines.join(u'\n');
}

Packet packetOf(const QByteArray &payload, int second)
{
    Packet packet(DateTime::fromFields(2025, 3, 7, 9, 5, 2) + DateTime{second * 1000LL}, 0, payload);
    return packet;
}

} // namespace

class TestFindBar : public QObject
{
    Q_OBJECT

private slots:
    void countsAndStepsByKey();
    void options_data();
    void options();
    void badRegularExpression_data();
    void badRegularExpression();
    void escapeCloses();
    void findsDecodedLinesAsPacketsCome();
};

// "n of 41" as Enter, F3 and their Shift forms step through the matches,
// wrapping at both ends; each current match selected, all highlighted.
void TestFindBar::countsAndStepsByKey()
{
    Fixture f;
    f.editor->setPlainText(knownDocument());
    QVERIFY(QTest::qWaitForWindowExposed(&f.window));
    f.bar->open();
    QVERIFY(f.bar->isVisible());
    f.type(QStringLiteral("n0call"));
    QCOMPARE(f.status(), QStringLiteral("1 of 41"));
    QCOMPARE(f.editor->extraSelections().size(), 41);

    QTest::keyClick(f.field(), Qt::Key_Return);
    QTest::keyClick(f.field(), Qt::Key_Enter);
    QCOMPARE(f.status(), QStringLiteral("3 of 41"));
    QCOMPARE(f.editor->textCursor().selectedText(), QStringLiteral("N0CALL"));
    QCOMPARE(f.editor->textCursor().blockNumber(), 2);
    QTest::keyClick(f.field(), Qt::Key_Return, Qt::ShiftModifier);
    QCOMPARE(f.status(), QStringLiteral("2 of 41"));
    QTest::keyClick(f.field(), Qt::Key_F3);
    QCOMPARE(f.status(), QStringLiteral("3 of 41"));
    QTest::keyClick(f.field(), Qt::Key_F3, Qt::ShiftModifier);
    QTest::keyClick(f.field(), Qt::Key_F3, Qt::ShiftModifier);
    QTest::keyClick(f.field(), Qt::Key_F3, Qt::ShiftModifier);
    QCOMPARE(f.status(), QStringLiteral("41 of 41"));
    QCOMPARE(f.editor->textCursor().blockNumber(), 40);
    QTest::keyClick(f.field(), Qt::Key_Return);
    QCOMPARE(f.status(), QStringLiteral("1 of 41"));
    QCOMPARE(f.editor->textCursor().selectedText(), QStringLiteral("n0call"));

    // The current match stands out from the others.
    const auto selections = f.editor->extraSelections();
    const auto current = std::find_if(selections.begin(), selections.end(), [&](const QTextEdit::ExtraSelection &s) {
        return s.cursor.selectionStart() == f.editor->textCursor().selectionStart();
    });
    QVERIFY(current != selections.end());
    QVERIFY(current->format.background() != selections.last().format.background());

    // The slots the window's actions call do the same.
    f.bar->findPrevious();
    QCOMPARE(f.status(), QStringLiteral("41 of 41"));
    f.bar->findNext();
    QCOMPARE(f.bar->currentIndex(), 0);
}

void TestFindBar::options_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("regularExpression");
    QTest::addColumn<bool>("matchCase");
    QTest::addColumn<QString>("status");

    QTest::newRow("text, any case") << "hello" << false << false << "1 of 3";
    QTest::newRow("text, match case") << "hello" << false << true << "1 of 1";
    QTest::newRow("dot is a dot in text") << "a.c" << false << false << "No matches";
    QTest::newRow("dot in an expression") << "a.c" << true << false << "1 of 1";
    QTest::newRow("expression, match case") << "a.c" << true << true << "No matches";
    QTest::newRow("line start, any case") << R"(^port \d)" << true << false << "1 of 3";
    QTest::newRow("line start, match case") << R"(^port \d)" << true << true << "1 of 1";
    QTest::newRow("line end") << "o$" << true << false << "1 of 1";
    QTest::newRow("empty matches are none") << "x*" << true << false << "No matches";
    QTest::newRow("brackets as text") << "[1]" << false << false << "1 of 1";
}

// Case-insensitive by default; a regular expression only when asked, with
// ^ and $ at each line.
void TestFindBar::options()
{
    QFETCH(QString, text);
    QFETCH(bool, regularExpression);
    QFETCH(bool, matchCase);
    QFETCH(QString, status);

    Fixture f;
    f.editor->setPlainText(QStringLiteral("Port 1: N0CALL-7>APRS:hello\n"
                                          "port 2: n0call-9>APRS:Hello world\n"
                                          "PORT 3: K1ABC>APRS:HELLO [1]"));
    QVERIFY(!f.bar->isRegularExpression());
    QVERIFY(!f.bar->matchesCase());
    f.bar->open();
    f.bar->setRegularExpression(regularExpression);
    f.bar->setMatchCase(matchCase);
    f.type(text);
    QCOMPARE(f.status(), status);
    QVERIFY(!f.bar->hasError());
}

void TestFindBar::badRegularExpression_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("offset");
    QTest::newRow("open group") << "a(b" << 4;
    QTest::newRow("open class") << "[a-" << 4;
    QTest::newRow("nothing to repeat") << "*a" << 1;
}

// A bad expression says what is wrong and where, in red, and finds
// nothing; as plain text the same characters are searched for.
void TestFindBar::badRegularExpression()
{
    QFETCH(QString, text);
    QFETCH(int, offset);
    Fixture f;
    f.editor->setPlainText(QStringLiteral("a(b [a- *a"));
    f.bar->open();
    f.bar->setRegularExpression(true);
    f.type(text);
    QVERIFY(f.bar->hasError());
    QCOMPARE(f.bar->matchCount(), 0);
    QVERIFY(f.editor->extraSelections().isEmpty());
    const QRegularExpression bad(text);
    QCOMPARE(f.status(), QStringLiteral("Bad regular expression at character %1: %2").arg(offset).arg(bad.errorString()));
    const QLabel *label = f.bar->findChild<QLabel *>(QStringLiteral("findStatus"));
    QCOMPARE(label->palette().color(QPalette::WindowText), QColor(0xc0, 0, 0));

    f.bar->setRegularExpression(false);
    QVERIFY(!f.bar->hasError());
    QCOMPARE(f.status(), QStringLiteral("1 of 1"));
    QVERIFY(label->palette().color(QPalette::WindowText) != QColor(0xc0, 0, 0));
}

// Esc hides the bar, drops its highlights and gives the focus back.
void TestFindBar::escapeCloses()
{
    Fixture f;
    f.editor->setPlainText(knownDocument());
    QVERIFY(QTest::qWaitForWindowActive(&f.window));
    f.bar->open();
    QTRY_VERIFY(f.field()->hasFocus());
    f.type(QStringLiteral("N0CALL"));
    QVERIFY(!f.editor->extraSelections().isEmpty());
    QSignalSpy closed(f.bar, &FindBar::closed);

    QTest::keyClick(f.field(), Qt::Key_Escape);
    QVERIFY(!f.bar->isVisible());
    QCOMPARE(closed.size(), 1);
    QVERIFY(f.editor->extraSelections().isEmpty());
    QTRY_VERIFY(f.editor->hasFocus());

    // Opened again: the text is there and selected, ready to be replaced.
    f.bar->open();
    QCOMPARE(f.field()->selectedText(), QStringLiteral("N0CALL"));
    QCOMPARE(f.bar->matchCount(), 41);
}

// The decoded lines are searched like the rest; arriving packets are
// counted after the recount delay, not at once, and the current match stays
// current while older blocks go from the top.
void TestFindBar::findsDecodedLinesAsPacketsCome()
{
    auto *monitor = new MonitorView;
    monitor->setBlockLayout({true, true});
    Fixture f(monitor);
    QVERIFY(QTest::qWaitForWindowExposed(&f.window));
    std::vector<Packet> packets;
    for (int i = 0; i < 6; ++i)
        packets.push_back(packetOf(ax25::encodeMonitorLine(QStringLiteral("N0CALL-%1>APRS,WIDE1-1*:hi").arg(i).toLatin1()), i));
    // Room for six blocks and not a seventh.
    monitor->setHistoryCapacity(6);
    monitor->appendPackets(packets);

    f.bar->open();
    f.type(QStringLiteral("wide1-1*"));
    QCOMPARE(f.status(), QStringLiteral("1 of 6"));
    f.bar->findNext();
    f.bar->findNext();
    QCOMPARE(f.status(), QStringLiteral("3 of 6"));
    QCOMPARE(f.editor->textCursor().block().text(), QStringLiteral("Port 1: N0CALL-2>APRS,WIDE1-1*:hi"));

    // Two newer packets push the two oldest out.
    monitor->appendPackets({packetOf(ax25::encodeMonitorLine("N0CALL-6>APRS,WIDE1-1*:hi"), 6),
                            packetOf(ax25::encodeMonitorLine("N0CALL-7>APRS,WIDE1-1*:hi"), 7)});
    QCOMPARE(monitor->shownPackets().size(), 6);
    QCOMPARE(f.status(), QStringLiteral("3 of 6")); // not yet counted again
    QTRY_COMPARE(f.status(), QStringLiteral("1 of 6"));
    f.bar->findNext();
    QCOMPARE(f.editor->textCursor().block().text(), QStringLiteral("Port 1: N0CALL-3>APRS,WIDE1-1*:hi"));
    f.bar->findPrevious();
    f.bar->findPrevious();
    QCOMPARE(f.editor->textCursor().block().text(), QStringLiteral("Port 1: N0CALL-7>APRS,WIDE1-1*:hi"));
}

QTEST_MAIN(TestFindBar)
#include "tst_findbar.moc"
