#include "core/mappedfile.h"

#include "core/exceptions.h"
#include "core/progress.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <mutex>

#ifdef _WIN32
#include "core/platform_win.h"

#include <windows.h>
#else
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#endif
#include <zlib.h>

namespace kelvornis {

namespace {

#ifdef _WIN32
// A file handle of Windows, closed at the end of its scope.
class FileHandle
{
public:
    explicit FileHandle(HANDLE handle) : m_handle(handle) {}
    ~FileHandle()
    {
        if (m_handle != INVALID_HANDLE_VALUE)
            ::CloseHandle(m_handle);
    }
    FileHandle(const FileHandle &) = delete;
    FileHandle &operator=(const FileHandle &) = delete;
    HANDLE get() const { return m_handle; }

private:
    HANDLE m_handle;
};
using NativeFile = HANDLE;
#else
using NativeFile = int;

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
#endif

// What is read from a pipe or a device at most; regular files are mapped and have no such bound.
constexpr std::size_t kMaxStreamBytes = std::size_t(1) << 30;

bool isGzip(std::string_view bytes)
{
    return bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0x1F
           && static_cast<unsigned char>(bytes[1]) == 0x8B;
}

// Reads what a descriptor delivers until its end, or (stopAtNul) its first NUL: so /dev/zero ends
// at once. Compressed data is read to its end, NULs and all. expected: the size the file has, if
// known (a regular file that could not be mapped), which is then read whatever its size. Throws
// EFOpenError on a read error and past kMaxStreamBytes (EFBIG), EOutOfMemory.
std::string readAll(NativeFile fd, const std::string &fileName, bool stopAtNul,
                    std::size_t expected)
{
    std::string out;
    std::size_t used = 0;
    outOfMemoryAsException([&] { out.resize(expected > 0 ? expected + 1 : 1 << 16); });
    const std::size_t bound = std::max(kMaxStreamBytes, expected + 1);
    for (;;) {
        if (used == out.size()) {
            if (out.size() >= bound)
                throw EFOpenError(fileName, EFBIG, EFOpenError::Step::Read);
            outOfMemoryAsException([&] { out.resize(std::min(out.size() * 2, bound)); });
        }
#ifdef _WIN32
        DWORD got = 0;
        const auto want = static_cast<DWORD>(std::min<std::size_t>(out.size() - used, 1u << 30));
        if (!::ReadFile(fd, out.data() + used, want, &got, nullptr)) {
            const DWORD error = ::GetLastError();
            if (error != ERROR_BROKEN_PIPE && error != ERROR_HANDLE_EOF) // the writer closed
                throw EFOpenError(fileName, win::errnoOf(error), EFOpenError::Step::Read);
        }
        const auto n = static_cast<std::ptrdiff_t>(got);
#else
        const ssize_t n = ::read(fd, out.data() + used, out.size() - used);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw EFOpenError(fileName, errno, EFOpenError::Step::Read);
        }
#endif
        if (n == 0)
            break;
        const std::size_t before = used;
        used += static_cast<std::size_t>(n);
        if (stopAtNul && before < 2 && used >= 2 && isGzip(out))
            stopAtNul = false;
        if (stopAtNul
            && std::memchr(out.data() + before, '\0', static_cast<std::size_t>(n)) != nullptr)
            break;
    }
    out.resize(used);
    return out;
}

#ifdef _WIN32
// The bytes of a regular file of size bytes, read in steps that progress follows. A file that
// another program shortens meanwhile gives what it still has. Throws EFOpenError, EOutOfMemory.
std::string readRegular(HANDLE file, const std::string &fileName, std::size_t size,
                        Progress *progress)
{
    constexpr std::size_t kStep = std::size_t(32) << 20;
    std::string out;
    outOfMemoryAsException([&] { out.resize(size); });
    if (progress)
        progress->begin(Progress::Phase::Loading, size);
    std::size_t used = 0;
    while (used < size) {
        DWORD got = 0;
        const auto want = static_cast<DWORD>(std::min(kStep, size - used));
        if (!::ReadFile(file, out.data() + used, want, &got, nullptr))
            throw EFOpenError(fileName, win::lastErrno(), EFOpenError::Step::Read);
        if (got == 0)
            break;
        used += got;
        if (progress)
            progress->advance(got);
    }
    out.resize(used);
    return out;
}
#endif

// The decompressed size a gzip file announces in its last four bytes: the size modulo 4 GiB of its
// last member. A hint for the first reservation, no more.
std::uint64_t announcedSize(std::string_view compressed)
{
    if (compressed.size() < 18)
        return 0;
    const auto *p
        = reinterpret_cast<const unsigned char *>(compressed.data() + compressed.size() - 4);
    return std::uint64_t(p[0]) | std::uint64_t(p[1]) << 8 | std::uint64_t(p[2]) << 16
           | std::uint64_t(p[3]) << 24;
}

// The default bound of decompressed bytes: kMaxDecompressedBytes, or the machine's memory.
std::uint64_t defaultDecompressBound()
{
#ifdef _WIN32
    MEMORYSTATUSEX status{};
    status.dwLength = sizeof status;
    std::uint64_t bound = MappedFile::kMaxDecompressedBytes;
    if (::GlobalMemoryStatusEx(&status) && status.ullTotalPhys > 0)
        bound = std::min<std::uint64_t>(bound, status.ullTotalPhys);
    return bound;
#else
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    std::uint64_t bound = MappedFile::kMaxDecompressedBytes;
    if (pages > 0 && pageSize > 0)
        bound = std::min(bound,
                         static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize));
    return bound;
#endif
}

