// The output side of korvale-convert: one writer per format, each taking
// records one at a time and appending to an OutputFile (or, for pcap,
// handing them to the capture writer), so that nothing grows with the
// input's size.
#pragma once

#include "capturerecord.h"

#include <QByteArray>
#include <QString>
#include <QStringView>
#include <functional>
#include <memory>
#include <optional>

namespace korvale::convert {

class OutputFile;

enum class Format { Text, Pcap, Csv, Json };

std::optional<Format> formatFromName(QStringView name);

class RecordWriter
{
public:
    virtual ~RecordWriter() = default;
    // subSecond: the input's times carry fractions of a second.
    virtual void write(const capture::CaptureRecord &record, bool subSecond) = 0;
    // Writes what is left; false when any write failed (errorString()).
    virtual bool finish() = 0;
    virtual QString errorString() const = 0;
    // Whether a write to the output failed, so that it is not whole.
    virtual bool writeFailed() const = 0;
};

// Null with *error set when the output cannot be started. report receives
// one message per record the output cannot hold whole (a pcap record's time
// and length limits), naming the output and the byte offset. engineColumn
// gives the CSV output its last column, "engine", for inputs that are
// engines' captures; the other formats name a record's engine when it has
// one either way.
std::unique_ptr<RecordWriter> makeWriter(Format format, OutputFile &out, QString *error,
                                         const std::function<void(const QString &)> &report = {},
                                         bool engineColumn = false);

// "2024-01-30T18:05:09Z", with ".ffffff" before the Z when subSecond is set
// and the time is not a whole second; a year past 9999 or before 0 in full
// with its sign ("+12024-...", "-0001-...").
void appendUtcTime(QByteArray &out, qint64 utcMicroseconds, bool subSecond);

// The CSV header line and one row, each with CR LF (RFC 4180); with
// engineColumn a last column "engine", the record's engine or empty.
void appendCsvHeader(QByteArray &out, bool engineColumn = false);
void appendCsvRow(QByteArray &out, const capture::CaptureRecord &record, bool subSecond, bool engineColumn = false);

// "TIME PORT NOTATION" and a line feed; PORT is "ENGINE:PORT" ("VHF:1")
// for a record of an engine's capture.
void appendTextLine(QByteArray &out, const capture::CaptureRecord &record, bool subSecond);

} // namespace korvale::convert
