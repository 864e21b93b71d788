#include "programsettings.h"

#include "errortext.h"
#include "inifile.h"

namespace korvale {

namespace {

constexpr QStringView ProgramSection = u"PROGRAM";
constexpr QStringView ViewSection = u"VIEW";
constexpr QStringView CaptureSection = u"CAPTURE";
constexpr QStringView MyStationSection = u"MYSTATION";
constexpr QStringView StationStoreSection = u"STATIONSTORE";
constexpr QStringView AlertsSection = u"ALERTS";
constexpr QStringView MapSection = u"MAP";
constexpr QStringView LogSection = u"LOG";
constexpr QStringView TopKey = u"KorvaleVelmoraTop";
constexpr QStringView LeftKey = u"KorvaleVelmoraLeft";

} // namespace

ProgramSettings::ProgramSettings(QString path, QObject *parent)
    : QObject(parent)
    , m_path(std::move(path))
{
    load();
}

QString ProgramSettings::writeFailureText() const
{
    return QStringLiteral("Unable to write to %1").arg(m_path);
}

// A value that is missing or does not read as its kind keeps its default,
// as each window's own reading did before.
void ProgramSettings::load()
{
    const IniFile ini(m_path);
    m_engines = readEngines(ini, &m_problems);
    m_position = {ini.readInteger(ProgramSection, TopKey), ini.readInteger(ProgramSection, LeftKey)};
    m_view.width = ini.readInteger(ViewSection, u"Width");
    m_view.height = ini.readInteger(ViewSection, u"Height");
    m_view.maximized = ini.readInteger(ViewSection, u"Maximized", 0) != 0;
    m_view.docks = QByteArray::fromBase64(ini.readString(ViewSection, u"Docks", QString()).toLatin1());
    m_view.decodedLine = ini.readInteger(ViewSection, u"DecodedLine", 1) != 0;
    m_view.hexAndText = ini.readInteger(ViewSection, u"HexAndText", 1) != 0;
    m_view.aprsLine = ini.readInteger(ViewSection, u"AprsLine", 1) != 0;
    m_view.imperialUnits = ini.readString(ViewSection, u"Units", QString()).compare(u"Imperial", Qt::CaseInsensitive) == 0;
    m_view.theme = ini.readString(ViewSection, u"Theme", QString());
    m_capture.enabled = ini.readInteger(CaptureSection, u"Enabled", 1) != 0;
    m_myStation.call = ini.readString(MyStationSection, u"Call", QString()).trimmed();
    for (const QString &pattern : ini.readString(MyStationSection, u"Patterns", QString()).split(u',')) {
        if (!pattern.trimmed().isEmpty())
            m_myStation.patterns += pattern.trimmed();
    }
    m_myStation.position = ini.readString(MyStationSection, u"Position", QString()).trimmed();
    loadStationStore(ini);
    loadAlerts(ini);
    loadLog(ini);
    if (const auto url = ini.readValue(MapSection, u"TileUrl"))
        m_map.tileUrl = url->trimmed();
    m_map.tileFolder = ini.readString(MapSection, u"TileFolder", QString()).trimmed();
    m_map.attribution = ini.readString(MapSection, u"Attribution", QString()).trimmed();
}

void ProgramSettings::loadStationStore(const IniFile &ini)
{
    const QString days = ini.readString(StationStoreSection, u"DaysKept", QString()).trimmed();
    if (!days.isEmpty()) {
        const std::optional<qint32> value = ini.readInteger(StationStoreSection, u"DaysKept");
        if (value && *value >= 1 && *value <= StationStoreSettings::MaxDaysKept)
            m_stationStore.daysKept = *value;
        else
            m_problems << QStringLiteral("settings.ini [%1] DaysKept: '%2' is not a number of days from 1 to %3; "
                                         "%4 days are kept")
                                  .arg(StationStoreSection, settingText(days), QString::number(StationStoreSettings::MaxDaysKept),
                                       QString::number(StationStoreSettings::DefaultDaysKept));
    }
    m_stationStore.allTime = ini.readString(StationStoreSection, u"Show", QString()).trimmed()
                                     .compare(u"all", Qt::CaseInsensitive) == 0;
}

// A value that does not read is named and its default kept: a service
// must not lose its logs to a typing error in DaysKept.
void ProgramSettings::loadLog(const IniFile &ini)
{
    const QString rotate = ini.readString(LogSection, u"Rotate", QString()).trimmed();
    if (rotate.compare(u"daily", Qt::CaseInsensitive) == 0)
        m_log.daily = true;
    else if (!rotate.isEmpty() && rotate.compare(u"run", Qt::CaseInsensitive) != 0)
        m_problems << QStringLiteral("settings.ini [%1] Rotate: '%2' is neither 'run' nor 'daily'; one log per run is kept")
                              .arg(LogSection, rotate);
    const QString days = ini.readString(LogSection, u"DaysKept", QString()).trimmed();
    if (!days.isEmpty()) {
        const std::optional<qint32> value = ini.readInteger(LogSection, u"DaysKept");
        if (value && *value >= 0 && *value <= LogSettings::MaxDaysKept)
            m_log.daysKept = *value;
        else
            m_problems << QStringLiteral("settings.ini [%1] DaysKept: '%2' is not a number of days from 0 (all) "
                                         "to %3; every log is kept")
                                  .arg(LogSection, days)
                                  .arg(LogSettings::MaxDaysKept);
    }
    const QString space = ini.readString(LogSection, u"FreeSpaceWarningMiB", QString()).trimmed();
    if (!space.isEmpty()) {
        const std::optional<qint32> value = ini.readInteger(LogSection, u"FreeSpaceWarningMiB");
        if (value && *value >= 0)
            m_log.freeSpaceWarningMiB = *value;
        else
            m_problems << QStringLiteral("settings.ini [%1] FreeSpaceWarningMiB: '%2' is not a number of MiB; "
                                         "%3 is used")
                                  .arg(LogSection, space)
                                  .arg(LogSettings::DefaultFreeSpaceWarningMiB);
    }
}

bool ProgramSettings::setStationsAllTime(bool allTime)
{
    m_stationStore.allTime = allTime;
    return writeString(StationStoreSection, u"Show", allTime ? QStringLiteral("all") : QStringLiteral("run"));
}

// The watch entries are numbered without gaps: the first missing key ends them.
void ProgramSettings::loadAlerts(const IniFile &ini)
{
    m_alerts.enabled = ini.readInteger(AlertsSection, u"Enabled", 1) != 0;
    m_alerts.messagesToMe = ini.readInteger(AlertsSection, u"MessagesToMe", 1) != 0;
    m_alerts.sound = ini.readInteger(AlertsSection, u"Sound", 0) != 0;
    const qint32 minutes = ini.readInteger(AlertsSection, u"ReAlertMinutes", AlertSettings::DefaultReAlertMinutes);
    if (minutes < 1) {
        m_problems += QStringLiteral("[ALERTS] ReAlertMinutes: %1 is not a number of minutes from 1 up; %2 is used")
                              .arg(minutes)
                              .arg(AlertSettings::DefaultReAlertMinutes);
    } else {
        m_alerts.reAlertMinutes = minutes;
    }
    for (int i = 1;; ++i) {
        const std::optional<QString> entry = ini.readValue(AlertsSection, QStringLiteral("Watch%1").arg(i));
        if (!entry)
            break;
        m_alerts.watch += entry->trimmed();
    }
}

bool ProgramSettings::writeInteger(QStringView section, QStringView key, qint32 value)
{
    return IniFile(m_path).writeInteger(section, key, value);
}

bool ProgramSettings::writeString(QStringView section, QStringView key, const QString &value)
{
    return IniFile(m_path).writeString(section, key, value);
}

bool ProgramSettings::setEngines(const QList<EngineSettings> &engines)
{
    IniFile ini(m_path);
    if (engines.isEmpty() || !writeEngines(ini, engines))
        return false;
    const bool changed = engines != m_engines;
    m_engines = engines;
    if (changed)
        emit enginesChanged();
    return true;
}

bool ProgramSettings::setWindowPosition(qint32 top, qint32 left)
{
    m_position = {top, left};
    return writeInteger(ProgramSection, TopKey, top) && writeInteger(ProgramSection, LeftKey, left);
}

bool ProgramSettings::setWindowState(qint32 width, qint32 height, bool maximized, const QByteArray &docks)
{
    m_view.width = width;
    m_view.height = height;
    m_view.maximized = maximized;
    m_view.docks = docks;
    return writeInteger(ViewSection, u"Width", width) && writeInteger(ViewSection, u"Height", height)
            && writeInteger(ViewSection, u"Maximized", maximized)
            && writeString(ViewSection, u"Docks", QString::fromLatin1(docks.toBase64()));
}

// One [VIEW] choice: held at once (it is what the program now shows), then
// written; viewChanged() when it changed.
template<typename T>
bool ProgramSettings::setViewValue(T ViewSettings::*member, T value, QStringView key, const QString &text)
{
    const bool changed = std::exchange(m_view.*member, value) != value;
    const bool written = writeString(ViewSection, key, text);
    if (changed)
        emit viewChanged();
    return written;
}

bool ProgramSettings::setDecodedLine(bool on)
{
    return setViewValue(&ViewSettings::decodedLine, on, u"DecodedLine", QString::number(int(on)));
}

bool ProgramSettings::setHexAndText(bool on)
{
    return setViewValue(&ViewSettings::hexAndText, on, u"HexAndText", QString::number(int(on)));
}

bool ProgramSettings::setAprsLine(bool on)
{
    return setViewValue(&ViewSettings::aprsLine, on, u"AprsLine", QString::number(int(on)));
}

bool ProgramSettings::setImperialUnits(bool on)
{
    return setViewValue(&ViewSettings::imperialUnits, on, u"Units",
                        on ? QStringLiteral("Imperial") : QStringLiteral("Metric"));
}

bool ProgramSettings::setTheme(const QString &name)
{
    return setViewValue(&ViewSettings::theme, name, u"Theme", name);
}

bool ProgramSettings::setMyStation(const MyStationSettings &station)
{
    const bool changed = station != m_myStation;
    m_myStation = station;
    const bool written = writeString(MyStationSection, u"Call", station.call)
            && writeString(MyStationSection, u"Patterns", station.patterns.join(u','))
            && writeString(MyStationSection, u"Position", station.position);
    if (changed)
        emit myStationChanged();
    return written;
}

bool ProgramSettings::setAlerts(const AlertSettings &alerts)
{
    const bool changed = alerts != m_alerts;
    const qsizetype before = m_alerts.watch.size();
    m_alerts = alerts;
    bool written = writeInteger(AlertsSection, u"Enabled", alerts.enabled)
            && writeInteger(AlertsSection, u"MessagesToMe", alerts.messagesToMe)
            && writeInteger(AlertsSection, u"ReAlertMinutes", alerts.reAlertMinutes)
            && writeInteger(AlertsSection, u"Sound", alerts.sound);
    for (qsizetype i = 0; written && i < alerts.watch.size(); ++i)
        written = writeString(AlertsSection, QStringLiteral("Watch%1").arg(i + 1), alerts.watch[i]);
    for (qsizetype i = alerts.watch.size(); written && i < before; ++i)
        written = IniFile(m_path).removeKey(AlertsSection, QStringLiteral("Watch%1").arg(i + 1));
    if (changed)
        emit alertsChanged();
    return written;
}

bool ProgramSettings::setMapTiles(const QString &tileUrl, const QString &attribution)
{
    const bool changed = m_map.tileUrl != tileUrl || m_map.attribution != attribution;
    m_map.tileUrl = tileUrl;
    m_map.attribution = attribution;
    const bool written = writeString(MapSection, u"TileUrl", tileUrl) && writeString(MapSection, u"Attribution", attribution);
    if (changed)
        emit mapChanged();
    return written;
}

bool ProgramSettings::setCaptureEnabled(bool on)
{
    const bool changed = std::exchange(m_capture.enabled, on) != on;
    const bool written = writeInteger(CaptureSection, u"Enabled", on);
    if (changed)
        emit captureChanged();
    return written;
}

} // namespace korvale
