// korvale-convert's command line: what it asks for, or the text to print
// and leave with. Parsing prints nothing and never exits, so that main()
// picks where texts go and tests can feed any argument list.
#pragma once

#include "commandlinetext.h"
#include "recordwriters.h"

#include <QString>
#include <QStringList>

namespace korvale::convert {

struct ConvertOptions
{
    Format format = Format::Text; // --to
    QString output;               // -o, as given; "-" for standard output, also when absent
    QStringList inputs;           // in order; "-" for standard input
};

struct ConvertCommandLine
{
    commandline::Action action = commandline::Action::Run;
    ConvertOptions options;
    QString text; // the help, the version line or the error, each ending in a line break
};

// arguments[0] is the program, as in QCoreApplication::arguments().
// outputIsTerminal: standard output is a terminal, where a capture is not
// written unless -o - asks for it.
ConvertCommandLine parseConvertCommandLine(const QStringList &arguments, bool outputIsTerminal);

// Whether standard output is a terminal (a console on Windows).
bool standardOutputIsTerminal();

} // namespace korvale::convert
