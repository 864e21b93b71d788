// korvale-bench-intake: the program's own main window, built as the program
// builds it (real clock, real settings dialog, real log in a temporary base
// folder), fed by the engine simulator over loopback.
//
//   --mode log --port P --frames N
//       Monitor drawing off: reassembly, hex text, one log write per record,
//       counting. Measures from the end of the first read that brought
//       packets to the read that brought packet N, and checks the log holds
//       N records.
//   --mode burst --port P --frames N
//       The same with the monitor drawing: the whole window's pace.
//   --mode latency --port P --seconds S
//       Monitor drawing on, the simulator sending at a steady rate: how late
//       a 10 ms timer of the window's own event loop fires.
//   --views FILTER
//       With every view shown (the station list, the traffic chart, the
//       messages and the map) and FILTER in the filter field.
//   --engine ENGINE (repeatable)
//       Watch these engines instead of the simulator at --port, as the
//       program's --engine does (agwpe:HOST:PORT, kiss-tcp:HOST:PORT, ...);
//       packets are counted over all of them.
//
// Both print the resident memory at the end.
// Prints key=value lines.

#include "about.h"
#include "clock.h"
#include "enginesettings.h"
#include "korvalevelmora.h"
#include "reporter.h"
#include "programsettings.h"
#include "settings.h"
#include "theme.h"

#include <QApplication>
#include <QDockWidget>
#include <QEventLoop>
#include <QTableView>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

using namespace std::chrono_literals;

