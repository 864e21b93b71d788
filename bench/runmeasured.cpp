// Runs a command and prints its wall time and peak resident size:
//
//   korvale-bench-measure COMMAND [ARG...]
//   seconds=1.234
//   cpu_seconds=1.200
//   max_rss_kib=5678
//   exit=0

#include <chrono>
#include <cstdio>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char *argv[])
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: korvale-bench-measure COMMAND [ARG...]\n");
        return 2;
    }
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        execvp(argv[1], argv + 1);
        std::perror(argv[1]);
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    // User and system time of the command and the children it waited for:
    // on a shared machine the wall time also counts the other processes.
    const double cpu = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    std::printf("seconds=%.4f\ncpu_seconds=%.4f\nmax_rss_kib=%ld\nexit=%d\n", elapsed.count(), cpu, usage.ru_maxrss,
                WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
    return 0;
}
