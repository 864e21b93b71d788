#include "conversion.h"

#include "framesource.h"
#include "recordwriters.h"

namespace korvale::convert {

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
        capture::CaptureRecord record;
        while (source->next(record)) {
            writer.write(record, subSecond);
            ++result.records;
        }
        result.problems += source->problemCount();
    }
    return result;
}

} // namespace korvale::convert
