#include "core/sourcetext.h"

#include "core/exceptions.h"
#include "core/instanceindex.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <exception>
#include <mutex>
#include <thread>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kelvornis {

namespace {

constexpr std::size_t kMaxLines = 0xFFFFFFF0u; // leaves room for the sentinels of LineList

class FileDescriptor
{
public:
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    ~FileDescriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FileDescriptor(const FileDescriptor &) = delete;
    FileDescriptor &operator=(const FileDescriptor &) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

// What is read from a pipe or a device at most; regular files are mapped and have no such bound.
constexpr std::size_t kMaxStreamBytes = std::size_t(1) << 30;

// Reads what a descriptor delivers (pipes, devices, files of /proc) until its end or its first
// NUL, which ends the text anyway: so /dev/zero ends at once. Returns false on a read error;
// throws EOutOfResources past kMaxStreamBytes.
bool readAll(int fd, std::string &out)
{
    std::size_t used = 0;
    out.resize(1 << 16);
    for (;;) {
        if (used == out.size()) {
            if (out.size() >= kMaxStreamBytes)
                throw EOutOfResources();
            out.resize(out.size() * 2);
        }
        const ssize_t n = ::read(fd, out.data() + used, out.size() - used);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (n == 0)
            break;
        const bool nul = std::memchr(out.data() + used, '\0', static_cast<std::size_t>(n)) != nullptr;
        used += static_cast<std::size_t>(n);
        if (nul)
            break;
    }
    out.resize(used);
    return true;
}

// A mapped file that another program truncates would raise SIGBUS on the next read of its lost
// pages. The handler puts zeroed pages in their place, so the program reads NULs instead of dying.
constexpr int kMappingSlots = 64;
struct MappingSlot
{
    std::atomic<std::uintptr_t> begin{0};
    std::atomic<std::uintptr_t> end{0};
};
MappingSlot g_mappings[kMappingSlots];
struct sigaction g_previousSigbus;
std::uintptr_t g_pageSize = 4096;

void onSigbus(int sig, siginfo_t *info, void *context)
{
    const auto address = reinterpret_cast<std::uintptr_t>(info->si_addr);
    for (MappingSlot &slot : g_mappings) {
        const std::uintptr_t begin = slot.begin.load(std::memory_order_acquire);
        const std::uintptr_t end = slot.end.load(std::memory_order_acquire);
        if (begin != 0 && address >= begin && address < end) {
            const std::uintptr_t page = address & ~(g_pageSize - 1);
            void *zeros = ::mmap(reinterpret_cast<void *>(page), end - page, PROT_READ,
                                 MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
            if (zeros != MAP_FAILED)
                return;
        }
    }
    if ((g_previousSigbus.sa_flags & SA_SIGINFO) && g_previousSigbus.sa_sigaction) {
        g_previousSigbus.sa_sigaction(sig, info, context);
        return;
    }
    if (g_previousSigbus.sa_handler != SIG_DFL && g_previousSigbus.sa_handler != SIG_IGN) {
        g_previousSigbus.sa_handler(sig);
        return;
    }
    ::signal(sig, SIG_DFL);
    ::raise(sig);
}

// Returns the slot taken, or -1 when all are in use (then the file is read instead).
int registerMapping(const void *data, std::size_t size)
{
    static std::once_flag installed;
    std::call_once(installed, [] {
        g_pageSize = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
        struct sigaction action {};
        action.sa_sigaction = onSigbus;
        action.sa_flags = SA_SIGINFO | SA_RESTART;
        sigemptyset(&action.sa_mask);
        ::sigaction(SIGBUS, &action, &g_previousSigbus);
    });
    const auto begin = reinterpret_cast<std::uintptr_t>(data);
    for (int i = 0; i < kMappingSlots; ++i) {
        std::uintptr_t expected = 0;
        if (g_mappings[i].begin.compare_exchange_strong(expected, begin)) {
            g_mappings[i].end.store(begin + size, std::memory_order_release);
            return i;
        }
    }
    return -1;
}

void unregisterMapping(int slot)
{
    g_mappings[slot].end.store(0, std::memory_order_release);
    g_mappings[slot].begin.store(0, std::memory_order_release);
}

} // namespace

std::shared_ptr<const SourceText> SourceText::fromFile(const std::string &fileName)
{
    // Non-blocking, so that a named pipe without a writer cannot hang the open.
    FileDescriptor fd(::open(fileName.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (fd.get() < 0)
        throw EFOpenError(fileName);
    const int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0)
        throw EFOpenError(fileName);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || S_ISDIR(st.st_mode))
        throw EFOpenError(fileName);

    std::shared_ptr<SourceText> text(new SourceText);
    if (S_ISREG(st.st_mode) && st.st_size > 0) {
        const auto size = static_cast<std::size_t>(st.st_size);
        void *map = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd.get(), 0);
        if (map != MAP_FAILED) {
            text->m_mappingSlot = registerMapping(map, size);
            if (text->m_mappingSlot < 0) {
                ::munmap(map, size);
                map = MAP_FAILED;
            }
        }
        if (map != MAP_FAILED) {
            text->m_mapping = map;
            text->m_mappingSize = size;
            text->m_data = static_cast<const char *>(map);
            text->m_byteSize = size;
        }
    }
    if (!text->m_mapping) {
        if (!readAll(fd.get(), text->m_owned))
            throw EFOpenError(fileName);
        text->m_data = text->m_owned.data();
        text->m_byteSize = text->m_owned.size();
    }
    text->split();
    return text;
}

std::shared_ptr<const SourceText> SourceText::fromBytes(std::string bytes)
{
    std::shared_ptr<SourceText> text(new SourceText);
    text->m_owned = std::move(bytes);
    text->m_data = text->m_owned.data();
    text->m_byteSize = text->m_owned.size();
    text->split();
    return text;
}

SourceText::~SourceText()
{
    if (m_mapping) {
        unregisterMapping(m_mappingSlot);
        ::munmap(m_mapping, m_mappingSize);
    }
}

namespace {

// The line starts found in one stretch of the bytes.
struct SplitPart
{
    PageArray<std::uint32_t> lowStarts;
    std::vector<std::pair<std::size_t, std::uint64_t>> highParts; // as in SourceText
    std::uint64_t currentHigh = 0;
    std::uint64_t nul = UINT64_MAX; // offset of the first NUL, if any
    std::exception_ptr failure;

