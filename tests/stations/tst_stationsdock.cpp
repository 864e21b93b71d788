// The Stations dock while its list moves: the selected station stays
// selected and in its place on screen, rows stay put between a press and
// its release, columns take the width of what they first show, and a cell
// cut short shows its whole text in its tooltip.
#include "stationmodel.h"
#include "stationsdock.h"

#include <QHeaderView>
#include <QHelpEvent>
#include <QScrollBar>
#include <QStyle>
#include <QTableView>
#include <QTest>
#include <QToolTip>

using namespace korvale;
using namespace korvale::stations;
using namespace Qt::StringLiterals;

namespace {

const DateTime Start = DateTime::fromFields(2026, 12, 15, 6, 0, 0);

// Packets made from monitor lines, kept alive as the model reads them.
class Feed
{
public:
    Feed &add(QByteArrayView line, int seconds)
    {
        QString error;
        const QByteArray frame = ax25::encodeMonitorLine(line, &error);
        Q_ASSERT_X(!frame.isEmpty(), "Feed::add", qPrintable(error));
        m_packets.emplace_back(DateTime{Start.msecs + seconds * 1000LL}, 0, frame);
        return *this;
    }
    // Hands the packets to the model, which shows them at its next publish.
    void into(StationModel &model)
    {
        std::vector<HeardFrame> heard;
        for (const Packet &packet : m_packets)
            heard.push_back({packet.utc, packet.port, &packet.decoded(), packet.byteCount, 0, &packet});
        model.add(heard);
        m_kept.insert(m_kept.end(), m_packets.begin(), m_packets.end());
        m_packets.clear();
    }

private:
    std::vector<Packet> m_packets;
    std::vector<Packet> m_kept;
};

QByteArray call(int i)
{
    return "S" + QByteArray::number(i);
}

QString callAt(const QTableView &view, int row)
{
    return view.model()->index(row, StationModel::Station).data(StationModel::CallRole).toString();
}

QString selectedCall(const QTableView &view)
{
    const QModelIndexList rows = view.selectionModel()->selectedRows();
    return rows.isEmpty() ? QString() : rows.first().data(StationModel::CallRole).toString();
}

int rowOfCall(const QTableView &view, const QString &wanted)
{
    for (int row = 0; row < view.model()->rowCount(); ++row) {
        if (callAt(view, row) == wanted)
            return row;
    }
    return -1;
}

// The top of a station's row on screen.
int rowTop(const QTableView &view, const QString &wanted)
{
    return view.rowViewportPosition(rowOfCall(view, wanted));
}

} // namespace

class TestStationsDock : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void selectedStationStaysInPlace();
    void selectedStationStaysInView();
    void rowsStayBetweenPressAndRelease();
    void columnsFitWhatTheyFirstShow();
    void cutCellsShowWholeInTheirTooltip();

private:
    // 200 stations heard a second apart: sorted by Last heard (the dock's
    // order), S199 first and S0 last.
    void showTwoHundred();
    QTableView &view() const { return *m_dock->view(); }

    std::unique_ptr<StationModel> m_model;
    std::unique_ptr<StationsDock> m_dock;
    Feed m_feed;
};

void TestStationsDock::init()
{
    m_model = std::make_unique<StationModel>();
    m_dock = std::make_unique<StationsDock>(m_model.get());
    m_feed = Feed();
}

void TestStationsDock::cleanup()
{
    m_dock.reset();
    m_model.reset();
}

void TestStationsDock::showTwoHundred()
{
    for (int i = 0; i < 200; ++i)
        m_feed.add(call(i) + ">APRS:>status", i);
    m_feed.into(*m_model);
    m_model->publish();
    m_dock->resize(700, 500);
    m_dock->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_dock.get()));
    QCOMPARE(callAt(view(), 0), u"S199"_s);
}

// Sorted by Last heard, a station heard again moves to the top and the rows
// above the selected one move down: the selected one stays where it is on
// screen, so that the next click finds it under the pointer.
void TestStationsDock::selectedStationStaysInPlace()
{
    showTwoHundred();
    view().scrollTo(view().model()->index(rowOfCall(view(), u"S100"_s), 0), QAbstractItemView::PositionAtCenter);
    view().selectRow(rowOfCall(view(), u"S100"_s));
    const int top = rowTop(view(), u"S100"_s);
    QVERIFY(top > 0 && top < view().viewport()->height());

    for (int second = 0; second < 5; ++second) {
        m_feed.add(call(10 + second) + ">APRS:>again", 300 + second); // below it, each to the top
        m_feed.into(*m_model);
        m_model->publish();
        QCOMPARE(callAt(view(), 0), QString::fromLatin1(call(10 + second)));
        QCOMPARE(selectedCall(view()), u"S100"_s);
        QCOMPARE(rowTop(view(), u"S100"_s), top);
    }
}

// The selected station itself heard again goes to the top: the view goes
// with it.
void TestStationsDock::selectedStationStaysInView()
{
    showTwoHundred();
    view().scrollTo(view().model()->index(rowOfCall(view(), u"S50"_s), 0), QAbstractItemView::PositionAtCenter);
    view().selectRow(rowOfCall(view(), u"S50"_s));
    m_feed.add("S50>APRS:>again", 300);
    m_feed.into(*m_model);
    m_model->publish();
    QCOMPARE(rowOfCall(view(), u"S50"_s), 0);
    QCOMPARE(selectedCall(view()), u"S50"_s);
    const QRect shown = view().visualRect(view().model()->index(0, StationModel::Station));
    QVERIFY2(view().viewport()->rect().contains(shown), qPrintable(u"row 0 at %1"_s.arg(shown.top())));
}

