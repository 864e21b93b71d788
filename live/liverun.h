// The run: watching the engines, with no window. It owns the engine links
// and the intake that makes each frame one packet, decoded once; the log
// and the capture beside it; the counters; the station database; the APRS
// messages, the traffic counts and the alerts. It fixes, in one place, the
// order in which each read's packets reach them: the log first, then the
// capture, the counters, the station database, the views' gate and last
// the alerts, so that a packet is on disk before anything shows it.
//
// Everything comes from outside: the settings (applySettings), the
// folders, the clock, the reporter that shows its problems and the output
// that shows its alerts. A window attaches its views to views(); a service
// needs nothing more.
#pragma once

#include "alertcenter.h"
#include "callpattern.h"
#include "capturesink.h"
#include "enginelink.h"
#include "enginelinks.h"
#include "frameintake.h"
#include "messagelog.h"
#include "packetlog.h"
#include "packetmonitor.h"
#include "programsettings.h"
#include "runsettings.h"
#include "stationindex.h"
#include "trafficcounter.h"
#include "viewgate.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <chrono>
#include <memory>

namespace korvale {

class Clock;
class Reporter;

namespace stations {
class StationStore;
}

class LiveRun : public QObject
{
    Q_OBJECT

public:
    struct Setup
    {
        QString logDir;  // where the run's log and capture go
        // Where the station database goes (stations.sqlite); empty: the run
        // keeps no stations beyond itself.
        QString dataDir;
        // The log folder was made and checked before the run (--log-dir, an
        // installed copy's folder), which named it if that failed: opening
        // the log then says nothing more of it.
        bool logDirChecked = false;
        int daysKept = StationStoreSettings::DefaultDaysKept;
        // [LOG]: one log and capture per run, as always, or per UTC day, and
        // how many days of them are kept (0: all).
        LogSettings logFiles;
        // A service reports a write that fails once, until writing works
        // again; a window with each read, as it always has.
        bool reportFailuresOnce = false;
        const Clock *clock = nullptr;
        Reporter *reporter = nullptr;
        alerts::AlertOutput *alertOutput = nullptr;
        // How often an engine that is not connected is tried again (5 s;
        // tests shorten it). Engine 1, an AGWPE engine, is first tried this
        // long after the start, as it always was; the others at once.
        std::chrono::milliseconds connectInterval{5000};
    };

    explicit LiveRun(const Setup &setup, QObject *parent = nullptr);
    ~LiveRun() override;

    // Takes the run's settings, at any time: before start() they wait for
    // it. Each engine that changed reconnects alone (engine 1 at once), the
    // others keep their links; the capture starts when it is switched on.
    // Returns what could not be used (a watch entry that does not read),
    // one text each naming its key, for the caller to report.
    QStringList applySettings(const RunSettings &settings);
    const RunSettings &settings() const { return m_settings; }

    // Opens the log and the capture beside it (reporting what fails), the
    // station database, and starts the engines; once a run.
    void start();
    // The run ends: no link retries, every connection is closed and the
    // last batch is in the database when this returns.
    void stop();
    // Opens the log and the captures again under their names, as after
    // they were moved away or their disk was remounted.
    void reopenFiles();
    // One attempt to reach engine 1, when it is an enabled AGWPE engine
    // that is not connected: what the connection timer does at each tick.
    // A field that does not read is reported instead, once until it
    // changes or the engine connected.
    void connectFirstEngine();

    // The engines watched, by index as packets name them.
    const QList<EngineSettings> &engines() const { return m_settings.engines; }
    // Their names, for engine:NAME.
    QStringList engineNames() const;
    // The names where packets are shown and captured by engine: none with
    // one engine, which shows and captures as it always has.
    QStringList severalEngineNames() const;

    const Clock &clock() const { return *m_setup.clock; }

    // The parts, for the views and tests.
    EngineLink &firstEngineLink() { return m_firstLink; } // engine 1's AGWPE link
    QTimer &connectTimer() { return m_connectTimer; }     // engine 1's ticks
    EngineLinks &links() { return m_links; }
    const EngineLinks &links() const { return m_links; }
    FrameIntake &intake() { return m_intake; }
    const PacketLog &log() const { return m_log; }
    const CaptureSink &capture() const { return m_capture; }
    PacketMonitor &counters() { return m_counters; }
    const PacketMonitor &counters() const { return m_counters; }
    stations::StationStore *stationStore() const { return m_store.get(); } // nullptr without a data folder
    // The one index of the run's stations, shared by the station database
    // and the views that list or map them.
    StationIndex &stationIndex() { return m_stationIndex; }
    messages::MessageLog &messages() { return m_messages; }
    traffic::TrafficCounter &traffic() { return m_traffic; }
    alerts::AlertCenter &alerts() { return m_alerts; }
    ViewGate &views() { return m_views; }

signals:
    // The list of engines changed (count, names or kinds); the capture and
    // the database already follow it.
    void enginesChanged();
    // The daily log moved to the file of a new UTC day; the captures
    // follow it.
    void logFileChanged(const QString &fileName);
    // Logs and captures older than the days kept were removed (full paths).
    void oldFilesRemoved(const QStringList &paths);

private:
    void useEngines();
    void followEngineList();
    void followLogFile();
    void removeOldFiles();
    bool openCapture();
    void useCapture(bool enabled);
    void reportLinkError(const QString &text);
    void report(const QString &text);
    CallMatcher myCalls() const;

    Setup m_setup;
    RunSettings m_settings;
    bool m_settingsApplied = false;
    bool m_started = false;
    QString m_lastLinkError; // shown already; not again until something changed

    // ClientSocketModem1: engine 1's link when it is an AGWPE engine, on
    // its own timer; every engine's link, this one included, reaches the
    // intake through the links.
    EngineLink m_firstLink;
    QTimer m_connectTimer;
    FrameIntake m_intake;
    EngineLinks m_links{m_intake};

    PacketLog m_log;
    CaptureSink m_capture;
    PacketMonitor m_counters;
    StationIndex m_stationIndex;
    std::unique_ptr<stations::StationStore> m_store;
    messages::MessageLog m_messages;
    traffic::TrafficCounter m_traffic;
    ViewGate m_views;
    alerts::AlertCenter m_alerts;
};

} // namespace korvale
