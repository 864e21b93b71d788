#include "commandline.h"
#include "filelayout.h"
#include "platformsupport.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace korvale::layout;
using namespace korvale::test;
using namespace Qt::StringLiterals;

Q_DECLARE_METATYPE(korvale::layout::LayoutRule)
Q_DECLARE_METATYPE(korvale::layout::LayoutReason)
Q_DECLARE_METATYPE(korvale::layout::CommandLineAction)

namespace {

const QString ConfigHome = u"/home/op/.config-x"_s;
const QString DataHome = u"/home/op/.data-x"_s;
const QString InstalledSettings = ConfigHome + u"/korvale/settings.ini"_s;
const QString InstalledLog = DataHome + u"/korvale/log"_s;

} // namespace

class TestLayout : public QObject
{
    Q_OBJECT

private slots:
    void resolve_data();
    void resolve();
    void currentInputsFollowXdgAndMakeOverridesAbsolute();

    void ensureFolderCreatesNestedFolders();
    void ensureFolderNamesTheFolderItCannotCreate_data();
    void ensureFolderNamesTheFolderItCannotCreate();
    void ensureFolderNamesAFolderItCannotWrite();

    void parse_data();
    void parse();
    void filterOption_data();
    void filterOption();
    void engineOption_data();
    void engineOption();
    void helpListsEveryOption();
    void connectInterval_data();
    void connectInterval();
};

