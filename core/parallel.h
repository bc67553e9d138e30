#pragma once

// The one way work is split over threads: how many parts pay (partsFor: the amount of work
// against the least a part should have, and the threads allowed), and running them (runParts;
// runTwo and runHalves for the passes that split in two).

#include <algorithm>
#include <cstdint>
#include <exception>
#include <memory>
#include <system_error>
#include <thread>
#include <vector>

namespace kelvornis {

// The most parts a pass is split into, whatever the machine has.
inline constexpr unsigned kMaxParts = 64;

// How many threads a pass may use: what setThreadLimit set, else KELVORNIS_THREADS (a number from
// 1 on), else the machine's cores; never more than kMaxParts, never less than 1. Thread-safe.
unsigned threadLimit();
// Sets the limit for the rest of the process (kelvornis-cli's --threads, Python's threads=); 0
// gives it back to KELVORNIS_THREADS and the core count.
void setThreadLimit(unsigned threads);
// The limit KELVORNIS_THREADS's value stands for: 0 when it is no number from 1 on (so the core
// count decides), at most kMaxParts.
unsigned threadsFromText(const char *value);

// How many parts work of `amount` (bytes, records, faces) is split into: one for each perPart of
// it, so that no part has less (starting a thread costs more than such a part takes), at most
// `limit`. 1: the one-thread path.
inline unsigned partsFor(std::uint64_t amount, std::uint64_t perPart,
                         unsigned limit = threadLimit())
{
    const std::uint64_t byAmount = perPart == 0 ? amount : amount / perPart;
    return static_cast<unsigned>(std::clamp<std::uint64_t>(
        std::min<std::uint64_t>(byAmount, std::min(limit, kMaxParts)), 1, kMaxParts));
}

// Runs work(k, parts) for k = 0 .. parts - 1, part 0 on this thread and each other one on a thread
// of its own, and waits for all. A failure of any part is thrown once all have ended: the first
// part's in order that failed. Where the system refuses a thread (no memory for its stack, too
// many threads), its part runs on this thread after part 0. parts 1 runs work(0, 1) alone.
template<typename Work> void runParts(unsigned parts, Work &&work)
{
    if (parts <= 1) {
        work(0u, 1u);
        return;
    }
    std::vector<std::exception_ptr> failures(parts);
    auto runPart = [&](unsigned k) {
        try {
            work(k, parts);
        } catch (...) {
            failures[k] = std::current_exception();
        }
    };
    std::vector<std::thread> workers(parts);
    for (unsigned k = 1; k < parts; ++k) {
        try {
            workers[k] = std::thread(runPart, k);
        } catch (const std::system_error &) {
        }
    }
    runPart(0);
    for (unsigned k = 1; k < parts; ++k) {
        if (workers[k].joinable())
            workers[k].join();
        else
            runPart(k);
    }
    for (const std::exception_ptr &failure : failures) {
        if (failure)
            std::rethrow_exception(failure);
    }
}

class Progress;

// Texts from this many bytes on are split and read, indexed or scanned by two threads; below it
// starting a thread costs more than it saves. LoadOptions and the record reader's ReadOptions
// both start from it.
inline constexpr std::uint64_t kParallelBytes = std::uint64_t(8) << 20;

// Whether a second thread pays for work of `amount` (bytes, records, faces: whatever threshold
// counts): from threshold on, on a machine with a second core, or on any with force (for tests
// of the two-thread paths). Throws nothing.
inline bool twoThreadsFor(std::uint64_t amount, std::uint64_t threshold, bool force = false)
{
    return amount >= threshold && (force || threadLimit() > 1);
}

// How a text is loaded: when a second thread helps, how far the work has come, and the bound of a
// compressed file.
struct LoadOptions
{
    LoadOptions() = default;
    // So that LoadOptions{bytes, true} names the first two and leaves the others as they are.
    LoadOptions(std::uint64_t parallelBytes_, bool forceTwoThreads_)
        : parallelBytes(parallelBytes_)
        , forceTwoThreads(forceTwoThreads_)
    {}

    // Texts from this many bytes on are split and indexed by two threads.
    std::uint64_t parallelBytes = kParallelBytes;
    // Two threads even where the machine has one core (for tests of the two-thread paths).
    bool forceTwoThreads = false;
    // When given, loading, decompressing and indexing add the bytes they passed to it, and the
    // text adds what a reader passes (see SourceText::releasePages).
    std::shared_ptr<Progress> progress;
    // What a compressed file may decompress to at most; 0: MappedFile's default bound.
    std::uint64_t maxDecompressedBytes = 0;
    // From how many decompressed bytes on the rest is counted before it is kept; 0:
    // MappedFile::kCountFromBytes (other values for tests).
    std::uint64_t decompressCountFromBytes = 0;
    // Split the text into lines only when a line is first asked for (a reader that needs line
    // numbers only for what it reports, if anything).
    bool lazyLines = false;
    // A named pipe is read once a writer has come, as `cat` reads one (the command-line tool);
    // else what it holds when it is opened is read, so that a pipe without a writer cannot hang
    // the window.
    bool waitForWriter = false;
    // The pages of a mapped file are read into the system's cache and given back behind the line
    // split's and the index's passes (see SourceText::forgetPages), so that the open holds only
    // what it is reading: for a program that keeps a big file open and reads little of it at a
    // time (the window). The bytes read the same afterwards.
    bool releaseBehind = false;

    bool twoThreadsFor(std::uint64_t bytes) const
    {
        return kelvornis::twoThreadsFor(bytes, parallelBytes, forceTwoThreads);
    }
    // How many parts a text of bytes is split into: from parallelBytes on, one for each
    // parallelBytes / 2 of it (two at the threshold, as many as the threads allowed above), at
    // least two with forceTwoThreads; else one.
    unsigned partsFor(std::uint64_t bytes) const
    {
        if (!twoThreadsFor(bytes))
            return 1;
        const unsigned parts = kelvornis::partsFor(bytes, parallelBytes / 2);
        return forceTwoThreads ? std::max(parts, 2u) : parts;
    }
};

// Runs upper on this thread and lower on a second one and waits for both. A failure of either
// is thrown once both have ended; when both fail, upper's. Where the system refuses the second
// thread (no memory for its stack, too many threads), lower runs on this thread after upper.
template<typename Upper, typename Lower> void runTwo(Upper &&upper, Lower &&lower)
{
    std::exception_ptr lowerFailure;
    auto runLower = [&] {
        try {
            lower();
        } catch (...) {
            lowerFailure = std::current_exception();
        }
    };
    std::thread worker;
    try {
        worker = std::thread(runLower);
    } catch (const std::system_error &) {
    }
    std::exception_ptr upperFailure;
    try {
        upper();
    } catch (...) {
        upperFailure = std::current_exception();
    }
    if (worker.joinable())
        worker.join();
    else if (!upperFailure)
        runLower();
    if (upperFailure)
        std::rethrow_exception(upperFailure);
    if (lowerFailure)
        std::rethrow_exception(lowerFailure);
}

// For work split by index ranges: runs work(0, 2) on this thread and work(1, 2) on a second one
// when two, else work(0, 1) alone; failures as runTwo.
template<typename Work> void runHalves(bool two, Work &&work)
{
    if (!two) {
        work(0u, 1u);
        return;
    }
    runTwo([&] { work(0u, 2u); }, [&] { work(1u, 2u); });
}

} // namespace kelvornis
