// The "Map" dock: where the stations are, with their symbols, calls and
// tracks, my station and its range rings, over tiles or a grid.
#pragma once

#include "geo.h"

#include <QDockWidget>
#include <QString>

#include <optional>

namespace korvale::map {

class MapStations;
class MapWidget;
class TileStore;

// Where tiles come from, as settings.ini's [MAP] gives it.
struct TileSettings
{
    QString url;         // a URL template; empty for none
    QString folder;      // a folder of z/x/y.png tiles; wins over url when set
    QString attribution; // shown on the map; empty: the default server's, or none
};

// Whether tiles may be fetched from host on this platform: tests and
// tools run offscreen and must never reach a server on the internet, so
// there only a server on this machine is asked.
bool mayFetchFrom(const QString &host, const QString &platformName);

class MapDock : public QDockWidget
{
    Q_OBJECT

public:
    explicit MapDock(const MapStations &stations, QWidget *parent = nullptr);

    // Shows these stations from now on: the live traffic's or an opened
    // file's.
    void setStations(const MapStations &stations);

    // Takes tiles from the folder, the server (cached in cacheFolder) or
    // nowhere. A fault shows on the map, naming the setting.
    void useTiles(const TileSettings &settings, const QString &cacheFolder);
    void setMyStation(std::optional<geo::Position> position, bool imperialUnits);
    void setDark(bool dark);

    MapWidget *map() const { return m_map; }
    TileStore &tiles() const { return *m_tiles; }

signals:
    void stationClicked(const QString &call, const QString &sender, bool object);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void placeFirstView();
    void takeHalfTheWindow();

    const MapStations *m_stations = nullptr;
    TileStore *m_tiles = nullptr;
    MapWidget *m_map = nullptr;
    bool m_placed = false; // the first view has been chosen
};

} // namespace korvale::map
