// A Korvale log read a record at a time: a time-stamp line
// "yyyy-mm-ddThh:nn:ssUTC" (the time separator may be any one character)
// and a line of hex digits, each ended by CR LF or a bare LF. An empty hex
// line is a frame without data. Lines that do not fit are reported with the
// file's name and the line number, and reading goes on.
#pragma once

#include "framesource.h"

#include <QByteArray>
#include <QByteArrayView>
#include <vector>

namespace korvale::capture {

// The mark an editor may put before the first line of UTF-8 text; a log may
// begin with it.
inline constexpr QByteArrayView Utf8ByteOrderMark("\xEF\xBB\xBF");

class LogReader final : public FrameSource
{
public:
    // Lines longer than this cannot be records (the longest frame is 64 KiB,
    // 128 Ki hex digits): they are reported and skipped, so a file without
    // line ends cannot make memory grow.
    static constexpr qsizetype MaxLineLength = 1 << 20;

    static constexpr qsizetype DefaultReadSize = 1 << 20;

    // With pauses on (setPauseOnProblem), lines passed over without a record
    // before next() pauses: some 40 us of blank lines.
    static constexpr int MaxLinesPerCall = 16384;

    // readSize: bytes asked of the system at a time (tests make it small so
    // that lines fall across reads).
    explicit LogReader(Report report, qsizetype readSize = DefaultReadSize);
    ~LogReader() override;

    // False with errorString() naming the file when it cannot be opened.
    bool open(const QString &path);
    // Reads from an open descriptor (not closed here); name is used in messages.
    void openDescriptor(int fd, const QString &name);
    // Reads alreadyRead, then goes on from fd, which is closed with the
    // reader: for a pipe whose start was read to tell its kind.
    void openStream(int fd, const QString &name, QByteArrayView alreadyRead);
    const QString &errorString() const { return m_error; }

    bool next(CaptureRecord &record) override;
    bool hasSubSecondTimes() const override { return false; }
    qint64 position() const override { return m_readTotal - qint64(m_end - m_begin); }

    // Parses one time-stamp line without its line end: seconds since the
    // Unix epoch, or false.
    static bool parseStamp(QByteArrayView line, qint64 *secondsSinceEpoch);

private:
    // TooLong: the line was reported as too long, its rest is passed over by
    // the next calls. Pause: a pausing reader passed over a long stretch.
    enum class LineStatus { Line, TooLong, Pause, End };
    LineStatus nextLine(QByteArrayView *line);
    bool fill();
    bool decodeHex(QByteArrayView line);
    bool stampOf(QByteArrayView line, qint64 *seconds);
    qsizetype stampAtEnd(QByteArrayView line, qint64 *seconds);
    void takeStamp(qint64 seconds);
    void reportAt(qint64 line, const QString &what);

    QString m_name;
    QString m_error;
    size_t m_readSize = DefaultReadSize;
    int m_fd = -1;
    bool m_ownsFd = false;
    bool m_atEnd = false;
    bool m_skipping = false; // passing over the rest of a line too long to be a record
    int m_fillsThisCall = 0; // reads by the current next()

    std::vector<char> m_buffer;
    size_t m_begin = 0; // first unread byte
    size_t m_end = 0;   // end of the bytes read
    size_t m_scanned = 0; // m_begin..m_scanned holds no line end
    qint64 m_line = 0;  // number of the last line taken
    qint64 m_readTotal = 0; // bytes read from the descriptor

    bool m_haveStamp = false;
    bool m_skipData = false; // the next line is the data of a record already reported
    qint64 m_stampLine = 0;
    qint64 m_seconds = 0;

    // Most records share their second with the one before: its line and
    // value are kept so the common case costs one comparison (1,200,000
    // records convert to pcap in 0.08 s, 0.105 s parsing every stamp).
    QByteArray m_lastStamp;
    qint64 m_lastSeconds = 0;

    QByteArray m_frame; // reused for every record
};

} // namespace korvale::capture
