#include "outputfile.h"

#include "errortext.h"

#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace korvale::convert {

namespace {

// The temporary file of the running conversion, for the signal handler: an
// interrupted run leaves no litter beside the output either.
char temporaryPath[4096] = {};
std::atomic<bool> haveTemporary = false;

extern "C" void removeTemporaryAndDie(int signal)
{
    if (haveTemporary.load())
        ::unlink(temporaryPath);
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

void removeTemporaryOnSignals()
{
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    struct sigaction action {};
    action.sa_handler = removeTemporaryAndDie;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction old {};
        // One the shell set to ignored (nohup) stays ignored.
        if (::sigaction(signal, nullptr, &old) == 0 && old.sa_handler == SIG_IGN)
            continue;
        ::sigaction(signal, &action, nullptr);
    }
}

mode_t newFileMode()
{
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0644 & ~mask;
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
        haveTemporary = false;
        ::unlink(m_temporary.constData());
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
    QByteArray path = QFile::encodeName(name);
    struct stat st {};
    const bool exists = ::stat(path.constData(), &st) == 0;
    if (exists && !S_ISREG(st.st_mode)) {
        // A FIFO, a terminal, /dev/null: nothing there to keep.
        m_fd = ::open(path.constData(), O_WRONLY | O_CLOEXEC);
        if (m_fd < 0)
            return fail(name, errno);
        m_ownsFd = true;
        return true;
    }
    // A file that could not be written is not replaced either.
    if (exists && ::access(path.constData(), W_OK) != 0)
        return fail(name, errno);
    // A link is followed: the file it names is replaced, the link stays.
    if (exists && QFileInfo(name).isSymLink())
        path = QFile::encodeName(QFileInfo(name).canonicalFilePath());
    const qsizetype slash = path.lastIndexOf('/');
    const QByteArray folder = slash >= 0 ? path.left(slash + 1) : QByteArray();
    QByteArray temporary = folder + '.' + path.mid(slash + 1) + ".XXXXXX";
    m_fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (m_fd < 0)
        return fail(name, errno);
    m_ownsFd = true;
    m_target = path;
    m_temporary = temporary;
    if (size_t(temporary.size()) < sizeof temporaryPath) {
        std::memcpy(temporaryPath, temporary.constData(), size_t(temporary.size()) + 1);
        haveTemporary = true;
        removeTemporaryOnSignals();
    }
    ::fchmod(m_fd, exists ? st.st_mode & 07777 : newFileMode());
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
    if (::rename(m_temporary.constData(), m_target.constData()) != 0)
        return fail(m_name, errno);
    haveTemporary = false;
    m_temporary.clear();
    return true;
}

} // namespace korvale::convert
