// Turns SIGTERM and SIGINT into a Qt signal, so that a terminated process
// ends through its event loop: the program closes its window the way the
// close button does (the engine connection is closed and the window
// position stored), the engine simulator closes its sockets in order.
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

signals:
    void terminationRequested();

private:
    void onNotified();

    QSocketNotifier *m_notifier = nullptr;
};

} // namespace korvale
