#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace kelvornis {

// How far the reading of one file has come: the threads doing the work add the bytes they passed,
// another thread may look at any time. Reading goes through phases, each with its own total.
// The window's commands report the same way, in lines and records instead of bytes.
class Progress
{
public:
    enum class Phase : int {
        Loading,       // the file's pages are brought into memory
        Decompressing, // a compressed file is inflated (bytes of the compressed file)
        Lines,         // the lines are found
        Indexing,      // the instance numbers are found (the window's index)
        Reading,       // the records are read
        Listing,       // a listing searches the lines (done and total in lines)
        Walking,       // a walk visits records (done in records; total 0: not known)
    };
    struct State
    {
        Phase phase;
        std::uint64_t done;
        std::uint64_t total;
        // The bytes of text the phase stands for, which decide whether it is worth a progress
        // line: its total, but for decompressing, what the file says it decompresses to.
        std::uint64_t size = 0;
    };

    // A new phase over total bytes; nothing done of it yet. Tells the observer, if any, on the
    // thread that calls it.
    void begin(Phase phase, std::uint64_t total) noexcept { begin(phase, total, total); }
    // The same, for a phase that stands for size bytes of text (see State::size).
    void begin(Phase phase, std::uint64_t total, std::uint64_t size) noexcept
    {
        m_done.store(0, std::memory_order_relaxed);
        m_total.store(total, std::memory_order_relaxed);
        m_size.store(size, std::memory_order_relaxed);
        m_phase.store(static_cast<int>(phase), std::memory_order_release);
        if (m_observer)
            m_observer();
    }
    // What begin() calls (it must not throw); set and cleared only while no work goes on.
    void setObserver(std::function<void()> observer) { m_observer = std::move(observer); }
    // From any thread.
    void advance(std::uint64_t bytes) noexcept
    {
        m_done.fetch_add(bytes, std::memory_order_relaxed);
    }
    // Asks the work that reports here to stop (from any thread): it throws EAbort at its next
    // step (see stopIfCancelled).
    void cancel() noexcept { m_cancel.store(true, std::memory_order_relaxed); }
    bool cancelled() const noexcept { return m_cancel.load(std::memory_order_relaxed); }
    // Throws EAbort once cancel() was called; the loading's steps call it between their blocks.
    void stopIfCancelled() const;
    // A snapshot; done may run ahead of total by a little while a phase changes.
    State state() const noexcept
    {
        const auto phase = static_cast<Phase>(m_phase.load(std::memory_order_acquire));
        return {phase, m_done.load(std::memory_order_relaxed),
                m_total.load(std::memory_order_relaxed), m_size.load(std::memory_order_relaxed)};
    }

private:
    std::atomic<int> m_phase{static_cast<int>(Phase::Loading)};
    std::atomic<std::uint64_t> m_done{0};
    std::atomic<std::uint64_t> m_total{0};
    std::atomic<std::uint64_t> m_size{0};
    std::atomic<bool> m_cancel{false};
    std::function<void()> m_observer;
};

// A line on a terminal that shows a Progress while it lives: "reading FILE: 312 MB of 1.2 GB
// (26%)", drawn when a phase of at least minBytes (its State::size) begins and redrawn a few times
// a second by a thread of its own, cut to the terminal's width, and erased when the object goes.
// Nothing at all when fd is not a terminal or when enabled is false (so never in a pipe, a file or
// machine-read output). Never throws: where the system refuses the thread, the work goes on without
// the line.
class ProgressLine
{
public:
    static constexpr std::uint64_t kDefaultMinBytes = std::uint64_t(200) << 20;

    // Observes progress (see Progress::setObserver) until it is destroyed.
    ProgressLine(Progress &progress, int fd, std::string fileName, bool enabled,
                 std::uint64_t minBytes = kDefaultMinBytes) noexcept;
    ~ProgressLine();
    ProgressLine(const ProgressLine &) = delete;
    ProgressLine &operator=(const ProgressLine &) = delete;

    // The line's text for a state, without the terminal's control sequences.
    static std::string text(const Progress::State &state, const std::string &fileName);
    // 312 MB, 1.2 GB, 900 kB, 12 bytes: three digits at most, decimal units.
    static std::string bytesText(std::uint64_t bytes);

    // Whether the line was drawn at least once.
    bool shown() const { return m_shown; }

private:
    void run();
    void draw();

    Progress &m_progress;
    int m_fd;
    std::string m_fileName;
    std::uint64_t m_minBytes;
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stop = false;
    std::atomic<bool> m_shown{false};
};

} // namespace kelvornis
