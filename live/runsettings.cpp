#include "runsettings.h"

namespace korvale {

RunSettings runSettingsOf(const ProgramSettings &settings, const QList<EngineSettings> &engines)
{
    RunSettings run;
    run.engines = engines.isEmpty() ? settings.engines() : engines;
    run.captureEnabled = settings.capture().enabled;
    run.myStation = settings.myStation();
    run.alerts = settings.alerts();
    return run;
}

} // namespace korvale
