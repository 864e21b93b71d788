// The program's command line: what it asks for, or the text to print and
// leave with. Parsing prints nothing and never exits, so that main() picks
// where texts go and tests can feed any argument list.
#pragma once

#include "commandlinetext.h"
#include "enginesettings.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

namespace korvale::layout {

// Run starts the program with the options below.
using CommandLineAction = commandline::Action;

struct CommandLineOptions
{
    bool portable = false;  // --portable
    QString settingsFile;   // --settings FILE, as given; empty when absent
    QString logDir;         // --log-dir DIR, as given; empty when absent
    QString filter;         // --filter TEXT, a packet filter that parses; empty when absent
    // --engine ENGINE, each given, in order: they replace the engines of
    // settings.ini for this run. Empty when absent.
    QList<EngineSettings> engines;
};

struct CommandLineResult
{
    CommandLineAction action = CommandLineAction::Run;
    CommandLineOptions options;
    QString text; // the help, the version line or the error, each ending in a line break
};

inline constexpr int ExitUsage = commandline::ExitUsage;

// arguments[0] is the program, as in QCoreApplication::arguments().
CommandLineResult parseCommandLine(const QStringList &arguments);

// KORVALE_CONNECT_INTERVAL_MS shortens the five seconds the program waits
// before each attempt to reach an engine, for tests that start it many
// times. Unset or empty: the five seconds.
inline constexpr char ConnectIntervalVariable[] = "KORVALE_CONNECT_INTERVAL_MS";
inline constexpr std::chrono::milliseconds DefaultConnectInterval{5000};

struct ConnectIntervalResult
{
    std::chrono::milliseconds interval = DefaultConnectInterval;
    QString error; // ends in a line break; empty when the value was taken
};

// value is the variable's text; a whole number of milliseconds from 1 to
// the five seconds, or an error naming the variable and the value.
ConnectIntervalResult connectIntervalFrom(const std::optional<QString> &value);

// What --help prints.
QString helpText();

// What --version prints: "korvale <version>".
QString versionText();

} // namespace korvale::layout
