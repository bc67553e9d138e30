/*
 * Settles how many threads a pass may use: a limit set at run time wins, else one computed once
 * from the environment or the core count.
 */
#include "core/parallel.h"

#include <atomic>
#include <cstdlib>

namespace kelvornis {

namespace {
std::atomic<unsigned> g_limit{0}; // 0: not set
} // namespace

unsigned threadsFromText(const char *value)
{
    if (value == nullptr || *value < '0' || *value > '9')
        return 0;
    unsigned long long n = 0;
    for (const char *p = value; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9')
            return 0;
        // Capping at each digit keeps n from overflowing however long the text is: 999 goes 9, 64,
        // 64.
        n = std::min<unsigned long long>(n * 10 + static_cast<unsigned>(*p - '0'), kMaxParts);
    }
    return static_cast<unsigned>(n);
}

unsigned threadLimit()
{
    if (const unsigned set = g_limit.load(std::memory_order_relaxed))
        return set;
    // Read once: the environment does not change under a running pass.
    static const unsigned fromEnvironment = [] {
        if (const unsigned n = threadsFromText(std::getenv("KELVORNIS_THREADS")))
            return n;
        // hardware_concurrency() may return 0 for unknown, which becomes 1 here.
        return std::clamp(std::thread::hardware_concurrency(), 1u, kMaxParts);
    }();
    return fromEnvironment;
}

void setThreadLimit(unsigned threads)
{
    // 0 is stored as it is, so threadLimit() falls back again.
    g_limit.store(std::min(threads, kMaxParts), std::memory_order_relaxed);
}

} // namespace kelvornis
