// A month in a minute: the run that korvaled runs (daily logs and
// captures, the station database, reports once), fed by the simulator at
// its rate, with a clock that runs a month in about a minute, so that the
// run crosses every UTC midnight of it. Prints key=value lines: the frames
// taken, the logs made, the records in each and whether every record lies
// in the file of its own day, and the resident memory at each day's switch.
//
//   korvale-bench-month --port PORT --frames N --dir DIR [--days 31.5] [--seconds 60]
#include "clock.h"
#include "liverun.h"
#include "logretention.h"
#include "procstatus.h"
#include "reporter.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>

#include <cstdio>

using namespace korvale;
using namespace std::chrono_literals;

namespace {

// The system's steady clock, with a UTC reading that runs factor times as
// fast from start.
class FastClock final : public Clock
{
public:
    FastClock(DateTime start, double factor) : m_start(start), m_factor(factor) { m_elapsed.start(); }
    DateTime utcNow() const override { return {m_start.msecs + qint64(double(m_elapsed.nsecsElapsed()) / 1e6 * m_factor)}; }
    DateTime localNow() const override { return utcNow(); }
    std::chrono::milliseconds steadyNow() const override { return m_system.steadyNow(); }
    QChar timeSeparator() const override { return QLatin1Char(':'); }

private:
    DateTime m_start;
    double m_factor;
    QElapsedTimer m_elapsed;
    SystemClock m_system;
};

class NullReporter final : public Reporter
{
public:
    void error(const QString &text) override { std::fprintf(stderr, "error: %s\n", qPrintable(text)); }
    void message(const QString &text) override { std::fprintf(stderr, "message: %s\n", qPrintable(text)); }
    void errorNow(const QString &text) override { error(text); }
    void warningNow(const QString &, const QString &text) override { error(text); }
};

class NullAlerts final : public alerts::AlertOutput
{
public:
    void show(const alerts::Notification &) override {}
};

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addOptions({{u"port"_qs, u"simulator port"_qs, u"port"_qs},
                       {u"frames"_qs, u"frames the simulator sends"_qs, u"n"_qs},
                       {u"dir"_qs, u"folder for log/ and the database"_qs, u"dir"_qs},
                       {u"days"_qs, u"days of the fast clock per --seconds"_qs, u"days"_qs, u"31.5"_qs},
                       {u"seconds"_qs, u"real seconds for --days"_qs, u"s"_qs, u"60"_qs}});
    parser.process(app);
    const qint64 frames = parser.value(u"frames"_qs).toLongLong();
    const double factor = parser.value(u"days"_qs).toDouble() * 86400.0 / parser.value(u"seconds"_qs).toDouble();
    const QString dir = parser.value(u"dir"_qs);

    FastClock clock(DateTime::fromFields(2027, 1, 1), factor);
    NullReporter reporter;
    NullAlerts alerts;
    LiveRun::Setup setup;
    setup.logDir = dir + u"/log"_qs;
    setup.dataDir = dir;
    setup.logFiles.daily = true;
    setup.reportFailuresOnce = true;
    setup.clock = &clock;
    setup.reporter = &reporter;
    setup.alertOutput = &alerts;
    setup.connectInterval = 100ms;
    QDir().mkpath(setup.logDir);
    LiveRun run(setup);
    RunSettings settings;
    settings.engines.front().endpoint = {u"127.0.0.1"_qs, parser.value(u"port"_qs)};
    run.applySettings(settings);

    QStringList rss;
    QObject::connect(&run, &LiveRun::logFileChanged, [&] { rss << QString::number(bench::statusKb("VmRSS:")); });
    QElapsedTimer wall;
    wall.start();
    QTimer poll;
    poll.setInterval(50);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (run.counters().packetCount() >= frames || wall.elapsed() > 300'000)
            app.quit();
    });
    run.start();
    run.connectFirstEngine();
    poll.start();
    app.exec();
    run.stop();
    const double seconds = double(wall.elapsed()) / 1000;

    // Every record of every log, by the day in its name.
    qint64 records = 0;
    qint64 misplaced = 0;
    QStringList perLog;
    const QStringList logs = QDir(setup.logDir).entryList({u"*.log"_qs}, QDir::Files, QDir::Name);
    for (const QString &name : logs) {
        QFile file(setup.logDir + u'/' + name);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QByteArray day = name.left(10).toLatin1();
        qint64 inFile = 0;
        while (!file.atEnd()) {
            const QByteArray line = file.readLine();
            if (!line.endsWith("UTC\r\n"))
                continue;
            ++inFile;
            if (!line.startsWith(day))
                ++misplaced;
        }
        records += inFile;
        perLog << QString::number(inFile);
    }
    std::printf("frames_taken=%lld\nseconds=%.1f\nlogs=%lld\ncaptures=%lld\nrecords=%lld\nmisplaced=%lld\n"
                "records_per_log=%s\nrss_at_switches_kib=%s\nrss_end_kib=%lld\nfirst_log=%s\nlast_log=%s\n",
                qint64(run.counters().packetCount()), seconds, qint64(logs.size()),
                qint64(QDir(setup.logDir).entryList({u"*.pcap"_qs}, QDir::Files).size()), records, misplaced,
                qPrintable(perLog.join(u',')), qPrintable(rss.join(u',')), bench::statusKb("VmRSS:"),
                qPrintable(logs.value(0)), qPrintable(logs.value(logs.size() - 1)));
    return 0;
}
