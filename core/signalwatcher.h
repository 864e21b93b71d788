// Turns SIGTERM and SIGINT into a Qt signal, so that a terminated process
// ends through its event loop: the program closes its window the way the
// close button does (the engine connection is closed and the window
// position stored), the engine simulator closes its sockets in order. A
// service also asks for SIGHUP, the daemons' "read your settings again".
#pragma once

#include <QObject>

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
};

} // namespace korvale
