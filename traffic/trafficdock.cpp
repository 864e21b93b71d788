#include "trafficdock.h"

#include <QChart>
#include <QChartView>
#include <QDateTime>
#include <QDateTimeAxis>
#include <QFontMetricsF>
#include <QLegend>
#include <QLegendMarker>
#include <QLineSeries>
#include <QScatterSeries>
#include <QTimeZone>
#include <QValueAxis>

namespace korvale::traffic {

namespace {

// DateTime readings count from 1899-12-30, the chart's axis from 1970-01-01.
constexpr qint64 UnixEpochMsecs = 25569 * DateTime::msecsPerDay;

// The axis draws its labels in the machine's local time and has no time
// zone of its own: each minute goes on it shifted by the local offset from
// UTC, so that its labels read UTC, as every other time in the window.
qreal axisMsecsOf(qint64 minute)
{
    const qint64 utc = minute * TrafficHistory::MsecsPerMinute - UnixEpochMsecs;
    return qreal(utc - qint64(QDateTime::fromMSecsSinceEpoch(utc).offsetFromUtc()) * 1000);
}

// 1, 2 or 5 times a power of ten, at least value: a tick interval that
// reads well.
int roundStep(double value)
{
    int step = 1;
    while (true) {
        for (const int factor : {1, 2, 5}) {
            if (factor * step >= value)
                return factor * step;
        }
        step *= 10;
    }
}

QString portName(int port)
{
    return port < 0 ? TrafficDock::tr("Unknown port") : TrafficDock::tr("Port %1").arg(port + 1);
}

// As the decoded line names them: "VHF 1", "VHF ?" when the port is not known.
QString enginePortName(const QString &engine, int port)
{
    return port < 0 ? TrafficDock::tr("%1 ?").arg(engine) : TrafficDock::tr("%1 %2").arg(engine, QString::number(port + 1));
}

} // namespace

int timeTickCount(qreal plotWidth, qreal labelWidth)
{
    const qreal room = 1.5 * labelWidth + 8;
    for (const int ticks : {7, 5, 4, 3}) {
        if (plotWidth / (ticks - 1) >= room)
            return ticks;
    }
    return 2;
}

TrafficDock::TrafficDock(const TrafficCounter &counter, QWidget *parent)
    : QDockWidget(tr("Traffic"), parent)
    , m_counter(&counter)
{
    setObjectName(QStringLiteral("TrafficDock"));

    m_chart = new QChart;
    m_chart->setMargins(QMargins(4, 4, 4, 4));
    m_chart->legend()->setAlignment(Qt::AlignBottom);
    // Engines' names ("127.0.0.1:8001 1") may be cut short in a narrow
    // dock: the whole name shows when pointed at.
    m_chart->legend()->setShowToolTips(true);
    m_chart->setAnimationOptions(QChart::NoAnimation);

    m_timeAxis = new QDateTimeAxis(m_chart);
    m_timeAxis->setTitleText(tr("UTC"));
    m_timeAxis->setFormat(QStringLiteral("HH:mm"));
    m_timeAxis->setTickCount(7); // every ten minutes
    m_chart->addAxis(m_timeAxis, Qt::AlignBottom);

    m_countAxis = new QValueAxis(m_chart);
    m_countAxis->setTitleText(tr("Packets/min"));
    m_countAxis->setLabelFormat(QStringLiteral("%d"));
    m_countAxis->setRange(0, 5);
    m_countAxis->setTickCount(6);
    m_chart->addAxis(m_countAxis, Qt::AlignLeft);

    m_view = new QChartView(m_chart, this);
    m_view->setRenderHint(QPainter::Antialiasing);
    m_view->setMinimumSize(320, 240);
    setWidget(m_view);
    // A narrow dock gets fewer times along the bottom rather than cut ones.
    connect(m_chart, &QChart::plotAreaChanged, this, &TrafficDock::fitTimeTicks);

    connect(&counter, &TrafficCounter::changed, this, &TrafficDock::redraw);
    applyPalette();
    redraw();
}

void TrafficDock::setCounter(const TrafficCounter &counter)
{
    if (&counter == m_counter)
        return;
    m_counter->disconnect(this);
    m_counter = &counter;
    connect(&counter, &TrafficCounter::changed, this, &TrafficDock::redraw);
    redraw();
}

void TrafficDock::changeEvent(QEvent *event)
{
    QDockWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        applyPalette();
}

// The chart draws in colours of its own, white and black by default: it
// takes the window's instead, so a dark theme gets a dark chart.
void TrafficDock::applyPalette()
{
    const QPalette colours = palette();
    const QColor text = colours.color(QPalette::Text);
    const QColor grid = colours.color(QPalette::Mid);
    m_chart->setBackgroundBrush(colours.color(QPalette::Base));
    m_chart->setBackgroundPen(QPen(grid));
    m_chart->setTitleBrush(text);
    m_chart->legend()->setLabelColor(text);
    for (QAbstractAxis *axis : {static_cast<QAbstractAxis *>(m_timeAxis), static_cast<QAbstractAxis *>(m_countAxis)}) {
        axis->setLabelsColor(text);
        axis->setTitleBrush(text);
        axis->setLinePenColor(grid);
        axis->setGridLineColor(grid);
    }
    m_view->setBackgroundBrush(colours.color(QPalette::Window));
}

void TrafficDock::fitTimeTicks(const QRectF &plotArea)
{
    const qreal labelWidth = QFontMetricsF(m_timeAxis->labelsFont()).horizontalAdvance(QStringLiteral("00:00"));
    const int ticks = timeTickCount(plotArea.width(), labelWidth);
    if (ticks != m_timeAxis->tickCount())
        m_timeAxis->setTickCount(ticks);
}

void TrafficDock::setEngineNames(const QStringList &names)
{
    if (names == m_engineNames)
        return;
    m_engineNames = names;
    for (const auto &[line, series] : m_series) {
        series.minutes->setName(legendName(line));
        series.running->setName(legendName(line));
    }
}

QString TrafficDock::lineName(Line line) const
{
    if (m_engineNames.size() < 2 || line.engine < 0 || line.engine >= m_engineNames.size())
        return portName(line.port);
    return enginePortName(m_engineNames[line.engine], line.port);
}

// The legend draws a series' name as HTML: an engine's name from the
// settings goes in escaped, to show as typed.
QString TrafficDock::legendName(Line line) const
{
    return lineName(line).toHtmlEscaped();
}

TrafficDock::Series &TrafficDock::seriesFor(Line line)
{
    if (const auto it = m_series.find(line); it != m_series.end())
        return it->second;
    Series series{new QLineSeries(m_chart), new QScatterSeries(m_chart)};
    series.minutes->setName(legendName(line));
    series.running->setName(legendName(line));
    m_chart->addSeries(series.minutes);
    m_chart->addSeries(series.running);
    for (QXYSeries *part : {static_cast<QXYSeries *>(series.minutes), static_cast<QXYSeries *>(series.running)}) {
        part->attachAxis(m_timeAxis);
        part->attachAxis(m_countAxis);
    }
    // The running minute is the same line's, by its name and colour, and
    // not a line of its own in the legend.
    series.running->setColor(series.minutes->color());
    series.running->setBorderColor(series.minutes->color());
    series.running->setMarkerSize(7);
    for (QLegendMarker *marker : m_chart->legend()->markers(series.running))
        marker->setVisible(false);
    return m_series.emplace(line, series).first->second;
}

void TrafficDock::redraw()
{
    const TrafficHistory &history = m_counter->history();
    const qint64 newest = history.newestMinute();
    const qint64 oldest = history.oldestMinute();
    const QList<Line> lines = history.lines();

    for (auto it = m_series.begin(); it != m_series.end();) {
        if (lines.contains(it->first)) {
            ++it;
            continue;
        }
        for (QAbstractSeries *part : {static_cast<QAbstractSeries *>(it->second.minutes),
                                      static_cast<QAbstractSeries *>(it->second.running)}) {
            m_chart->removeSeries(part);
            delete part;
        }
        it = m_series.erase(it);
    }
    // Following the clock, the newest minute is the one it is in; an opened
    // file's newest is its last packet's, as finished as the file.
    const qint64 lastFinished = m_counter->followsClock() ? newest - 1 : newest;
    for (const Line line : lines) {
        QList<QPointF> points;
        points.reserve(TrafficHistory::Minutes);
        for (qint64 minute = oldest; minute <= lastFinished; ++minute)
            points.append(QPointF(axisMsecsOf(minute), history.count(line, minute)));
        Series &series = seriesFor(line);
        series.minutes->replace(points);
        QList<QPointF> running;
        if (lastFinished < newest)
            running.append(QPointF(axisMsecsOf(newest), history.count(line, newest)));
        series.running->replace(running);
    }

    // The whole hour up to the end of the newest minute, so that the ticks
    // fall ten minutes apart.
    m_timeAxis->setRange(QDateTime::fromMSecsSinceEpoch(qint64(axisMsecsOf(oldest))),
                         QDateTime::fromMSecsSinceEpoch(qint64(axisMsecsOf(newest + 1))));
    // Five intervals or a few fewer, of a round size, and room for five
    // packets at least so that a quiet hour still has a scale.
    const quint32 peak = std::max<quint32>(history.peak(), 5);
    const int step = roundStep(peak / 5.0);
    const int top = int((peak + quint32(step) - 1) / quint32(step)) * step;
    m_countAxis->setRange(0, top);
    m_countAxis->setTickCount(top / step + 1);
}

} // namespace korvale::traffic
