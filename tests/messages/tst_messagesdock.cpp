// The Messages dock: its title counts the messages to me until the operator
// chooses a conversation; bulletins come first, apart.
#include "messagelog.h"
#include "messagesdock.h"

#include "ax25.h"
#include "packet.h"

#include <QListWidget>
#include <QTreeWidget>
#include <QtTest>

using namespace korvale;
using namespace korvale::messages;
using namespace Qt::StringLiterals;

namespace {

Packet heard(int second, const char *line)
{
    return Packet(DateTime{qint64(second) * 1000}, 0, ax25::encodeMonitorLine(line));
}

} // namespace

class TestMessagesDock : public QObject
{
    Q_OBJECT

private slots:
    void showsAndReads()
    {
        MessageLog log;
        log.setMyCalls(CallMatcher(u"BB1B"_s, {}));
        MessagesDock dock(log);
        QCOMPARE(dock.windowTitle(), u"Messages"_s);

        const std::vector<Packet> batch{heard(1, "AA1A>APRS::BB1B     :hello{1"),
                                        heard(2, "CC1C>APRS::DD1D     :other{1"),
                                        heard(3, "AA1A>APRS::BLN1     :Net tonight")};
        log.take(batch);
        QTRY_COMPARE(dock.windowTitle(), u"Messages (1 to me unread)"_s);

        auto *list = dock.findChild<QListWidget *>(u"MessagesConversations"_s);
        auto *messages = dock.findChild<QTreeWidget *>(u"MessagesList"_s);
        QCOMPARE(list->count(), 3);
        QCOMPARE(list->item(0)->text(), u"Bulletins (1)"_s);
        // The latest conversation shows, still unread.
        QCOMPARE(list->currentRow(), 1);
        QCOMPARE(list->item(1)->text(), u"CC1C \u2194 DD1D (1)"_s);
        QCOMPARE(messages->topLevelItemCount(), 1);
        QCOMPARE(messages->topLevelItem(0)->text(3), u"other"_s);
        QVERIFY(list->item(2)->font().bold());

        // Chosen by the operator: read, and only that one.
        log.take(std::vector<Packet>{heard(4, "EE1E>APRS::BB1B     :more{1")});
        QTRY_COMPARE(dock.windowTitle(), u"Messages (2 to me unread)"_s);
        QCOMPARE(list->item(1)->text(), u"BB1B \u2194 EE1E (1)"_s);
        list->setCurrentRow(3);
        QCOMPARE(messages->topLevelItem(0)->text(3), u"hello"_s);
        QCOMPARE(log.unreadCount(), 1);
        QTRY_COMPARE(dock.windowTitle(), u"Messages (1 to me unread)"_s);
        list->setCurrentRow(1);
        QCOMPARE(messages->topLevelItem(0)->text(3), u"more"_s);
        QCOMPARE(log.unreadCount(), 0);
        QTRY_COMPARE(dock.windowTitle(), u"Messages"_s);

        list->setCurrentRow(0);
        QCOMPARE(messages->topLevelItem(0)->text(2), u"BLN1"_s);
        QCOMPARE(messages->topLevelItem(0)->text(3), u"Net tonight"_s);
    }

    // Calls and texts from the air show as sent: a "%1" is no placeholder,
    // and control characters and separators show as the monitor shows them.
    void textsAsHeard()
    {
        MessageLog log;
        MessagesDock dock(log);
        log.take(std::vector<Packet>{heard(1, "AA1A>APRS::%1       :hi\xe2\x80\xa9" "AA1A>APRS:x\x1b[0m{1")});
        auto *list = dock.findChild<QListWidget *>(u"MessagesConversations"_s);
        auto *messages = dock.findChild<QTreeWidget *>(u"MessagesList"_s);
        QTRY_COMPARE(list->count(), 1);
        QCOMPARE(list->item(0)->text(), u"%1 \u2194 AA1A (1)"_s);
        QCOMPARE(messages->topLevelItem(0)->text(2), u"%1"_s);
        QCOMPARE(messages->topLevelItem(0)->text(3), u"hi<0xe2><0x80><0xa9>AA1A>APRS:x<0x1b>[0m"_s);
    }

    // The columns say what they hold: times in the ISO form the rest of
    // the window's lists use, how often a message was heard as a count, and
    // a text too long for its column whole in its tooltip, never as markup.
    void columnsReadAsWhatTheyHold()
    {
        MessageLog log;
        MessagesDock dock(log);
        constexpr qint64 March15th2023 = 45000 * DateTime::msecsPerDay;
        const Packet packet(DateTime{March15th2023 + (6 * 3600 + 7 * 60 + 8) * 1000}, 0,
                            ax25::encodeMonitorLine("AA1A>APRS::BB1B     :<b>bold</b>{1"));
        log.take(std::vector<Packet>{packet, packet});
        auto *messages = dock.findChild<QTreeWidget *>(u"MessagesList"_s);
        QTRY_COMPARE(messages->topLevelItemCount(), 1);
        const QTreeWidgetItem *row = messages->topLevelItem(0);
        QCOMPARE(row->text(0), u"2023-03-15 06:07:08"_s);
        QCOMPARE(messages->headerItem()->text(6), u"Times heard"_s);
        QCOMPARE(row->text(6), u"2"_s);
        QCOMPARE(row->text(3), u"<b>bold</b>"_s);
        const QString tip = row->toolTip(3);
        QVERIFY2(!tip.isEmpty() && !tip.contains(u"<b>"_s), qPrintable(tip));
        QVERIFY2(tip.contains(u"&lt;b&gt;bold"_s), qPrintable(tip));
    }
};

QTEST_MAIN(TestMessagesDock)
#include "tst_messagesdock.moc"
