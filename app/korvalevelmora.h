// The main window: connection state, counters, clocks, the packet monitor
// and the menu. It owns the engine link, the packet log and the timers and
// binds their events together; the work itself is done by those classes.
#pragma once

#include "capturesink.h"
#include "clock.h"
#include "messagelog.h"
#include "stationmodel.h"
#include "stationsink.h"
#include "stationstore.h"
#include "storedstationmodel.h"
#include "trafficcounter.h"
#include "theme.h"
#include "viewgate.h"
#include "enginelink.h"
#include "enginelinks.h"
#include "enginesettings.h"
#include "frameintake.h"
#include "packetlog.h"
#include "packetmonitor.h"
#include "urlopener.h"

#include <QMainWindow>
#include <QTimer>
#include <chrono>
#include <memory>
#include <optional>

namespace Ui {
class TForm1;
}

class TAboutBox;
class TSettingsBox;
class QLabel;
class QLineEdit;
class QToolBar;

namespace korvale {
class EngineIndicators;
class FileOpener;
class MyStationDialog;
namespace alerts {
class AlertCenter;
class AlertsDialog;
class DesktopAlerts;
}
class FilterField;
class FindBar;
class PauseButton;
class ProgramSettings;
class ThemeMenu;
class ViewDocks;
class MapBinding;
class Reporter;
namespace stations {
class StationsDock;
}
namespace traffic {
class TrafficDock;
}

// Everything the main window takes from outside, so tests can give it a
// folder, a clock and a reporter of their own.
struct Environment
{
    ProgramSettings *settings = nullptr; // settings.ini, read once at start
    QString logDir;                      // where each run's log and capture go
    // The log folder was made and checked before the window (--log-dir, an
    // installed copy's folder), which named it if that failed: opening the
    // log then says nothing more of it.
    bool logDirChecked = false;
    // Where the station database goes (stations.sqlite); empty: the run
    // keeps no stations beyond itself.
    QString dataDir;

    // log/ in dir, as beside a portable executable.
    void useFolder(const QString &dir) { logDir = dir + QStringLiteral("/log"); }
    const Clock *clock = nullptr;
    Reporter *reporter = nullptr;
    UrlOpener openUrl = systemUrlOpener();

    // The program always runs with these; tests may shorten them.
    std::chrono::milliseconds connectInterval{5000};
    std::chrono::milliseconds lastPacketInterval{500};
    std::chrono::milliseconds dateTimeInterval{1000};
    // Packets and counters of several reads are drawn together at most this
    // often; 0 draws every read at once.
    std::chrono::milliseconds monitorRefreshInterval{40};

    // The packet filter the window starts with, as typed; empty for none.
    QString filter;
    // The engines of the command line: when not empty they replace the
    // settings' engines for this run, and a Save of the settings does not
    // change which engines the run watches.
    QList<EngineSettings> engines;
};
} // namespace korvale

class TForm1 : public QMainWindow
{
    Q_OBJECT

public:
    explicit TForm1(const korvale::Environment &environment, QWidget *parent = nullptr);
    ~TForm1() override;

    // The two dialogs are created after the main window; until then the
    // connection timer has no endpoint to read and its ticks are skipped.
    void setDialogs(TAboutBox *aboutBox, TSettingsBox *settingsBox);

    const korvale::PacketLog &packetLog() const { return m_log; }
    const korvale::PacketMonitor &packetMonitor() const { return m_monitor; }
    korvale::EngineLink &engineLink() { return ClientSocketModem1; }
    korvale::EngineLinks &engineLinks() { return m_links; }
    korvale::EngineIndicators &engineIndicators() { return *m_indicators; }
    // The engines this run watches: the command line's, or the settings'.
    const QList<korvale::EngineSettings> &runEngines() const;

    void ReadParams();
    bool WriteParams();

    const korvale::CaptureSink &capture() const { return m_capture; }
    korvale::stations::StationModel &stations() { return m_stations; }
    // Shows an opened log or capture instead of live traffic; false with a
    // report when the file cannot be read.
    bool openFile(const QString &path);
    // The theme chosen in the View menu, with the program's own colours.
    void setTheme(korvale::ThemeVariant variant);

    // Timer handlers and menu commands, public so tests can drive them.
    void TimerModemConnectTimer();
    void TimerDateTimeTimer();
    void TimerLastPacketTimer();
    void N2Click(); // Clear monitor
    void N3Click(); // About
    void N4Click(); // File > Settings
    void openEngines(); // File > Engines...
    void N5Click(); // File > Exit
    void Image1Click();

