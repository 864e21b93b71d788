// The status bar's indicators of the engines after the first: one compact
// label each, the engine's name in the colour of its state, its tooltip the
// state, what the engine said of itself or its KISS counters, and the last
// error. Engine 1 keeps the window's own status label; with one engine there
// is no indicator at all. Where the bar is too narrow for them in one row
// they wrap onto more, and the bar grows a row for each: the window never
// has to be wider than the screen to show them.
#pragma once

#include "enginelinks.h"
#include "enginesettings.h"
#include "themecolours.h"

#include <QList>
#include <QObject>
#include <functional>

class QLabel;
class QStatusBar;

namespace korvale {

class IndicatorFlow;

class EngineIndicators : public QObject
{
    Q_OBJECT

public:
    // engines gives the run's engines as the operator named them, by the
    // index of their links.
    using Engines = std::function<const QList<EngineSettings> &()>;
    EngineIndicators(QStatusBar &bar, const EngineLinks &links, Engines engines, QObject *parent = nullptr);

    void setColours(const ThemeColours &colours);
    // The label of engine index (1 for the second engine); nullptr for the
    // first or beyond the list.
    QLabel *indicator(int index) const;

private:
    void rebuild();
    void show(int index);

    QStatusBar &m_bar;
    const EngineLinks &m_links;
    Engines m_engines;
    IndicatorFlow *m_flow = nullptr; // made with the first indicator
    int m_rowHeight = 0;             // the bar's own height: one row
    ThemeColours m_colours = LightColours;
    QList<QLabel *> m_labels; // engine index - 1
};

// "VHF (kiss-tcp, 127.0.0.1:8001)": the first line of an engine's tooltip.
QString engineHeading(const EngineSettings &engine);

// "connected", "connection...", "not connected" or "off": the words of the
// status label.
QString engineStateText(EngineLink::Status status, bool enabled);

} // namespace korvale