    void addStart(std::uint64_t start)
    {
        const std::uint64_t high = start & ~std::uint64_t(0xFFFFFFFFu);
        if (high != currentHigh) {
            currentHigh = high;
            highParts.emplace_back(lowStarts.size(), high);
        }
        lowStarts.push_back(static_cast<std::uint32_t>(start));
    }
};

// Records the start of every line that begins in [begin, end) after a terminator, up to the first
// NUL. begin must be a line start; a CR at end - 1 may look at the byte after it.
void splitRange(const char *data, std::uint64_t size, std::uint64_t begin, std::uint64_t end,
                SplitPart &part)
{
    std::uint64_t nextStart = begin; // terminator bytes below this were already consumed
    // Returns false when the text ends (a NUL) at pos.
    auto handle = [&](std::uint64_t pos) -> bool {
        if (pos < nextStart)
            return true; // the LF of a CR LF
        const char c = data[pos];
        if (c == '\0') {
            part.nul = pos;
            return false;
        }
        std::uint64_t next = pos + 1;
        if (c == '\r' && next < size && data[next] == '\n')
            ++next;
        nextStart = next;
        part.addStart(next);
        return true;
    };

    std::uint64_t pos = begin;
#if defined(__SSE2__)
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i nul = _mm_setzero_si128();
    while (pos + 16 <= end) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i *>(data + pos));
        const __m128i hits = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(block, cr),
                                                       _mm_cmpeq_epi8(block, lf)),
                                          _mm_cmpeq_epi8(block, nul));
        auto mask = static_cast<unsigned>(_mm_movemask_epi8(hits));
        while (mask != 0) {
            const auto bit = static_cast<unsigned>(__builtin_ctz(mask));
            if (!handle(pos + bit))
                return;
            mask &= mask - 1;
        }
        pos += 16;
    }
#endif
    for (; pos < end; ++pos) {
        const char c = data[pos];
        if ((c == '\r' || c == '\n' || c == '\0') && !handle(pos))
            return;
    }
}

} // namespace

