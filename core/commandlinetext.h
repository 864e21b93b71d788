// What the programs' command lines share, so that korvale and
// korvale-convert answer alike: -h/--help and -v/--version, a help that
// names the program rather than the path it was started by, the version
// line, and a wrong command line told with where the help is, exit status 2.
#pragma once

#include <QString>
#include <QStringView>

class QCommandLineParser;

namespace korvale::commandline {

enum class Action {
    Run,         // go on with the options given
    ShowHelp,    // print the text on standard output, exit 0
    ShowVersion, // print the text on standard output, exit 0
    UsageError,  // print the program's name and the text on standard error, exit ExitUsage
};

inline constexpr int ExitUsage = 2;

inline constexpr QStringView HelpOption = u"help";
inline constexpr QStringView VersionOption = u"version";

// Declares -h/--help and -v/--version like the other options rather than
// through addHelpOption(), which also brings -? and --help-all, the latter
// for Qt's own options that a user of these programs has no need for.
void addHelpAndVersionOptions(QCommandLineParser &parser);

// The parser's help, its first line "Usage: program ..." whatever the
// executable is called, so that a renamed copy still prints the name the
// man page and README use.
QString helpText(const QCommandLineParser &parser, QStringView program);

// "program 0.2.0", with a line end.
QString versionText(QStringView program);

// message, then "See program --help.", each line ended.
QString usageErrorText(QStringView program, const QString &message);

} // namespace korvale::commandline
