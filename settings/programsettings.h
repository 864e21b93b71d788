// Every value the program keeps in settings.ini, behind one object: it is
// built once at start from the file's path, reads the whole file then, and
// writes each value back when its owner changes it. Nothing else opens
// settings.ini; the windows ask this object and hear from it when a value
// changed.
#pragma once

#include "endpoint.h"
#include "enginesettings.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <optional>

namespace korvale {

class IniFile;

// [PROGRAM]: where the main window was last closed; a missing or broken
// value is nullopt, and the window system's place stands in for it.
struct WindowPosition
{
    std::optional<qint32> top;
    std::optional<qint32> left;

    friend bool operator==(const WindowPosition &, const WindowPosition &) = default;
};

// [VIEW]: the main window's size, maximized state and docks, and the
// monitor's choices.
struct ViewSettings
{
    std::optional<qint32> width;
    std::optional<qint32> height;
    bool maximized = false;
    QByteArray docks;        // the docks' layout, as QMainWindow::saveState() gives it
    bool decodedLine = true; // the monitor's block lines
    bool hexAndText = true;
    bool aprsLine = true;
    bool imperialUnits = false; // the APRS line's units: "Imperial" or "Metric"
    QString theme;           // "Light", "Dark", or as stored; empty when missing

    friend bool operator==(const ViewSettings &, const ViewSettings &) = default;
};

// [MYSTATION]: the operator's own station, as typed in the My station
// dialog. Its units are [VIEW]'s Units, the one choice the APRS line and
// the distances share: ViewSettings::imperialUnits.
struct MyStationSettings
{
    QString call;        // empty when not set
    QStringList patterns; // calls it also answers to: "N0CALL-*"
    QString position;    // as typed: decimal, degrees and minutes, or a locator; empty when not set

    friend bool operator==(const MyStationSettings &, const MyStationSettings &) = default;
};

// [ALERTS]: desktop notifications for watched stations and messages to
// me. The watch entries are kept as stored ("call N0CALL-*", "filter
// aprs:weather"), one key each (Watch1, Watch2, ...); the alerts part reads
// and checks them.
struct AlertSettings
{
    static constexpr int DefaultReAlertMinutes = 30;

    bool enabled = true;
    bool messagesToMe = true;
    bool sound = false;
    int reAlertMinutes = DefaultReAlertMinutes;
    QStringList watch;

    friend bool operator==(const AlertSettings &, const AlertSettings &) = default;
};

// [CAPTURE]
struct CaptureSettings
{
    bool enabled = true;

    friend bool operator==(const CaptureSettings &, const CaptureSettings &) = default;
};

// [STATIONSTORE]: the station database kept across runs.
struct StationStoreSettings
{
    static constexpr qint32 DefaultDaysKept = 365;
    static constexpr qint32 MaxDaysKept = 36'500;
    qint32 daysKept = DefaultDaysKept; // days of per-day packet counts kept, 1 to MaxDaysKept
    bool allTime = false;              // View > Stations shows every stored station, not only this run's

    friend bool operator==(const StationStoreSettings &, const StationStoreSettings &) = default;
};

// [LOG]: how the log and the capture beside it are kept. Read at start.
// One file per run, as always, unless Rotate is daily: then one per UTC
// day, named after the day's first second, as a service running for
// months wants. DaysKept removes the daily files older than that many days
// (0: all are kept); the service warns once when the log folder has less
// than FreeSpaceWarningMiB left.
struct LogSettings
{
    static constexpr qint32 MaxDaysKept = 36'500;
    static constexpr qint32 DefaultFreeSpaceWarningMiB = 1024;
    bool daily = false;
    qint32 daysKept = 0;
    qint32 freeSpaceWarningMiB = DefaultFreeSpaceWarningMiB;

    friend bool operator==(const LogSettings &, const LogSettings &) = default;
};

// [MAP]: where the map's tiles come from. The map settings edit the URL and
// the attribution; the folder is the file's alone.
struct MapSettings
{
    std::optional<QString> tileUrl; // TileUrl: nullopt when missing (the map's default server), empty for none
    QString tileFolder;             // TileFolder: z/x/y.png tiles; wins over TileUrl when set
    QString attribution;            // Attribution: the tiles' credit when not the default server's

