#include "conversion.h"

#include "enginecapture.h"
#include "framesource.h"
#include "recordwriters.h"

#include <QFile>

#include <algorithm>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace korvale::convert {

namespace {

struct FileId
{
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const FileId &) const = default;
};

std::optional<FileId> fileId(const QString &name, int standardFd)
{
    struct stat st {};
    const int result = name == QLatin1String("-") ? ::fstat(standardFd, &st)
                                                  : ::stat(QFile::encodeName(name).constData(), &st);
    // Only files can be emptied or read back: a terminal or /dev/null is
    // shared harmlessly.
    if (result != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    return FileId{st.st_dev, st.st_ino};
}

} // namespace

QString inputThatIsOutput(const QString &output, const QStringList &inputs)
{
    const std::optional<FileId> out = fileId(output, STDOUT_FILENO);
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
