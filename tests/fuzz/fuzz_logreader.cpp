// The log reader on arbitrary bytes, read in pieces of every size so that
// lines fall across reads: it must never crash or hang, never invent a
// byte, and report a problem rather than drop a line silently. Read again
// pausing after every problem and every read, and starting from bytes read
// before (as from a pipe whose kind was told first), it must yield the same
// records. The detection of an input's kind runs on the same bytes.

#include "framesource.h"
#include "logreader.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sys/mman.h>
#include <unistd.h>

namespace {

void check(bool ok, const char *what)
{
    if (!ok) {
        std::fprintf(stderr, "fuzz_logreader: %s\n", what);
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using korvale::capture::CaptureRecord;
    using korvale::capture::LogReader;
    if (size == 0)
        return 0;
    // The first byte picks the read size, the rest is the file.
    const qsizetype readSize = 1 + data[0] % 64;
    const QByteArray content(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));

    const QByteArray lower = content.toLower();
    const qsizetype lines = content.count('\n') + 1;

    // "seconds HEX" per record, and the problems, read with or without pauses.
    auto readAll = [&](bool pause, QList<QByteArray> *records) {
        const int fd = memfd_create("log", 0);
        check(fd >= 0, "memfd_create failed");
        check(::write(fd, content.constData(), size_t(content.size())) == content.size(), "write failed");
        ::lseek(fd, 0, SEEK_SET);

        qint64 messages = 0;
        LogReader reader([&messages](const QString &message) {
            check(message.startsWith(QLatin1String("fuzz.log:")), "a message that does not name the file");
            ++messages;
        }, readSize);
        if (pause) {
            // The first bytes as read already, the rest from the descriptor.
            const qsizetype head = std::min<qsizetype>(content.size(), data[0] * 7);
            ::lseek(fd, head, SEEK_SET);
            reader.openStream(fd, QStringLiteral("fuzz.log"), QByteArrayView(content).first(head));
        } else {
            reader.openDescriptor(fd, QStringLiteral("fuzz.log"));
        }
        reader.setPauseOnProblem(pause);
        // Besides a pause per problem, one per read and per run of lines.
        const qint64 timePauses = content.size() / readSize + lines / LogReader::MaxLinesPerCall + 2;

        qint64 pauses = 0;
        qint64 position = 0;
        CaptureRecord record;
        for (;;) {
            const bool got = reader.next(record);
            check(reader.position() >= position && reader.position() <= content.size(), "a position out of order");
            position = reader.position();
            if (!got) {
                if (!reader.paused())
                    break;
                check(pause, "a pause that was not asked for");
                check(++pauses <= messages + timePauses, "more pauses than problems and reads");
                continue;
            }
            check(records->size() < lines / 2 + 1, "more records than line pairs");
            // The data line is in the file right after a line end, ended by
            // one or by the end of the file.
            const QByteArray hex = "\n" + record.frame.toByteArray().toHex();
            qsizetype at = lower.indexOf(hex);
            bool found = false;
            while (at >= 0 && !found) {
                const qsizetype end = at + hex.size();
                found = end == lower.size() || lower[end] == '\n' || lower[end] == '\r';
                at = lower.indexOf(hex, at + 1);
            }
            check(found, "a frame that is not a line of the file");
            check(record.port == -1, "a log record with a port");
            check(record.utcMicroseconds % 1'000'000 == 0, "a log time with a fraction");
            *records << QByteArray::number(record.utcMicroseconds) + hex;
        }
        check(messages == reader.problemCount(), "problems counted but not reported");
        check(position == content.size(), "the end short of the file's size");
        if (!pause)
            ::close(fd); // openStream() gave it to the reader
        return messages;
    };
    const auto kind = korvale::capture::detectInputKind(content);
    check(kind >= korvale::capture::InputKind::Unknown && kind <= korvale::capture::InputKind::PcapNg,
          "no kind detected");
    QList<QByteArray> plain;
    QList<QByteArray> paused;
    const qint64 problems = readAll(false, &plain);
    check(readAll(true, &paused) == problems, "other problems when pausing");
    check(plain == paused, "other records when pausing");
    return 0;
}
