// The monitor's tools: above it Pause and the filter field, below it the
// find bar (Ctrl+F), and their entries at the top of the View menu.
#pragma once

#include <QObject>

class QAction;
class QColor;
class QMainWindow;
class QMenu;
class QToolBar;
class QWidget;

namespace korvale {

class FilterField;
class FindBar;
class MonitorView;
class PauseButton;

class MonitorToolBar : public QObject
{
    Q_OBJECT

public:
    // The monitor lies in clientArea; the View menu's entries go before
    // the action before. filter is the text to start with, empty for none.
    MonitorToolBar(QMainWindow &window, MonitorView &monitor, QWidget &clientArea, QMenu &viewMenu, QAction *before,
                   const QString &filter);

    FilterField &filter() const { return *m_filter; }
    // Shows the bar and filters for the text, as if typed.
    void filterFor(const QString &text);
    void setErrorColour(const QColor &colour);
    // The monitor takes the client area beyond the boxes above it, less the
    // find bar below it while that is open.
    void layOutClientArea();

private:
    void addViewActions(QMenu &viewMenu, QAction *before);

    MonitorView &m_monitor;
    QWidget &m_clientArea;
    QToolBar *m_toolBar = nullptr;
    PauseButton *m_pause = nullptr;
    FilterField *m_filter = nullptr;
    FindBar *m_findBar = nullptr;
};

} // namespace korvale