void TestLayout::resolve_data()
{
    QTest::addColumn<QString>("exeDir");
    QTest::addColumn<bool>("settingsBeside");
    QTest::addColumn<bool>("writable");
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<bool>("portable");
    QTest::addColumn<QString>("settingsOverride");
    QTest::addColumn<QString>("logOverride");
    QTest::addColumn<LayoutRule>("rule");
    QTest::addColumn<LayoutReason>("reason");
    QTest::addColumn<QString>("settingsFile");
    QTest::addColumn<QString>("logDir");

    const auto Portable = LayoutRule::Portable;
    const auto Installed = LayoutRule::Installed;
    const QString usr = u"/usr"_s;
    const QString build = u"/home/op/src/korvale/build/bin"_s;

    // Root may write to every one of these: the folder's name alone decides.
    QTest::newRow("/usr/bin, root") << u"/usr/bin"_s << false << true << usr << false << QString() << QString()
                                    << Installed << LayoutReason::SystemFolder << InstalledSettings << InstalledLog;
    QTest::newRow("/usr/bin, user") << u"/usr/bin"_s << false << false << usr << false << QString() << QString()
                                    << Installed << LayoutReason::SystemFolder << InstalledSettings << InstalledLog;
    QTest::newRow("/usr/local/bin") << u"/usr/local/bin"_s << false << true << u"/usr/local"_s << false << QString()
                                    << QString() << Installed << LayoutReason::SystemFolder << InstalledSettings
                                    << InstalledLog;
    QTest::newRow("/opt/x/bin") << u"/opt/x/bin"_s << false << true << usr << false << QString() << QString()
                                << Installed << LayoutReason::SystemFolder << InstalledSettings << InstalledLog;
#ifdef Q_OS_WIN
    // Windows: Program Files (its environment names it) and the Windows
    // folder, in any case; an administrator may write there too.
    const QString programs = QDir::fromNativeSeparators(qEnvironmentVariable("ProgramFiles"));
    const QString windows = QDir::fromNativeSeparators(qEnvironmentVariable("SystemRoot"));
    const QString prefix = u"C:/Program Files (x86)/korvale"_s; // CMake's default there
    QTest::newRow("Program Files") << programs + u"/Korvale"_s << false << true << prefix << false << QString()
                                   << QString() << Installed << LayoutReason::SystemFolder << InstalledSettings
                                   << InstalledLog;
    QTest::newRow("program files, lower case") << programs.toLower() + u"/korvale"_s << false << true << prefix
                                               << false << QString() << QString() << Installed
                                               << LayoutReason::SystemFolder << InstalledSettings << InstalledLog;
    QTest::newRow("Windows folder") << windows + u"/Temp/x"_s << false << true << prefix << false << QString()
                                    << QString() << Installed << LayoutReason::SystemFolder << InstalledSettings
                                    << InstalledLog;
    QTest::newRow("unpacked in Downloads") << u"C:/Users/op/Downloads/Korvale"_s << false << true << prefix << false
                                           << QString() << QString() << Portable << LayoutReason::OwnWritableFolder
                                           << u"C:/Users/op/Downloads/Korvale/settings.ini"_s
                                           << u"C:/Users/op/Downloads/Korvale/log"_s;
#endif
    QTest::newRow("prefix's bin") << u"/home/op/inst/bin"_s << false << true << u"/home/op/inst"_s << false
                                  << QString() << QString() << Installed << LayoutReason::SystemFolder
                                  << InstalledSettings << InstalledLog;
    QTest::newRow("prefix with slash") << u"/home/op/inst/bin"_s << false << true << u"/home/op/inst/"_s << false
                                       << QString() << QString() << Installed << LayoutReason::SystemFolder
                                       << InstalledSettings << InstalledLog;

    // Names that only begin like a system folder are the user's own.
    QTest::newRow("/usrlocal/bin") << u"/usrlocal/bin"_s << false << true << usr << false << QString() << QString()
                                   << Portable << LayoutReason::OwnWritableFolder << u"/usrlocal/bin/settings.ini"_s
                                   << u"/usrlocal/bin/log"_s;
    QTest::newRow("/optional") << u"/optional"_s << false << true << usr << false << QString() << QString() << Portable
                               << LayoutReason::OwnWritableFolder << u"/optional/settings.ini"_s
                               << u"/optional/log"_s;
    QTest::newRow("beside prefix's bin") << u"/home/op/inst/binaries"_s << false << true << u"/home/op/inst"_s
                                         << false << QString() << QString() << Portable
                                         << LayoutReason::OwnWritableFolder
                                         << u"/home/op/inst/binaries/settings.ini"_s
                                         << u"/home/op/inst/binaries/log"_s;

#ifdef Q_OS_WIN
    QTest::newRow("root folder") << u"C:/"_s << false << true << usr << false << QString() << QString() << Portable
                                 << LayoutReason::OwnWritableFolder << u"C:/settings.ini"_s << u"C:/log"_s;
#else
    QTest::newRow("root folder") << u"/"_s << false << true << usr << false << QString() << QString() << Portable
                                 << LayoutReason::OwnWritableFolder << u"/settings.ini"_s << u"/log"_s;
#endif
    QTest::newRow("build folder") << build << false << true << usr << false << QString() << QString() << Portable
                                  << LayoutReason::OwnWritableFolder << build + u"/settings.ini"_s
                                  << build + u"/log"_s;
    QTest::newRow("read-only stick") << u"/media/op/STICK"_s << false << false << usr << false << QString()
                                     << QString() << Installed << LayoutReason::ReadOnlyFolder << InstalledSettings
                                     << InstalledLog;
    QTest::newRow("read-only with settings.ini") << u"/media/op/STICK"_s << true << false << usr << false
                                                 << QString() << QString() << Portable
                                                 << LayoutReason::SettingsBesideExe
                                                 << u"/media/op/STICK/settings.ini"_s << u"/media/op/STICK/log"_s;
    QTest::newRow("/opt with settings.ini") << u"/opt/korvale/bin"_s << true << false << usr << false << QString()
                                            << QString() << Portable << LayoutReason::SettingsBesideExe
                                            << u"/opt/korvale/bin/settings.ini"_s << u"/opt/korvale/bin/log"_s;

    QTest::newRow("--portable in /usr/bin") << u"/usr/bin"_s << false << false << usr << true << QString()
                                            << QString() << Portable << LayoutReason::PortableRequested
                                            << u"/usr/bin/settings.ini"_s << u"/usr/bin/log"_s;
    QTest::newRow("--settings installed") << u"/usr/bin"_s << false << true << usr << false << u"/tmp/s.ini"_s
                                          << QString() << Installed << LayoutReason::SystemFolder << u"/tmp/s.ini"_s
                                          << InstalledLog;
    QTest::newRow("--log-dir installed") << u"/usr/bin"_s << false << true << usr << false << QString()
                                         << u"/srv/logs/"_s << Installed << LayoutReason::SystemFolder
                                         << InstalledSettings << u"/srv/logs"_s;
    QTest::newRow("both overrides, build folder") << build << false << true << usr << false << u"/tmp/a/../s.ini"_s
                                                  << u"/srv/logs"_s << Portable << LayoutReason::OwnWritableFolder
                                                  << u"/tmp/s.ini"_s << u"/srv/logs"_s;
    QTest::newRow("--portable --log-dir") << u"/opt/x/bin"_s << false << true << usr << true << QString()
                                          << u"/srv/logs"_s << Portable << LayoutReason::PortableRequested
                                          << u"/opt/x/bin/settings.ini"_s << u"/srv/logs"_s;
}