namespace {

// Reports go to standard error: a box would stop the measurement.
class StderrReporter final : public korvale::Reporter
{
public:
    void error(const QString &text) override { print(u"error", text); }
    void message(const QString &text) override { print(u"message", text); }
    void errorNow(const QString &text) override { print(u"error", text); }
    void warningNow(const QString &caption, const QString &text) override { print(caption, text); }

private:
    static void print(QStringView kind, const QString &text)
    {
        std::fprintf(stderr, "korvale-bench-intake: %s: %s\n", qPrintable(kind.toString()), qPrintable(text));
    }
};

qint64 countLines(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    qint64 lines = 0;
    while (!file.atEnd()) {
        const QByteArray chunk = file.read(1 << 20);
        lines += chunk.count('\n');
    }
    return lines;
}

// Page faults of this process so far that read nothing from disk: each
// first touch of fresh memory costs one.
long minorFaults()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

// CPU time of this process, user and system, in seconds.
double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval &t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Resident memory of this process now.
qint64 residentKib()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

// How long this thread has waited, runnable, for a CPU so far (the kernel's
// schedstat run delay), in ms; 0 where the kernel does not tell. On a shared
// machine a timer may fire late only because another process had the CPU:
// this tells that lateness from the event loop's own.
double runDelayMs()
{
    QFile schedstat(QStringLiteral("/proc/thread-self/schedstat"));
    if (!schedstat.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = schedstat.readAll().split(' ');
    return fields.size() > 1 ? double(fields[1].toLongLong()) / 1e6 : 0;
}

double percentile(std::vector<double> sorted, double p)
{
    if (sorted.empty())
        return 0;
    std::sort(sorted.begin(), sorted.end());
    const auto index = std::size_t(p * double(sorted.size() - 1) + 0.5);
    return sorted[std::min(index, sorted.size() - 1)];
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    QCommandLineParser parser;
    parser.addOptions({
        {QStringLiteral("mode"), QStringLiteral("log, burst or latency"), QStringLiteral("mode"), QStringLiteral("log")},
        {QStringLiteral("views"), QStringLiteral("Show every view, with this filter."), QStringLiteral("filter")},
        {QStringLiteral("no-capture"), QStringLiteral("Run with the capture off ([CAPTURE] Enabled=0).")},
        {QStringLiteral("port"), QStringLiteral("The simulator's port."), QStringLiteral("port")},
        {QStringLiteral("engine"), QStringLiteral("Watch this engine instead (repeatable), as the program's --engine."),
         QStringLiteral("engine")},
        {QStringLiteral("frames"), QStringLiteral("log: frames to take."), QStringLiteral("n"), QStringLiteral("500000")},
        {QStringLiteral("seconds"), QStringLiteral("latency: length of the measurement."), QStringLiteral("s"),
         QStringLiteral("20")},
        {QStringLiteral("timeout"), QStringLiteral("Give up after this many seconds."), QStringLiteral("s"),
         QStringLiteral("120")},
    });
    parser.process(app);
    const QString mode = parser.value(QStringLiteral("mode"));
    if (mode != u"log" && mode != u"burst" && mode != u"latency") {
        std::fprintf(stderr, "korvale-bench-intake: --mode log, burst or latency\n");
        return 2;
    }
    const bool latencyMode = mode == u"latency";
    const QString port = parser.value(QStringLiteral("port"));
    const qint64 wanted = parser.value(QStringLiteral("frames")).toLongLong();
    const int seconds = parser.value(QStringLiteral("seconds")).toInt();

    korvale::TrySetStyle(QString::fromUtf16(korvale::DefaultTheme));

    QTemporaryDir base;
    {
        // The settings dialog loads its endpoint from here, as in the program.
        QFile ini(base.filePath(QStringLiteral("settings.ini")));
        if (!ini.open(QIODevice::WriteOnly))
            return 1;
        ini.write("[MODEM1]\r\nModem1Host=127.0.0.1\r\nModem1Port=" + port.toLatin1() + "\r\n");
        if (parser.isSet(QStringLiteral("no-capture")))
            ini.write("[CAPTURE]\r\nEnabled=0\r\n");
    }

    korvale::SystemClock clock;
    StderrReporter reporter;
    korvale::ProgramSettings settings(base.filePath(QStringLiteral("settings.ini")));
    korvale::Environment environment;
    environment.useFolder(base.path());
    environment.settings = &settings;
    environment.clock = &clock;
    environment.reporter = &reporter;
    environment.connectInterval = 100ms; // no need to wait five seconds for the first attempt
    for (const QString &text : parser.values(QStringLiteral("engine"))) {
        const korvale::EngineSpec parsed = korvale::parseEngineSpec(text);
        if (!parsed.engine) {
            std::fprintf(stderr, "korvale-bench-intake: --engine %s: %s\n", qPrintable(text), qPrintable(parsed.error));
            return 2;
        }
        environment.engines.append(*parsed.engine);
    }
    const bool views = parser.isSet(QStringLiteral("views"));
    if (views)
        environment.filter = parser.value(QStringLiteral("views"));

    TForm1 form(environment);
    TAboutBox aboutBox;
    TSettingsBox settingsBox(settings, reporter);
    form.setDialogs(&aboutBox, &settingsBox);
    form.setMonitorDrawingEnabled(mode != u"log");
    for (QDockWidget *dock : form.findChildren<QDockWidget *>())
        dock->setVisible(views);
    form.resize(1200, 800); // room for the docks beside the monitor
    form.show();

    QTimer::singleShot(std::chrono::seconds(parser.value(QStringLiteral("timeout")).toInt()), &app, [&] {
        std::fprintf(stderr, "korvale-bench-intake: timed out after %lld packets\n",
                     static_cast<long long>(form.packetMonitor().packetCount()));
        std::exit(1);
    });

    QElapsedTimer clockRunning;
    clockRunning.start();
    qint64 firstBatchEnd = -1; // ns
    qint64 firstBatchPackets = 0;
    qint64 lastBatchEnd = -1;
    qint64 batches = 0;
    // CPU time over the same span: steadier than the pace on a shared
    // machine, where the other core's load moves the pace.
    double cpuAtFirstBatch = 0;
    long faultsAtFirstBatch = 0;
    long faultsAtLastBatch = 0;
    double cpuAtLastBatch = 0;

    // Latency: a 10 ms single-shot timer, armed again each time it fires.
    constexpr auto Tick = 10ms;
    std::vector<double> lateMs;
    std::vector<double> lateOwnMs; // less the time the thread waited for a CPU meanwhile
    double delayAtArm = 0;
    double delayAtStart = 0;
    QTimer tick;
    tick.setSingleShot(true);
    tick.setTimerType(Qt::PreciseTimer);
    qint64 armedAt = 0;
    qint64 measureStart = 0;
    qint64 packetsAtStart = 0;
    double cpuAtStart = 0;
    QObject::connect(&tick, &QTimer::timeout, &app, [&] {
        const qint64 now = clockRunning.nsecsElapsed();
        lateMs.push_back(double(now - armedAt) / 1e6 - double(Tick.count()));
        const double delay = runDelayMs();
        lateOwnMs.push_back(std::max(0.0, lateMs.back() - (delay - delayAtArm)));
        delayAtArm = delay;
        if (now - measureStart >= qint64(seconds) * 1'000'000'000) {
            app.quit();
            return;
        }
        armedAt = clockRunning.nsecsElapsed();
        tick.start(Tick);
    });

    // countersChanged closes the handling of one read: every record of it
    // has been written by then.
    QObject::connect(&form.packetMonitor(), &korvale::PacketMonitor::countersChanged, &app,
                     [&](qint64 packets, qint64) {
                         const qint64 now = clockRunning.nsecsElapsed();
                         ++batches;
                         if (firstBatchEnd < 0) {
                             firstBatchEnd = now;
                             firstBatchPackets = packets;
                             cpuAtFirstBatch = cpuSeconds();
                             faultsAtFirstBatch = minorFaults();
                             if (latencyMode) {
                                 measureStart = armedAt = now;
                                 delayAtArm = runDelayMs();
                                 packetsAtStart = packets;
                                 cpuAtStart = cpuSeconds();
                                 delayAtStart = delayAtArm;
                                 tick.start(Tick);
                             }
                         }
                         lastBatchEnd = now;
                         if (!latencyMode && packets >= wanted) {
                             cpuAtLastBatch = cpuSeconds();
                             faultsAtLastBatch = minorFaults();
                             app.quit();
                         }
                     });

    app.exec();

    const qint64 packets = form.packetMonitor().packetCount();
    QTextStream out(stdout);
    if (views) {
        // The list publishes its rows a few times a second: let it.
        QEventLoop settle;
        QTimer::singleShot(600ms, &settle, &QEventLoop::quit);
        settle.exec();
        if (auto *table = form.findChild<QTableView *>())
            out << "stations_listed=" << table->model()->rowCount() << '\n';
    }
    if (latencyMode) {
        const double window = double(clockRunning.nsecsElapsed() - measureStart) / 1e9;
        const double cpu = cpuSeconds() - cpuAtStart;
        out << "samples=" << lateMs.size() << '\n'
            << "frames_per_s=" << qRound(double(packets - packetsAtStart) / window) << '\n'
            << "late_median_ms=" << QString::number(percentile(lateMs, 0.5), 'f', 2) << '\n'
            << "late_p99_ms=" << QString::number(percentile(lateMs, 0.99), 'f', 2) << '\n'
            << "late_max_ms=" << QString::number(percentile(lateMs, 1.0), 'f', 2) << '\n'
            << "late_own_p99_ms=" << QString::number(percentile(lateOwnMs, 0.99), 'f', 2) << '\n'
            << "waited_for_cpu_percent="
            << QString::number((runDelayMs() - delayAtStart) / (window * 1e3) * 100, 'f', 1) << '\n'
            << "cpu_percent=" << QString::number(cpu / window * 100, 'f', 1) << '\n'
            << "rss_kib=" << residentKib() << '\n';
        return 0;
    }

    const double elapsed = double(lastBatchEnd - firstBatchEnd) / 1e9;
    const qint64 timed = packets - firstBatchPackets;
    const qint64 logLines = countLines(form.packetLog().fileName());
    out << "frames=" << packets << '\n'
        << "timed_frames=" << timed << '\n'
        << "seconds=" << QString::number(elapsed, 'f', 6) << '\n'
        << "frames_per_s=" << qRound64(double(timed) / elapsed) << '\n'
        << "cpu_ns_per_frame=" << qRound64((cpuAtLastBatch - cpuAtFirstBatch) * 1e9 / double(timed)) << '\n'
        << "minor_faults=" << (faultsAtLastBatch - faultsAtFirstBatch) << '\n'
        << "reads=" << batches << '\n'
        << "frames_per_read=" << QString::number(double(packets) / double(batches), 'f', 1) << '\n'
        << "log_records=" << logLines / 2 << '\n'
        << "rss_kib=" << residentKib() << '\n';
    out.flush();
    return logLines / 2 == packets ? 0 : 1;
}
