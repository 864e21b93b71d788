#include "environment.h"

#include "programsettings.h"

namespace korvale {

LiveRun::Setup Environment::runSetup(alerts::AlertOutput *alertOutput) const
{
    LiveRun::Setup setup;
    setup.logDir = logDir;
    setup.logDirChecked = logDirChecked;
    setup.dataDir = dataDir;
    setup.daysKept = settings->stationStore().daysKept;
    setup.logFiles = settings->log();
    setup.clock = clock;
    setup.reporter = reporter;
    setup.alertOutput = alertOutput;
    setup.connectInterval = connectInterval;
    return setup;
}

} // namespace korvale
