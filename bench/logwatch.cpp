// korvale-bench-logwatch: watches a running program from outside. It
// follows the program's log as it grows, counting records (two CRLF lines
// each), and the simulator's standard error for the moment the first frame
// goes out, and reads the program's resident memory at chosen record
// counts. One clock stamps everything, polled every millisecond.
//
// Usage: korvale-bench-logwatch --log-dir DIR --records N [--mark M]
//            [--pid PID] [--rss-every K] [--sim-stderr FILE] [--timeout SECONDS]
// Prints key=value lines; times are seconds since the watcher started.

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The simulator writes this line just before it sends the first frame.
constexpr char FirstFrameLine[] = "raw frames on";

struct Options
{
    std::string logDir;
    long long records = 0;
    long long mark = -1;
    long pid = 0;
    long long rssEvery = 0;
    std::string simStderr;
    double timeout = 120;
};

[[noreturn]] void usage()
{
    std::fprintf(stderr, "usage: korvale-bench-logwatch --log-dir DIR --records N [--mark M] [--pid PID] "
                         "[--rss-every K] [--sim-stderr FILE] [--timeout SECONDS]\n");
    std::exit(2);
}

Options parse(int argc, char *argv[])
{
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (i + 1 >= argc)
            usage();
        const char *value = argv[++i];
        if (arg == "--log-dir")
            o.logDir = value;
        else if (arg == "--records")
            o.records = std::atoll(value);
        else if (arg == "--mark")
            o.mark = std::atoll(value);
        else if (arg == "--pid")
            o.pid = std::atol(value);
        else if (arg == "--rss-every")
            o.rssEvery = std::atoll(value);
        else if (arg == "--sim-stderr")
            o.simStderr = value;
        else if (arg == "--timeout")
            o.timeout = std::atof(value);
        else
            usage();
    }
    if (o.logDir.empty() || o.records <= 0)
        usage();
    return o;
}

std::optional<std::string> findLog(const std::string &dir)
{
    DIR *d = ::opendir(dir.c_str());
    if (!d)
        return std::nullopt;
    std::optional<std::string> found;
    while (const dirent *entry = ::readdir(d)) {
        const std::string name = entry->d_name;
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".log") == 0) {
            found = dir + '/' + name;
            break;
        }
    }
    ::closedir(d);
    return found;
}

// A /proc/PID/status field in KiB, -1 when unreadable.
long statusKiB(long pid, const char *field)
{
    if (pid <= 0)
        return -1;
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    const std::size_t length = std::strlen(field);
    while (std::getline(in, line)) {
        if (line.compare(0, length, field) == 0 && line.size() > length && line[length] == ':')
            return std::atol(line.c_str() + length + 1);
    }
    return -1;
}

// Reads what a growing file gained since the last call.
class Follower
{
public:
    explicit Follower(std::string path) : m_path(std::move(path)) {}
    ~Follower()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }

    // Calls onBytes for each new piece; false while the file cannot be opened.
    template<typename F>
    bool poll(F onBytes)
    {
        if (m_fd < 0)
            m_fd = ::open(m_path.c_str(), O_RDONLY);
        if (m_fd < 0)
            return false;
        for (;;) {
            const ssize_t got = ::read(m_fd, m_buffer.data(), m_buffer.size());
            if (got <= 0)
                return true;
            onBytes(m_buffer.data(), std::size_t(got));
        }
    }

private:
    std::string m_path;
    int m_fd = -1;
    std::vector<char> m_buffer = std::vector<char>(1 << 20);
};

} // namespace

int main(int argc, char *argv[])
{
    const Options o = parse(argc, argv);
    const Clock::time_point start = Clock::now();
    const auto since = [start](Clock::time_point t) { return std::chrono::duration<double>(t - start).count(); };

    std::optional<Follower> log;
    std::optional<Follower> sim;
    if (!o.simStderr.empty())
        sim.emplace(o.simStderr);
    std::string simText;

    long long lines = 0;
    long long bytes = 0;
    std::optional<Clock::time_point> firstFrame, logNonEmpty, markReached, done;
    long rssMark = -1;
    long rssDone = -1;
    std::string rssSeries; // resident KiB at every rssEvery records
    long long nextRssAt = o.rssEvery;

    while (!done) {
        const Clock::time_point now = Clock::now();
        if (std::chrono::duration<double>(now - start).count() > o.timeout)
            break;
        if (sim && !firstFrame) {
            sim->poll([&](const char *p, std::size_t n) { simText.append(p, n); });
            if (simText.find(FirstFrameLine) != std::string::npos)
                firstFrame = now;
        }
        if (!log) {
            if (const auto path = findLog(o.logDir))
                log.emplace(*path);
        }
        if (log) {
            log->poll([&](const char *p, std::size_t n) {
                bytes += (long long)n;
                lines += std::count(p, p + n, '\n');
            });
            const Clock::time_point seen = Clock::now();
            if (bytes > 0 && !logNonEmpty)
                logNonEmpty = seen;
            const long long records = lines / 2;
            if (o.mark >= 0 && !markReached && records >= o.mark) {
                markReached = seen;
                rssMark = statusKiB(o.pid, "VmRSS");
            }
            while (o.rssEvery > 0 && records >= nextRssAt && nextRssAt <= o.records) {
                if (!rssSeries.empty())
                    rssSeries += ',';
                rssSeries += std::to_string(statusKiB(o.pid, "VmRSS"));
                nextRssAt += o.rssEvery;
            }
            if (records >= o.records) {
                done = seen;
                rssDone = statusKiB(o.pid, "VmRSS");
                break;
            }
        }
        std::this_thread::sleep_for(1ms);
    }

    const auto print = [&](const char *key, const std::optional<Clock::time_point> &t) {
        if (t)
            std::printf("%s=%.6f\n", key, since(*t));
        else
            std::printf("%s=\n", key);
    };
    std::printf("records=%lld\nlog_bytes=%lld\n", lines / 2, bytes);
    print("t_first_frame", firstFrame);
    print("t_log_nonempty", logNonEmpty);
    print("t_mark", markReached);
    print("t_done", done);
    if (firstFrame && done)
        std::printf("seconds_from_first_frame=%.6f\n", std::chrono::duration<double>(*done - *firstFrame).count());
    if (logNonEmpty && done)
        std::printf("seconds_from_log_nonempty=%.6f\n", std::chrono::duration<double>(*done - *logNonEmpty).count());
    std::printf("rss_mark_kib=%ld\nrss_done_kib=%ld\nhwm_kib=%ld\n", rssMark, rssDone, statusKiB(o.pid, "VmHWM"));
    if (o.rssEvery > 0)
        std::printf("rss_series_kib=%s\n", rssSeries.c_str());
    if (!done) {
        std::fprintf(stderr, "korvale-bench-logwatch: %lld of %lld records before the timeout\n", lines / 2,
                     o.records);
        return 1;
    }
    return 0;
}
