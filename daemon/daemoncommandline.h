// korvaled's command line: what it asks for, or the text to print and
// leave with. Parsing prints nothing and never exits, so that main() picks
// where texts go and tests and the fuzzer can feed any argument list.
#pragma once

#include "commandlinetext.h"
#include "enginesettings.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace korvale::service {

struct DaemonOptions
{
    QString settingsFile; // --settings FILE, as given; empty when absent
    QString logDir;       // --log-dir DIR
    QString dataDir;      // --data-dir DIR: the station database's folder
    // --engine ENGINE, each given, in order: they replace the engines of
    // settings.ini for as long as the service runs.
    QList<EngineSettings> engines;
};

struct DaemonCommandLine
{
    commandline::Action action = commandline::Action::Run;
    DaemonOptions options;
    QString text; // the help, the version line or the error, each ending in a line break
};

// arguments[0] is the program, as in QCoreApplication::arguments().
DaemonCommandLine parseDaemonCommandLine(const QStringList &arguments);

// What --help prints.
QString daemonHelpText();

} // namespace korvale::service
