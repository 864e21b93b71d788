#include "convertcommandline.h"

#include <QCommandLineParser>

#include <cstdio>
#ifdef Q_OS_WIN
#include <io.h>
#else
#include <unistd.h>
#endif

using namespace Qt::StringLiterals;

namespace korvale::convert {

namespace {

constexpr QStringView Program = u"korvale-convert";
const QString ToOption = u"to"_s;
const QString OutputOption = u"output"_s;

void declareOptions(QCommandLineParser &parser)
{
    parser.setApplicationDescription(
        u"Converts Korvale logs and AX.25 captures (pcap or pcapng, link type 202 or 3; the kind is told by\n"
        "content) to monitor text, a pcap capture of link type 202, CSV, or JSON Lines (one object per record,\n"
        "with an \"aprs\" object for APRS packets). Problems in the input are reported with file and line or\n"
        "byte offset, the rest is converted, and the exit status is 1; a wrong command line exits 2."_s);
    commandline::addHelpAndVersionOptions(parser);
    parser.addOptions({
        {ToOption, u"Output format: text, pcap, csv or json."_s, u"format"_s},
        {{u"o"_s, OutputOption},
         u"Output file, given its name when the conversion has ended; - or none for standard output (a pcap "
         "capture goes to a terminal with - only)."_s,
         u"file"_s},
    });
    parser.addPositionalArgument(u"input"_s, u"Korvale logs, pcap or pcapng files; - for standard input."_s,
                                 u"INPUT..."_s);
}

ConvertCommandLine usageError(const QString &text)
{
    return {commandline::Action::UsageError, {}, commandline::usageErrorText(Program, text)};
}

} // namespace

ConvertCommandLine parseConvertCommandLine(const QStringList &arguments, bool outputIsTerminal)
{
    QCommandLineParser parser;
    declareOptions(parser);
    if (!parser.parse(arguments))
        return usageError(parser.errorText());
    if (parser.isSet(commandline::HelpOption.toString()))
        return {commandline::Action::ShowHelp, {}, commandline::helpText(parser, Program)};
    if (parser.isSet(commandline::VersionOption.toString()))
        return {commandline::Action::ShowVersion, {}, commandline::versionText(Program)};
    for (const QString &name : {ToOption, OutputOption}) {
        if (parser.values(name).size() > 1)
            return usageError(u"--%1 given more than once."_s.arg(name));
    }
    if (!parser.isSet(ToOption))
        return usageError(u"--to text|pcap|csv|json is required."_s);
    const std::optional<Format> format = formatFromName(parser.value(ToOption));
    if (!format)
        return usageError(u"unknown format \"%1\"; use text, pcap, csv or json."_s.arg(parser.value(ToOption)));
    ConvertCommandLine result;
    result.options.format = *format;
    result.options.output = parser.isSet(OutputOption) ? parser.value(OutputOption) : u"-"_s;
    result.options.inputs = parser.positionalArguments();
    if (result.options.inputs.isEmpty())
        return usageError(u"no input files."_s);
    if (result.options.output.isEmpty())
        return usageError(u"-o needs a file name, or - for standard output."_s);
    // As gzip: binary on a terminal is noise, and may set it in odd modes.
    if (*format == Format::Pcap && outputIsTerminal && !parser.isSet(OutputOption)) {
        return usageError(u"a pcap capture is not written to a terminal; give -o FILE, or -o - to write it there "
                          "all the same."_s);
    }
    return result;
}

bool standardOutputIsTerminal()
{
#ifdef Q_OS_WIN
    return _isatty(_fileno(stdout)) != 0;
#else
    return ::isatty(STDOUT_FILENO) == 1;
#endif
}

} // namespace korvale::convert
