#include "core/mappedfile.h"

#include "core/exceptions.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <mutex>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kelvornis {

namespace {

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

// Reads what a descriptor delivers until its end or its first NUL: so /dev/zero ends at once.
// Throws EFOpenError on a read error, EOutOfResources past kMaxStreamBytes.
std::string readAll(int fd, const std::string &fileName)
{
    std::string out;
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
            throw EFOpenError(fileName);
        }
        if (n == 0)
            break;
        const bool nul
            = std::memchr(out.data() + used, '\0', static_cast<std::size_t>(n)) != nullptr;
        used += static_cast<std::size_t>(n);
        if (nul)
            break;
    }
    out.resize(used);
    return out;
}

// The mappings the SIGBUS handler may repair: lock-free, as the handler reads them.
constexpr int kMappingSlots = 64;
struct MappingSlot
{
    std::atomic<std::uintptr_t> begin{0};
    std::atomic<std::uintptr_t> end{0};
};
MappingSlot g_mappings[kMappingSlots];
struct sigaction g_previousSigbus;
std::uintptr_t g_pageSize = 4096;

// Puts zeroed pages in place of the lost ones of a registered mapping; any other SIGBUS goes to
// the handler that was there before.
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

void MappedFile::releasePages(std::uint64_t offset, std::uint64_t length) const noexcept
{
    if (m_mapping == nullptr || offset >= m_size)
        return;
    const auto page = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
    const std::uint64_t end = std::min<std::uint64_t>(offset + length, m_size);
    const std::uint64_t from = (offset + page - 1) / page * page;
    const std::uint64_t to = end == m_size ? end : end / page * page;
    if (from < to)
        ::madvise(static_cast<char *>(m_mapping) + from, to - from, MADV_DONTNEED);
}

void installTruncationGuard()
{
    static std::once_flag installed;
    std::call_once(installed, [] {
        g_pageSize = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
        struct sigaction action
        {};
        action.sa_sigaction = onSigbus;
        action.sa_flags = SA_SIGINFO | SA_RESTART;
        sigemptyset(&action.sa_mask);
        ::sigaction(SIGBUS, &action, &g_previousSigbus);
    });
}

MappedFile::MappedFile(const std::string &fileName)
{
    // Non-blocking, so that a named pipe without a writer cannot hang the open.
    FileDescriptor fd(::open(fileName.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (fd.get() < 0)
        throw EFOpenError(fileName);
    const int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0)
        throw EFOpenError(fileName);
    struct stat st
    {};
    if (::fstat(fd.get(), &st) != 0 || S_ISDIR(st.st_mode))
        throw EFOpenError(fileName);

    if (S_ISREG(st.st_mode) && st.st_size > 0) {
        const auto size = static_cast<std::size_t>(st.st_size);
        void *map = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd.get(), 0);
        if (map != MAP_FAILED) {
            m_slot = registerMapping(map, size);
            if (m_slot >= 0) {
                m_mapping = map;
                m_data = static_cast<const char *>(map);
                m_size = size;
                return;
            }
            ::munmap(map, size);
        }
    }
    m_read = readAll(fd.get(), fileName);
    m_data = m_read.data();
    m_size = m_read.size();
}

MappedFile::~MappedFile()
{
    if (m_mapping) {
        unregisterMapping(m_slot);
        ::munmap(m_mapping, m_size);
    }
}

} // namespace kelvornis
