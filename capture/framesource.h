// Reading recorded frames one at a time, whatever file holds them: a
// Korvale log or a capture. Memory stays flat whatever the file's size.
#pragma once

#include "capturerecord.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace korvale::capture {

class FrameSource
{
public:
    // Receives one message per problem, already naming the file and the
    // line or byte offset, e.g. "old.log:12: not a time stamp ...".
    using Report = std::function<void(const QString &message)>;

    explicit FrameSource(Report report)
        : m_report(std::move(report))
    {
    }
    virtual ~FrameSource() = default;
    FrameSource(const FrameSource &) = delete;
    FrameSource &operator=(const FrameSource &) = delete;

    // The next record; its frame stays valid until the next call. False at
    // the end of the input, also when the rest of it cannot be read (that
    // is reported first).
    virtual bool next(CaptureRecord &record) = 0;

    // Whether the times carry fractions of a second (a capture's do, a
    // log's are whole seconds).
    virtual bool hasSubSecondTimes() const = 0;

    // Bytes of the input taken so far, for a progress bar: up to the end of
    // the last record returned or passed over. -1 when it cannot be told.
    virtual qint64 position() const { return -1; }

    // Problems reported so far.
    qint64 problemCount() const { return m_problems; }

    // With this on, next() also returns false right after it reported a
    // problem, and after passing over a long stretch that held no record (a
    // line without an end, thousands of blank lines), with paused() true: a
    // caller that reads in short time slices is then never held up by any
    // input. next() goes on from there.
    void setPauseOnProblem(bool on) { m_pauseOnProblem = on; }
    bool pausesOnProblem() const { return m_pauseOnProblem; }
    // Whether the last next() returned false for such a pause rather than
    // for the end.
    bool paused() const { return m_paused; }

protected:
    void report(const QString &message)
    {
        ++m_problems;
        m_pausePending = m_pauseOnProblem;
        if (m_report)
            m_report(message);
    }

    // For next() in the middle of a long stretch without a record: true
    // when it should return false now, as for a problem.
    bool pauseForTime()
    {
        m_paused = m_pauseOnProblem;
        return m_paused;
    }
    // For the start of next().
    void clearPause() { m_paused = m_pausePending = false; }
    // For next() before it reads on past a problem: true when it should
    // return false now instead.
    bool pauseNow()
    {
        m_paused = m_pausePending;
        m_pausePending = false;
        return m_paused;
    }

private:
    Report m_report;
    qint64 m_problems = 0;
    bool m_pauseOnProblem = false;
    bool m_pausePending = false;
    bool m_paused = false;
};

enum class InputKind {
    Unknown,    // none of the kinds below
    KorvaleLog, // also an empty file or one of blank lines: a run that received nothing
    Pcap,       // either byte order, microsecond or nanosecond times
    PcapNg,
};

// Tells the kind from the first bytes of an input (up to 64 KiB are
// enough): the magic numbers of pcap and pcapng, else a log when any of its
// lines is a time stamp, also after a byte order mark or NUL bytes (a torn
// first record or a line of junk is a damaged log, reported line by line
// when it is read). Never from the file's name.
InputKind detectInputKind(QByteArrayView head);

// What to do with an input that is not a regular file.
enum class OtherInputs {
    Stream, // read a pipe, FIFO or terminal as it comes (opening a FIFO waits for its writer)
    Refuse, // refused at once, without waiting for anything
};

// An input opened once: its kind is told from the bytes read first, and
// reading goes on from them on the same descriptor, so that a pipe loses
// nothing. Closes the descriptor unless a reader took it.
class OpenedInput
{
public:
    OpenedInput() = default;
    ~OpenedInput();
    OpenedInput(OpenedInput &&other) noexcept;
    OpenedInput &operator=(OpenedInput &&other) noexcept;

    const QString &name() const { return m_name; } // for messages
    InputKind kind() const { return m_kind; }
    int descriptor() const { return m_fd; }
    // The bytes read to tell the kind; the descriptor goes on after them.
    const QByteArray &head() const { return m_head; }
    // Hands the descriptor over.
    int release() { return std::exchange(m_fd, -1); }

private:
    friend std::optional<OpenedInput> openInput(const QString &path, OtherInputs others, QString *error);
    QString m_name;
    InputKind m_kind = InputKind::Unknown;
    int m_fd = -1;
    QByteArray m_head;
};

// Opens path ("-" is standard input) and reads as much as its kind needs.
// Empty with *error naming the input when it cannot be opened or read, is a
// directory, or is refused by others.
std::optional<OpenedInput> openInput(const QString &path, OtherInputs others, QString *error);

// Reads the start of path and detects its kind. Unknown with *error set
// when it cannot be read.
InputKind detectFileKind(const QString &path, QString *error);

// A reader for an opened input of the kind it was told to be. Null with
// *error naming the input when it is of no kind read here.
std::unique_ptr<FrameSource> openFrameSource(OpenedInput input, FrameSource::Report report, QString *error);

// Opens path as what its content is. Null with *error naming the file when
// it cannot be opened or is of no kind read here.
std::unique_ptr<FrameSource> openFrameSource(const QString &path, FrameSource::Report report, QString *error,
                                             OtherInputs others = OtherInputs::Stream);

} // namespace korvale::capture
