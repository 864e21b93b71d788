#include "signalwatcher.h"

#include <QSocketNotifier>

#ifdef Q_OS_UNIX
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace korvale {

#ifdef Q_OS_UNIX
namespace {

// A signal handler may only write to a descriptor: the event loop reads the
// other end (the self-pipe pattern).
int signalPipe[2] = {-1, -1};

// The byte says which signal came.
void onSignal(int signal)
{
    const char byte = char(signal);
    [[maybe_unused]] const auto written = ::write(signalPipe[0], &byte, 1);
}

} // namespace
#endif

SignalWatcher::SignalWatcher(QObject *parent)
    : QObject(parent)
{
#ifdef Q_OS_UNIX
    if (signalPipe[0] < 0 && ::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0)
        return;
    ::fcntl(signalPipe[0], F_SETFL, O_NONBLOCK);
    ::fcntl(signalPipe[1], F_SETFL, O_NONBLOCK);
    m_notifier = new QSocketNotifier(signalPipe[1], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &SignalWatcher::onNotified);

    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
#endif
}

SignalWatcher::~SignalWatcher()
{
#ifdef Q_OS_UNIX
    ::signal(SIGTERM, SIG_DFL);
    ::signal(SIGINT, SIG_DFL);
    if (m_reload)
        ::signal(SIGHUP, SIG_DFL);
#endif
}

void SignalWatcher::watchReload()
{
#ifdef Q_OS_UNIX
    if (!m_notifier)
        return;
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGHUP, &action, nullptr);
    m_reload = true;
#endif
}

void SignalWatcher::onNotified()
{
    bool terminate = false;
    bool reload = false;
#ifdef Q_OS_UNIX
    char buffer[16];
    qsizetype got = 0;
    while ((got = ::read(signalPipe[1], buffer, sizeof buffer)) > 0) {
        for (qsizetype i = 0; i < got; ++i) {
            if (buffer[i] == char(SIGHUP))
                reload = true;
            else
                terminate = true;
        }
    }
#else
    terminate = true;
#endif
    // Several reloads waiting are one; an end asked for wins over them.
    if (terminate)
        emit terminationRequested();
    else if (reload)
        emit reloadRequested();
}

} // namespace korvale