    // Benchmark-only: everything but the monitor's drawing.
    void setMonitorDrawingEnabled(bool enabled);

signals:
    // The window has closed for good: the program should end.
    void closed();

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct PartialPosition
    {
        std::optional<int> top;
        std::optional<int> left;
    };

    void applyFonts();
    void buildStatusBar();
    void connectPipeline();
    void startTimers();
    void buildViews();
    void buildToolBar();
    void layOutClientArea();
    void readWindowState();
    bool writeWindowState();
    void colourStatus();
    void applyThemeColours();
    void FormCreate();
    void placeWindow(std::optional<int> top, std::optional<int> left);
    void connectToEndpoint();
    void useNewEndpoint();
    void reportLinkError(const QString &text);
    void buildMenus();
    void buildAlerts();
    void readViewSettings();
    void applyBlockLayout();
    QStringList engineNames() const;
    QStringList severalEngineNames() const;
    void showEngineNames();
    bool openCapture();
    void setCaptureEnabled(bool enabled);
    void reportWriteFailure(bool written);
    void FormClose();
    void updateStatus(korvale::EngineLink::Status status);
    void setLabelColour(QLabel *label, const QColor &colour);
    void reportPositionFailure();
    void showCounters();
    void buildStationStore();

    std::unique_ptr<Ui::TForm1> ui;
    korvale::Environment m_env;
    korvale::ProgramSettings &m_settings;
    QLabel *m_statusPanel = nullptr; // the status bar's one panel

    // The names of the layout: ClientSocketModem1 is the engine connection,
    // ui->RichEdit1 the packet monitor (a MonitorView), N1..N5 the menu items.
    korvale::EngineLink ClientSocketModem1;
    QTimer TimerModemConnect{this};
    QTimer TimerLastPacket{this};
    QTimer TimerDateTime{this};

    korvale::PacketLog m_log;
    korvale::CaptureSink m_capture;
    QStringList m_captureNames; // the engines the open captures are for; empty: one capture
    // One index of the stations for the list, the map and the station database.
    korvale::StationIndex m_stationIndex;
    korvale::stations::StationModel m_stations{m_stationIndex};
    korvale::ViewDocks *m_docks = nullptr;
    korvale::MapBinding *m_map = nullptr; // the Map dock and its links
    korvale::stations::StationSink m_stationSink{m_stations};
    korvale::messages::MessageLog m_messages;
    korvale::traffic::TrafficCounter m_traffic;
    korvale::ViewGate m_views; // live traffic or the opened file, for the views
    korvale::ThemeVariant m_theme = korvale::ThemeVariant::Light;
    QToolBar *m_toolBar = nullptr;
    korvale::PauseButton *m_pause = nullptr;
    korvale::FilterField *m_filter = nullptr;
    korvale::FindBar *m_findBar = nullptr;
    korvale::ThemeMenu *m_themeMenu = nullptr;
    korvale::FileOpener *m_fileOpener = nullptr;
    korvale::EngineLink::Status m_statusShown = korvale::EngineLink::Status::NotConnected;
    korvale::PacketMonitor m_monitor;
    korvale::FrameIntake m_intake;
    korvale::EngineLinks m_links{m_intake}; // every engine's link, ClientSocketModem1 lent for engine 1
    korvale::EngineIndicators *m_indicators = nullptr; // engines 2.. in the status bar

    TAboutBox *m_aboutBox = nullptr;
    TSettingsBox *m_settingsBox = nullptr;
    korvale::MyStationDialog *m_myStationDialog = nullptr; // made when first asked for
    // Alerts: live packets only, after every other sink.
    korvale::alerts::DesktopAlerts *m_alertOutput = nullptr;
    korvale::alerts::AlertCenter *m_alerts = nullptr;
    korvale::alerts::AlertsDialog *m_alertsDialog = nullptr; // made when first asked for
    QStringList m_alertProblems; // the stored watch entries that do not read, reported at start
    bool m_positionFailureShown = false;
    std::optional<PartialPosition> m_partialPosition; // applied once the window is placed
    QString m_lastLinkError; // shown already; not again until something changed
    QTimer m_countersTimer; // coalesces counter updates like the monitor's drawing
    std::unique_ptr<korvale::stations::StationStore> m_store; // with a data folder only
    korvale::stations::StoredStationModel m_allTimeStations;   // View > Stations, "All time"
};
