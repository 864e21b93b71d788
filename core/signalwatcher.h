// Turns SIGTERM and SIGINT into a Qt signal, so that a terminated process
// ends through its event loop: the program closes its window the way the
// close button does (the engine connection is closed and the window
// position stored), the engine simulator closes its sockets in order. A
// service also asks for SIGHUP, the daemons' "read your settings again".
// Windows has no such signals; there the same comes of its console's
// Ctrl+C, Ctrl+Break and closing, and of the session's end (logging off,
// shutting down), which a window program learns from its window messages.
#pragma once

#include <QObject>

#include <memory>

class QAbstractNativeEventFilter;
class QSocketNotifier;

namespace korvale {

class SignalWatcher : public QObject
{
    Q_OBJECT

public:
    explicit SignalWatcher(QObject *parent = nullptr);
    ~SignalWatcher() override;

    // SIGHUP becomes reloadRequested() from now on (without it, SIGHUP
    // ends the process as it always has).
    void watchReload();

signals:
    void terminationRequested();
    void reloadRequested();

private:
    void onNotified();

    QSocketNotifier *m_notifier = nullptr;
    bool m_reload = false;
    std::unique_ptr<QAbstractNativeEventFilter> m_sessionEnd; // Windows only
};

} // namespace korvale
