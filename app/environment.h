// What the main window is given from outside: the settings, the folders,
// a clock and a reporter, the timers' intervals and the command line's
// choices; tests give their own.
#pragma once

#include "clock.h"
#include "enginesettings.h"
#include "liverun.h"
#include "urlopener.h"

#include <QList>
#include <QString>
#include <chrono>

namespace korvale {

class ProgramSettings;
class Reporter;

// Everything the main window takes from outside, so tests can give it a
// folder, a clock and a reporter of their own.
struct Environment
{
    ProgramSettings *settings = nullptr; // settings.ini, read once at start
    QString logDir;                      // where each run's log and capture go
    // Where the station database goes (stations.sqlite); empty: the run
    // keeps no stations beyond itself.
    QString dataDir;

    // log/ in dir, as beside a portable executable.
    void useFolder(const QString &dir) { logDir = dir + QStringLiteral("/log"); }
    // The log folder was made and checked before the window (--log-dir, an
    // installed copy's folder), which named it if that failed.
    bool logDirChecked = false;
    const Clock *clock = nullptr;
    Reporter *reporter = nullptr;
    UrlOpener openUrl = systemUrlOpener();

    // The program always runs with these; tests may shorten them.
    std::chrono::milliseconds connectInterval{5000};
    std::chrono::milliseconds lastPacketInterval{500};
    std::chrono::milliseconds dateTimeInterval{1000};
    // Packets and counters of several reads are drawn together at most this
    // often; 0 draws every read at once.
    std::chrono::milliseconds monitorRefreshInterval{40};

    // The packet filter the window starts with, as typed; empty for none.
    QString filter;
    // The engines of the command line: when not empty they replace the
    // settings' engines for this run, and a Save of the settings does not
    // change which engines the run watches.
    QList<EngineSettings> engines;

    // What the run is given of this: its folders, settings, clock and
    // reporter; its alerts go to alertOutput.
    LiveRun::Setup runSetup(alerts::AlertOutput *alertOutput) const;
};


} // namespace korvale
