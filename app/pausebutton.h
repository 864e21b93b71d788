// Pause (F9): the monitor stands still while packets go on arriving, and
// the button says how many came since.
#pragma once

#include <QAction>

namespace korvale {

class MonitorView;

class PauseButton : public QAction
{
    Q_OBJECT

public:
    PauseButton(MonitorView &monitor, QObject *parent = nullptr);

private:
    void showNewSincePause(qint64 newSincePause);
};

} // namespace korvale
