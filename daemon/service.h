// korvaled's run: the widget-free run of the window (LiveRun), set up from
// settings.ini, kept for months. It tells systemd when it is ready and how
// it is doing (engines connected, packets today, the last problem),
// answers the watchdog from the event loop, reads its settings again on
// request, warns once when the log folder runs short of space, and ends
// with the database and the files written.
#pragma once

#include "freespacewatch.h"
#include "liverun.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <memory>

namespace korvale {
class Clock;
}

namespace korvale::service {

class Journal;
class JournalAlerts;
class SystemdNotifier;
class EngineReporter;

// The packets of the current UTC day, by their packets' readings.
class DayCounter final : public PacketSink
{
public:
    void take(std::span<const Packet> packets) override;
    // The packets of the day of utc so far: 0 once that day has none.
    qint64 countOn(DateTime utc) const;

private:
    qint64 m_day = 0;
    qint64 m_count = 0;
};

class Service : public QObject
{
    Q_OBJECT

public:
    struct Setup
    {
        QString settingsFile; // read at start and on reload(); never written
        QString logDir;
        QString dataDir;
        QList<EngineSettings> engines; // --engine: instead of the file's, for the whole run
        const Clock *clock = nullptr;
        std::chrono::milliseconds connectInterval{5000};
        FreeSpaceSource freeSpace = systemFreeSpace;
        // How often the status and the free space are looked at.
        std::chrono::milliseconds statusInterval{std::chrono::seconds(5)};
        std::chrono::milliseconds freeSpaceInterval{std::chrono::minutes(1)};
    };

    Service(Setup setup, Journal &journal, SystemdNotifier &notifier, QObject *parent = nullptr);
    ~Service() override;

    // Reads the settings, makes the folders, opens the log and the station
    // database, starts the engines and then tells systemd it is ready.
    // False, with the reason in the journal, when a folder cannot be used:
    // a service that cannot keep what it hears should not pretend to run.
    bool start();
    // SIGHUP: the settings file read again and applied (engines added,
    // removed or changed reconnect alone, the watch list, my station, the
    // capture) and the files reopened. [LOG] and [STATIONSTORE] keep their
    // values until the next start, which the journal says when they changed.
    void reload();
    // SIGTERM: no more connections, the last batch in the database, the
    // files closed.
    void stop();

    // "2 of 3 engines connected, 1234 packets today, last problem: ..."
    QString statusText() const;
    LiveRun *run() const { return m_run.get(); }

private:
    void applyFileSettings(const class ProgramSettings &settings);
    void sendStatus();
    void checkFreeSpace();
    void followEngineStatus(int engine, EngineLink::Status status);
    void followEngineError(int engine, const QString &text);
    QString engineName(int engine) const;

    Setup m_setup;
    Journal &m_journal;
    SystemdNotifier &m_notifier;
    std::unique_ptr<EngineReporter> m_reporter;
    std::unique_ptr<JournalAlerts> m_alerts;
    std::unique_ptr<LiveRun> m_run;
    DayCounter m_today;
    FreeSpaceWatch m_freeSpace;
    LogSettings m_logSettings;
    int m_stationDaysKept = 0;
    QList<EngineLink::Status> m_engineStatus;
    QStringList m_engineErrors; // the last error of each engine, shown once
    QTimer m_statusTimer;
    QTimer m_freeSpaceTimer;
    QTimer m_watchdogTimer;
    QByteArray m_lastStatus;
    bool m_stopped = false;
};

} // namespace korvale::service
