// The main window: a view of the run. The run (live/liverun) watches the
// engines, logs, captures and counts; the window shows it in the status
// panel, the engines' status, the monitor and its toolbar, the docks and
// the menus, and keeps its own size and place. Its handlers keep their
// names and pass the work on.
#pragma once

#include "clock.h"
#include "enginesettings.h"
#include "environment.h"
#include "liverun.h"
#include "theme.h"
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

namespace korvale {
class EngineIndicators;
class EngineStatus;
class MonitorToolBar;
class MyStationDialog;
namespace alerts {
class AlertsDialog;
class DesktopAlerts;
}
class ProgramSettings;
class Reporter;
class StatusPanel;
class ThemeMenu;
class ViewActions;
class WindowViews;
namespace stations {
class StationModel;
}

} // namespace korvale

class TForm1 : public QMainWindow
{
    Q_OBJECT

public:
    explicit TForm1(const korvale::Environment &environment, QWidget *parent = nullptr);
    ~TForm1() override;

    // The two dialogs are created after the main window.
    void setDialogs(TAboutBox *aboutBox, TSettingsBox *settingsBox);

    korvale::LiveRun &run() { return m_run; }
    const korvale::PacketLog &packetLog() const { return m_run.log(); }
    const korvale::PacketMonitor &packetMonitor() const { return m_run.counters(); }
    const korvale::CaptureSink &capture() const { return m_run.capture(); }
    korvale::EngineLink &engineLink() { return ClientSocketModem1; }
    korvale::EngineLinks &engineLinks() { return m_run.links(); }
    korvale::EngineIndicators &engineIndicators();
    // The engines this run watches: the command line's, or the settings'.
    const QList<korvale::EngineSettings> &runEngines() const { return m_run.engines(); }
    // The live traffic's station list.
    korvale::stations::StationModel &stations();

    void ReadParams();
    bool WriteParams();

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

    void buildMenus();
    void buildViews();
    void startTimers();
    void applySettings();
    void showEngineNames();
    void applyBlockLayout();
    void FormCreate();
    void placeWindow(std::optional<int> top, std::optional<int> left);
    void reportWriteFailure(bool written);
    void reportPositionFailure();
    void FormClose();

    std::unique_ptr<Ui::TForm1> ui;
    korvale::Environment m_env;
    korvale::ProgramSettings &m_settings;
    korvale::alerts::DesktopAlerts *m_alertOutput = nullptr; // where the run's alerts show
    korvale::LiveRun m_run;
    QStringList m_alertProblems; // the stored watch entries that do not read, reported at start

    // The names of the layout: ClientSocketModem1 is engine 1's link,
    // TimerModemConnect its timer (both the run's), ui->RichEdit1 the packet
    // monitor (a MonitorView), N1..N5 the menu items.
    korvale::EngineLink &ClientSocketModem1;
    QTimer &TimerModemConnect;
    QTimer TimerLastPacket{this};
    QTimer TimerDateTime{this};

    korvale::StatusPanel *m_statusPanel = nullptr;
    korvale::EngineStatus *m_engineStatus = nullptr;
    korvale::WindowViews *m_views = nullptr;
    korvale::MonitorToolBar *m_toolBar = nullptr;
    korvale::ViewActions *m_viewActions = nullptr;
    korvale::ThemeMenu *m_themeMenu = nullptr;
    korvale::ThemeVariant m_theme = korvale::ThemeVariant::Light;

    TAboutBox *m_aboutBox = nullptr;
    TSettingsBox *m_settingsBox = nullptr;
    korvale::MyStationDialog *m_myStationDialog = nullptr; // made when first asked for
    korvale::alerts::AlertsDialog *m_alertsDialog = nullptr; // made when first asked for
    bool m_positionFailureShown = false;
    std::optional<PartialPosition> m_partialPosition; // applied once the window is placed
};
