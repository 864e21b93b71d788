// korvale-convert: Korvale logs and AX.25 captures to text, pcap, CSV or JSON Lines.

#include "conversion.h"
#include "convertcommandline.h"
#include "outputfile.h"
#include "recordwriters.h"
#include "systemfile.h"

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

    const ConvertCommandLine commandLine
            = parseConvertCommandLine(QCoreApplication::arguments(), standardOutputIsTerminal());
    switch (commandLine.action) {
    case korvale::commandline::Action::ShowHelp:
    case korvale::commandline::Action::ShowVersion:
        std::fputs(commandLine.text.toLocal8Bit().constData(), stdout);
        return 0;
    case korvale::commandline::Action::UsageError:
        std::fputs(("korvale-convert: " + commandLine.text).toLocal8Bit().constData(), stderr);
        return korvale::commandline::ExitUsage;
    case korvale::commandline::Action::Run:
        break;
    }
    const QString &output = commandLine.options.output;
    const QStringList &inputs = commandLine.options.inputs;

    // Checked before anything is opened for writing: reading a file that is
    // being written would empty it or, for a capture, read it back forever.
    if (const QString same = inputThatIsOutput(output, inputs); !same.isEmpty()) {
        printError(QStringLiteral("the output %1 is the input %2; nothing converted")
                       .arg(output == QLatin1String("-") ? QStringLiteral("(standard output)") : output,
                            same == QLatin1String("-") ? QStringLiteral("(standard input)") : same));
        return korvale::commandline::ExitUsage;
    }

    OutputFile out;
    if (!out.open(output)) {
        printError(out.errorString());
        return 1;
    }
    QString error;
    const auto writer = makeWriter(commandLine.options.format, out, &error, printError, anyEngineCapture(inputs));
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
