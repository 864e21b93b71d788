// Standard output or a file, written in large blocks: a conversion appends
// its lines to buffer() and calls written() after each record. A file is
// written under a temporary name in its folder and takes its own name only
// at commit(): a failed or interrupted run leaves whatever was there before.
#pragma once

#include <QByteArray>
#include <QString>

namespace korvale::convert {

class OutputFile
{
public:
    OutputFile();
    // Removes the temporary file when commit() was not reached.
    ~OutputFile();
    OutputFile(const OutputFile &) = delete;
    OutputFile &operator=(const OutputFile &) = delete;

    // "-" is standard output, written as it goes. Any other name gets a
    // temporary file beside it, or, when it names a FIFO or a device, is
    // written as it goes too.
    bool open(const QString &name);
    int descriptor() const { return m_fd; }
    const QString &name() const { return m_name; }

    QByteArray &buffer() { return m_buffer; }
    // Hands the buffer to the system once it holds a block's worth.
    void written()
    {
        if (m_buffer.size() >= BlockSize)
            flush();
    }
    // False once any write failed; errorString() says why.
    bool flush();
    // Gives a written temporary file the output's name (the buffer must
    // have been flushed). False with errorString() when that fails.
    bool commit();
    bool ok() const { return m_error.isEmpty(); }
    const QString &errorString() const { return m_error; }

    static constexpr qsizetype BlockSize = 1 << 20;

private:
    bool fail(const QString &name, int error);

    QString m_name;
    QString m_error;
    QString m_target;    // the file the temporary one becomes
    QString m_temporary; // empty when writing in place
    int m_fd = -1;
    bool m_ownsFd = false;
    QByteArray m_buffer;
};

} // namespace korvale::convert
