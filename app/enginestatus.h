// The engines' state on screen: engine 1 in the status label as always
// ("not connected" in red, "connection..." in olive, "connected" in
// green), its tooltip what the engine said of itself or its KISS counters;
// every further engine in an indicator of the status bar.
#pragma once

#include "enginelink.h"
#include "themecolours.h"

#include <QObject>

class QLabel;
class QStatusBar;

namespace korvale {

class EngineIndicators;
class EnginesDialog;
class LiveRun;

class EngineStatus : public QObject
{
    Q_OBJECT

public:
    EngineStatus(QLabel &label, QStatusBar &bar, LiveRun &run, QObject *parent = nullptr);

    // Red, olive or green and the indicators' colours, in the theme's shades.
    void setColours(const ThemeColours &colours);
    EngineIndicators &indicators() const { return *m_indicators; }
    // The links' states in the Engines window, as they change, while the
    // run watches the engines the window edits (not the command line's).
    void showStatesIn(EnginesDialog &dialog, bool watchesStored);

private:
    void show(EngineLink::Status status);
    void colour();

    QLabel &m_label;
    LiveRun &m_run;
    EngineIndicators *m_indicators = nullptr;
    ThemeColours m_colours = LightColours;
    EngineLink::Status m_shown = EngineLink::Status::NotConnected;
};

} // namespace korvale
