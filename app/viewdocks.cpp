#include "viewdocks.h"

#include "messagesdock.h"
#include "stationsdock.h"
#include "trafficdock.h"

#include <QAction>
#include <QMainWindow>
#include <QMenu>

namespace korvale {

ViewDocks::ViewDocks(QMainWindow &window, stations::StationModel &stations, const traffic::TrafficCounter &traffic,
                     messages::MessageLog &messages)
    : QObject(&window)
{
    m_stations = new stations::StationsDock(&stations, &window);
    m_traffic = new traffic::TrafficDock(traffic, &window);
    window.addDockWidget(Qt::RightDockWidgetArea, m_stations);
    window.addDockWidget(Qt::RightDockWidgetArea, m_traffic);
    m_traffic->hide();
    // Room for the call, symbol and kind columns and a station's details;
    // a saved layout of the docks replaces it.
    window.resizeDocks({m_stations}, {m_stations->fontMetrics().averageCharWidth() * 90}, Qt::Horizontal);
    m_messages = new messages::MessagesDock(messages, &window);
    window.addDockWidget(Qt::BottomDockWidgetArea, m_messages);
    m_messages->hide();
}

void ViewDocks::show(stations::StationModel &stations, const traffic::TrafficCounter &traffic,
                     messages::MessageLog &messages) const
{
    m_stations->setModel(&stations);
    m_traffic->setCounter(traffic);
    m_messages->setLog(messages);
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
    QAction *messages = m_messages->toggleViewAction();
    messages->setText(QStringLiteral("Messages"));
    menu.addAction(messages);
}

} // namespace korvale
