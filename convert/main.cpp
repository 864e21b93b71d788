// korvale-convert: Korvale logs and AX.25 captures to text, pcap, CSV or JSON Lines.

#include "conversion.h"
#include "outputfile.h"
#include "recordwriters.h"
#include "systemfile.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>

using namespace korvale::convert;

namespace {

void printError(const QString &message)
{
    std::fprintf(stderr, "korvale-convert: %s\n", qUtf8Printable(message));
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    korvale::useBinaryStandardStreams();
    QCoreApplication::setApplicationName(QStringLiteral("korvale-convert"));
    QCoreApplication::setApplicationVersion(QStringLiteral(KORVALE_VERSION));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Converts Korvale logs and AX.25 captures (pcap or pcapng, link type 202 or 3; the kind is told by\n"
        "content) to monitor text, a pcap capture of link type 202, CSV, or JSON Lines (one object per record,\n"
        "with an \"aprs\" object for APRS packets). Problems in the input are reported with file and line or\n"
        "byte offset, the rest is converted, and the exit status is 1."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption toOption(QStringLiteral("to"), QStringLiteral("Output format: text, pcap, csv or json."),
                                      QStringLiteral("format"));
    const QCommandLineOption outputOption({QStringLiteral("o"), QStringLiteral("output")},
                                          QStringLiteral("Output file, given its name when the conversion has ended; - or none for "
                                                         "standard output."),
                                          QStringLiteral("file"), QStringLiteral("-"));
    parser.addOption(toOption);
    parser.addOption(outputOption);
    parser.addPositionalArgument(QStringLiteral("input"), QStringLiteral("Korvale logs, pcap or pcapng files; - for standard input."),
                                 QStringLiteral("INPUT..."));
    parser.process(app);

    const auto format = formatFromName(parser.value(toOption));
    if (!parser.isSet(toOption) || !format) {
        printError(parser.isSet(toOption)
                       ? QStringLiteral("unknown format \"%1\"; use text, pcap, csv or json").arg(parser.value(toOption))
                       : QStringLiteral("--to text|pcap|csv|json is required; see --help"));
        return 2;
    }
    const QStringList inputs = parser.positionalArguments();
    if (inputs.isEmpty()) {
        printError(QStringLiteral("no input files; see --help"));
        return 2;
    }

    // Checked before anything is opened for writing: reading a file that is
    // being written would empty it or, for a capture, read it back forever.
    const QString output = parser.value(outputOption);
    if (const QString same = inputThatIsOutput(output, inputs); !same.isEmpty()) {
        printError(QStringLiteral("the output %1 is the input %2; nothing converted")
                       .arg(output == QLatin1String("-") ? QStringLiteral("(standard output)") : output,
                            same == QLatin1String("-") ? QStringLiteral("(standard input)") : same));
        return 2;
    }

    OutputFile out;
    if (!out.open(output)) {
        printError(out.errorString());
        return 1;
    }
    QString error;
    const auto writer = makeWriter(*format, out, &error, printError, anyEngineCapture(inputs));
    if (!writer) {
        printError(error);
        return 1;
    }
    const ConversionResult result = convertInputs(inputs, *writer, printError);
    const bool finished = writer->finish();
    if (!finished)
        printError(writer->errorString());
    // A failed write leaves the output as it was. Records it could not hold
    // whole were reported one by one; the rest of it is kept.
    if (writer->writeFailed())
        return 1;
    if (!out.commit()) {
        printError(out.errorString());
        return 1;
    }
    return !finished || result.problems > 0 ? 1 : 0;
}