std::string byteCount(std::uint64_t bytes)
{
    if (bytes % (std::uint64_t(1) << 30) == 0)
        return std::to_string(bytes >> 30) + " GiB";
    if (bytes % (std::uint64_t(1) << 20) == 0)
        return std::to_string(bytes >> 20) + " MiB";
    return std::to_string(bytes) + " bytes";
}

// Inflates the gzip members of compressed into out, at most bound bytes. Throws EDecompressError,
// EOutOfMemory.
void inflateGzip(std::string_view compressed, const std::string &fileName, std::uint64_t bound,
                 Progress *progress, PageArray<char> &out)
{
    if (progress)
        progress->begin(Progress::Phase::Decompressing, compressed.size());
    z_stream zs{};
    if (inflateInit2(&zs, 16 + MAX_WBITS) != Z_OK) // gzip only
        throw EOutOfMemory();
    struct End
    {
        z_stream &zs;
        ~End() { inflateEnd(&zs); }
    } end{zs};

    // Room for what the file announces, or for a ratio of 4, whichever is more; the array grows
    // by remapping, so a wrong guess costs no copy.
    std::uint64_t capacity = std::max<std::uint64_t>(
        {announcedSize(compressed) + 1, std::uint64_t(compressed.size()) * 4, 1 << 16});
    capacity = std::min(capacity, bound + 1);
    out.reserve(static_cast<std::size_t>(capacity));

    const auto *in = reinterpret_cast<const unsigned char *>(compressed.data());
    std::uint64_t inLeft = compressed.size();
    std::uint64_t size = 0;
    constexpr std::uint64_t kStep = std::uint64_t(1) << 30; // what zlib's counts can hold
    for (;;) {
        if (zs.avail_in == 0 && inLeft > 0) {
            const std::uint64_t take = std::min(inLeft, kStep);
            zs.next_in = const_cast<unsigned char *>(in);
            zs.avail_in = static_cast<uInt>(take);
            in += take;
            inLeft -= take;
        }
        if (size == out.capacity()) {
            if (size > bound)
                throw EDecompressError(fileName,
                                       "it decompresses to more than " + byteCount(bound));
            out.reserve(static_cast<std::size_t>(std::min(2 * size, bound + 1)));
        }
        const std::uint64_t room = std::min<std::uint64_t>(out.capacity() - size, kStep);
        zs.next_out = reinterpret_cast<unsigned char *>(out.data() + size);
        zs.avail_out = static_cast<uInt>(room);
        const uInt availIn = zs.avail_in;
        const int status = inflate(&zs, Z_NO_FLUSH);
        size += room - zs.avail_out;
        if (progress)
            progress->advance(availIn - zs.avail_in);
        if (size > bound)
            throw EDecompressError(fileName, "it decompresses to more than " + byteCount(bound));
        if (status == Z_STREAM_END) {
            if (zs.avail_in == 0 && inLeft == 0)
                break;
            // Another member may follow, as `cat a.gz b.gz` writes; anything else is damage.
            const bool member = zs.avail_in >= 2 ? zs.next_in[0] == 0x1F && zs.next_in[1] == 0x8B
                                                 : zs.avail_in == 1 && inLeft > 0
                                                       && zs.next_in[0] == 0x1F && in[0] == 0x8B;
            if (!member)
                throw EDecompressError(fileName, "bytes after the end of the compressed data");
            if (inflateReset(&zs) != Z_OK)
                throw EDecompressError(fileName, "the compressed data is damaged");
            continue;
        }
        if (status == Z_OK)
            continue;
        if (status == Z_BUF_ERROR) {
            if (zs.avail_in == 0 && inLeft == 0)
                throw EDecompressError(fileName, "the compressed data ends early (the file is"
                                                 " cut off)");
            continue; // out of room: grows above
        }
        if (status == Z_MEM_ERROR)
            throw EOutOfMemory();
        // Z_DATA_ERROR, Z_NEED_DICT, Z_STREAM_ERROR
        std::string detail = "the compressed data is damaged";
        if (zs.msg != nullptr) {
            detail += " (";
            detail += zs.msg;
            detail += ')';
        }
        throw EDecompressError(fileName, detail);
    }
    out.resize(static_cast<std::size_t>(size));
}

