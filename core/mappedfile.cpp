#include "core/mappedfile.h"

#include "core/exceptions.h"
#include "core/progress.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#ifdef _WIN32
#include "core/platform_win.h"

#include <windows.h>
#else
#include <fcntl.h>
#include <poll.h>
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
// A file is loaded this many bytes at a time, so that progress follows it and Esc is heeded.
constexpr std::size_t kLoadStep = std::size_t(32) << 20;
// A compressed file is inflated a few MB at a time (of its compressed bytes handed to zlib, of
// the text written by one call), so that the progress moves, Esc is heeded and the pages behind
// are given back while a big file inflates.
constexpr std::uint64_t kInflateStep = std::uint64_t(4) << 20;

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
    std::string out;
    outOfMemoryAsException([&] { out.resize(size); });
    if (progress)
        progress->begin(Progress::Phase::Loading, size);
    std::size_t used = 0;
    while (used < size) {
        DWORD got = 0;
        const auto want = static_cast<DWORD>(std::min(kLoadStep, size - used));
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

// "4 GiB", "512 MiB", or rounded down to a tenth: "2.8 GiB" (the messages say "more than").
std::string byteCount(std::uint64_t bytes)
{
    constexpr std::uint64_t kMiB = std::uint64_t(1) << 20;
    constexpr std::uint64_t kGiB = std::uint64_t(1) << 30;
    if (bytes >= kGiB && bytes % kGiB == 0)
        return std::to_string(bytes / kGiB) + " GiB";
    if (bytes >= kMiB && bytes % kMiB == 0)
        return std::to_string(bytes / kMiB) + " MiB";
    const std::uint64_t unit = bytes >= kGiB ? kGiB : kMiB;
    if (bytes < kMiB)
        return std::to_string(bytes) + " bytes";
    const std::uint64_t tenths = bytes * 10 / unit;
    return std::to_string(tenths / 10) + '.' + std::to_string(tenths % 10)
           + (unit == kGiB ? " GiB" : " MiB");
}

std::string refusal(const DecompressBound &bound)
{
    switch (bound.reason) {
    case DecompressBound::Reason::Ratio:
        return "it decompresses to more than " + std::to_string(kMaxCompressionRatio)
               + " times its size (" + byteCount(bound.bytes) + "), which no STEP text does";
    case DecompressBound::Reason::Memory:
        return "it decompresses to more than the memory available for it (" + byteCount(bound.bytes)
               + ")";
    case DecompressBound::Reason::Size:
        break;
    }
    return "it decompresses to more than " + byteCount(bound.bytes);
}

// The gzip members of compressed, inflated one after another, a piece at a time into memory the
// caller gives. Copies of it go on from where the original stands, each on its own.
class GzipStream
{
public:
    GzipStream(std::string_view compressed, const std::string &fileName)
        : m_fileName(fileName)
        , m_in(reinterpret_cast<const unsigned char *>(compressed.data()))
        , m_inLeft(compressed.size())
    {
        if (inflateInit2(&m_zs, 16 + MAX_WBITS) != Z_OK) // gzip only
            throw EOutOfMemory();
        m_live = true;
    }
    // Throws EOutOfMemory.
    GzipStream(const GzipStream &other)
        : m_fileName(other.m_fileName)
        , m_in(other.m_in)
        , m_inLeft(other.m_inLeft)
        , m_ended(other.m_ended)
    {
        if (inflateCopy(&m_zs, const_cast<z_stream *>(&other.m_zs)) != Z_OK)
            throw EOutOfMemory();
        m_live = true;
    }
    GzipStream &operator=(const GzipStream &) = delete;
    ~GzipStream()
    {
        if (m_live)
            inflateEnd(&m_zs);
    }

    bool ended() const { return m_ended; }
    // Compressed bytes taken in so far.
    std::uint64_t consumed(std::string_view compressed) const
    {
        return static_cast<std::uint64_t>(
                   m_in - reinterpret_cast<const unsigned char *>(compressed.data()))
               - m_zs.avail_in;
    }

    // Inflates into [out, out + room), room > 0; returns the bytes written (0 only at the end).
    // Throws EDecompressError, EOutOfMemory.
    std::size_t read(char *out, std::size_t room)
    {
        constexpr std::uint64_t kStep = std::uint64_t(1) << 30; // what zlib's counts can hold
        std::size_t written = 0;
        while (!m_ended && written < room) {
            if (m_zs.avail_in == 0 && m_inLeft > 0) {
                const std::uint64_t take = std::min(m_inLeft, kInflateStep);
                m_zs.next_in = const_cast<unsigned char *>(m_in);
                m_zs.avail_in = static_cast<uInt>(take);
                m_in += take;
                m_inLeft -= take;
            }
            const auto want = static_cast<uInt>(std::min<std::uint64_t>(room - written, kStep));
            m_zs.next_out = reinterpret_cast<unsigned char *>(out + written);
            m_zs.avail_out = want;
            const int status = inflate(&m_zs, Z_NO_FLUSH);
            written += want - m_zs.avail_out;
            if (status == Z_STREAM_END) {
                if (m_zs.avail_in == 0 && m_inLeft == 0) {
                    m_ended = true;
                    break;
                }
                // Another member may follow, as `cat a.gz b.gz` writes; anything else is damage.
                // The input is handed over in pieces of one array, so what is left runs on from
                // next_in, also where a piece ended with the member.
                const bool member = m_zs.avail_in + m_inLeft >= 2 && m_zs.next_in[0] == 0x1F
                                    && m_zs.next_in[1] == 0x8B;
                if (!member)
                    throw EDecompressError(m_fileName,
                                           "bytes after the end of the compressed data");
                if (inflateReset(&m_zs) != Z_OK)
                    throw EDecompressError(m_fileName, "the compressed data is damaged");
                continue;
            }
            if (status == Z_OK)
                continue;
            if (status == Z_BUF_ERROR) {
                if (m_zs.avail_in == 0 && m_inLeft == 0)
                    throw EDecompressError(m_fileName, "the compressed data ends early (the file"
                                                       " is cut off)");
                continue; // out of room: the caller asks again
            }
            if (status == Z_MEM_ERROR)
                throw EOutOfMemory();
            // Z_DATA_ERROR, Z_NEED_DICT, Z_STREAM_ERROR
            std::string detail = "the compressed data is damaged";
            if (m_zs.msg != nullptr) {
                detail += " (";
                detail += m_zs.msg;
                detail += ')';
            }
            throw EDecompressError(m_fileName, detail);
        }
        return written;
    }

private:
    const std::string &m_fileName;
    z_stream m_zs{};
    const unsigned char *m_in;
    std::uint64_t m_inLeft;
    bool m_ended = false;
    bool m_live = false;
};

// Inflates the gzip members of compressed into out, at most bound bytes. What lies past countFrom
// bytes is first only counted, through a copy of the stream, and kept only when it stays within
// the bound: so a bomb is refused holding countFrom bytes, not the bound. file, when the
// compressed bytes are its mapping, gives their pages back behind each pass. The progress goes
// over the compressed bytes once: the two passes over the rest count half each. Throws
// EDecompressError, EOutOfMemory.
void inflateGzip(std::string_view compressed, const MappedFile *file, const std::string &fileName,
                 const DecompressBound &bound, std::uint64_t countFrom, Progress *progress,
                 PageArray<char> &out)
{
    // Counted in compressed bytes, which are known exactly; but it takes as long as the text it
    // gives, so that decides whether the phase shows.
    if (progress)
        progress->begin(Progress::Phase::Decompressing, compressed.size(),
                        std::max<std::uint64_t>(compressed.size(), announcedSize(compressed)));
    GzipStream stream(compressed, fileName);
    const std::uint64_t held = std::min(bound.bytes, countFrom);

    // Given back in steps of this many compressed bytes.
    constexpr std::uint64_t kCompressedReleaseStep = std::uint64_t(32) << 20;
    auto releaseBehind = [&](const GzipStream &s, std::uint64_t &releasedTo) {
        const std::uint64_t at = s.consumed(compressed);
        if (file && at >= releasedTo + kCompressedReleaseStep) {
            file->releasePages(releasedTo, at - releasedTo);
            releasedTo = at;
        }
    };
    bool counted = false;
    std::uint64_t split = 0;   // where the count began, in compressed bytes
    std::uint64_t countAt = 0; // how far it went
    std::uint64_t reported = 0;
    auto report = [&] {
        if (!progress)
            return;
        const std::uint64_t at = stream.consumed(compressed);
        const std::uint64_t target
            = !counted ? at : split + (countAt - split) / 2 + (at - split) / 2;
        if (target > reported) {
            progress->advance(target - reported);
            reported = target;
        }
    };

    // Room for what the file announces, or for a ratio of 4, whichever is more, up to what is
    // held before counting; the array grows by remapping, so a wrong guess costs no copy.
    std::uint64_t capacity = std::max<std::uint64_t>(
        {announcedSize(compressed) + 1, std::uint64_t(compressed.size()) * 4, 1 << 16});
    capacity = std::min(capacity, held + 1);
    out.reserve(static_cast<std::size_t>(capacity));

    std::uint64_t size = 0;
    std::uint64_t releasedTo = 0;
    for (;;) {
        if (size == out.capacity()) {
            if (size > bound.bytes)
                throw EDecompressError(fileName, refusal(bound));
            if (size > held && !counted) {
                // Past what is held without counting: the rest is counted before memory is
                // taken for it.
                GzipStream probe(stream);
                std::vector<char> scratch(std::size_t(1) << 18);
                std::uint64_t total = size;
                std::uint64_t probeReleasedTo = releasedTo;
                split = countAt = stream.consumed(compressed);
                counted = true;
                while (!probe.ended() && total <= bound.bytes) {
                    total += probe.read(scratch.data(), scratch.size());
                    releaseBehind(probe, probeReleasedTo);
                    countAt = probe.consumed(compressed);
                    report();
                    if (progress)
                        progress->stopIfCancelled();
                }
                if (total > bound.bytes)
                    throw EDecompressError(fileName, refusal(bound));
                countAt = compressed.size();
                out.reserve(static_cast<std::size_t>(total + 1));
            } else {
                out.reserve(static_cast<std::size_t>(
                    std::min(2 * size, (counted ? bound.bytes : held) + 1)));
            }
        }
        size += stream.read(out.data() + size, static_cast<std::size_t>(std::min<std::uint64_t>(
                                                   out.capacity() - size, kInflateStep)));
        releaseBehind(stream, releasedTo);
        report();
        if (progress)
            progress->stopIfCancelled();
        if (size > bound.bytes)
            throw EDecompressError(fileName, refusal(bound));
        if (stream.ended())
            break;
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

void MappedFile::readAhead(std::uint64_t offset, std::uint64_t length) const noexcept
{
    if (m_mapping == nullptr || offset >= m_size)
        return;
#ifdef _WIN32
    const std::uint64_t page = 4096;
#else
    const auto page = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
#endif
    const std::uint64_t from = offset / page * page;
    const std::uint64_t to = std::min<std::uint64_t>(offset + length, m_size);
    prefetch(static_cast<char *>(m_mapping) + from, static_cast<std::size_t>(to - from));
}

namespace {

#ifndef _WIN32
// Whether every page of [p, p + length) of a mapping is in the system's cache already.
bool cached(char *p, std::size_t length, std::vector<unsigned char> &pages)
{
    const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    pages.resize((length + page - 1) / page);
    if (::mincore(p, length, pages.data()) != 0)
        return false;
    return std::all_of(pages.begin(), pages.end(), [](unsigned char c) { return (c & 1) != 0; });
}
#endif

// Brings the pages of a mapping into memory a step at a time, so that progress can follow.
// release: the pages are only read into the system's cache, for the passes that follow, and each
// step is given back at once, so that the mapping holds no more than a step (a step that is
// cached already is passed over: mapping it only to give it back costs a tenth of the open).
void populate(const void *map, std::size_t size, Progress *progress, bool release)
{
    if (progress)
        progress->begin(Progress::Phase::Loading, size);
    auto *p = static_cast<char *>(const_cast<void *>(map));
    [[maybe_unused]] std::vector<unsigned char> pages;
    for (std::size_t offset = 0; offset < size; offset += kLoadStep) {
        const std::size_t length = std::min(kLoadStep, size - offset);
#ifndef _WIN32
        if (!release) {
            prefetch(p + offset, length);
        } else if (!cached(p + offset, length, pages)) {
            prefetch(p + offset, length);
            ::madvise(p + offset, length, MADV_DONTNEED);
        }
#else
        (void)release;
        prefetch(p + offset, length);
#endif
        if (progress) {
            progress->advance(length);
            progress->stopIfCancelled();
        }
    }
}

} // namespace

DecompressBound decompressBound(std::uint64_t compressedBytes, std::uint64_t availableBytes)
{
    DecompressBound bound{MappedFile::kMaxDecompressedBytes, DecompressBound::Reason::Size};
    const std::uint64_t ratio
        = compressedBytes > MappedFile::kMaxDecompressedBytes / kMaxCompressionRatio
              ? MappedFile::kMaxDecompressedBytes
              : std::max(compressedBytes * kMaxCompressionRatio, kRatioFloorBytes);
    if (ratio < bound.bytes)
        bound = {ratio, DecompressBound::Reason::Ratio};
    const std::uint64_t memory = availableBytes / 3 * 2;
    if (availableBytes > 0 && memory < bound.bytes)
        bound = {memory, DecompressBound::Reason::Memory};
    return bound;
}

namespace {

#ifndef _WIN32
// The first number of a file of /proc or /sys, or nullopt (also for "max").
std::optional<std::uint64_t> numberIn(const std::string &path)
{
    std::FILE *f = std::fopen(path.c_str(), "r");
    if (!f)
        return std::nullopt;
    unsigned long long value = 0;
    const bool ok = std::fscanf(f, "%llu", &value) == 1;
    std::fclose(f);
    return ok ? std::optional<std::uint64_t>(value) : std::nullopt;
}

// MemAvailable of /proc/meminfo, in bytes.
std::optional<std::uint64_t> systemAvailable()
{
    std::FILE *f = std::fopen("/proc/meminfo", "r");
    if (!f)
        return std::nullopt;
    char line[256];
    std::optional<std::uint64_t> bytes;
    while (std::fgets(line, sizeof line, f)) {
        unsigned long long kb = 0;
        if (std::sscanf(line, "MemAvailable: %llu kB", &kb) == 1) {
            bytes = std::uint64_t(kb) * 1024;
            break;
        }
    }
    std::fclose(f);
    return bytes;
}

// The bytes of a line "key N" of a control group's memory.stat (its page cache, which the system
// takes back before it runs out, is "file" in version 2, "total_cache" in version 1).
std::optional<std::uint64_t> statOf(const std::string &path, std::string_view key)
{
    std::FILE *f = std::fopen(path.c_str(), "r");
    if (!f)
        return std::nullopt;
    char line[256];
    std::optional<std::uint64_t> bytes;
    while (std::fgets(line, sizeof line, f)) {
        const std::string_view text(line);
        if (text.size() > key.size() && text.starts_with(key) && text[key.size()] == ' ') {
            unsigned long long value = 0;
            if (std::sscanf(line + key.size(), " %llu", &value) == 1)
                bytes = value;
            break;
        }
    }
    std::fclose(f);
    return bytes;
}

// The room under the memory limit of this process's control group and of the groups above it,
// the least of them, the page cache counted as room; nullopt when there is no limit. Version 2
// groups, and version 1 memory groups, as /proc/self/cgroup names them (inside a container the
// path may lead nowhere: its own root counts then).
std::optional<std::uint64_t> groupRoom()
{
    struct Version
    {
        std::string_view prefix; // of the line in /proc/self/cgroup
        const char *root;
        const char *limit;
        const char *used;
        std::string_view cache;
    };
    static constexpr Version kVersions[] = {
        {"0::", "/sys/fs/cgroup", "/memory.max", "/memory.current", "file"},
        {":memory:", "/sys/fs/cgroup/memory", "/memory.limit_in_bytes", "/memory.usage_in_bytes",
         "total_cache"},
    };
    std::FILE *f = std::fopen("/proc/self/cgroup", "r");
    if (!f)
        return std::nullopt;
    std::vector<std::string> lines;
    char line[4096];
    while (std::fgets(line, sizeof line, f)) {
        std::string text(line);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
            text.pop_back();
        lines.push_back(std::move(text));
    }
    std::fclose(f);
    // "No limit" is written as "max", or as a number near 2^63.
    constexpr std::uint64_t kNoLimit = std::uint64_t(1) << 62;
    std::optional<std::uint64_t> room;
    for (const Version &v : kVersions) {
        for (const std::string &l : lines) {
            const std::size_t at = l.find(v.prefix);
            if (at == std::string::npos || (v.prefix[0] == '0' && at != 0))
                continue;
            std::string group = l.substr(at + v.prefix.size());
            if (group.empty() || group[0] != '/')
                continue;
            for (;;) {
                const std::string dir = v.root + (group == "/" ? std::string() : group);
                const std::optional<std::uint64_t> limit = numberIn(dir + v.limit);
                const std::optional<std::uint64_t> used = numberIn(dir + v.used);
                if (limit && used && *limit < kNoLimit) {
                    const std::optional<std::uint64_t> cache
                        = statOf(dir + "/memory.stat", v.cache);
                    const std::uint64_t held = *used - std::min(*used, cache.value_or(0));
                    room = std::min(room.value_or(*limit), *limit - std::min(*limit, held));
                }
                if (group == "/")
                    break;
                const std::size_t slash = group.rfind('/');
                group = slash == 0 ? "/" : group.substr(0, slash);
            }
        }
    }
    return room;
}
#endif

} // namespace

std::uint64_t availableMemoryBytes()
{
#ifdef _WIN32
    MEMORYSTATUSEX status{};
    status.dwLength = sizeof status;
    if (::GlobalMemoryStatusEx(&status))
        return status.ullAvailPhys;
    return 0;
#else
    const std::optional<std::uint64_t> system = systemAvailable();
    const std::optional<std::uint64_t> group = groupRoom();
    if (system && group)
        return std::min(*system, *group);
    return system ? *system : group.value_or(0);
#endif
}

MappedFile::MappedFile(const std::string &fileName, Progress *progress,
                       std::uint64_t maxDecompressedBytes, std::uint64_t countFromBytes,
                       [[maybe_unused]] bool waitForWriter, bool releaseBehind)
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
            try {
                populate(m_mapping, m_size, progress, releaseBehind); // cancelled: EAbort
            } catch (...) {
                ::UnmapViewOfFile(m_mapping); // no destructor runs for a failed construction
                throw;
            }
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
    struct stat st
    {};
    if (::fstat(fd.get(), &st) != 0)
        throw EFOpenError(fileName, errno);
    if (S_ISDIR(st.st_mode))
        throw EFOpenError(fileName, EISDIR);
    // Without a writer, a pipe read blocking reads as ended at once; so wait until one has come:
    // poll reports its first bytes, or its end once it went without writing any.
    if (S_ISFIFO(st.st_mode) && waitForWriter) {
        pollfd p{fd.get(), POLLIN, 0};
        while (::poll(&p, 1, -1) < 0) {
            if (errno != EINTR)
                throw EFOpenError(fileName, errno, EFOpenError::Step::Read);
        }
    }
    const int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0)
        throw EFOpenError(fileName, errno);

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
            try {
                populate(m_mapping, m_size, progress, releaseBehind); // cancelled: EAbort
            } catch (...) {
                unregisterMapping(m_slot); // no destructor runs for a failed construction
                ::munmap(m_mapping, m_size);
                throw;
            }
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
    const DecompressBound bound
        = maxDecompressedBytes != 0
              ? DecompressBound{maxDecompressedBytes, DecompressBound::Reason::Size}
              : decompressBound(m_size, availableMemoryBytes());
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
        outOfMemoryAsException([&] {
            inflateGzip(bytes(), m_mapping ? this : nullptr, fileName, bound,
                        countFromBytes != 0 ? countFromBytes : kCountFromBytes, progress,
                        m_inflated);
        });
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
