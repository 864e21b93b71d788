// What of the settings a run goes by, as one value: the engines it watches,
// whether it writes a capture, my station (for the messages to me and the
// alerts) and the alerts. A window takes it from settings.ini whenever one
// of these changes; a service each time it reads its settings file again.
#pragma once

#include "enginesettings.h"
#include "programsettings.h"

#include <QList>

namespace korvale {

struct RunSettings
{
    QList<EngineSettings> engines{EngineSettings()}; // never empty: engine 1 is always there
    bool captureEnabled = true;
    MyStationSettings myStation;
    AlertSettings alerts;

    friend bool operator==(const RunSettings &, const RunSettings &) = default;
};

// The run's part of settings. engines, when not empty, stands in for the
// stored engines (the command line's, for one run), so that a change of the
// stored ones leaves the run's as they are.
RunSettings runSettingsOf(const ProgramSettings &settings, const QList<EngineSettings> &engines = {});

} // namespace korvale
