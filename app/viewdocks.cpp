#include "viewdocks.h"

#include "stationsdock.h"
#include "trafficdock.h"

#include <QAction>
#include <QMainWindow>
#include <QMenu>

namespace korvale {

ViewDocks::ViewDocks(QMainWindow &window, stations::StationModel &stations, const traffic::TrafficCounter &traffic)
    : QObject(&window)
{
    m_stations = new stations::StationsDock(&stations, &window);
    m_traffic = new traffic::TrafficDock(traffic, &window);
    window.addDockWidget(Qt::RightDockWidgetArea, m_stations);
    window.addDockWidget(Qt::RightDockWidgetArea, m_traffic);
    m_traffic->hide();
}

void ViewDocks::addSwitchesTo(QMenu &menu) const
{
    QAction *stations = m_stations->toggleViewAction();
    stations->setText(QStringLiteral("Stations"));
    QAction *traffic = m_traffic->toggleViewAction();
    traffic->setText(QStringLiteral("Traffic"));
    menu.addSeparator();
    menu.addAction(stations);
    menu.addAction(traffic);
}

} // namespace korvale
