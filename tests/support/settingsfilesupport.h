// The settings tests' file: settings.ini in a folder of its own for every
// test function, written with the bytes a user left and read back whole
// to see what a change wrote and what it left alone.
#pragma once

#include <QFile>
#include <QObject>
#include <QTemporaryDir>

#include <memory>

namespace korvale::test {

// A base for a test class; its init() calls freshFolder().
class SettingsFileTest : public QObject
{
protected:
    // A new empty folder, so no test sees what the one before wrote.
    bool freshFolder()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        return m_dir->isValid();
    }
    QString folder() const { return m_dir->path(); }
    QString path() const { return m_dir->filePath(QStringLiteral("settings.ini")); }
    // False when the file could not be written whole; callers check it.
    bool write(const QByteArray &bytes) const
    {
        QFile file(path());
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    }
    QByteArray read() const
    {
        QFile file(path());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private:
    std::unique_ptr<QTemporaryDir> m_dir;
};

} // namespace korvale::test
