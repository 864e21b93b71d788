// The "Traffic" dock: packets per minute per radio port over the last hour,
// one line per port ("Port 1"), or with several engines one per engine and
// port ("VHF 1"), UTC along the bottom. It draws its counter's history when
// the counter says so, in the colours of the palette. The minute still
// running is a point apart, after the line of the finished ones: its count
// so far is not comparable with theirs.
#pragma once

#include "trafficcounter.h"

#include <QDockWidget>
#include <QRectF>
#include <QStringList>

#include <map>

class QChart;
class QChartView;
class QDateTimeAxis;
class QLineSeries;
class QScatterSeries;
class QValueAxis;

namespace korvale::traffic {

// Ticks along the hour for a plot this wide: 7 (every ten minutes), 5, 4,
// 3 or 2, the most that leave each label room for its text and half again.
int timeTickCount(qreal plotWidth, qreal labelWidth);

class TrafficDock : public QDockWidget
{
    Q_OBJECT

public:
    explicit TrafficDock(const TrafficCounter &counter, QWidget *parent = nullptr);

    // Charts counter's history from now on: the live traffic's or an
    // opened file's.
    void setCounter(const TrafficCounter &counter);

    QChartView *chartView() const { return m_view; }

    // The run's engine names when it watches several, by engine index;
    // empty (the default) with one engine, whose lines are named by port
    // alone. So are a file's packets, which come from no engine.
    void setEngineNames(const QStringList &names);

protected:
    void changeEvent(QEvent *event) override;

private:
    void redraw();
    void applyPalette();
    void fitTimeTicks(const QRectF &plotArea);
    // A line's finished minutes, and its running minute apart.
    struct Series
    {
        QLineSeries *minutes = nullptr;
        QScatterSeries *running = nullptr;
    };
    Series &seriesFor(Line line);
    QString lineName(Line line) const;
    QString legendName(Line line) const;

    const TrafficCounter *m_counter = nullptr;
    QStringList m_engineNames;
    std::map<Line, Series> m_series;
    QChart *m_chart = nullptr;
    QChartView *m_view = nullptr;
    QDateTimeAxis *m_timeAxis = nullptr;
    QValueAxis *m_countAxis = nullptr;
};

} // namespace korvale::traffic
