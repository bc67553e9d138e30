#pragma once

// What the benchmark programs share.

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace kbench {

using Clock = std::chrono::steady_clock;

inline constexpr double kMB = 1e6;
// The listing every figure is about.
inline constexpr std::string_view kKey = "ADVANCED_FACE";

inline double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

inline const char *verdict(bool met)
{
    return met ? "met" : "NOT met";
}

// Reads the file once, so that its pages are in the page cache.
void warmPageCache(const std::string &path);

// CPU time of this process so far, all threads.
double processCpuSeconds();

// Runs args[0] with args, its standard output thrown away, or kept in *output when output is not
// null; the wall time, or a negative number when it could not be run. exitCode: its exit code (-1
// when it did not exit). cpu: its user and system time. peakRss: its peak resident size in bytes.
// A child starts as a copy of this process: its peak is at least the anonymous memory this
// process holds when it calls (residentAnonymousBytes), so free what is not needed first.
double timeProcess(const std::vector<std::string> &args, int &exitCode, double *cpu = nullptr,
                   double *peakRss = nullptr, std::string *output = nullptr);

// The anonymous memory of this process that is resident now, in bytes; 0 when unknown.
double residentAnonymousBytes();

} // namespace kbench
