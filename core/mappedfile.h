#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kelvornis {

// The bytes of a file, read-only. A regular file is mapped, not copied; anything else (a pipe,
// a device, a file of /proc) is read up to its end or its first NUL, which ends a text anyway,
// and at most 1 GiB. A named pipe without a writer cannot hang the open.
class MappedFile
{
public:
    // Throws EFOpenError (with fileName as given) when the file cannot be opened or read;
    // EOutOfResources past the bound of a stream.
    explicit MappedFile(const std::string &fileName);
    ~MappedFile();
    MappedFile(const MappedFile &) = delete;
    MappedFile &operator=(const MappedFile &) = delete;

    std::string_view bytes() const { return {m_data, m_size}; }
    bool isMapped() const { return m_mapping != nullptr; }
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
    std::string m_read; // what was read, when not mapped
};

// Another program may truncate a file while it is mapped: reading its lost pages would raise
// SIGBUS. Once this was called, such pages read as NULs instead. Programs call it at start;
// it changes the process's SIGBUS handler and may be called more than once.
void installTruncationGuard();

} // namespace kelvornis
