// What [VIEW] keeps of the window: the View menu's lines of a packet's
// block (decoded, APRS, hex and text) and its units, with File > Capture
// to pcap beside them ([CAPTURE]), and the window's size, maximized state
// and docks. They are read from the settings in one place and written
// back in one place; the My station dialog sets the same units, and the
// menu follows it.
#pragma once

#include "packetmonitor.h"

#include <QObject>

class QAction;
class QMainWindow;

namespace Ui {
class TForm1;
}

namespace korvale {

class ProgramSettings;
class Reporter;

class ViewActions : public QObject
{
    Q_OBJECT

public:
    ViewActions(Ui::TForm1 &ui, ProgramSettings &settings, Reporter &reporter, QObject *parent = nullptr);

    // Checks the actions as [VIEW] and [CAPTURE] hold them, telling no one.
    void readSettings();
    // The block's lines and units as checked; no engine names.
    BlockLayout blockLayout() const;

    // The window's size, maximized state and docks as stored; its place
    // stays with the two keys of [PROGRAM].
    void restoreWindow(QMainWindow &window) const;
    // False when the settings could not be written.
    bool saveWindow(const QMainWindow &window);

signals:
    // A line or the units changed: the blocks are laid out anew.
    void layoutChanged();

private:
    void write(QAction *chosen);
    void followUnits();

    Ui::TForm1 &m_ui;
    ProgramSettings &m_settings;
    Reporter &m_reporter;
};

} // namespace korvale
