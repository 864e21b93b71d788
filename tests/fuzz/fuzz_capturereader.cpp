// pcap and pcapng files of any content through the capture reader, and
// every record it yields through the converter's text and CSV writers: no
// crash, no hang, no read past a record, a message naming the file and
// byte offset for every problem. Read again pausing after every problem,
// and with its first bytes handed over as already read, it must yield the
// same records.

#include "capturereader.h"
#include "recordwriters.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

void check(bool ok, const char *what)
{
    if (!ok) {
        std::fprintf(stderr, "fuzz_capturereader: %s\n", what);
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using namespace korvale;
    // The reader reads from a stream over the input's own bytes; fmemopen does
    // not take an empty buffer.
    QByteArray copy(reinterpret_cast<const char *>(data), qsizetype(size));
    if (copy.isEmpty())
        copy.append('\0');

    // "seconds port HEX" per record; the problems, or -1 when not opened.
    // head: bytes handed over as already read, the rest from the stream.
    auto readAll = [&](bool pause, QList<QByteArray> *records, qsizetype head = 0) -> qint64 {
        FILE *stream = fmemopen(copy.data() + head, size_t(copy.size() - head), "rb");
        check(stream != nullptr, "fmemopen failed");
        qint64 messages = 0;
        capture::CaptureReader reader([&messages](const QString &message) {
            check(message.startsWith(QLatin1String("fuzz.pcap: byte ")), "a message without the file and offset");
            ++messages;
        });
        if (!reader.openStream(stream, QStringLiteral("fuzz.pcap"), QByteArrayView(copy).first(head))) {
            check(reader.errorString().startsWith(QLatin1String("fuzz.pcap: ")), "an error that does not name the file");
            return -1;
        }
        reader.setPauseOnProblem(pause);
        QByteArray out;
        qint64 pauses = 0;
        qint64 position = 0;
        capture::CaptureRecord record;
        for (;;) {
            const bool got = reader.next(record);
            check(reader.position() >= position && reader.position() <= copy.size(), "a position out of order");
            position = reader.position();
            if (!got) {
                if (!reader.paused())
                    break;
                check(pause, "a pause that was not asked for");
                check(++pauses <= messages, "a pause without a problem");
                continue;
            }
            check(record.port >= -1 && record.port <= 15, "a port KISS cannot carry");
            check(record.frame.size() <= qsizetype(size), "a frame larger than the file");
            out.resize(0);
            convert::appendTextLine(out, record, true);
            check(out.endsWith('\n') && out.count('\n') == 1, "a text line that is not one line");
            out.resize(0);
            convert::appendCsvRow(out, record, true);
            check(out.endsWith("\r\n"), "a CSV row without CR LF");
            *records << QByteArray::number(record.utcMicroseconds) + ' ' + QByteArray::number(record.port) + ' '
                    + record.frame.toByteArray().toHex();
        }
        check(messages == reader.problemCount(), "problems counted but not reported");
        return messages;
    };
    QList<QByteArray> plain;
    QList<QByteArray> paused;
    const qint64 problems = readAll(false, &plain);
    check(readAll(true, &paused) == problems, "other problems when pausing");
    check(plain == paused, "other records when pausing");
    // The same bytes, the first part of them already taken from the stream
    // (as a caller that told the kind from them hands them over).
    QList<QByteArray> split;
    const qsizetype head = copy.size() > 1 ? qsizetype(data[0]) % copy.size() : 0;
    check(readAll(false, &split, head) == problems, "other problems with bytes handed over");
    check(plain == split, "other records with bytes handed over");
    return 0;
}