#ifndef _WIN32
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

// A mapping holds no file back here.
void leaveFilesUnlocked() {}

namespace {

// Brings [p, p + length) of a mapping into memory, as MAP_POPULATE does.
void prefetch(char *p, std::size_t length)
{
#ifdef MADV_POPULATE_READ
    if (::madvise(p, length, MADV_POPULATE_READ) != 0)
        ::madvise(p, length, MADV_WILLNEED); // an old kernel: read ahead instead
#else
    ::madvise(p, length, MADV_WILLNEED);
#endif
}

} // namespace
#else
} // namespace

// Windows refuses to truncate a file while a view of it is mapped: no page can be lost, and
// no guard is needed.
void installTruncationGuard() {}

namespace {
std::atomic<bool> g_leaveUnlocked{false};
} // namespace

void leaveFilesUnlocked()
{
    g_leaveUnlocked = true;
}

// The view stays as it is: Windows takes unused pages of a file's view back by itself.
void MappedFile::releasePages(std::uint64_t, std::uint64_t) const noexcept {}

namespace {

// Brings [p, p + length) of a view into memory.
void prefetch(char *p, std::size_t length)
{
    WIN32_MEMORY_RANGE_ENTRY range{p, length};
    ::PrefetchVirtualMemory(::GetCurrentProcess(), 1, &range, 0);
}

} // namespace
#endif

namespace {

// Brings the pages of a mapping into memory a step at a time, so that progress can follow.
void populate(const void *map, std::size_t size, Progress *progress)
{
    constexpr std::size_t kStep = std::size_t(32) << 20;
    if (progress)
        progress->begin(Progress::Phase::Loading, size);
    auto *p = static_cast<char *>(const_cast<void *>(map));
    for (std::size_t offset = 0; offset < size; offset += kStep) {
        const std::size_t length = std::min(kStep, size - offset);
        prefetch(p + offset, length);
        if (progress)
            progress->advance(length);
    }
}

} // namespace