    friend bool operator==(const MapSettings &, const MapSettings &) = default;
};

class ProgramSettings : public QObject
{
    Q_OBJECT

public:
    // Reads every value from the file at path, which need not exist.
    explicit ProgramSettings(QString path, QObject *parent = nullptr);

    const QString &path() const { return m_path; }
    // The error text of a failed write: "Unable to write to <path>".
    QString writeFailureText() const;

    // The engines to connect to, in order (enginesettings.h tells where the
    // file keeps them); the list is never empty.
    const QList<EngineSettings> &engines() const { return m_engines; }
    // Engine 1's host and port, in [MODEM1].
    const Endpoint &endpoint() const { return m_engines.front().endpoint; }
    // Stores every engine's fields as typed, engine 1's host before its
    // port, and stops at the first failed write (false; the held list is
    // then unchanged). enginesChanged() follows when the list differs from
    // the held one. An empty list is refused.
    bool setEngines(const QList<EngineSettings> &engines);
    // What the file held that could not be used, one text each, naming the
    // section and key; for the window to report once at start.
    const QStringList &problems() const { return m_problems; }

    const WindowPosition &windowPosition() const { return m_position; }
    // Writes the top, then the left; false at the first failed write.
    bool setWindowPosition(qint32 top, qint32 left);

    const ViewSettings &view() const { return m_view; }
    // Width, height, maximized and docks, in that order; false at the first
    // failed write.
    bool setWindowState(qint32 width, qint32 height, bool maximized, const QByteArray &docks);
    // Each writes its one key; false when the write failed (the held value
    // changes all the same: it is what the program now shows).
    bool setDecodedLine(bool on);
    bool setHexAndText(bool on);
    bool setAprsLine(bool on);
    bool setImperialUnits(bool on);
    bool setTheme(const QString &name);

    const MyStationSettings &myStation() const { return m_myStation; }
    // Call, patterns (comma-separated) and position, in that order; false at
    // the first failed write (the held values change all the same).
    // myStationChanged() when they differ from the held ones.
    bool setMyStation(const MyStationSettings &station);

    const AlertSettings &alerts() const { return m_alerts; }
    // Enabled, MessagesToMe, ReAlertMinutes, Sound, then Watch1... in order,
    // and the Watch keys past the new list removed; false at the first
    // failed write (the held values change all the same). alertsChanged()
    // when they differ from the held ones.
    bool setAlerts(const AlertSettings &alerts);
    const MapSettings &map() const { return m_map; }
    const LogSettings &log() const { return m_log; }
    // TileUrl (empty for no server), then Attribution; false at the first
    // failed write (the held values change all the same). mapChanged() when
    // they differ from the held ones. TileFolder is left as it is.
    bool setMapTiles(const QString &tileUrl, const QString &attribution);

    const CaptureSettings &capture() const { return m_capture; }
    bool setCaptureEnabled(bool on);

    const StationStoreSettings &stationStore() const { return m_stationStore; }
    // Writes Show ("all" or "run"); false when the write failed (the held
    // value changes all the same).
    bool setStationsAllTime(bool allTime);

signals:
    void enginesChanged();
    void viewChanged();
    void captureChanged();
    void myStationChanged();
    void alertsChanged();
    void mapChanged();

private:
    void load();
    void loadStationStore(const class IniFile &ini);
    void loadAlerts(const IniFile &ini);
    void loadLog(const IniFile &ini);
    bool writeInteger(QStringView section, QStringView key, qint32 value);
    bool writeString(QStringView section, QStringView key, const QString &value);
    template<typename T>
    bool setViewValue(T ViewSettings::*member, T value, QStringView key, const QString &text);

    QString m_path;
    QList<EngineSettings> m_engines{EngineSettings()};
    QStringList m_problems;
    WindowPosition m_position;
    ViewSettings m_view;
    CaptureSettings m_capture;
    MyStationSettings m_myStation;
    StationStoreSettings m_stationStore;
    AlertSettings m_alerts;
    MapSettings m_map;
    LogSettings m_log;
};

} // namespace korvale
