// The status panel: the three group boxes above the monitor (the engine's
// state, the UTC clock, the counters with the time since the last packet
// and the logo) and the status bar's one panel, the local clock. It shows
// what it is given; the window's timers say when.
#pragma once

#include "themecolours.h"

#include <QObject>
#include <QTimer>
#include <chrono>

class QColor;
class QLabel;

namespace Ui {
class TForm1;
}

namespace korvale {

class Clock;
class PacketMonitor;

class StatusPanel : public QObject
{
    Q_OBJECT

public:
    // Counters are drawn together at most every refresh (0: at once), as
    // the monitor draws its packets.
    StatusPanel(Ui::TForm1 &ui, const Clock &clock, const PacketMonitor &counters,
                std::chrono::milliseconds refresh, QObject *parent = nullptr);

    // The UTC clock and the local one: TimerDateTimeTimer.
    void showDateTime();
    // The time since the last packet: TimerLastPacketTimer.
    void showTimeSinceLastPacket();
    void showCounters();
    // The colours the panel sets itself, in the theme's shades.
    void setColours(const ThemeColours &colours);

    QLabel *localClock() const { return m_localClock; }

private:
    void applyFonts();

    Ui::TForm1 &m_ui;
    const Clock &m_clock;
    const PacketMonitor &m_counters;
    QLabel *m_localClock = nullptr; // the status bar's one panel
    QTimer m_countersTimer;         // coalesces counter updates like the monitor's drawing
};

// A label's own text colour: the theme's style sheet leaves label colours alone.
void setLabelColour(QLabel *label, const QColor &colour);

} // namespace korvale
