#include "pausebutton.h"

#include "monitorview.h"

namespace korvale {

PauseButton::PauseButton(MonitorView &monitor, QObject *parent)
    : QAction(QStringLiteral("Pause"), parent)
{
    setObjectName(QStringLiteral("ActionPause"));
    setCheckable(true);
    setShortcut(Qt::Key_F9);
    connect(this, &QAction::toggled, &monitor, &MonitorView::setPaused);
    connect(this, &QAction::toggled, this, [this](bool paused) {
        if (!paused)
            setText(QStringLiteral("Pause"));
    });
    connect(&monitor, &MonitorView::pausedCountChanged, this, &PauseButton::showNewSincePause);
}

void PauseButton::showNewSincePause(qint64 newSincePause)
{
    if (isChecked())
        setText(QStringLiteral("Paused: %1 new").arg(newSincePause));
}

} // namespace korvale
