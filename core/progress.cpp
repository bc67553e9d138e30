#include "core/progress.h"

#include "core/exceptions.h"

#include <chrono>
#include <cstdio>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <sys/ioctl.h>
#include <unistd.h>
#endif

namespace kelvornis {

void Progress::stopIfCancelled() const
{
    if (cancelled())
        throw EAbort();
}

namespace {

// Five redraws a second.
constexpr auto kInterval = std::chrono::milliseconds(200);

const char *phaseText(Progress::Phase phase)
{
    switch (phase) {
    case Progress::Phase::Loading:
        return "loading";
    case Progress::Phase::Decompressing:
        return "decompressing";
    case Progress::Phase::Lines:
        return "finding the lines of";
    case Progress::Phase::Indexing:
        return "indexing";
    case Progress::Phase::Reading:
        return "reading";
    case Progress::Phase::Listing:
        return "listing";
    case Progress::Phase::Walking:
        return "walking";
    }
    return "reading";
}

// Writes all of text, ignoring failures: a progress line that cannot be shown is no failure.
void put(int fd, const std::string &text) noexcept
{
    const char *p = text.data();
    std::size_t left = text.size();
    while (left > 0) {
#ifdef _WIN32
        const int n = ::_write(fd, p, static_cast<unsigned>(left < (1u << 30) ? left : 1u << 30));
#else
        const ssize_t n = ::write(fd, p, left);
#endif
        if (n <= 0)
            return;
        p += n;
        left -= static_cast<std::size_t>(n);
    }
}

// Back to the start of the line and clear it.
constexpr const char *kErase = "\r\033[K";

} // namespace

std::string ProgressLine::bytesText(std::uint64_t bytes)
{
    static const char *const units[] = {"kB", "MB", "GB", "TB", "PB", "EB"};
    if (bytes < 1000)
        return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
    // In tenths of the unit, so that 1.2 GB keeps its decimal.
    double value = static_cast<double>(bytes) / 1000.0;
    std::size_t unit = 0;
    while (value >= 999.95 && unit + 1 < std::size(units)) {
        value /= 1000.0;
        ++unit;
    }
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, value < 9.95 ? "%.1f %s" : "%.0f %s", value, units[unit]);
    return buffer;
}

std::string ProgressLine::text(const Progress::State &state, const std::string &fileName)
{
    if (state.phase == Progress::Phase::Walking)
        return std::string("walking ") + fileName + ": " + std::to_string(state.done) + " records";
    const std::uint64_t done = state.done < state.total ? state.done : state.total;
    const std::uint64_t percent = state.total == 0 ? 100 : done * 100 / state.total;
    if (state.phase == Progress::Phase::Listing)
        return std::string("listing ") + fileName + ": line " + std::to_string(done) + " of "
               + std::to_string(state.total) + " (" + std::to_string(percent) + "%)";
    return std::string(phaseText(state.phase)) + ' ' + fileName + ": " + bytesText(done) + " of "
           + bytesText(state.total) + " (" + std::to_string(percent) + "%)";
}

ProgressLine::ProgressLine(Progress &progress, int fd, std::string fileName, bool enabled,
                           std::uint64_t minBytes) noexcept
    : m_progress(progress)
    , m_fd(fd)
    , m_fileName(std::move(fileName))
    , m_minBytes(minBytes)
{
#ifdef _WIN32
    // A console only: _isatty also holds for NUL and serial ports, which are no terminal.
    DWORD consoleMode = 0;
    const auto handle = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
    if (!enabled || ::GetConsoleMode(handle, &consoleMode) == 0)
#else
    if (!enabled || ::isatty(fd) != 1)
#endif
        return;
    try {
        m_thread = std::thread([this] { run(); });
        // A phase shows from its start, however soon it ends.
        m_progress.setObserver([this] {
            const std::lock_guard lock(m_mutex);
            draw();
        });
    } catch (...) {
        // No thread (no memory, no more threads): the work goes on without the line.
    }
}

ProgressLine::~ProgressLine()
{
    if (!m_thread.joinable())
        return;
    m_progress.setObserver({});
    {
        const std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    m_thread.join();
    if (m_shown)
        put(m_fd, kErase);
}

void ProgressLine::run()
{
    std::unique_lock lock(m_mutex);
    while (!m_wake.wait_for(lock, kInterval, [this] { return m_stop; }))
        draw();
}

void ProgressLine::draw()
{
    try {
        const Progress::State state = m_progress.state();
        if (state.size < m_minBytes)
            return;
        std::string line = text(state, m_fileName);
        // A line that wraps could not be erased: cut it to the terminal's width.
#ifdef _WIN32
        CONSOLE_SCREEN_BUFFER_INFO info{};
        const auto console = reinterpret_cast<HANDLE>(::_get_osfhandle(m_fd));
        if (::GetConsoleScreenBufferInfo(console, &info)) {
            const auto columns
                = static_cast<std::size_t>(info.srWindow.Right - info.srWindow.Left + 1);
            if (columns > 1 && line.size() >= columns)
                line.resize(columns - 1u);
        }
#else
        winsize size{};
        if (::ioctl(m_fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 1 && line.size() >= size.ws_col)
            line.resize(size.ws_col - 1u);
#endif
        put(m_fd, kErase + line);
        m_shown = true;
    } catch (...) {
        // Out of memory for the text: skip this redraw.
    }
}

} // namespace kelvornis