void TestLayout::resolve()
{
    QFETCH(QString, exeDir);
    QFETCH(bool, settingsBeside);
    QFETCH(bool, writable);
    QFETCH(QString, prefix);
    QFETCH(bool, portable);
    QFETCH(QString, settingsOverride);
    QFETCH(QString, logOverride);

    LayoutInputs inputs;
    inputs.executableDir = exeDir;
    inputs.settingsBesideExecutable = settingsBeside;
    inputs.executableDirWritable = writable;
    inputs.installPrefix = prefix;
    inputs.configHome = ConfigHome;
    inputs.dataHome = DataHome;
    inputs.portableRequested = portable;
    inputs.settingsOverride = settingsOverride;
    inputs.logDirOverride = logOverride;

    const FileLayout layout = resolveFileLayout(inputs);
    QTEST(layout.rule, "rule");
    QTEST(layout.reason, "reason");
    QTEST(layout.settingsFile, "settingsFile");
    QTEST(layout.logDir, "logDir");
    // The station database stays beside the default log folder, whatever --log-dir says.
    QCOMPARE(layout.dataDir, layout.rule == LayoutRule::Portable ? QDir::cleanPath(exeDir)
                                                                  : QDir::cleanPath(DataHome + u"/korvale"_s));
}

void TestLayout::currentInputsFollowXdgAndMakeOverridesAbsolute()
{
    QTemporaryDir home;
    QVERIFY(home.isValid());
    qputenv("XDG_CONFIG_HOME", home.filePath(u"cfg"_s).toLocal8Bit());
    qputenv("XDG_DATA_HOME", home.filePath(u"data"_s).toLocal8Bit());

    const LayoutInputs inputs = currentLayoutInputs(true, u"sub/../s.ini"_s, u"logs"_s);
    qunsetenv("XDG_CONFIG_HOME");
    qunsetenv("XDG_DATA_HOME");

#ifdef Q_OS_WIN
    // Windows has no XDG folders: an installed copy's files go to AppData.
    QCOMPARE(inputs.configHome, QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation));
    QVERIFY2(inputs.configHome.endsWith(u"/AppData/Local"_s, Qt::CaseInsensitive), qPrintable(inputs.configHome));
    QCOMPARE(inputs.dataHome, inputs.configHome);
#else
    QCOMPARE(inputs.configHome, home.filePath(u"cfg"_s));
    QCOMPARE(inputs.dataHome, home.filePath(u"data"_s));
#endif
    QCOMPARE(inputs.executableDir, QCoreApplication::applicationDirPath());
    QVERIFY(inputs.portableRequested);
    QCOMPARE(inputs.settingsOverride, QDir::current().absoluteFilePath(u"s.ini"_s));
    QCOMPARE(inputs.logDirOverride, QDir::current().absoluteFilePath(u"logs"_s));
    QVERIFY(!inputs.installPrefix.isEmpty());

    const FileLayout layout = resolveFileLayout(currentLayoutInputs());
    QVERIFY(QDir::isAbsolutePath(layout.settingsFile));
    QVERIFY(QDir::isAbsolutePath(layout.logDir));
}

