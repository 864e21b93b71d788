// The "Traffic" dock: packets per minute per radio port over the last hour,
// one line per port, local time along the bottom. It redraws once a minute
// and when a packet opens a new minute, never per packet.
#pragma once

#include "traffichistory.h"

#include <QDockWidget>
#include <QHash>
#include <QRectF>
#include <QTimer>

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
    explicit TrafficDock(QWidget *parent = nullptr);

    // Counts packets heard at utc on port (from 0, -1 when unknown).
    void add(DateTime utc, int port, quint32 packets = 1);
    void clear();

    // While it follows the clock (the default), the window moves on every
    // minute even without traffic; an opened file's traffic ends the
    // window at its last packet instead.
    void setFollowsClock(bool follows);
    bool followsClock() const { return m_followsClock; }

    // Moves the window on to the minute of now and redraws.
    void refresh(DateTime nowUtc);

    const TrafficHistory &history() const { return m_history; }
    QChartView *chartView() const { return m_view; }

private:
    void redraw();
    void onMinuteTimer();
    void scheduleNextMinute();
    void fitTimeTicks(const QRectF &plotArea);
    QLineSeries *seriesFor(int port);

    TrafficHistory m_history;
    QHash<int, QLineSeries *> m_series;
    QTimer m_minuteTimer;
    QChart *m_chart = nullptr;
    QChartView *m_view = nullptr;
    QDateTimeAxis *m_timeAxis = nullptr;
    QValueAxis *m_countAxis = nullptr;
    bool m_followsClock = true;
};

} // namespace korvale::traffic
