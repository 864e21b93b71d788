// The docks beside the monitor: the station list, the traffic chart and
// the messages, each with its switch in the View menu. The traffic chart
// and the messages start hidden.
#pragma once

#include <QObject>

class QMainWindow;
class QMenu;

namespace korvale {
namespace stations {
class StationModel;
class StationsDock;
}
namespace messages {
class MessageLog;
class MessagesDock;
}
namespace traffic {
class TrafficCounter;
class TrafficDock;
}

class ViewDocks : public QObject
{
    Q_OBJECT

public:
    ViewDocks(QMainWindow &window, stations::StationModel &stations, const traffic::TrafficCounter &traffic,
              messages::MessageLog &messages);

    // A separator and the docks' switches at the end of menu.
    void addSwitchesTo(QMenu &menu) const;
    // What the docks show from now on: the live traffic's, or an opened
    // file's own.
    void show(stations::StationModel &stations, const traffic::TrafficCounter &traffic,
              messages::MessageLog &messages) const;

    stations::StationsDock *stations() const { return m_stations; }
    traffic::TrafficDock *traffic() const { return m_traffic; }
    messages::MessagesDock *messages() const { return m_messages; }

private:
    stations::StationsDock *m_stations = nullptr;
    traffic::TrafficDock *m_traffic = nullptr;
    messages::MessagesDock *m_messages = nullptr;
};

} // namespace korvale
