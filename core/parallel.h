#pragma once

#include <cstdint>
#include <exception>
#include <thread>

namespace kelvornis {

// When loading a text uses a second thread.
struct LoadOptions
{
    // Texts from this many bytes on are split and indexed by two threads; below it starting a
    // thread costs more than it saves.
    std::uint64_t parallelBytes = 8 << 20;
    // Two threads even where the machine has one core (for tests of the two-thread paths).
    bool forceTwoThreads = false;

    bool twoThreadsFor(std::uint64_t bytes) const
    {
        return bytes >= parallelBytes
               && (forceTwoThreads || std::thread::hardware_concurrency() > 1);
    }
};

// Runs upper on this thread and lower on a second one and waits for both. A failure of either
// is thrown once both have ended; when both fail, upper's.
template<typename Upper, typename Lower> void runTwo(Upper &&upper, Lower &&lower)
{
    std::exception_ptr lowerFailure;
    std::thread worker([&] {
        try {
            lower();
        } catch (...) {
            lowerFailure = std::current_exception();
        }
    });
    std::exception_ptr upperFailure;
    try {
        upper();
    } catch (...) {
        upperFailure = std::current_exception();
    }
    worker.join();
    if (upperFailure)
        std::rethrow_exception(upperFailure);
    if (lowerFailure)
        std::rethrow_exception(lowerFailure);
}

} // namespace kelvornis
