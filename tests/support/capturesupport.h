// Hand-made capture files for the reader and converter tests, and the
// outside tools (tshark, capinfos) that every capture we write is read by.
#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QList>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QtEndian>
#include <QtTest>

#include <fcntl.h>
#include <unistd.h>

namespace korvale::test {

inline void putU32(QByteArray &out, quint32 v, bool bigEndian)
{
    char b[4];
    if (bigEndian)
        qToBigEndian(v, b);
    else
        qToLittleEndian(v, b);
    out.append(b, 4);
}

inline void putU16(QByteArray &out, quint16 v, bool bigEndian)
{
    char b[2];
    if (bigEndian)
        qToBigEndian(v, b);
    else
        qToLittleEndian(v, b);
    out.append(b, 2);
}

inline QByteArray pcapHeader(quint32 linkType, bool bigEndian = false, bool nano = false, quint32 snapLength = 65536)
{
    QByteArray out;
    putU32(out, nano ? 0xa1b23c4d : 0xa1b2c3d4, bigEndian);
    putU16(out, 2, bigEndian);
    putU16(out, 4, bigEndian);
    putU32(out, 0, bigEndian);
    putU32(out, 0, bigEndian);
    putU32(out, snapLength, bigEndian);
    putU32(out, linkType, bigEndian);
    return out;
}

// A record holding data; originalLength (when larger) says it was cut.
inline QByteArray pcapRecord(quint32 seconds, quint32 fraction, const QByteArray &data, quint32 originalLength = 0,
                             bool bigEndian = false)
{
    QByteArray out;
    putU32(out, seconds, bigEndian);
    putU32(out, fraction, bigEndian);
    putU32(out, quint32(data.size()), bigEndian);
    putU32(out, originalLength ? originalLength : quint32(data.size()), bigEndian);
    return out + data;
}

// A pcapng section of one interface with microsecond times and the given
// packets (enhanced packet blocks), little-endian.
inline QByteArray pcapngFile(quint16 linkType, const QList<QPair<quint64, QByteArray>> &packets)
{
    QByteArray out;
    putU32(out, 0x0A0D0D0A, false);
    putU32(out, 28, false);
    putU32(out, 0x1A2B3C4D, false);
    putU16(out, 1, false);
    putU16(out, 0, false);
    putU32(out, 0xFFFFFFFF, false);
    putU32(out, 0xFFFFFFFF, false);
    putU32(out, 28, false);

    putU32(out, 1, false);
    putU32(out, 20, false);
    putU16(out, linkType, false);
    putU16(out, 0, false);
    putU32(out, 65536, false);
    putU32(out, 20, false);

    for (const auto &[micros, data] : packets) {
        const quint32 padded = quint32((data.size() + 3) & ~3);
        const quint32 length = 32 + padded;
        putU32(out, 6, false);
        putU32(out, length, false);
        putU32(out, 0, false);
        putU32(out, quint32(micros >> 32), false);
        putU32(out, quint32(micros), false);
        putU32(out, quint32(data.size()), false);
        putU32(out, quint32(data.size()), false);
        out += data;
        out += QByteArray(padded - data.size(), '\0');
        putU32(out, length, false);
    }
    return out;
}

// pcapng blocks one at a time, in either byte order, for files of several
// sections and interfaces.
inline QByteArray pcapngBlock(quint32 type, const QByteArray &body, bool bigEndian = false)
{
    QByteArray padded = body;
    padded.append(QByteArray((4 - body.size() % 4) % 4, '\0'));
    const quint32 length = quint32(12 + padded.size());
    QByteArray out;
    putU32(out, type, bigEndian);
    putU32(out, length, bigEndian);
    out += padded;
    putU32(out, length, bigEndian);
    return out;
}

inline QByteArray pcapngSectionHeader(bool bigEndian = false)
{
    QByteArray body;
    putU32(body, 0x1A2B3C4D, bigEndian);
    putU16(body, 1, bigEndian);
    putU16(body, 0, bigEndian);
    putU32(body, 0xFFFFFFFF, bigEndian);
    putU32(body, 0xFFFFFFFF, bigEndian);
    return pcapngBlock(0x0A0D0D0A, body, bigEndian);
}

// tsresol: the if_tsresol byte, or -1 for none (microseconds);
// offsetSeconds: if_tsoffset when not 0.
inline QByteArray pcapngInterface(quint16 linkType, bool bigEndian = false, int tsresol = -1, qint64 offsetSeconds = 0)
{
    QByteArray body;
    putU16(body, linkType, bigEndian);
    putU16(body, 0, bigEndian);
    putU32(body, 65536, bigEndian);
    if (tsresol >= 0) {
        putU16(body, 9, bigEndian);
        putU16(body, 1, bigEndian);
        body.append(char(tsresol));
        body.append(QByteArray(3, '\0'));
    }
    if (offsetSeconds != 0) {
        putU16(body, 14, bigEndian);
        putU16(body, 8, bigEndian);
        putU32(body, quint32(quint64(offsetSeconds) >> (bigEndian ? 32 : 0)), bigEndian);
        putU32(body, quint32(quint64(offsetSeconds) >> (bigEndian ? 0 : 32)), bigEndian);
    }
    if (tsresol >= 0 || offsetSeconds != 0)
        body.append(QByteArray(4, '\0')); // opt_endofopt
    return pcapngBlock(1, body, bigEndian);
}

// An enhanced packet block; ticks at the interface's resolution.
inline QByteArray pcapngPacket(quint32 interface, quint64 ticks, const QByteArray &data, bool bigEndian = false)
{
    QByteArray body;
    putU32(body, interface, bigEndian);
    putU32(body, quint32(ticks >> 32), bigEndian);
    putU32(body, quint32(ticks), bigEndian);
    putU32(body, quint32(data.size()), bigEndian);
    putU32(body, quint32(data.size()), bigEndian);
    return pcapngBlock(6, body + data, bigEndian);
}

inline bool haveTool(const QString &name)
{
    return !QStandardPaths::findExecutable(name).isEmpty();
}

struct ToolRun
{
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// A program run to its end; with input, that is written to its standard
// input, a pipe, which is then closed.
inline ToolRun runTool(const QString &program, const QStringList &arguments, int timeoutMs = 60000,
                       const QByteArray *input = nullptr)
{
    QProcess process;
    process.start(program, arguments);
    ToolRun run;
    if (input) {
        if (!process.waitForStarted())
            return run;
        process.write(*input);
        process.closeWriteChannel();
    }
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
        return run;
    }
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

inline ToolRun runToolWithInput(const QString &program, const QStringList &arguments, const QByteArray &input,
                                int timeoutMs = 60000)
{
    return runTool(program, arguments, timeoutMs, &input);
}

// What tshark's dissectors see in a capture, read from its full dissection
// (-V) as a person reads it: one "port|source|destination" per frame, the
// port from the KISS summary line ("KISS: Data frame, Port 2"), "-" for a
// frame without KISS byte.
inline QStringList tsharkFrames(const QString &file, QByteArray *errors = nullptr)
{
    const ToolRun run = runTool(QStringLiteral("tshark"), {QStringLiteral("-r"), file, QStringLiteral("-V")});
    if (errors)
        *errors = run.err;
    QStringList frames;
    QString port, source, destination;
    bool inFrame = false;
    const auto finish = [&] {
        if (inFrame)
            frames << port + u'|' + source + u'|' + destination;
        port = QStringLiteral("-");
        source.clear();
        destination.clear();
    };
    static const QRegularExpression kiss(QStringLiteral("^KISS: Data frame, Port (\\d+)"));
    for (const QString &line : QString::fromUtf8(run.out).split(u'\n')) {
        if (line.startsWith(QLatin1String("Frame "))) {
            finish();
            inFrame = true;
        } else if (const auto match = kiss.match(line); match.hasMatch()) {
            port = match.captured(1);
        } else if (line.startsWith(QLatin1String("    Source: ")) && source.isEmpty()) {
            source = line.mid(12);
        } else if (line.startsWith(QLatin1String("    Destination: ")) && destination.isEmpty()) {
            destination = line.mid(17);
        }
    }
    finish();
    return frames;
}

// The full dissection, as a person reads it.
inline QString tsharkVerbose(const QString &file)
{
    return QString::fromUtf8(runTool(QStringLiteral("tshark"), {QStringLiteral("-r"), file, QStringLiteral("-V")}).out);
}

inline QString capinfos(const QString &file)
{
    return QString::fromUtf8(runTool(QStringLiteral("capinfos"), {file}).out);
}

// Opens a FIFO for writing when its reader has it open, else -1 at once
// (always on Windows, which has no FIFOs; its tests skip before).
inline int openFifoWriterNow(const QString &fifo)
{
#ifdef Q_OS_WIN
    Q_UNUSED(fifo);
    return -1;
#else
    const int fd = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0)
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
#endif
}

// Opens a FIFO for writing once its reader has opened it; -1 after 10 s.
inline int openFifoWriter(const QString &fifo)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 10000) {
        if (const int fd = openFifoWriterNow(fifo); fd >= 0)
            return fd;
        QTest::qSleep(10);
    }
    return -1;
}

inline bool writeAll(int fd, const QByteArray &bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

} // namespace korvale::test
