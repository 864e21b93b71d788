#include "filelayout.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

using namespace Qt::StringLiterals;

namespace korvale::layout {

namespace {

// Windows' file names match in any case.
constexpr Qt::CaseSensitivity FileNameCase =
#ifdef Q_OS_WIN
        Qt::CaseInsensitive;
#else
        Qt::CaseSensitive;
#endif

bool isSameOrBelow(const QString &dir, const QString &root)
{
    return dir.compare(root, FileNameCase) == 0 || dir.startsWith(root + u'/', FileNameCase);
}

// Where installed programs live: /usr and /opt, and on Windows the program
// folders and the system's own (as its environment names them).
QStringList systemFolders()
{
    QStringList folders{u"/usr"_s, u"/opt"_s};
#ifdef Q_OS_WIN
    for (const char *name : {"ProgramFiles", "ProgramFiles(x86)", "ProgramW6432", "SystemRoot"}) {
        const QString folder = qEnvironmentVariable(name);
        if (!folder.isEmpty())
            folders << QDir::cleanPath(QDir::fromNativeSeparators(folder));
    }
#endif
    return folders;
}

QString absolute(const QString &path)
{
    return path.isEmpty() ? QString() : QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

} // namespace

bool isSystemFolder(const QString &dir, const QString &installPrefix)
{
    const QString clean = QDir::cleanPath(dir);
    // A root-owned folder would pass the writability test when root runs
    // the program, so these are recognised by name alone.
    for (const QString &folder : systemFolders()) {
        if (isSameOrBelow(clean, folder))
            return true;
    }
    return !installPrefix.isEmpty() && isSameOrBelow(clean, QDir::cleanPath(installPrefix + u"/bin"_s));
}

FileLayout resolveFileLayout(const LayoutInputs &inputs)
{
    FileLayout layout;
    // A settings.ini beside the executable wins even in a system folder: it
    // was put there on purpose, by whoever may write there.
    if (inputs.portableRequested)
        layout = {LayoutRule::Portable, LayoutReason::PortableRequested, {}, {}, {}};
    else if (inputs.settingsBesideExecutable)
        layout = {LayoutRule::Portable, LayoutReason::SettingsBesideExe, {}, {}, {}};
    else if (isSystemFolder(inputs.executableDir, inputs.installPrefix))
        layout = {LayoutRule::Installed, LayoutReason::SystemFolder, {}, {}, {}};
    else if (!inputs.executableDirWritable)
        layout = {LayoutRule::Installed, LayoutReason::ReadOnlyFolder, {}, {}, {}};
    else
        layout = {LayoutRule::Portable, LayoutReason::OwnWritableFolder, {}, {}, {}};

    if (layout.rule == LayoutRule::Portable) {
        // Cleaned after joining, so that an executable in / gives /log, not //log.
        layout.settingsFile = QDir::cleanPath(inputs.executableDir + u"/settings.ini"_s);
        layout.logDir = QDir::cleanPath(inputs.executableDir + u"/log"_s);
        layout.dataDir = QDir::cleanPath(inputs.executableDir);
    } else {
        layout.settingsFile = QDir::cleanPath(inputs.configHome + u"/korvale/settings.ini"_s);
        layout.logDir = QDir::cleanPath(inputs.dataHome + u"/korvale/log"_s);
        layout.dataDir = QDir::cleanPath(inputs.dataHome + u"/korvale"_s);
    }
    if (!inputs.settingsOverride.isEmpty())
        layout.settingsFile = QDir::cleanPath(inputs.settingsOverride);
    if (!inputs.logDirOverride.isEmpty())
        layout.logDir = QDir::cleanPath(inputs.logDirOverride);
    return layout;
}

LayoutInputs currentLayoutInputs(bool portableRequested, const QString &settingsOverride,
                                 const QString &logDirOverride)
{
    LayoutInputs inputs;
    inputs.executableDir = QCoreApplication::applicationDirPath();
    inputs.settingsBesideExecutable = QFileInfo(inputs.executableDir + u"/settings.ini"_s).isFile();
    inputs.executableDirWritable = QFileInfo(inputs.executableDir).isWritable();
    inputs.installPrefix = QStringLiteral(KORVALE_INSTALL_PREFIX);
    inputs.configHome = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    inputs.dataHome = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    inputs.portableRequested = portableRequested;
    inputs.settingsOverride = absolute(settingsOverride);
    inputs.logDirOverride = absolute(logDirOverride);
    return inputs;
}

std::optional<QString> ensureFolder(const QString &path)
{
    // mkpath also succeeds for a folder that is already there, and fails
    // when a file stands in the way.
    if (!QDir().mkpath(path))
        return QStringLiteral("Unable to create folder %1").arg(path);
    if (!QFileInfo(path).isWritable())
        return QStringLiteral("Unable to write to folder %1").arg(path);
    return std::nullopt;
}

} // namespace korvale::layout
