#pragma once

#include "core/pagearray.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace kelvornis {

class Progress;

// The bytes of a file, read-only. A regular file is mapped, not copied; anything else (a pipe,
// a device, a file of /proc) is read up to its end or its first NUL, which ends a text anyway,
// and at most 1 GiB. A named pipe is read from its first writer to the last one's end with
// waitForWriter; without it, a pipe without a writer cannot hang the open (it reads as empty).
//
// A gzip-compressed file (one that starts with the bytes 1F 8B, as .stp.gz and .stpZ files do) is
// decompressed into memory, whatever its name: bytes() are the decompressed bytes, so lines and
// columns count in them. Members written one after another are read as one text, as gzip does.
// What a compressed file may decompress to, and which limit says so.
struct DecompressBound
{
    enum class Reason {
        Size,   // the bound given, or MappedFile::kMaxDecompressedBytes
        Ratio,  // kMaxCompressionRatio times the compressed size
        Memory, // the memory available for the text
    };
    std::uint64_t bytes = 0;
    Reason reason = Reason::Size;
};

// Text compresses by 4 to 8 times; a file of one record written over and over by some 350, zeros
// by up to 1000. Beyond this many times its size a file is refused at once; below it, the memory
// bound (counted before it is kept) refuses bombs.
inline constexpr std::uint64_t kMaxCompressionRatio = 512;
// Whatever its size, a compressed file may decompress to this much.
inline constexpr std::uint64_t kRatioFloorBytes = std::uint64_t(64) << 20;

// The default bound of a compressed file of compressedBytes: the least of
// MappedFile::kMaxDecompressedBytes, kMaxCompressionRatio times its size (at least
// kRatioFloorBytes), and two thirds of availableBytes (0: not known), since what is built from
// the text (lines, records) takes up to half its size again.
DecompressBound decompressBound(std::uint64_t compressedBytes, std::uint64_t availableBytes);

// The memory this process can still take without the system running out: the system's available
// memory (free and reclaimable), and the room left under the memory limit of its control group,
// whichever is less; 0 when neither can be known.
std::uint64_t availableMemoryBytes();

class MappedFile
{
public:
    // Decompressed files are bound to this many bytes at most (see decompressBound).
    static constexpr std::uint64_t kMaxDecompressedBytes = std::uint64_t(4) << 30;
    // Decompressed bytes beyond this many are counted before they are kept: a file that would
    // pass its bound is refused with no more than this much of it in memory (and the compressed
    // pages it is reading). Files that decompress to more are inflated a second time beyond it.
    static constexpr std::uint64_t kCountFromBytes = std::uint64_t(768) << 20;

    // Throws EFOpenError (with fileName as given, and the system's cause) when the file cannot be
    // opened or read, also for a stream past its bound (EFBIG); EDecompressError for compressed
    // data that is damaged, ends early or inflates past maxDecompressedBytes (0: the default
    // bound, decompressBound's); EOutOfMemory. progress, when given, follows the loading and the
    // decompressing. countFromBytes: kCountFromBytes when 0 (other values for tests).
    // releaseBehind: a mapped file is read into the system's cache a step at a time and each step
    // given back at once (see releasePages), for a reader that gives back what it passed too.
    explicit MappedFile(const std::string &fileName, Progress *progress = nullptr,
                        std::uint64_t maxDecompressedBytes = 0, std::uint64_t countFromBytes = 0,
                        bool waitForWriter = false, bool releaseBehind = false);
    ~MappedFile();
    MappedFile(const MappedFile &) = delete;
    MappedFile &operator=(const MappedFile &) = delete;

    std::string_view bytes() const { return {m_data, m_size}; }
    // Whether the file was gzip-compressed (bytes() are then what it decompresses to).
    bool isDecompressed() const { return m_decompressed; }
    // Whether bytes() hold the whole file: false for a stream read up to its first NUL.
    bool isWhole() const { return m_whole; }
    // Lets the system take back the whole pages of [offset, offset + length) that this process
    // maps; their bytes stay the same and are read again (from the page cache, mostly) when next
    // touched. For going through a big file once without holding all of it. Nothing for a file
    // that was read instead of mapped.
    void releasePages(std::uint64_t offset, std::uint64_t length) const noexcept;
    // Maps the pages of [offset, offset + length) in one go, as opening does for the whole file,
    // for a pass that gives them back behind it (which would otherwise fault them in one by
    // one). Nothing for a file that was read instead of mapped.
    void readAhead(std::uint64_t offset, std::uint64_t length) const noexcept;

private:
    const char *m_data = nullptr;
    std::size_t m_size = 0;
    void *m_mapping = nullptr;
    int m_slot = -1;
    std::string m_read;         // what was read, when not mapped
    PageArray<char> m_inflated; // what a compressed file decompressed to
    bool m_decompressed = false;
    bool m_whole = false;
};

// Another program may truncate a file while it is mapped: reading its lost pages would raise
// SIGBUS. Once this was called, such pages read as NULs instead. Programs call it at start;
// it changes the process's SIGBUS handler and may be called more than once.
void installTruncationGuard();

// Windows lets no other program overwrite, replace or delete a file while a view of it is mapped
// ("the file has a user-mapped section"). A program that shows a file for long, the window, calls
// this at start: on Windows, regular files are then read into memory and closed at once, never
// mapped, so that others may change them as on Linux (they cost their size in memory). Nothing
// on other systems, where a mapping holds no file back.
void leaveFilesUnlocked();

} // namespace kelvornis
