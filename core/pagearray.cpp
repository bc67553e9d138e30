/*
 * Keeps zeroed memory on the heap up to kHeapBytes and in anonymous mappings beyond; the size
 * alone tells which, so release needs the size last reserved.
 */
#include "core/pagearray.h"

#include "core/exceptions.h"

#include <cstdlib>
#include <cstring>

#include <sys/mman.h>

namespace kelvornis::pages {

void *reserve(void *old, std::size_t oldBytes, std::size_t bytes, bool populate)
{
    // Also catches the size_t(-1) that PageArray passes when its byte count would overflow.
    if (bytes > (std::size_t(-1) >> 1))
        throw EOutOfMemory();
    if (bytes <= kHeapBytes) {
        void *p = std::realloc(old, bytes);
        if (!p)
            throw EOutOfMemory();
        // realloc leaves the grown part undefined. bytes must not be below oldBytes, or the
        // difference wraps.
        std::memset(static_cast<char *>(p) + oldBytes, 0, bytes - oldBytes);
        return p;
    }
    // Growing from 40 KiB to 80 KiB leaves the heap: mremap cannot take a heap block, so the bytes
    // are copied.
    if (old && oldBytes <= kHeapBytes) {
        void *p = reserve(nullptr, 0, bytes, populate);
        std::memcpy(p, old, oldBytes);
        std::free(old);
        return p;
    }
    void *p = old ? ::mremap(old, oldBytes, bytes, MREMAP_MAYMOVE)
                  : ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE,
                           MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED)
        throw EOutOfMemory();
    if (bytes >= (std::size_t(2) << 20))
        ::madvise(p, bytes, MADV_HUGEPAGE);
#ifdef MADV_POPULATE_WRITE
    if (populate)
        ::madvise(p, bytes, MADV_POPULATE_WRITE); // an old kernel refuses: then faults it is
#else
    (void)populate;
#endif
    return p;
}

void release(void *p, std::size_t bytes) noexcept
{
    if (bytes <= kHeapBytes)
        std::free(p);
    else
        ::munmap(p, bytes);
}

} // namespace kelvornis::pages