void TestLayout::ensureFolderCreatesNestedFolders()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString nested = dir.filePath(u".local/share/korvale/log"_s);
    QCOMPARE(ensureFolder(nested), std::nullopt);
    QVERIFY(QFileInfo(nested).isDir());
    QCOMPARE(ensureFolder(nested), std::nullopt); // already there
}

void TestLayout::ensureFolderNamesTheFolderItCannotCreate_data()
{
    QTest::addColumn<QString>("relative");
    QTest::newRow("a file stands there") << u"blocker"_s;
    QTest::newRow("a file stands in the path") << u"blocker/korvale/log"_s;
}

void TestLayout::ensureFolderNamesTheFolderItCannotCreate()
{
    QFETCH(QString, relative);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QFile blocker(dir.filePath(u"blocker"_s));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    const QString path = dir.filePath(relative);
    QCOMPARE(ensureFolder(path), u"Unable to create folder "_s + path);
}

void TestLayout::ensureFolderNamesAFolderItCannotWrite()
{
    if (const QString why = whyPermissionIsIgnored(Permission::ReadOnlyFolder); !why.isEmpty())
        QSKIP(qPrintable(why));
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(u"locked"_s);
    QVERIFY(QDir().mkdir(path));
    QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::ExeOwner));
    const auto error = ensureFolder(path);
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QCOMPARE(error, u"Unable to write to folder "_s + path);
}

void TestLayout::parse_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<CommandLineAction>("action");
    QTest::addColumn<bool>("portable");
    QTest::addColumn<QString>("settingsFile");
    QTest::addColumn<QString>("logDir");
    QTest::addColumn<QString>("textPart");

    const auto Run = CommandLineAction::Run;
    const auto Error = CommandLineAction::UsageError;
    QTest::newRow("nothing") << QStringList{} << Run << false << QString() << QString() << QString();
    QTest::newRow("--portable") << QStringList{u"--portable"_s} << Run << true << QString() << QString() << QString();
    QTest::newRow("--settings FILE") << QStringList{u"--settings"_s, u"my.ini"_s} << Run << false << u"my.ini"_s
                                     << QString() << QString();
    QTest::newRow("--settings=FILE") << QStringList{u"--settings=/a b/my.ini"_s} << Run << false
                                     << u"/a b/my.ini"_s << QString() << QString();
    QTest::newRow("--log-dir DIR") << QStringList{u"--log-dir"_s, u"/srv/log"_s} << Run << false << QString()
                                   << u"/srv/log"_s << QString();
    QTest::newRow("all three") << QStringList{u"--log-dir"_s, u"l"_s, u"--portable"_s, u"--settings"_s, u"s"_s}
                               << Run << true << u"s"_s << u"l"_s << QString();

    QTest::newRow("--help") << QStringList{u"--help"_s} << CommandLineAction::ShowHelp << false << QString()
                            << QString() << u"Usage: korvale [options]"_s;
    QTest::newRow("-h beats others") << QStringList{u"--portable"_s, u"-h"_s} << CommandLineAction::ShowHelp << false
                                     << QString() << QString() << u"--log-dir <folder>"_s;
    QTest::newRow("--version") << QStringList{u"--version"_s} << CommandLineAction::ShowVersion << false << QString()
                               << QString() << u"korvale " KORVALE_VERSION "\n"_s;
    QTest::newRow("-v") << QStringList{u"-v"_s} << CommandLineAction::ShowVersion << false << QString() << QString()
                        << u"korvale " KORVALE_VERSION "\n"_s;

    QTest::newRow("unknown option") << QStringList{u"--bogus"_s} << Error << false << QString() << QString()
                                    << u"bogus"_s;
    QTest::newRow("--settings without value") << QStringList{u"--settings"_s} << Error << false << QString()
                                              << QString() << u"settings"_s;
    QTest::newRow("--log-dir empty") << QStringList{u"--log-dir="_s} << Error << false << QString() << QString()
                                     << u"--log-dir needs a non-empty path"_s;
    QTest::newRow("--settings twice") << QStringList{u"--settings"_s, u"a"_s, u"--settings"_s, u"b"_s} << Error
                                      << false << QString() << QString() << u"--settings given more than once"_s;
    QTest::newRow("stray argument") << QStringList{u"settings.ini"_s} << Error << false << QString() << QString()
                                    << u"Unexpected argument \"settings.ini\""_s;
    QTest::newRow("single dash word") << QStringList{u"-portable"_s} << Error << false << QString() << QString()
                                      << u"Unknown option"_s;
}

