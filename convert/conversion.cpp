#include "conversion.h"

#include "enginecapture.h"
#include "framesource.h"
#include "recordwriters.h"
#include "systemfile.h"

#include <algorithm>
#include <optional>
#include <unistd.h>

namespace korvale::convert {

namespace {

// Only files can be emptied or read back: a terminal or /dev/null is
// shared harmlessly.
std::optional<FileIdentity> fileId(const QString &name, int standardFd)
{
    return name == QLatin1String("-") ? regularFileIdentity(standardFd) : regularFileIdentity(name);
}

} // namespace

QString inputThatIsOutput(const QString &output, const QStringList &inputs)
{
    const std::optional<FileIdentity> out = fileId(output, STDOUT_FILENO);
    if (!out)
        return {};
    for (const QString &input : inputs) {
        if (fileId(input, STDIN_FILENO) == out)
            return input;
    }
    return {};
}

bool anyEngineCapture(const QStringList &inputs)
{
    return std::any_of(inputs.begin(), inputs.end(),
                       [](const QString &input) { return !capture::engineOfCapture(input).isEmpty(); });
}

ConversionResult convertInputs(const QStringList &inputs, RecordWriter &writer,
                               const std::function<void(const QString &)> &report)
{
    ConversionResult result;
    for (const QString &input : inputs) {
        QString error;
        auto source = capture::openFrameSource(input, report, &error);
        if (!source) {
            report(error);
            ++result.problems;
            continue;
        }
        const bool subSecond = source->hasSubSecondTimes();
        const QByteArray engine = capture::engineOfCapture(input).toUtf8();
        capture::CaptureRecord record;
        while (source->next(record)) {
            record.engine = engine;
            writer.write(record, subSecond);
            ++result.records;
        }
        result.problems += source->problemCount();
    }
    return result;
}

} // namespace korvale::convert
