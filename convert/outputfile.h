// Standard output or a file, written in large blocks: a conversion appends
// its lines to buffer() and calls written() after each record.
#pragma once

#include <QByteArray>
#include <QString>

namespace korvale::convert {

class OutputFile
{
public:
    OutputFile();
    ~OutputFile();
    OutputFile(const OutputFile &) = delete;
    OutputFile &operator=(const OutputFile &) = delete;

    // "-" is standard output; any other name is created or emptied.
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
    bool ok() const { return m_error.isEmpty(); }
    const QString &errorString() const { return m_error; }

    static constexpr qsizetype BlockSize = 1 << 20;

private:
    QString m_name;
    QString m_error;
    int m_fd = -1;
    bool m_ownsFd = false;
    QByteArray m_buffer;
};

} // namespace korvale::convert
