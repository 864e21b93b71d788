#include "parentconsole.h"

#include <QtGlobal>

#ifdef Q_OS_WIN
#include <cstdio>
#include <windows.h>
#endif

namespace korvale {

void useParentConsole()
{
#ifdef Q_OS_WIN
    // A stream with no handle of its own has -2 for its descriptor.
    const bool outUnset = _fileno(stdout) < 0;
    const bool errUnset = _fileno(stderr) < 0;
    if ((!outUnset && !errUnset) || !AttachConsole(ATTACH_PARENT_PROCESS))
        return;
    if (outUnset)
        std::freopen("CONOUT$", "w", stdout);
    if (errUnset)
        std::freopen("CONOUT$", "w", stderr);
#endif
}

} // namespace korvale
