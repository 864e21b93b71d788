// A small file system of its own over a folder for the length of a test: a
// tmpfs of the size asked, so a test can fill the disk or make it
// read-only. Mounting needs root; mount() says why not otherwise, for the
// test to skip.
#pragma once

#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>

#include "platformsupport.h"

namespace korvale::test {

class ScratchFileSystem
{
public:
    ScratchFileSystem() = default;
    ScratchFileSystem(const ScratchFileSystem &) = delete;
    ScratchFileSystem &operator=(const ScratchFileSystem &) = delete;
    ~ScratchFileSystem() { unmount(); }

    // Empty when mounted, else why not.
    QString mount(const QString &dir, const QString &size)
    {
        if (const QString why = whyNoTmpfs(); !why.isEmpty())
            return why;
        const QString failure = run({QStringLiteral("mount"), QStringLiteral("-t"), QStringLiteral("tmpfs"),
                                     QStringLiteral("-o"), QStringLiteral("size=%1,mode=0755").arg(size),
                                     QStringLiteral("tmpfs"), dir});
        if (failure.isEmpty())
            m_dir = dir;
        return failure;
    }

    QString remountReadOnly() const
    {
        return run({QStringLiteral("mount"), QStringLiteral("-o"), QStringLiteral("remount,ro"), m_dir});
    }

    void unmount()
    {
        if (m_dir.isEmpty())
            return;
        // Lazily when something still holds a file open: the folder must
        // never stay covered.
        if (!run({QStringLiteral("umount"), m_dir}).isEmpty())
            run({QStringLiteral("umount"), QStringLiteral("-l"), m_dir});
        m_dir.clear();
    }

private:
    static QString run(const QStringList &command)
    {
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(command.first(), command.mid(1));
        if (!process.waitForFinished(30'000))
            return command.join(u' ') + QStringLiteral(": ") + process.errorString();
        if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
            return command.join(u' ') + QStringLiteral(": ") + QString::fromLocal8Bit(process.readAll()).trimmed();
        return QString();
    }

    QString m_dir;
};

// Fills the file system under dir until a write fails, with a file of its
// own (named filler); false when it never does. Whatever is written next
// finds no room.
inline bool fillUp(const QString &dir)
{
    QFile filler(dir + QStringLiteral("/filler"));
    if (!filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return false;
    const QByteArray block(4096, 'f');
    for (int i = 0; i < 1 << 20; ++i) {
        if (filler.write(block) != block.size())
            break;
    }
    // What is left of the last block, byte by byte.
    while (filler.write("f", 1) == 1) {
    }
    return filler.error() != QFileDevice::NoError;
}

} // namespace korvale::test
