/*
 * Takes benchmark figures from the operating system, for this process and for a program run as a
 * child. A child run goes through fork and execv, drains the output pipe if the caller wants the
 * output, and only then reaps the child, which also delivers its CPU time and peak memory.
 */
#include "common.h"

#include <cerrno>
#include <cstdio>
#include <ctime>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kbench {

void warmPageCache(const std::string &path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    // Static to keep a megabyte off the stack; what is read into it is never used.
    static char buffer[1 << 20];
    while (::read(fd, buffer, sizeof buffer) > 0) {
    }
    ::close(fd);
}

double processCpuSeconds()
{
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

double timeProcess(const std::vector<std::string> &args, int &exitCode, double *cpu,
                   double *peakRss, std::string *output)
{
    // The pointers borrow the strings of args; execv needs the null at the end of the array.
    std::vector<char *> argv;
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    int pipeFds[2] = {-1, -1};
    // Close-on-exec drops the child's original pipe ends at execv, while the copy dup2 puts on
    // standard output stays open.
    if (output != nullptr && ::pipe2(pipeFds, O_CLOEXEC) != 0)
        return -1;
    std::fflush(stdout);
    const Clock::time_point start = Clock::now();
    const pid_t pid = ::fork();
    if (pid < 0) {
        if (output != nullptr) {
            ::close(pipeFds[0]);
            ::close(pipeFds[1]);
        }
        return -1;
    }
    if (pid == 0) {
        const int out = output != nullptr ? pipeFds[1] : ::open("/dev/null", O_WRONLY);
        if (out >= 0 && out != STDOUT_FILENO) {
            ::dup2(out, STDOUT_FILENO);
            ::close(out);
        }
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    // The parent's write end must go first, or read would never report the end. Reading to the end
    // before waiting keeps a child with much output from blocking on a full pipe.
    if (output != nullptr) {
        ::close(pipeFds[1]);
        output->clear();
        char buffer[1 << 16];
        for (;;) {
            const ssize_t n = ::read(pipeFds[0], buffer, sizeof buffer);
            if (n > 0)
                output->append(buffer, static_cast<std::size_t>(n));
            else if (n == 0 || errno != EINTR)
                break;
        }
        ::close(pipeFds[0]);
    }
    int status = 0;
    rusage usage{};
    // wait4 reports the usage of this one child, not a sum over earlier ones.
    while (::wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    const double seconds = secondsSince(start);
    if (cpu != nullptr) {
        *cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
               + static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
    }
    if (peakRss != nullptr)
        *peakRss = static_cast<double>(usage.ru_maxrss) * 1024; // kilobytes on Linux
    exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // 127 is what the child exits with when execv fails, so that code counts as not run.
    return exitCode == 127 ? -1 : seconds;
}

double residentAnonymousBytes()
{
    std::FILE *f = std::fopen("/proc/self/status", "r");
    if (f == nullptr)
        return 0;
    double bytes = 0;
    char line[256];
    while (std::fgets(line, sizeof line, f) != nullptr) {
        long long kb = 0;
        if (std::sscanf(line, "RssAnon: %lld kB", &kb) == 1) {
            bytes = static_cast<double>(kb) * 1024;
            break;
        }
    }
    std::fclose(f);
    return bytes;
}

} // namespace kbench
