// What tests need of the system where Linux and Windows differ: the things
// Windows has not (FIFOs, pseudo-terminals, tmpfs), hard links, whether a
// read-only file is refused here at all, and the ways a program is told to
// end that no one at its window asked for (SIGTERM and SIGINT on Linux; on
// Windows the session's end and the console's Ctrl+Break).
#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <QtTest>

#ifdef Q_OS_WIN
#include <windows.h>
#include <tlhelp32.h>
#else
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace korvale::test {

// A test of what Windows does not have skips there, naming it.
#ifdef Q_OS_WIN
#define KORVALE_SKIP_ON_WINDOWS(what) QSKIP("Windows has no " what)
#else
#define KORVALE_SKIP_ON_WINDOWS(what) \
    do {                              \
    } while (false)
#endif

// Whether this runs under Wine rather than Windows itself.
inline bool underWine()
{
#ifdef Q_OS_WIN
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version");
#else
    return false;
#endif
}

// mkfifo(3); Windows has none (the tests skip before).
inline bool makeFifo(const QString &path)
{
#ifdef Q_OS_WIN
    Q_UNUSED(path);
    return false;
#else
    return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
#endif
}

// The host's end of a serial line that is a pseudo-terminal, opened to
// read without blocking; -1 on Windows, which has none.
inline int openTerminalHost(const QString &path)
{
#ifdef Q_OS_WIN
    Q_UNUSED(path);
    return -1;
#else
    return ::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
#endif
}

// A second name for the same file, as link(2) makes it.
inline bool makeHardLink(const QString &existing, const QString &link)
{
#ifdef Q_OS_WIN
    return CreateHardLinkW(reinterpret_cast<const wchar_t *>(QDir::toNativeSeparators(link).utf16()),
                           reinterpret_cast<const wchar_t *>(QDir::toNativeSeparators(existing).utf16()), nullptr);
#else
    return ::link(QFile::encodeName(existing).constData(), QFile::encodeName(link).constData()) == 0;
#endif
}

// Empty when a tmpfs of a given size can be mounted here (for a full
// disk, or a read-only one), else why not, for QSKIP.
inline QString whyNoTmpfs()
{
#ifdef Q_OS_WIN
    return QStringLiteral("Windows has no tmpfs to mount");
#else
    return ::geteuid() == 0 ? QString() : QStringLiteral("mounting a tmpfs needs root");
#endif
}

// A symbolic link, as ln -s makes it; on Windows one that needs no
// administrator (developer mode, or Wine). False when none can be made.
inline bool makeSymbolicLink(const QString &existing, const QString &link)
{
#ifdef Q_OS_WIN
    // Wine says yes and makes nothing: the link must be there after.
    return CreateSymbolicLinkW(reinterpret_cast<const wchar_t *>(QDir::toNativeSeparators(link).utf16()),
                               reinterpret_cast<const wchar_t *>(QDir::toNativeSeparators(existing).utf16()),
                               SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE)
            && QFileInfo(link).exists();
#else
    return QFile::link(existing, link);
#endif
}

// Root, who writes through permissions. Not on Windows, where a read-only
// attribute stops an administrator too (and Wine as root keeps to it when
// a file is replaced).
inline bool runningAsRoot()
{
#ifdef Q_OS_WIN
    return false;
#else
    return ::geteuid() == 0;
#endif
}

enum class Permission { ReadOnlyFolder, UnreadableFile };

// Empty when a folder without write permission, or a file without read
// permission, is refused here, else why not, for QSKIP: root reads and
// writes through permissions, so does Wine running as root; Windows
// ignores a folder's read-only attribute and has no unreadable files short
// of access lists.
inline QString whyPermissionIsIgnored(Permission what)
{
    QTemporaryDir dir;
    const QString locked = dir.filePath(QStringLiteral("locked"));
    bool done = false;
    if (what == Permission::ReadOnlyFolder) {
        QDir().mkdir(locked);
        QFile::setPermissions(locked, QFile::ReadOwner | QFile::ExeOwner);
        QFile file(locked + QStringLiteral("/probe"));
        done = file.open(QIODevice::WriteOnly);
        file.close();
        file.remove();
    } else {
        QFile file(locked);
        if (!file.open(QIODevice::WriteOnly))
            return QStringLiteral("cannot make a file to try");
        file.close();
        QFile::setPermissions(locked, QFile::WriteOwner);
        done = file.open(QIODevice::ReadOnly);
        file.close();
    }
    QFile::setPermissions(locked, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    if (!done)
        return {};
    if (underWine())
        return QStringLiteral("Wine runs as root here, and root reads and writes through permissions");
#ifdef Q_OS_WIN
    if (what == Permission::ReadOnlyFolder)
        return QStringLiteral("Windows ignores a folder's read-only attribute");
    if (what == Permission::UnreadableFile)
        return QStringLiteral("Windows has no file its owner cannot read, short of access lists");
#endif
    return QStringLiteral("root reads and writes through permissions");
}

// The ways a program is told to end from outside its window, one test row
// each, for a window program (korvale) or a console one (the simulator):
// the value goes to requestTermination(). On Windows the session's end
// reaches every program with an event loop as WM_ENDSESSION; a console
// program is also told of Ctrl+Break (or Ctrl+C).
enum Termination { SessionEnd = -1, CtrlBreak = -2 };

inline void addTerminationRows(bool consoleProgram)
{
    QTest::addColumn<int>("termination");
#ifdef Q_OS_WIN
    QTest::newRow("session end") << int(SessionEnd);
    if (consoleProgram)
        QTest::newRow("Ctrl+Break") << int(CtrlBreak);
#else
    Q_UNUSED(consoleProgram);
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT") << int(SIGINT);
#endif
}

#ifdef Q_OS_WIN
// Posts a message to every thread of a process: the one that runs the
// event loop is among them, and a snapshot of the threads does not tell
// which it is. Threads without a message queue refuse it; true when one
// took it.
inline bool postToEveryThread(DWORD pid, UINT message, WPARAM wParam)
{
    bool posted = false;
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return false;
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
        if (entry.th32OwnerProcessID == pid && PostThreadMessageW(entry.th32ThreadID, message, wParam, 0))
            posted = true;
    }
    CloseHandle(snapshot);
    return posted;
}
#endif

// Empty when requestTermination() can deliver the row's termination here,
// else why not, for QSKIP.
inline QString whyUndeliverable(int termination)
{
#ifdef Q_OS_WIN
    if (termination == CtrlBreak && underWine())
        return QStringLiteral("Wine sends no console Ctrl+Break here (GenerateConsoleCtrlEvent fails without "
                              "a console of Wine's own)");
#else
    Q_UNUSED(termination);
#endif
    return {};
}

// Call before starting a child that is to get a console's Ctrl+Break: on
// Windows it then shares this test's console, in a process group of its
// own. Nothing elsewhere.
inline void prepareForInterrupt(QProcess &process)
{
#ifdef Q_OS_WIN
    AllocConsole(); // fails harmlessly when there is one
    process.setCreateProcessArgumentsModifier([](QProcess::CreateProcessArguments *arguments) {
        arguments->flags |= CREATE_NEW_PROCESS_GROUP;
        arguments->flags &= ~DWORD(CREATE_NO_WINDOW);
    });
#else
    Q_UNUSED(process);
#endif
}

// Tells a running child to end, as addTerminationRows()'s row says. On
// Windows the session's end reaches the thread that runs the event loop as
// WM_ENDSESSION; Ctrl+Break reaches a child prepared for it.
inline bool requestTermination(QProcess &process, int termination)
{
#ifdef Q_OS_WIN
    const DWORD pid = DWORD(process.processId());
    if (termination == CtrlBreak)
        return GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, pid);
    return postToEveryThread(pid, WM_ENDSESSION, TRUE);
#else
    return ::kill(pid_t(process.processId()), termination) == 0;
#endif
}

// Interrupts a console program as its user would: SIGINT (Ctrl+C in its
// terminal); on Windows Ctrl+Break, for a child prepared for it.
inline bool interruptConsoleProgram(QProcess &process)
{
#ifdef Q_OS_WIN
    return GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, DWORD(process.processId()));
#else
    return ::kill(pid_t(process.processId()), SIGINT) == 0;
#endif
}

// QProcess::terminate() as it means on Linux (SIGTERM); on Windows it
// only asks the windows to close, and a console program has none.
inline void terminateProcess(QProcess &process)
{
#ifdef Q_OS_WIN
    requestTermination(process, SessionEnd);
#else
    process.terminate();
#endif
}

// terminateProcess(), then waits up to ms for the process to end.
inline bool terminateAndWait(QProcess &process, int ms)
{
    terminateProcess(process);
    return process.waitForFinished(ms);
}

// The same for this process: on Windows the session's end as its event
// loop gets it.
inline void requestOwnTermination()
{
#ifdef Q_OS_WIN
    PostThreadMessageW(GetCurrentThreadId(), WM_ENDSESSION, TRUE, 0);
#else
    ::raise(SIGTERM);
#endif
}

} // namespace korvale::test
