#pragma once

// What the parts of kelvornis-bench share.

#include <chrono>
#include <string_view>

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
void warmPageCache(const char *path);

} // namespace kbench
