// The engines as the operator gives them (settings.ini, the Engines window,
// the command line) translated into the plain descriptions their links take:
// numbers for the texts, the init text's bytes, and the first field that
// does not read as the engine's problem.
#pragma once

#include "enginedescription.h"
#include "enginesettings.h"

#include <QList>

namespace korvale {

// The port is read before the host, as an attempt to connect meets them
// (the connection timer converts the port first, then looks the host up);
// a serial line's device before its speed; a KISS engine's init text last.
EngineDescription engineDescription(const EngineSettings &engine);
QList<EngineDescription> engineDescriptions(const QList<EngineSettings> &engines);

} // namespace korvale