void SourceText::split()
{
    const char *const data = m_data;
    const std::uint64_t size = m_byteSize;

    // A second thread takes the half after the first LF past the middle: a line starts there
    // whatever came before.
    std::uint64_t middle = size;
    if (size >= parallelTextBytes && std::thread::hardware_concurrency() > 1) {
        const auto half = static_cast<std::size_t>(size / 2);
        if (const void *lf = std::memchr(data + half, '\n', static_cast<std::size_t>(size) - half))
            middle = static_cast<std::uint64_t>(static_cast<const char *>(lf) - data) + 1;
    }

    // Mapped at once for lines of 40 bytes, about what CAD systems write; the tables grow in place
    // if the lines are shorter.
    SplitPart first;
    first.lowStarts = PageArray<std::uint32_t>(static_cast<std::size_t>(middle / 40) + 16, true);
    first.addStart(0);
    SplitPart second;
    if (middle < size) {
        second.lowStarts = PageArray<std::uint32_t>(static_cast<std::size_t>((size - middle) / 40) + 16, true);
        second.currentHigh = middle & ~std::uint64_t(0xFFFFFFFFu);
        std::thread worker([&] {
            try {
                splitRange(data, size, middle, size, second);
            } catch (...) {
                second.failure = std::current_exception();
            }
        });
        try {
            splitRange(data, size, 0, middle, first);
        } catch (...) {
            first.failure = std::current_exception();
        }
        worker.join();
    } else {
        splitRange(data, size, 0, size, first);
    }
    if (first.failure)
        std::rethrow_exception(first.failure);

    std::uint64_t textEnd = size;
    if (first.nul != UINT64_MAX) {
        textEnd = first.nul; // the second half is beyond the end of the text
    } else if (middle < size) {
        if (second.failure)
            std::rethrow_exception(second.failure);
        textEnd = second.nul != UINT64_MAX ? second.nul : size;
        // The first half recorded the start at the middle; append the rest behind it.
        const std::size_t offset = first.lowStarts.size();
        const std::uint64_t secondHigh = middle & ~std::uint64_t(0xFFFFFFFFu);
        if (secondHigh != first.currentHigh) {
            first.highParts.emplace_back(offset, secondHigh);
            first.currentHigh = secondHigh;
        }
        for (const auto &[line, high] : second.highParts) {
            first.highParts.emplace_back(offset + line, high);
            first.currentHigh = high;
        }
        first.lowStarts.append(second.lowStarts.data(), second.lowStarts.size());
        second = SplitPart();
    }

    // A start at the very end of the text is no line: the text ended with a terminator.
    if ((first.currentHigh | first.lowStarts.back()) >= textEnd) {
        first.lowStarts.pop_back();
        if (!first.highParts.empty() && first.highParts.back().first >= first.lowStarts.size()) {
            first.highParts.pop_back();
            first.currentHigh = first.highParts.empty() ? 0 : first.highParts.back().second;
        }
    }
    if (first.lowStarts.size() > kMaxLines)
        throw EOutOfResources();
    m_lineCount = first.lowStarts.size();
    m_textSize = textEnd;
    first.addStart(textEnd); // sentinel: the end of the last line
    m_lineStarts = std::move(first.lowStarts);
    m_highParts = std::move(first.highParts);
}

std::uint64_t SourceText::highPartOf(std::size_t i) const
{
    auto it = std::upper_bound(m_highParts.begin(), m_highParts.end(), i,
                               [](std::size_t line, const auto &part) { return line < part.first; });
    if (it == m_highParts.begin())
        return 0;
    return std::prev(it)->second;
}

std::size_t SourceText::lineAt(std::uint64_t pos) const
{
    std::size_t lo = 0;
    std::size_t hi = m_lineCount; // answer in [lo, hi)
    while (hi - lo > 1) {
        const std::size_t mid = lo + (hi - lo) / 2;
        if (lineStart(mid) <= pos)
            lo = mid;
        else
            hi = mid;
    }
    return lo;
}

const InstanceIndex &SourceText::index() const
{
    if (!m_index)
        m_index = std::make_unique<InstanceIndex>(*this);
    return *m_index;
}

} // namespace kelvornis
