// Preloaded into the tests of a cross build while they run under qemu-user
// (never built into a program or a package). It mends two things that
// qemu-user 7.2, Debian 12's, cannot do, so that the tests which start
// other programs run as they do on the target:
//
// - Qt's QProcess asks the kernel whether it can start a child with
//   clone(CLONE_PIDFD) by a waitid(P_PIDFD) on a closed descriptor. The
//   host kernel says yes, but qemu-user then refuses that clone() with
//   EINVAL, and every QProcess::start() fails ("fork failure"). The probe
//   is answered "no" here, so Qt starts children with plain fork().
// - Without binfmt_misc the host kernel cannot execute a program of the
//   target: execve() of one runs it under the same emulator instead, with
//   this library preloaded again. Host programs (tshark, a shell script)
//   are executed as they are.
//
// The emulator and this library's path come from the build (see
// emulator.cmake); LD_PRELOAD is taken out of the environment once loaded,
// so host programs started by a test never see a library of the target.

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#ifndef P_PIDFD
#define P_PIDFD 3
#endif

namespace {

#if defined(__aarch64__)
constexpr unsigned short targetMachine = EM_AARCH64;
#elif defined(__arm__)
constexpr unsigned short targetMachine = EM_ARM;
#else
#error "the emulator shim is for the targets run under qemu-user"
#endif

using SyscallFunction = long (*)(long, ...);
// libc's syscall(), found once as the library loads, before any fork.
SyscallFunction nextSyscall = nullptr;

// Reads the ELF header: true for an executable of the target's machine.
bool isTargetProgram(const char *path)
{
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    unsigned char header[20] = {};
    const ssize_t got = ::read(fd, header, sizeof header);
    ::close(fd);
    if (got < ssize_t(sizeof header) || std::memcmp(header, ELFMAG, SELFMAG) != 0)
        return false;
    unsigned short machine = 0;
    std::memcpy(&machine, header + 18, sizeof machine); // e_machine; the target is little-endian
    return machine == targetMachine;
}

// execve() of a target program becomes execve() of the emulator with it.
// Runs in a forked child between fork() and exec: no allocation, no locks.
int execThroughEmulator(const char *path, char *const argv[], char *const envp[])
{
    int argc = 0;
    while (argv && argv[argc])
        ++argc;
    constexpr int maxArgs = 4096;
    if (argc > maxArgs) {
        errno = E2BIG;
        return -1;
    }
    static char preload[] = "LD_PRELOAD=" KORVALE_EMULATOR_SHIM;
    // emulator, -L, prefix, -E, LD_PRELOAD=..., -0, argv[0], path, argv[1..], null
    const char *args[maxArgs + 8];
    int n = 0;
    args[n++] = KORVALE_EMULATOR;
    args[n++] = "-L";
    args[n++] = KORVALE_EMULATOR_PREFIX;
    args[n++] = "-E";
    args[n++] = preload;
    args[n++] = "-0";
    args[n++] = argc > 0 ? argv[0] : path;
    args[n++] = path;
    for (int i = 1; i < argc; ++i)
        args[n++] = argv[i];
    args[n] = nullptr;
    return int(nextSyscall(SYS_execve, KORVALE_EMULATOR, args, envp));
}

__attribute__((constructor)) void setUp()
{
    nextSyscall = reinterpret_cast<SyscallFunction>(::dlsym(RTLD_NEXT, "syscall"));
    ::unsetenv("LD_PRELOAD");
}

} // namespace

extern "C" {

long syscall(long number, ...)
{
    va_list ap;
    va_start(ap, number);
    long a[6];
    for (long &arg : a)
        arg = va_arg(ap, long);
    va_end(ap);
    if (number == SYS_waitid && a[0] == P_PIDFD) {
        errno = EINVAL;
        return -1;
    }
    return nextSyscall(number, a[0], a[1], a[2], a[3], a[4], a[5]);
}

int execve(const char *path, char *const argv[], char *const envp[])
{
    if (isTargetProgram(path))
        return execThroughEmulator(path, argv, envp);
    return int(nextSyscall(SYS_execve, path, argv, envp));
}

int execv(const char *path, char *const argv[])
{
    return execve(path, argv, environ);
}

} // extern "C"
