// Where settings.ini and the log folder live. A copy in a folder of its own
// (unpacked, on a USB stick, a build tree) keeps both beside its executable;
// an installed copy keeps them in the user's XDG folders (on Windows its
// AppData), so that nothing is ever written beside an executable under /usr
// or /opt (Program Files), not even by root (an administrator).
#pragma once

#include <QString>

#include <optional>

namespace korvale::layout {

enum class LayoutRule {
    Portable,  // settings.ini and log/ beside the executable
    Installed, // $XDG_CONFIG_HOME/korvale/settings.ini and $XDG_DATA_HOME/korvale/log
};

// Why the rule was chosen, for messages and tests.
enum class LayoutReason {
    PortableRequested,  // --portable
    SettingsBesideExe,  // the executable's folder holds settings.ini
    OwnWritableFolder,  // not a system folder, and writable
    SystemFolder,       // under the install prefix's bin, /usr or /opt (Windows: Program Files)
    ReadOnlyFolder,     // not a system folder, but not writable either
};

// Everything the choice depends on, gathered by currentLayoutInputs() or set
// by a test. Paths are absolute; the overrides are empty when not given.
struct LayoutInputs
{
    QString executableDir;
    bool settingsBesideExecutable = false;
    bool executableDirWritable = false;
    QString installPrefix;  // CMAKE_INSTALL_PREFIX of the build
    QString configHome;     // QStandardPaths::GenericConfigLocation, ~/.config by default
    QString dataHome;       // QStandardPaths::GenericDataLocation, ~/.local/share by default

    bool portableRequested = false; // --portable
    QString settingsOverride;       // --settings FILE
    QString logDirOverride;         // --log-dir DIR
};

struct FileLayout
{
    LayoutRule rule = LayoutRule::Portable;
    LayoutReason reason = LayoutReason::OwnWritableFolder;
    QString settingsFile; // absolute path of settings.ini
    QString logDir;       // absolute path of the folder of logs and captures
    // Absolute path of the folder of the station database: beside the log
    // folder (the executable's folder when portable, $XDG_DATA_HOME/korvale
    // when installed), whatever --log-dir says.
    QString dataDir;
};

// True for the install prefix's bin folder and anything under /usr or /opt,
// or on Windows under Program Files or the Windows folder.
bool isSystemFolder(const QString &dir, const QString &installPrefix);

// The layout for the given inputs; touches no file.
FileLayout resolveFileLayout(const LayoutInputs &inputs);

// The inputs of this process: the running executable's folder as it is on
// disk, the prefix compiled in, the XDG folders and the given overrides
// (relative ones taken from the current folder). Needs a QCoreApplication.
LayoutInputs currentLayoutInputs(bool portableRequested = false, const QString &settingsOverride = {},
                                 const QString &logDirOverride = {});

// Creates the folder with its parents when missing. Returns nothing when it
// exists and is writable, else an error text naming the folder:
// "Unable to create folder <path>" or "Unable to write to folder <path>".
std::optional<QString> ensureFolder(const QString &path);

} // namespace korvale::layout