MappedFile::MappedFile(const std::string &fileName, Progress *progress,
                       std::uint64_t maxDecompressedBytes)
{
#ifdef _WIN32
    // Others may go on reading, writing, renaming and deleting the file while it is open.
    const std::wstring wide = win::widePath(fileName);
    const DWORD attributes = ::GetFileAttributesW(wide.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
        throw EFOpenError(fileName, EISDIR);
    FileHandle fd(::CreateFileW(wide.c_str(), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (fd.get() == INVALID_HANDLE_VALUE)
        throw EFOpenError(fileName, win::lastErrno());
    LARGE_INTEGER fileSize{};
    const bool disk = ::GetFileType(fd.get()) == FILE_TYPE_DISK;
    if (disk && !::GetFileSizeEx(fd.get(), &fileSize))
        throw EFOpenError(fileName, win::lastErrno());
    const bool regular = disk && fileSize.QuadPart > 0;
    const auto fileBytes = static_cast<std::size_t>(regular ? fileSize.QuadPart : 0);
    m_whole = regular;
    if (regular && g_leaveUnlocked) {
        // Read, not mapped, and closed on return: the file stays free for other programs.
        m_read = readRegular(fd.get(), fileName, fileBytes, progress);
        m_data = m_read.data();
        m_size = m_read.size();
        m_whole = true;
        if (!isGzip(m_read))
            return;
    } else if (regular) {
        // The mapping object lives as long as a view of it: its handle is not kept.
        const HANDLE section
            = ::CreateFileMappingW(fd.get(), nullptr, PAGE_READONLY, 0, 0, nullptr);
        if (section != nullptr) {
            void *map = ::MapViewOfFile(section, FILE_MAP_READ, 0, 0, 0);
            ::CloseHandle(section);
            if (map != nullptr) {
                m_mapping = map;
                m_data = static_cast<const char *>(map);
                m_size = fileBytes;
            }
        }
    }
    if (m_mapping) {
        if (!isGzip(bytes())) {
            populate(m_mapping, m_size, progress);
            return;
        }
    } else if (m_read.empty()) {
        m_read = readAll(fd.get(), fileName, !regular, fileBytes);
        m_data = m_read.data();
        m_size = m_read.size();
        if (!isGzip(m_read))
            return;
    }
#else
    // Non-blocking, so that a named pipe without a writer cannot hang the open.
    FileDescriptor fd(::open(fileName.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (fd.get() < 0)
        throw EFOpenError(fileName, errno);
    const int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0)
        throw EFOpenError(fileName, errno);
    struct stat st
    {};
    if (::fstat(fd.get(), &st) != 0)
        throw EFOpenError(fileName, errno);
    if (S_ISDIR(st.st_mode))
        throw EFOpenError(fileName, EISDIR);

    const bool regular = S_ISREG(st.st_mode) && st.st_size > 0;
    m_whole = regular;
    if (regular) {
        const auto size = static_cast<std::size_t>(st.st_size);
        void *map = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd.get(), 0);
        if (map != MAP_FAILED) {
            m_slot = registerMapping(map, size);
            if (m_slot >= 0) {
                m_mapping = map;
                m_data = static_cast<const char *>(map);
                m_size = size;
            } else {
                ::munmap(map, size);
            }
        }
    }
    if (m_mapping) {
        if (!isGzip(bytes())) {
            populate(m_mapping, m_size, progress);
            return;
        }
        ::madvise(m_mapping, m_size, MADV_SEQUENTIAL);
    } else {
        m_read = readAll(fd.get(), fileName, !regular,
                         regular ? static_cast<std::size_t>(st.st_size) : 0);
        m_data = m_read.data();
        m_size = m_read.size();
        if (!isGzip(m_read))
            return;
    }
#endif

    // Compressed: the decompressed bytes take the place of the file's.
    const std::uint64_t bound
        = maxDecompressedBytes != 0 ? maxDecompressedBytes : defaultDecompressBound();
    auto unmap = [this] {
#ifdef _WIN32
        if (m_mapping) {
            ::UnmapViewOfFile(m_mapping);
            m_mapping = nullptr;
        }
#else
        if (m_mapping) {
            unregisterMapping(m_slot);
            ::munmap(m_mapping, m_size);
            m_mapping = nullptr;
            m_slot = -1;
        }
#endif
    };
    try {
        outOfMemoryAsException(
            [&] { inflateGzip(bytes(), fileName, bound, progress, m_inflated); });
    } catch (...) {
        unmap(); // no destructor runs for an object whose construction failed
        throw;
    }
    unmap();
    std::string().swap(m_read);
    m_data = m_inflated.data();
    m_size = m_inflated.size();
    m_decompressed = true;
    m_whole = true;
}

MappedFile::~MappedFile()
{
#ifdef _WIN32
    if (m_mapping)
        ::UnmapViewOfFile(m_mapping);
#else
    if (m_mapping) {
        unregisterMapping(m_slot);
        ::munmap(m_mapping, m_size);
    }
#endif
}

} // namespace kelvornis
