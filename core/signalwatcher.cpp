#include "signalwatcher.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QSocketNotifier>

#ifdef Q_OS_UNIX
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#ifdef Q_OS_WIN
#include <QMutex>
#include <windows.h>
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

#ifdef Q_OS_WIN
namespace {

// The console's handler runs on a thread of its own: it hands the request
// to the watcher's thread, under a lock, as the watcher may be going.
QMutex watcherLock;
SignalWatcher *consoleWatcher = nullptr;

BOOL WINAPI onConsoleEvent(DWORD event)
{
    {
        QMutexLocker locker(&watcherLock);
        if (!consoleWatcher)
            return FALSE; // the default: the process ends at once
        SignalWatcher *watcher = consoleWatcher;
        QMetaObject::invokeMethod(watcher, [watcher] { emit watcher->terminationRequested(); }, Qt::QueuedConnection);
    }
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT)
        return TRUE;
    // The console closes, or the session ends: Windows ends the process as
    // soon as this returns (or after some seconds). Waiting here lets the
    // program close in order and end by itself, which ends this thread too.
    Sleep(INFINITE);
    return TRUE;
}

// A window program gets WM_ENDSESSION when the session ends; it is ended
// once the message has been handled, so the window closes right there.
class SessionEndFilter : public QAbstractNativeEventFilter
{
public:
    explicit SessionEndFilter(SignalWatcher *watcher)
        : m_watcher(watcher)
    {
    }

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *) override
    {
        const auto *msg = static_cast<const MSG *>(message);
        // Every top-level window gets the message; the program ends once.
        if (eventType == "windows_generic_MSG" && msg->message == WM_ENDSESSION && msg->wParam && !m_ended) {
            m_ended = true;
            emit m_watcher->terminationRequested();
        }
        return false;
    }

private:
    SignalWatcher *m_watcher;
    bool m_ended = false;
};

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
#ifdef Q_OS_WIN
    {
        QMutexLocker locker(&watcherLock);
        consoleWatcher = this;
    }
    SetConsoleCtrlHandler(onConsoleEvent, TRUE);
    if (QCoreApplication *app = QCoreApplication::instance()) {
        m_sessionEnd = std::make_unique<SessionEndFilter>(this);
        app->installNativeEventFilter(m_sessionEnd.get());
    }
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
#ifdef Q_OS_WIN
    SetConsoleCtrlHandler(onConsoleEvent, FALSE);
    QMutexLocker locker(&watcherLock);
    if (consoleWatcher == this)
        consoleWatcher = nullptr;
    if (m_sessionEnd && QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(m_sessionEnd.get());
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
