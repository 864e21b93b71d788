// Turns SIGTERM and SIGINT into a Qt signal, so a terminated program closes
// its window the way the close button does: the engine connection is
// closed and the window position is stored.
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
