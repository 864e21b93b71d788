#include "outputfile.h"

#include "errortext.h"
#include "systemfile.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <unistd.h>

namespace korvale::convert {

namespace {

unsigned newFileMode()
{
    const auto mask = ::umask(0);
    ::umask(mask);
    return 0644 & ~unsigned(mask);
}

} // namespace

OutputFile::OutputFile()
{
    // Room for a block and the longest line that can follow it.
    m_buffer.reserve(2 * BlockSize);
}

OutputFile::~OutputFile()
{
    if (m_ownsFd && m_fd >= 0)
        ::close(m_fd);
    if (!m_temporary.isEmpty()) {
        removeOnInterrupt({});
        removeFile(m_temporary);
    }
}

bool OutputFile::fail(const QString &name, int error)
{
    m_error = QStringLiteral("%1: %2").arg(name, systemErrorText(error));
    return false;
}

bool OutputFile::open(const QString &name)
{
    if (name == QLatin1String("-")) {
        m_name = QStringLiteral("standard output");
        m_fd = STDOUT_FILENO;
        return true;
    }
    m_name = name;
    // The temporary file goes in the output's folder, found by its last
    // slash: a Windows path has backslashes (Qt's own functions take both).
    QString path = QDir::fromNativeSeparators(name);
    struct stat st {};
    const bool exists = statPath(path, &st) == 0;
    if (exists && !S_ISREG(st.st_mode)) {
        // A FIFO, a terminal, /dev/null: nothing there to keep.
        m_fd = openFileDescriptor(path, O_WRONLY);
        if (m_fd < 0)
            return fail(name, errno);
        m_ownsFd = true;
        return true;
    }
    // A file that could not be written is not replaced either.
    if (exists && accessPath(path, W_OK) != 0)
        return fail(name, errno);
    // A link is followed: the file it names is replaced, the link stays.
    if (exists && QFileInfo(name).isSymLink())
        path = QFileInfo(name).canonicalFilePath();
    const qsizetype slash = path.lastIndexOf(u'/');
    const QString folder = slash >= 0 ? path.left(slash + 1) : QString();
    QString temporary = folder + u'.' + path.mid(slash + 1) + QLatin1String(".XXXXXX");
    m_fd = createUniqueFile(&temporary);
    if (m_fd < 0)
        return fail(name, errno);
    m_ownsFd = true;
    m_target = path;
    m_temporary = temporary;
    // An interrupted run leaves no litter beside the output either.
    removeOnInterrupt(temporary);
    setFileMode(m_fd, exists ? st.st_mode & 07777 : newFileMode());
    return true;
}

bool OutputFile::flush()
{
    const char *data = m_buffer.constData();
    qsizetype left = m_buffer.size();
    while (left > 0 && m_error.isEmpty()) {
        const ssize_t n = ::write(m_fd, data, size_t(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            m_error = QStringLiteral("%1: %2").arg(m_name, systemErrorText(errno));
            break;
        }
        data += n;
        left -= n;
    }
    m_buffer.resize(0); // keeps its capacity
    return m_error.isEmpty();
}

bool OutputFile::commit()
{
    if (!m_error.isEmpty())
        return false;
    if (m_temporary.isEmpty())
        return true;
    // close() is where a network file system reports a failed write.
    const int closed = ::close(m_fd);
    m_fd = -1;
    if (closed != 0)
        return fail(m_name, errno);
    if (replaceFile(m_temporary, m_target) != 0)
        return fail(m_name, errno);
    removeOnInterrupt({});
    m_temporary.clear();
    return true;
}

} // namespace korvale::convert
