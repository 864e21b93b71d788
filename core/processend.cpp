#include "processend.h"

#include <QtGlobal>

#include <cstdio>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace korvale {

int endProcess(int status)
{
#ifdef Q_OS_WIN
    // Leaving main() has Windows stop every thread still there (those of
    // Qt's thread pools, a timer's) where it stands, and only then run each
    // library's own teardown. The MinGW C++ runtime's teardown has been seen
    // to wait there for ever, now and then, after a run that took packets:
    // the window closed, the log, the capture, the settings and the station
    // database written and closed, and the process never ended. Nothing is
    // left by then that Windows does not take back itself.
    std::fflush(nullptr);
    TerminateProcess(GetCurrentProcess(), UINT(status));
#endif
    return status;
}

} // namespace korvale