void TestLayout::parse()
{
    QFETCH(QStringList, arguments);
    QFETCH(CommandLineAction, action);
    QFETCH(QString, textPart);

    arguments.prepend(u"/usr/bin/korvale"_s);
    const CommandLineResult result = parseCommandLine(arguments);
    QCOMPARE(result.action, action);
    QTEST(result.options.portable, "portable");
    QTEST(result.options.settingsFile, "settingsFile");
    QTEST(result.options.logDir, "logDir");
    if (action == CommandLineAction::Run)
        QVERIFY(result.text.isEmpty());
    else
        QVERIFY2(result.text.contains(textPart) && result.text.endsWith(u'\n'), qPrintable(result.text));
    if (action == CommandLineAction::UsageError)
        QVERIFY(result.text.contains(u"korvale --help"_s));
}

void TestLayout::filterOption_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("filter");    // when it runs
    QTest::addColumn<QString>("errorPart"); // when it does not

    QTest::newRow("absent") << QStringList{} << QString() << QString();
    QTest::newRow("one term") << QStringList{u"--filter"_s, u"call:N0CALL-*"_s} << u"call:N0CALL-*"_s << QString();
    QTest::newRow("terms, negation") << QStringList{u"--filter=port:2 -type:UI hello"_s} << u"port:2 -type:UI hello"_s
                                     << QString();
    QTest::newRow("empty is no filter") << QStringList{u"--filter="_s} << QString() << QString();
    QTest::newRow("bad term named") << QStringList{u"--filter"_s, u"port:2 bogus:x"_s} << QString()
                                    << u"--filter: \"bogus:x\" at character 8:"_s;
    QTest::newRow("a %1 in the term") << QStringList{u"--filter"_s, u"port:%1"_s} << QString()
                                      << u"--filter: \"port:%1\" at character 1:"_s;
    QTest::newRow("twice") << QStringList{u"--filter"_s, u"a"_s, u"--filter"_s, u"b"_s} << QString()
                           << u"--filter given more than once"_s;
    QTest::newRow("without value") << QStringList{u"--filter"_s} << QString() << u"filter"_s;
}

void TestLayout::filterOption()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, errorPart);

    arguments.prepend(u"/usr/bin/korvale"_s);
    const CommandLineResult result = parseCommandLine(arguments);
    if (errorPart.isEmpty()) {
        QCOMPARE(result.action, CommandLineAction::Run);
        QTEST(result.options.filter, "filter");
    } else {
        QCOMPARE(result.action, CommandLineAction::UsageError);
        QVERIFY2(result.text.contains(errorPart), qPrintable(result.text));
    }
}

