// The "Traffic" dock: packets per minute per radio port over the last hour,
// one line per port, local time along the bottom. It draws its counter's
// history when the counter says so, in the colours of the palette.
#pragma once

#include "trafficcounter.h"

#include <QDockWidget>
#include <QHash>
#include <QRectF>

class QChart;
class QChartView;
class QDateTimeAxis;
class QLineSeries;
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

    QChartView *chartView() const { return m_view; }

protected:
    void changeEvent(QEvent *event) override;

private:
    void redraw();
    void applyPalette();
    void fitTimeTicks(const QRectF &plotArea);
    QLineSeries *seriesFor(int port);

    const TrafficCounter &m_counter;
    QHash<int, QLineSeries *> m_series;
    QChart *m_chart = nullptr;
    QChartView *m_view = nullptr;
    QDateTimeAxis *m_timeAxis = nullptr;
    QValueAxis *m_countAxis = nullptr;
};

} // namespace korvale::traffic
