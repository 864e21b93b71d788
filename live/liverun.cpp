#include "liverun.h"

#include "clock.h"
#include "enginedescriptions.h"
#include "logretention.h"
#include "reporter.h"
#include "stationstore.h"

#include <QFileInfo>

namespace korvale {

LiveRun::LiveRun(const Setup &setup, QObject *parent)
    : QObject(parent)
    , m_setup(setup)
    , m_intake(*setup.clock)
    , m_log(*setup.clock)
    , m_counters(*setup.clock)
    , m_traffic(*setup.clock)
    , m_alerts(*setup.clock, *setup.alertOutput)
{
    m_links.setFirstAgwpeLink(m_firstLink);
    m_links.setRetryInterval(setup.connectInterval);
    m_connectTimer.setInterval(setup.connectInterval);
    connect(&m_connectTimer, &QTimer::timeout, this, &LiveRun::connectFirstEngine);
    connect(&m_links, &EngineLinks::listChanged, this, &LiveRun::followEngineList);
    connect(&m_links, &EngineLinks::statusChanged, this, [this](int engine, EngineLink::Status status) {
        if (engine == 0 && status == EngineLink::Status::Connected)
            m_lastLinkError.clear();
    });
    connect(&m_links, &EngineLinks::errorOccurred, this, [this](int engine, const QString &text) {
        if (engine == 0)
            reportLinkError(text);
    });

    if (!setup.dataDir.isEmpty()) {
        stations::StationStore::Options options;
        options.path = setup.dataDir + QStringLiteral("/stations.sqlite");
        options.daysKept = setup.daysKept;
        m_store = std::make_unique<stations::StationStore>(*setup.clock, m_stationIndex, options);
        connect(m_store.get(), &stations::StationStore::problem, this, &LiveRun::report);
    }

    // The order every read's packets take. The log has written a read's
    // records before anything else sees them; live packets are always
    // logged, captured, counted and kept in the database before the gate
    // passes them to the views; alerts come last, from live packets only.
    m_intake.addSink(m_log);
    m_intake.addSink(m_capture);
    m_intake.addSink(m_counters);
    if (m_store)
        m_intake.addSink(*m_store);
    m_intake.addSink(m_views.liveInput());
    m_intake.addSink(m_alerts);
    m_views.addLiveView(m_messages);
    m_views.addLiveView(m_traffic);

    m_log.setWriteFailureHandler([this] { report(QStringLiteral("error log occured")); });
    m_capture.setWriteFailureHandler([this](const QString &error) { report(error); });
    if (setup.logFiles.daily)
        m_log.setRotation(PacketLog::Rotation::Daily);
    m_log.setFileSwitchHandler([this](const QString &) { followLogFile(); });
    if (setup.reportFailuresOnce) {
        m_log.setFailureReports(PacketLog::FailureReports::Once);
        m_capture.setReportFailuresOnce(true);
    }
}

// Whoever watched the run may be gone by now: the links close quietly.
LiveRun::~LiveRun()
{
    m_links.blockSignals(true);
    m_firstLink.blockSignals(true);
    m_connectTimer.stop();
    m_links.stopAll();
    m_firstLink.close();
}

QStringList LiveRun::applySettings(const RunSettings &settings)
{
    const bool first = !std::exchange(m_settingsApplied, true);
    const RunSettings before = std::exchange(m_settings, settings);
    if (first || settings.myStation != before.myStation)
        m_messages.setMyCalls(myCalls());
    QStringList problems;
    if (first || settings.alerts != before.alerts || settings.myStation != before.myStation)
        problems = m_alerts.applySettings(settings.alerts, myCalls());
    if (first || settings.captureEnabled != before.captureEnabled)
        useCapture(settings.captureEnabled);
    if (m_started && settings.engines != before.engines)
        useEngines();
    return problems;
}

void LiveRun::start()
{
    if (m_started)
        return;
    if (m_log.open(m_setup.logDir) == PacketLog::OpenResult::FolderFailed) {
        if (!m_setup.logDirChecked)
            report(QStringLiteral("Error: Unable to create \"log\" folder"));
    } else {
        if (m_capture.isEnabled() && !openCapture())
            report(m_capture.errorString());
        removeOldFiles();
    }
    m_counters.markStart();
    if (m_store)
        m_store->open();
    m_started = true;
    // The other engines start now that the log is open; engine 1's AGWPE
    // link waits for the connection timer as it always has.
    m_links.setEngines(engineDescriptions(m_settings.engines));
    m_connectTimer.start();
}

void LiveRun::stop()
{
    // No new connection while the run ends.
    m_connectTimer.stop();
    m_firstLink.close();
    m_links.stopAll();
    if (m_store)
        m_store->close(); // the last batch written before the program ends
}

void LiveRun::reopenFiles()
{
    if (!m_started || !m_log.hasLog())
        return;
    // A file that cannot be opened again fails with each write, which
    // reports it.
    m_log.reopen();
    if (m_capture.isOpen() && !openCapture())
        report(m_capture.errorString());
}

// Called by the log before the new day's first record: that record's
// packet reaches the capture after the log, and so lands in the new day's
// capture too.
void LiveRun::followLogFile()
{
    if (m_capture.isOpen() && !openCapture())
        report(m_capture.errorString());
    removeOldFiles();
    emit logFileChanged(m_log.fileName());
}

// By the names' days: today and the days before it, daysKept in all.
void LiveRun::removeOldFiles()
{
    if (m_setup.logFiles.daysKept <= 0)
        return;
    const qint64 firstDayKept = PacketLog::dayOf(m_setup.clock->utcNow()) - (m_setup.logFiles.daysKept - 1);
    const RetentionResult result = removeLogsBefore(QFileInfo(m_log.fileName()).absolutePath(), firstDayKept);
    for (const QString &failure : result.failed)
        report(QStringLiteral("Unable to remove an old log: %1").arg(failure));
    if (!result.removed.isEmpty())
        emit oldFilesRemoved(result.removed);
}

void LiveRun::connectFirstEngine()
{
    if (!m_started || m_firstLink.isActive() || m_settings.engines.isEmpty())
        return;
    // Engine 1 of another kind, or switched off, has no use for this link.
    const EngineSettings &first = m_settings.engines.front();
    if (first.kind != EngineKind::Agwpe || !first.enabled)
        return;
    // A field that does not read leaves the link as it is.
    const EngineDescription described = engineDescription(first);
    if (!described.problem.isEmpty()) {
        reportLinkError(described.problem);
        return;
    }
    m_firstLink.connectTo(described.host, described.port);
}

// A saved list takes effect at once. Engines that did not change keep
// their links, engine 1's included; a changed engine 1 is closed and tried
// at its new place without waiting for the next tick.
void LiveRun::useEngines()
{
    const QList<EngineDescription> described = engineDescriptions(m_settings.engines);
    const bool firstChanged = m_links.count() == 0 || described.isEmpty() || !(m_links.engine(0) == described.front());
    m_links.setEngines(described);
    if (!firstChanged)
        return;
    m_lastLinkError.clear();
    m_firstLink.close();
    connectFirstEngine();
}

void LiveRun::followEngineList()
{
    if (m_store)
        m_store->setEngineNames(severalEngineNames());
    // Each capture stays with its engine; an engine added mid-run gets one
    // of its own.
    if (m_capture.isOpen() && !m_capture.followEngines(engineNames()))
        report(m_capture.errorString());
    emit enginesChanged();
}

QStringList LiveRun::engineNames() const
{
    QStringList names;
    for (const EngineSettings &engine : m_settings.engines)
        names << engine.displayName();
    return names;
}

QStringList LiveRun::severalEngineNames() const
{
    return m_settings.engines.size() > 1 ? engineNames() : QStringList();
}

bool LiveRun::openCapture()
{
    return m_capture.open(m_log.fileName(), engineNames());
}

void LiveRun::useCapture(bool enabled)
{
    m_capture.setEnabled(enabled);
    // Turned on in a run that started without it: the capture begins now.
    if (m_started && enabled && !m_capture.isOpen() && m_log.hasLog() && !openCapture())
        report(m_capture.errorString());
}

// An engine that fails the same way at every tick is reported once; a new
// endpoint or a connection that succeeded lets the next failure through.
void LiveRun::reportLinkError(const QString &text)
{
    if (text == m_lastLinkError)
        return;
    m_lastLinkError = text;
    m_setup.reporter->error(text);
}

void LiveRun::report(const QString &text)
{
    m_setup.reporter->message(text);
}

CallMatcher LiveRun::myCalls() const
{
    return CallMatcher(m_settings.myStation.call, m_settings.myStation.patterns);
}

} // namespace korvale
