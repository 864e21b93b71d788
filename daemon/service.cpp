#include "service.h"

#include "clock.h"
#include "filelayout.h"
#include "journal.h"
#include "packetlog.h"
#include "programsettings.h"
#include "systemdnotifier.h"

#include <QFileInfo>

namespace korvale::service {

void DayCounter::take(std::span<const Packet> packets)
{
    for (const Packet &packet : packets) {
        const qint64 day = PacketLog::dayOf(packet.utc);
        if (day != m_day) {
            m_day = day;
            m_count = 0;
        }
        ++m_count;
    }
}

qint64 DayCounter::countOn(DateTime utc) const
{
    return PacketLog::dayOf(utc) == m_day ? m_count : 0;
}

// The run reports engine 1's link errors without a name, as the window's
// status label stands beside them; a journal line names the engine.
class EngineReporter final : public Reporter
{
public:
    EngineReporter(Journal &journal, std::function<QString()> firstEngine)
        : m_journal(journal), m_firstEngine(std::move(firstEngine)) {}
    void error(const QString &text) override { m_journal.error(QStringLiteral("Engine %1: %2").arg(m_firstEngine(), text)); }
    void message(const QString &text) override { m_journal.message(text); }
    void errorNow(const QString &text) override { m_journal.errorNow(text); }
    void warningNow(const QString &caption, const QString &text) override { m_journal.warningNow(caption, text); }

private:
    Journal &m_journal;
    std::function<QString()> m_firstEngine;
};

Service::Service(Setup setup, Journal &journal, SystemdNotifier &notifier, QObject *parent)
    : QObject(parent)
    , m_setup(std::move(setup))
    , m_journal(journal)
    , m_notifier(notifier)
    , m_reporter(std::make_unique<EngineReporter>(journal, [this] { return engineName(0); }))
    , m_alerts(std::make_unique<JournalAlerts>(journal))
    , m_freeSpace(0, m_setup.freeSpace)
{
    m_statusTimer.setInterval(m_setup.statusInterval);
    connect(&m_statusTimer, &QTimer::timeout, this, &Service::sendStatus);
    m_freeSpaceTimer.setInterval(m_setup.freeSpaceInterval);
    connect(&m_freeSpaceTimer, &QTimer::timeout, this, &Service::checkFreeSpace);
    connect(&m_watchdogTimer, &QTimer::timeout, this, [this] { m_notifier.notify("WATCHDOG=1"); });
}

Service::~Service()
{
    stop();
}

bool Service::start()
{
    if (m_run)
        return true;
    for (const QString &folder : {m_setup.logDir, m_setup.dataDir}) {
        if (const std::optional<QString> error = layout::ensureFolder(folder)) {
            m_journal.error(*error);
            return false;
        }
    }
    if (!QFileInfo::exists(m_setup.settingsFile))
        m_journal.write(Priority::Warning,
                        QStringLiteral("No settings file %1: the defaults are used").arg(m_setup.settingsFile));
    const ProgramSettings settings(m_setup.settingsFile);
    for (const QString &problem : settings.problems())
        m_journal.message(problem);
    m_logSettings = settings.log();
    m_stationDaysKept = settings.stationStore().daysKept;
    m_freeSpace.setLimit(qint64(m_logSettings.freeSpaceWarningMiB) * 1024 * 1024);

    LiveRun::Setup run;
    run.logDir = m_setup.logDir;
    run.logDirChecked = true;
    run.dataDir = m_setup.dataDir;
    run.daysKept = m_stationDaysKept;
    run.logFiles = m_logSettings;
    // A service keeps one log per UTC day, whatever [LOG] Rotate says:
    // one file for months could be neither read nor removed by the day.
    run.logFiles.daily = true;
    run.reportFailuresOnce = true;
    run.clock = m_setup.clock;
    run.reporter = m_reporter.get();
    run.alertOutput = m_alerts.get();
    run.connectInterval = m_setup.connectInterval;
    m_run = std::make_unique<LiveRun>(run);
    m_run->views().addLiveView(m_today);

    connect(&m_run->links(), &EngineLinks::statusChanged, this, &Service::followEngineStatus);
    connect(&m_run->links(), &EngineLinks::errorOccurred, this, &Service::followEngineError);
    connect(m_run.get(), &LiveRun::enginesChanged, this, &Service::sendStatus);
    connect(m_run.get(), &LiveRun::logFileChanged, this, [this](const QString &fileName) {
        m_journal.info(QStringLiteral("Logging to %1").arg(fileName));
        checkFreeSpace();
    });
    connect(m_run.get(), &LiveRun::oldFilesRemoved, this, [this](const QStringList &paths) {
        m_journal.info(QStringLiteral("Removed %1 logs and captures older than %2 days")
                               .arg(paths.size())
                               .arg(m_logSettings.daysKept));
    });

    for (const QString &problem : m_run->applySettings(runSettingsOf(settings, m_setup.engines)))
        m_journal.message(problem);
    m_run->start();
    m_journal.info(QStringLiteral("Logging to %1, %2 engines, settings from %3")
                           .arg(m_run->log().fileName())
                           .arg(m_run->engines().size())
                           .arg(m_setup.settingsFile));
    checkFreeSpace();

    m_statusTimer.start();
    m_freeSpaceTimer.start();
    m_notifier.notify("READY=1\nSTATUS=" + statusText().toUtf8());
    if (const auto watchdog = m_notifier.watchdogInterval(); watchdog.count() > 0) {
        // Twice as often as systemd asks, as sd_watchdog_enabled(3) advises.
        m_watchdogTimer.start(std::chrono::duration_cast<std::chrono::milliseconds>(watchdog / 2));
        m_notifier.notify("WATCHDOG=1");
    }
    return true;
}

void Service::reload()
{
    if (!m_run || m_stopped)
        return;
    m_notifier.notify("RELOADING=1");
    const ProgramSettings settings(m_setup.settingsFile);
    for (const QString &problem : settings.problems())
        m_journal.message(problem);
    if (settings.log() != m_logSettings || settings.stationStore().daysKept != m_stationDaysKept)
        m_journal.notice(QStringLiteral("[LOG] and [STATIONSTORE] DaysKept take effect at the next start"));
    for (const QString &problem : m_run->applySettings(runSettingsOf(settings, m_setup.engines)))
        m_journal.message(problem);
    m_run->reopenFiles();
    m_journal.info(QStringLiteral("Settings read again from %1: %2 engines")
                           .arg(m_setup.settingsFile)
                           .arg(m_run->engines().size()));
    m_notifier.notify("READY=1\nSTATUS=" + statusText().toUtf8());
}

void Service::stop()
{
    if (!m_run || std::exchange(m_stopped, true))
        return;
    m_notifier.notify("STOPPING=1");
    m_statusTimer.stop();
    m_freeSpaceTimer.stop();
    m_watchdogTimer.stop();
    m_run->stop();
    m_journal.info(QStringLiteral("Stopped after %1 packets").arg(m_run->counters().packetCount()));
}

QString Service::statusText() const
{
    if (!m_run)
        return QStringLiteral("Starting");
    int enabled = 0;
    int connected = 0;
    for (int i = 0; i < m_run->engines().size(); ++i) {
        if (!m_run->engines()[i].enabled)
            continue;
        ++enabled;
        if (i < m_run->links().count() && m_run->links().status(i) == EngineLink::Status::Connected)
            ++connected;
    }
    QString text = QStringLiteral("%1 of %2 engines connected").arg(connected).arg(enabled);
    if (const auto off = m_run->engines().size() - enabled; off > 0)
        text += QStringLiteral(" (%1 off)").arg(off);
    text += QStringLiteral(", %1 packets today").arg(m_today.countOn(m_setup.clock->utcNow()));
    if (!m_journal.lastProblem().isEmpty())
        text += QStringLiteral(", last problem: ") + m_journal.lastProblem();
    return text;
}

// Only a changed status is sent: idle, the service makes no call at all.
void Service::sendStatus()
{
    const QByteArray status = "STATUS=" + statusText().toUtf8();
    if (status == m_lastStatus)
        return;
    if (m_notifier.notify(status))
        m_lastStatus = status;
}

void Service::checkFreeSpace()
{
    if (!m_run)
        return;
    const QString folder = QFileInfo(m_run->log().fileName()).absolutePath();
    const QString warning = m_freeSpace.check(folder.isEmpty() ? m_setup.logDir : folder);
    if (!warning.isEmpty())
        m_journal.message(warning);
}

// One line for each connection made and each one lost; not for every
// attempt that fails, which the error says once.
void Service::followEngineStatus(int engine, EngineLink::Status status)
{
    if (m_stopped)
        return; // the links closing at the end are no news
    while (m_engineStatus.size() <= engine)
        m_engineStatus << EngineLink::Status::NotConnected;
    while (m_engineErrors.size() <= engine)
        m_engineErrors << QString();
    const EngineLink::Status before = std::exchange(m_engineStatus[engine], status);
    if (status == EngineLink::Status::Connected && before != status) {
        m_engineErrors[engine].clear();
        m_journal.info(QStringLiteral("Engine %1: connected").arg(engineName(engine)));
    } else if (status == EngineLink::Status::NotConnected && before == EngineLink::Status::Connected) {
        m_journal.write(Priority::Warning, QStringLiteral("Engine %1: not connected").arg(engineName(engine)));
    }
    sendStatus();
}

// Engine 1's errors the run reports itself, once until they change.
void Service::followEngineError(int engine, const QString &text)
{
    if (engine == 0 || m_stopped)
        return;
    while (m_engineErrors.size() <= engine)
        m_engineErrors << QString();
    if (std::exchange(m_engineErrors[engine], text) == text)
        return;
    m_journal.error(QStringLiteral("Engine %1: %2").arg(engineName(engine), text));
    sendStatus();
}

QString Service::engineName(int engine) const
{
    if (!m_run || engine < 0 || engine >= m_run->engines().size())
        return QString::number(engine + 1);
    return m_run->engines()[engine].displayName();
}

} // namespace korvale::service