// Between a press on a row and its release the rows stay where they are,
// however long it takes; the release shows what came meanwhile.
void TestStationsDock::rowsStayBetweenPressAndRelease()
{
    showTwoHundred();
    const QPoint at = view().visualRect(view().model()->index(5, StationModel::Packets)).center();
    const QString under = callAt(view(), view().indexAt(at).row());
    QTest::mousePress(view().viewport(), Qt::LeftButton, {}, at);
    QCOMPARE(selectedCall(view()), under);

    m_feed.add("S0>APRS:>again", 300).add("NEW>APRS:>new", 301);
    m_feed.into(*m_model);
    m_model->publish();
    QTest::qWait(2 * int(StationModel::PublishInterval.count()));
    QCOMPARE(callAt(view(), view().indexAt(at).row()), under);
    QCOMPARE(callAt(view(), 0), u"S199"_s);
    QCOMPARE(view().model()->rowCount(), 200);

    QTest::mouseRelease(view().viewport(), Qt::LeftButton, {}, at);
    QCOMPARE(view().model()->rowCount(), 201);
    QCOMPARE(callAt(view(), 0), u"NEW"_s);
    QCOMPARE(callAt(view(), 1), u"S0"_s);
    QCOMPARE(selectedCall(view()), under);
}

// A column whose values come after the dock first showed (speeds, and the
// engines' names in the port column) widens to them when they first show.
void TestStationsDock::columnsFitWhatTheyFirstShow()
{
    showTwoHundred();
    // Whole, as the view draws a cell: the text between the style's margins.
    const QFontMetrics metrics(view().font());
    const int margins = 2 * (view().style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &view()) + 1);
    const auto fits = [&](int column, const QString &text) {
        return view().columnWidth(column) >= metrics.horizontalAdvance(text) + margins;
    };
    // Before any station has a speed the column is sized for less, without
    // an average character to spare beside this one.
    const int before = view().columnWidth(StationModel::Speed);
    QVERIFY(before <= metrics.horizontalAdvance(u"37.0 km/h"_s) + metrics.averageCharWidth());

    m_feed.add("S199>APRS:!4903.50N/07201.75W>088/020", 300);
    m_feed.into(*m_model);
    m_model->publish();
    QCOMPARE(callAt(view(), 0), u"S199"_s);
    QCOMPARE(view().model()->index(0, StationModel::Speed).data().toString(), u"37.0 km/h"_s);
    QVERIFY2(view().columnWidth(StationModel::Speed) > before && fits(StationModel::Speed, u"37.0 km/h"_s),
             qPrintable(u"%1 px, %2 before, for %3 px of text"_s.arg(view().columnWidth(StationModel::Speed))
                                .arg(before)
                                .arg(metrics.horizontalAdvance(u"37.0 km/h"_s))));

    m_model->setEngineNames({u"127.0.0.1:8001"_s, u"127.0.0.1:8002"_s});
    QCOMPARE(view().model()->index(0, StationModel::Port).data().toString(), u"127.0.0.1:8001 1"_s);
    QVERIFY(fits(StationModel::Port, u"127.0.0.1:8001 1"_s));
}

// A cell narrower than its text shows the whole text in its tooltip, as
// plain text; one that shows whole keeps its own tooltip, or none.
void TestStationsDock::cutCellsShowWholeInTheirTooltip()
{
    const QString path = u"WIDE1-1*,WIDE2-2,DIGI3,DIGI4-4,DIGI5-5"_s;
    m_feed.add("LONG>APRS," + path.toLatin1() + ":><b>bold</b> & co", 1);
    m_feed.into(*m_model);
    m_model->publish();
    m_dock->resize(700, 300);
    m_dock->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_dock.get()));
    const auto tooltipAt = [&](int column) {
        QToolTip::hideText();
        QTest::qWaitFor([] { return !QToolTip::isVisible(); });
        const QRect cell = view().visualRect(view().model()->index(0, column));
        QHelpEvent event(QEvent::ToolTip, cell.center(), view().viewport()->mapToGlobal(cell.center()));
        QCoreApplication::sendEvent(view().viewport(), &event);
        return QToolTip::isVisible() ? QToolTip::text() : QString();
    };
    view().horizontalHeader()->resizeSection(StationModel::LastPath, 40);
    QCOMPARE(tooltipAt(StationModel::LastPath), path);
    view().horizontalHeader()->resizeSection(StationModel::LastPath, 400);
    QCOMPARE(tooltipAt(StationModel::LastPath), QString());
    view().horizontalHeader()->resizeSection(StationModel::LastHeard, 30);
    QVERIFY(tooltipAt(StationModel::LastHeard).startsWith(view().model()->index(0, StationModel::LastHeard).data().toString()));
    QVERIFY(tooltipAt(StationModel::LastHeard).endsWith(u" UTC"_s)); // its own tooltip too
    // Text from the air shows as it is, never as markup.
    view().horizontalHeader()->resizeSection(StationModel::Comment, 30);
    const QString comment = tooltipAt(StationModel::Comment);
    QVERIFY2(comment.contains(u"&lt;b&gt;bold&lt;/b&gt; &amp; co"_s), qPrintable(comment));
}

QTEST_MAIN(TestStationsDock)
#include "tst_stationsdock.moc"
