#include "monitortoolbar.h"

#include "filterfield.h"
#include "findbar.h"
#include "monitorview.h"
#include "pausebutton.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QToolBar>

namespace korvale {

MonitorToolBar::MonitorToolBar(QMainWindow &window, MonitorView &monitor, QWidget &clientArea, QMenu &viewMenu,
                               QAction *before, const QString &filter)
    : QObject(&window)
    , m_monitor(monitor)
    , m_clientArea(clientArea)
{
    m_toolBar = window.addToolBar(QStringLiteral("Monitor"));
    m_toolBar->setObjectName(QStringLiteral("MonitorToolBar"));
    m_toolBar->setMovable(false);
    m_pause = new PauseButton(monitor, &window);
    m_toolBar->addAction(m_pause);
    m_filter = new FilterField(monitor, m_toolBar);
    m_toolBar->addWidget(m_filter->field());
    m_toolBar->addWidget(m_filter->errorLabel());
    if (!filter.isEmpty())
        m_filter->setText(filter);

    m_findBar = new FindBar(&monitor, &clientArea);
    m_findBar->setObjectName(QStringLiteral("FindBar"));
    m_findBar->hide();
    connect(m_findBar, &FindBar::closed, this, &MonitorToolBar::layOutClientArea);
    addViewActions(viewMenu, before);
}

void MonitorToolBar::addViewActions(QMenu &viewMenu, QAction *before)
{
    QAction *toolBar = m_toolBar->toggleViewAction();
    toolBar->setText(QStringLiteral("Pause and filter bar"));
    QWidget *window = m_toolBar->parentWidget();
    QAction *find = new QAction(QStringLiteral("Find..."), window);
    find->setShortcut(QKeySequence::Find);
    connect(find, &QAction::triggered, this, [this] {
        m_findBar->open();
        layOutClientArea();
    });
    QAction *next = new QAction(QStringLiteral("Find next"), window);
    next->setShortcut(Qt::Key_F3);
    connect(next, &QAction::triggered, m_findBar, &FindBar::findNext);
    QAction *previous = new QAction(QStringLiteral("Find previous"), window);
    previous->setShortcut(Qt::SHIFT | Qt::Key_F3);
    connect(previous, &QAction::triggered, m_findBar, &FindBar::findPrevious);
    viewMenu.insertActions(before, {m_pause, find, next, previous, toolBar});
    viewMenu.insertSeparator(before);
}

void MonitorToolBar::filterFor(const QString &text)
{
    m_toolBar->show();
    m_filter->setText(text);
}

void MonitorToolBar::setErrorColour(const QColor &colour)
{
    m_filter->setErrorColour(colour);
}

void MonitorToolBar::layOutClientArea()
{
    const QSize area = m_clientArea.size();
    const int find = m_findBar->isVisible() ? m_findBar->sizeHint().height() : 0;
    // As designed: 8 px left, 5 px right and 1 px below the monitor.
    m_monitor.setGeometry(8, 111, area.width() - 13, area.height() - 112 - find);
    if (find > 0)
        m_findBar->setGeometry(8, area.height() - 1 - find, area.width() - 13, find);
}

} // namespace korvale
