// Error texts and the message boxes that show reports one at a time.
#include "errortext.h"
#include "notifier.h"

#include <QApplication>
#include <QAbstractButton>
#include <QMessageBox>
#include <QPointer>
#include <QTest>

using namespace korvale;

namespace {

int visibleBoxes()
{
    int count = 0;
    for (QWidget *w : QApplication::topLevelWidgets())
        count += qobject_cast<QMessageBox *>(w) && w->isVisible();
    return count;
}

// Closes the open box as its button would and waits for the next one (or
// for none); returns the text of the box that follows.
QString closeAndWaitNext(MessageBoxReporter &reporter)
{
    QPointer<QMessageBox> box = reporter.openBox();
    if (!box)
        return QStringLiteral("<no box open>");
    const QString text = box->text();
    box->done(0);
    // Wait for the closing box to go; then the next shows, if any waits.
    if (!QTest::qWaitFor([&] { return box.isNull() && (reporter.openBox() || reporter.waiting() == 0); }))
        return QStringLiteral("<box not closed>");
    return reporter.openBox() ? reporter.openBox()->text() : QString();
}

} // namespace

class TestNotifier : public QObject
{
    Q_OBJECT

private slots:
    void withFullStop_data();
    void withFullStop();

    void cleanup();
    void errorBox();
    void sameTextDropped();
    void nextShownWhenClosed();
    void floodIsBounded();
    void messageBox();
};

void TestNotifier::withFullStop_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");

    QTest::newRow("empty") << "" << "";
    QTest::newRow("letter") << "Connection refused" << "Connection refused.";
    QTest::newRow("digit") << "Error 10061" << "Error 10061.";
    QTest::newRow("colon") << "Socket error:" << "Socket error:.";
    QTest::newRow("non-ASCII letter") << QString::fromUtf8("Verbindung unterbrochen: Größe") << QString::fromUtf8("Verbindung unterbrochen: Größe.");
    QTest::newRow("slash, just above '.'") << "a/" << "a/.";
    QTest::newRow("full stop") << "Done." << "Done.";
    QTest::newRow("comma") << "a," << "a,";
    QTest::newRow("hyphen") << "a-" << "a-";
    QTest::newRow("parenthesis") << "(a)" << "(a)";
    QTest::newRow("exclamation") << "Stop!" << "Stop!";
    QTest::newRow("blank") << "trailing " << "trailing ";
    QTest::newRow("only a full stop") << "." << ".";
}

void TestNotifier::withFullStop()
{
    QFETCH(QString, text);
    QFETCH(QString, shown);

    QCOMPARE(korvale::withFullStop(text), shown);
}

void TestNotifier::cleanup()
{
    // Boxes deleted on close go with the next pass of the event loop.
    QTRY_COMPARE(visibleBoxes(), 0);
}

void TestNotifier::errorBox()
{
    MessageBoxReporter reporter;
    reporter.error("Cannot reach the engine");

    QMessageBox *box = reporter.openBox();
    QVERIFY(box);
    QVERIFY(box->isVisible());
    QCOMPARE(box->windowTitle(), "Korvale Velmora");
    QCOMPARE(box->icon(), QMessageBox::Critical);
    QCOMPARE(box->text(), "Cannot reach the engine.");
    QCOMPARE(box->textFormat(), Qt::PlainText);
    QCOMPARE(reporter.waiting(), std::size_t(0));
}

void TestNotifier::sameTextDropped()
{
    MessageBoxReporter reporter;
    reporter.error("Host not found");
    QPointer<QMessageBox> first = reporter.openBox();
    reporter.error("Host not found");
    QCOMPARE(reporter.openBox(), first.data());
    QCOMPARE(reporter.waiting(), std::size_t(0));

    reporter.error("Connection refused");
    reporter.error("Connection refused");
    reporter.error("Host not found");
    QCOMPARE(reporter.waiting(), std::size_t(1));
    QCOMPARE(visibleBoxes(), 1);
}

void TestNotifier::nextShownWhenClosed()
{
    MessageBoxReporter reporter;
    reporter.error("First");
    reporter.error("Second");
    QCOMPARE(reporter.openBox()->text(), "First.");

    QCOMPARE(closeAndWaitNext(reporter), "Second.");
    QCOMPARE(visibleBoxes(), 1);
    QCOMPARE(reporter.waiting(), std::size_t(0));

    // Closed by its button this time.
    QPointer<QMessageBox> box = reporter.openBox();
    QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
    QTRY_VERIFY(box.isNull());
    QVERIFY(!reporter.openBox());

    // A text that was shown before may be shown again once its box is gone.
    reporter.error("First");
    QVERIFY(reporter.openBox());
    QCOMPARE(reporter.openBox()->text(), "First.");
}

void TestNotifier::floodIsBounded()
{
    MessageBoxReporter reporter;
    for (int i = 0; i < 1000; ++i) {
        reporter.error(QStringLiteral("Error %1").arg(i));
        QVERIFY(reporter.waiting() <= MessageBoxReporter::MaxWaiting);
    }
    QCOMPARE(visibleBoxes(), 1);
    QCOMPARE(reporter.waiting(), MessageBoxReporter::MaxWaiting);

    // The first report and those that found room in the queue, in order.
    QStringList shown{reporter.openBox()->text()};
    for (QString next = closeAndWaitNext(reporter); !next.isEmpty(); next = closeAndWaitNext(reporter)) {
        QCOMPARE(visibleBoxes(), 1);
        shown << next;
    }
    QStringList expected;
    for (std::size_t i = 0; i <= MessageBoxReporter::MaxWaiting; ++i)
        expected << QStringLiteral("Error %1.").arg(i);
    QCOMPARE(shown, expected);
}

void TestNotifier::messageBox()
{
    MessageBoxReporter reporter;
    reporter.message("Error: Unable to create \"log\" folder");

    QMessageBox *box = reporter.openBox();
    QVERIFY(box);
    QCOMPARE(box->icon(), QMessageBox::NoIcon);
    QCOMPARE(box->windowTitle(), "Korvale Velmora");
    QCOMPARE(box->text(), "Error: Unable to create \"log\" folder");
}

QTEST_MAIN(TestNotifier)
#include "tst_notifier.moc"
