// Any bytes as an AX.25 frame through korvale-convert's JSON writer: one
// line that is one JSON object, valid UTF-8, with no raw control character
// (C1 included) nor line or paragraph separator, whatever the frame holds
// (APRS or not, cut short, bytes that are not text).

#include "capturerecord.h"
#include "jsonwriter.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

void check(bool ok, const char *what, const QByteArray &line)
{
    if (!ok) {
        std::fprintf(stderr, "fuzz_jsonrecord: %s: %s\n", what, line.constData());
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // A copy of exactly the input's size, so a read past the end is caught.
    const QByteArray frame(reinterpret_cast<const char *>(data), qsizetype(size));
    korvale::capture::CaptureRecord record;
    record.utcMicroseconds = 1'781'565'000'250'000;
    record.port = size > 0 ? data[0] % 16 - 1 : -1;
    record.frame = frame;

    QByteArray line;
    korvale::convert::appendJsonRecord(line, record, true);
    check(line.endsWith('\n') && line.count('\n') == 1, "not one line", line);
    line.chop(1);
    for (const char c : line)
        check(uchar(c) >= 0x20, "raw control character", line);
    check(QString::fromUtf8(line).toUtf8() == line, "not valid UTF-8", line);
    for (const QChar c : QString::fromUtf8(line)) {
        check(c.unicode() < 0x80 || c.unicode() > 0x9f, "raw C1 control character", line);
        check(c.unicode() != 0x2028 && c.unicode() != 0x2029, "raw line or paragraph separator", line);
    }
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(line, &error);
    check(error.error == QJsonParseError::NoError && doc.isObject(), "not a JSON object", line);
    check(doc.object().value(QStringLiteral("hex")).toString().size() == frame.size() * 2, "hex is not the frame",
          line);
    return 0;
}
