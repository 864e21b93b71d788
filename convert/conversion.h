// The reading side of korvale-convert: every input opened by its content
// and streamed record by record into one writer.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>

namespace korvale::convert {

class RecordWriter;

struct ConversionResult
{
    qint64 records = 0;  // records written
    qint64 problems = 0; // messages reported: inputs that could not be read, bad lines or records
};

// Reads each input in turn and writes its records; report receives one
// message per problem, naming the file and the line or byte offset.
ConversionResult convertInputs(const QStringList &inputs, RecordWriter &writer,
                               const std::function<void(const QString &)> &report);

// Whether any input is an engine's capture (capture::engineOfCapture), so
// that the CSV output gets its engine column.
bool anyEngineCapture(const QStringList &inputs);

// The first input that is the output file itself (the same device and
// inode, so that hard links and other spellings count), or an empty string.
// "-" stands for standard input or output; names that do not exist yet
// match nothing.
QString inputThatIsOutput(const QString &output, const QStringList &inputs);

} // namespace korvale::convert
