#include "systemfile.h"

#include <QFile>
#include <QRandomGenerator>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#ifdef Q_OS_WIN
#include <io.h>
#include <share.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace korvale {

namespace {

#ifdef Q_OS_WIN
std::wstring widePath(const QString &path)
{
    return QString(path).replace(u'/', u'\\').toStdWString();
}

// errno for what GetLastError() said, for the failures a file call meets.
int errnoOf(DWORD error)
{
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
        return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT:
        return EACCES;
    case ERROR_ALREADY_EXISTS:
    case ERROR_FILE_EXISTS:
        return EEXIST;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return ENOSPC;
    case ERROR_NOT_SAME_DEVICE:
        return EXDEV;
    case ERROR_FILENAME_EXCED_RANGE:
        return ENAMETOOLONG;
    case ERROR_DIRECTORY:
        return ENOTDIR;
    default:
        return EIO;
    }
}

bool isFolder(const std::wstring &path)
{
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::optional<FileIdentity> identityOfHandle(HANDLE handle)
{
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileType(handle) != FILE_TYPE_DISK || !GetFileInformationByHandle(handle, &info)
        || (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return std::nullopt;
    return FileIdentity{info.dwVolumeSerialNumber, (quint64(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

// What the console handler removes: set before, read on the handler's
// thread; wide, as the handler may not convert text.
wchar_t interruptPath[32768] = {};
std::atomic<bool> haveInterruptPath = false;

BOOL WINAPI removeOnConsoleEvent(DWORD)
{
    if (haveInterruptPath.load())
        DeleteFileW(interruptPath);
    return FALSE; // the default handler ends the program
}
#else
char interruptPath[4096] = {};
std::atomic<bool> haveInterruptPath = false;

extern "C" void removeAndDie(int signal)
{
    if (haveInterruptPath.load())
        ::unlink(interruptPath);
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}
#endif

void installInterruptHandler()
{
    static bool installed = false;
    if (installed)
        return;
    installed = true;
#ifdef Q_OS_WIN
    SetConsoleCtrlHandler(removeOnConsoleEvent, TRUE);
#else
    struct sigaction action {};
    action.sa_handler = removeAndDie;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction old {};
        // One the shell set to ignored (nohup) stays ignored.
        if (::sigaction(signal, nullptr, &old) == 0 && old.sa_handler == SIG_IGN)
            continue;
        ::sigaction(signal, &action, nullptr);
    }
#endif
}

} // namespace

int openFileDescriptor(const QString &path, int flags, int mode)
{
#ifdef Q_OS_WIN
    const std::wstring wide = widePath(path);
    int fd = -1;
    const int permissions = (mode & 0200) ? _S_IREAD | _S_IWRITE : _S_IREAD;
    const errno_t error = _wsopen_s(&fd, wide.c_str(), flags | _O_BINARY | _O_NOINHERIT, _SH_DENYNO, permissions);
    if (error != 0) {
        errno = error == EACCES && isFolder(wide) ? EISDIR : error;
        return -1;
    }
    return fd;
#else
    return ::open(QFile::encodeName(path).constData(), flags | O_CLOEXEC, mode);
#endif
}

void waitOnReads(int fd)
{
#ifdef Q_OS_WIN
    Q_UNUSED(fd);
#else
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
#endif
}

FILE *openFileForReading(const QString &path)
{
#ifdef Q_OS_WIN
    const std::wstring wide = widePath(path);
    FILE *stream = _wfsopen(wide.c_str(), L"rbN", _SH_DENYNO);
    if (!stream && errno == EACCES && isFolder(wide))
        errno = EISDIR;
    return stream;
#else
    return std::fopen(QFile::encodeName(path).constData(), "rbe");
#endif
}

int duplicateStandardInput()
{
#ifdef Q_OS_WIN
    // _dup's copy is inheritable; no child is started while a conversion
    // reads, and the Windows CRT has no way to say otherwise.
    const int fd = _dup(0);
    if (fd >= 0)
        _setmode(fd, _O_BINARY);
    return fd;
#else
    return ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0);
#endif
}

void useBinaryStandardStreams()
{
#ifdef Q_OS_WIN
    for (int fd : {0, 1, 2})
        _setmode(fd, _O_BINARY);
#endif
}

int statPath(const QString &path, struct stat *st)
{
#ifdef Q_OS_WIN
    return _wstat64(widePath(path).c_str(), st);
#else
    return ::stat(QFile::encodeName(path).constData(), st);
#endif
}

int accessPath(const QString &path, int mode)
{
#ifdef Q_OS_WIN
    return _waccess(widePath(path).c_str(), mode);
#else
    return ::access(QFile::encodeName(path).constData(), mode);
#endif
}

bool isSocketMode(unsigned mode)
{
#ifdef S_ISSOCK
    return S_ISSOCK(mode);
#else
    Q_UNUSED(mode);
    return false;
#endif
}

std::optional<FileIdentity> regularFileIdentity(const QString &path)
{
#ifdef Q_OS_WIN
    // The file's index comes from a handle; one that asks for no access
    // opens even a file others hold open.
    HANDLE handle = CreateFileW(widePath(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return std::nullopt;
    const std::optional<FileIdentity> identity = identityOfHandle(handle);
    CloseHandle(handle);
    return identity;
#else
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    return FileIdentity{quint64(st.st_dev), quint64(st.st_ino)};
#endif
}

std::optional<FileIdentity> regularFileIdentity(int fd)
{
#ifdef Q_OS_WIN
    const intptr_t handle = _get_osfhandle(fd);
    if (handle == -1)
        return std::nullopt;
    return identityOfHandle(reinterpret_cast<HANDLE>(handle));
#else
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    return FileIdentity{quint64(st.st_dev), quint64(st.st_ino)};
#endif
}

int createUniqueFile(QString *pathTemplate)
{
#ifdef Q_OS_WIN
    static constexpr char16_t letters[] = u"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    const QString stem = pathTemplate->chopped(6);
    for (int attempt = 0; attempt < 100; ++attempt) {
        QString name = stem;
        for (int i = 0; i < 6; ++i)
            name += QChar(letters[QRandomGenerator::global()->bounded(62)]);
        const int fd = openFileDescriptor(name, O_RDWR | O_CREAT | O_EXCL, 0600);
        if (fd >= 0) {
            *pathTemplate = name;
            return fd;
        }
        if (errno != EEXIST)
            return -1;
    }
    errno = EEXIST;
    return -1;
#else
    QByteArray bytes = QFile::encodeName(*pathTemplate);
    const int fd = ::mkostemp(bytes.data(), O_CLOEXEC);
    if (fd >= 0)
        *pathTemplate = QFile::decodeName(bytes);
    return fd;
#endif
}

void setFileMode(int fd, unsigned mode)
{
#ifdef Q_OS_WIN
    Q_UNUSED(fd);
    Q_UNUSED(mode);
#else
    ::fchmod(fd, mode_t(mode));
#endif
}

bool openForAppending(QFile &file)
{
#ifdef Q_OS_WIN
    const HANDLE handle = CreateFileW(widePath(file.fileName()).c_str(), FILE_APPEND_DATA | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered); // for its error
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_APPEND | _O_BINARY);
    if (fd < 0) {
        CloseHandle(handle);
        return false;
    }
    return file.open(fd, QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered, QFile::AutoCloseHandle);
#else
    return file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered);
#endif
}

bool truncateAppended(QFile &file, qint64 length)
{
#ifdef Q_OS_WIN
    return QFile::resize(file.fileName(), length);
#else
    return file.resize(length);
#endif
}

int replaceFile(const QString &from, const QString &to)
{
#ifdef Q_OS_WIN
    if (MoveFileExW(widePath(from).c_str(), widePath(to).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return 0;
    errno = errnoOf(GetLastError());
    return -1;
#else
    return ::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData());
#endif
}

int removeFile(const QString &path)
{
#ifdef Q_OS_WIN
    return _wunlink(widePath(path).c_str());
#else
    return ::unlink(QFile::encodeName(path).constData());
#endif
}

void removeOnInterrupt(const QString &path)
{
    haveInterruptPath = false;
    if (path.isEmpty())
        return;
#ifdef Q_OS_WIN
    const std::wstring wide = widePath(path);
    if (wide.size() >= std::size(interruptPath))
        return;
    std::memcpy(interruptPath, wide.c_str(), (wide.size() + 1) * sizeof(wchar_t));
#else
    const QByteArray bytes = QFile::encodeName(path);
    if (size_t(bytes.size()) >= sizeof interruptPath)
        return;
    std::memcpy(interruptPath, bytes.constData(), size_t(bytes.size()) + 1);
#endif
    haveInterruptPath = true;
    installInterruptHandler();
}

} // namespace korvale
