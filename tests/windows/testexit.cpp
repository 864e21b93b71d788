// Linked into every test program of a Windows build, with -Wl,--wrap=exit:
// main()'s return, and any exit(), end here. The program's own teardown
// runs as exit() runs it (its static objects, its open streams flushed);
// then the process ends without the libraries' teardown. That teardown
// comes after Windows has stopped the threads still there, and the MinGW
// C++ runtime's part of it was seen to wait there for ever, now and then,
// under Wine, after a test had passed: CTest then reports a timeout. The
// program does the same (core/processend).
#include <cstdlib>
#include <process.h>
#include <windows.h>

extern "C" void __wrap_exit(int status)
{
    _cexit();
    TerminateProcess(GetCurrentProcess(), UINT(status));
    // Not reached; exit() does not return.
    std::abort();
}
