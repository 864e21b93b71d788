// How long a service takes to be ready: starts the command with
// NOTIFY_SOCKET naming a socket of its own, and prints the seconds until
// READY=1 arrived, then the service's resident memory a second later, and
// ends it with SIGTERM, timing that too.
//
//   korvale-bench-ready COMMAND [ARGUMENT...]
#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

qint64 rssKib(qint64 pid)
{
    QFile file(QStringLiteral("/proc/%1/status").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QStringList command = app.arguments().mid(1);
    if (command.isEmpty()) {
        std::fputs("usage: korvale-bench-ready COMMAND [ARGUMENT...]\n", stderr);
        return 2;
    }
    QTemporaryDir dir;
    const QByteArray path = (dir.path() + QStringLiteral("/notify")).toLocal8Bit();
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.constData(), std::size_t(path.size()));
    if (::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0)
        return 1;

    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("NOTIFY_SOCKET"), QString::fromLocal8Bit(path));
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer clock;
    clock.start();
    process.start(command.takeFirst(), command);
    double ready = -1;
    while (clock.elapsed() < 10'000 && ready < 0) {
        pollfd waiting{fd, POLLIN, 0};
        if (::poll(&waiting, 1, 100) <= 0)
            continue;
        char buffer[4096];
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got > 0 && QByteArray(buffer, qsizetype(got)).split('\n').contains("READY=1"))
            ready = double(clock.nsecsElapsed()) / 1e9;
    }
    QThread::sleep(1);
    const qint64 rss = rssKib(process.processId());
    clock.restart();
    ::kill(pid_t(process.processId()), SIGTERM);
    process.waitForFinished(10'000);
    std::printf("ready_s=%.3f\nrss_after_start_kib=%lld\nstop_s=%.3f\nexit_code=%d\n", ready, rss,
                double(clock.nsecsElapsed()) / 1e9, process.exitCode());
    return ready < 0 ? 1 : 0;
}