// Each --engine adds one engine, in order; the first bad one stops the run
// with its text and the reason.
void TestLayout::engineOption_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("names");  // the engines' names when it runs
    QTest::addColumn<QString>("errorPart"); // when it does not

    QTest::newRow("absent") << QStringList{} << QStringList{} << QString();
    QTest::newRow("three kinds, in order")
            << QStringList{u"--engine"_s, u"agwpe:127.0.0.1:8000"_s, u"--engine=kiss-tcp:[::1]:8001"_s,
                           u"--engine"_s, u"kiss-serial:/dev/ttyUSB0@57600"_s}
            << QStringList{u"127.0.0.1:8000"_s, u"[::1]:8001"_s, u"ttyUSB0"_s} << QString();
    QTest::newRow("bad one named")
            << QStringList{u"--engine"_s, u"agwpe:h:1"_s, u"--engine"_s, u"kiss-tcp:h:99999"_s} << QStringList{}
            << u"--engine \"kiss-tcp:h:99999\": Port 99999 is out of range 1..65535."_s;
    QTest::newRow("no value") << QStringList{u"--engine"_s} << QStringList{} << u"engine"_s;
    QStringList most;
    QStringList names;
    for (int i = 1; i <= korvale::MaxEngines; ++i) {
        most << u"--engine"_s << u"kiss-tcp:e%1:8001"_s.arg(i);
        names << u"e%1:8001"_s.arg(i);
    }
    QTest::newRow("as many as are watched") << most << names << QString();
    QTest::newRow("one more than are watched")
            << most + QStringList{u"--engine"_s, u"agwpe:h:1"_s} << QStringList{}
            << u"--engine given %1 times: Korvale watches at most %2 engines."_s.arg(korvale::MaxEngines + 1)
                       .arg(korvale::MaxEngines);
}

void TestLayout::engineOption()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, errorPart);

    arguments.prepend(u"/usr/bin/korvale"_s);
    const CommandLineResult result = parseCommandLine(arguments);
    if (errorPart.isEmpty()) {
        QCOMPARE(result.action, CommandLineAction::Run);
        QStringList names;
        for (const korvale::EngineSettings &engine : result.options.engines)
            names << engine.displayName();
        QTEST(names, "names");
    } else {
        QCOMPARE(result.action, CommandLineAction::UsageError);
        QVERIFY2(result.text.contains(errorPart), qPrintable(result.text));
    }
}

void TestLayout::helpListsEveryOption()
{
    const QString help = helpText();
    for (const QString &option : {u"-h, --help"_s, u"-v, --version"_s, u"--settings <file>"_s,
                                  u"--log-dir <folder>"_s, u"--portable"_s, u"--filter <text>"_s, u"--engine <engine>"_s, u"~/.config/korvale/"_s,
                                  u"~/.local/share/korvale/log/"_s})
        QVERIFY2(help.contains(option), qPrintable(option));
    QVERIFY(!help.contains(u"--help-all"_s));
}

void TestLayout::connectInterval_data()
{
    QTest::addColumn<std::optional<QString>>("value");
    QTest::addColumn<int>("ms"); // 0: refused
    QTest::newRow("unset") << std::optional<QString>() << 5000;
    QTest::newRow("empty") << std::optional(QString()) << 5000;
    QTest::newRow("shorter") << std::optional(u"200"_s) << 200;
    QTest::newRow("smallest") << std::optional(u"1"_s) << 1;
    QTest::newRow("the default itself") << std::optional(u"5000"_s) << 5000;
    QTest::newRow("zero would spin") << std::optional(u"0"_s) << 0;
    QTest::newRow("longer") << std::optional(u"5001"_s) << 0;
    QTest::newRow("negative") << std::optional(u"-5"_s) << 0;
    QTest::newRow("with a unit") << std::optional(u"200ms"_s) << 0;
    QTest::newRow("beyond 32 bits") << std::optional(u"99999999999"_s) << 0;
}

void TestLayout::connectInterval()
{
    QFETCH(std::optional<QString>, value);
    QFETCH(int, ms);
    const ConnectIntervalResult result = connectIntervalFrom(value);
    if (ms > 0) {
        QCOMPARE(result.interval.count(), ms);
        QVERIFY2(result.error.isEmpty(), qPrintable(result.error));
    } else {
        QVERIFY2(result.error.startsWith(u"KORVALE_CONNECT_INTERVAL_MS must be"_s), qPrintable(result.error));
        QVERIFY2(result.error.contains(u'"' + *value + u'"'), qPrintable(result.error));
        QVERIFY(result.error.endsWith(u'\n'));
    }
}

QTEST_GUILESS_MAIN(TestLayout)
#include "tst_filelayout.moc"
