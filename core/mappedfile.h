#pragma once

#include "core/pagearray.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace kelvornis {

class Progress;

// The bytes of a file, read-only. A regular file is mapped, not copied; anything else (a pipe,
// a device, a file of /proc) is read up to its end or its first NUL, which ends a text anyway,
// and at most 1 GiB. A named pipe without a writer cannot hang the open.
//
// A gzip-compressed file (one that starts with the bytes 1F 8B, as .stp.gz and .stpZ files do) is
// decompressed into memory, whatever its name: bytes() are the decompressed bytes, so lines and
// columns count in them. Members written one after another are read as one text, as gzip does.
class MappedFile
{
public:
    // Decompressed files are bound to this many bytes, or to the machine's memory when it has
    // less: so a small file that inflates to terabytes is refused instead of filling the memory.
    static constexpr std::uint64_t kMaxDecompressedBytes = std::uint64_t(4) << 30;

    // Throws EFOpenError (with fileName as given, and the system's cause) when the file cannot be
    // opened or read, also for a stream past its bound (EFBIG); EDecompressError for compressed
    // data that is damaged, ends early or inflates past maxDecompressedBytes (0: the default
    // bound); EOutOfMemory. progress, when given, follows the loading and the decompressing.
    explicit MappedFile(const std::string &fileName, Progress *progress = nullptr,
                        std::uint64_t maxDecompressedBytes = 0);
    ~MappedFile();
    MappedFile(const MappedFile &) = delete;
    MappedFile &operator=(const MappedFile &) = delete;

    std::string_view bytes() const { return {m_data, m_size}; }
    bool isMapped() const { return m_mapping != nullptr; }
    // Whether the file was gzip-compressed (bytes() are then what it decompresses to).
    bool isDecompressed() const { return m_decompressed; }
    // Whether bytes() hold the whole file: false for a stream read up to its first NUL.
    bool isWhole() const { return m_whole; }
    // Lets the system take back the whole pages of [offset, offset + length) that this process
    // maps; their bytes stay the same and are read again (from the page cache, mostly) when next
    // touched. For going through a big file once without holding all of it. Nothing for a file
    // that was read instead of mapped.
    void releasePages(std::uint64_t offset, std::uint64_t length) const noexcept;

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
