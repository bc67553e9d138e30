// pages::reserve and pages::release on Windows: VirtualAlloc has no remap, so a reservation that
// grows past the heap is copied into a new one. Fresh pages are zeroed and cost memory only once
// they are written, as with anonymous mappings.
#include "core/pagearray.h"

#include "core/exceptions.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include <windows.h>

namespace kelvornis::pages {

void *reserve(void *old, std::size_t oldBytes, std::size_t bytes, bool populate)
{
    (void)populate; // Windows maps committed pages at first touch either way
    if (bytes > (std::size_t(-1) >> 1))
        throw EOutOfMemory();
    if (bytes <= kHeapBytes) {
        void *p = std::realloc(old, bytes);
        if (!p)
            throw EOutOfMemory();
        std::memset(static_cast<char *>(p) + oldBytes, 0, bytes - oldBytes);
        return p;
    }
    void *p = ::VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    if (!p)
        throw EOutOfMemory();
    if (old) {
        std::memcpy(p, old, std::min(oldBytes, bytes));
        release(old, oldBytes);
    }
    return p;
}

void release(void *p, std::size_t bytes) noexcept
{
    if (bytes <= kHeapBytes)
        std::free(p);
    else
        ::VirtualFree(p, 0, MEM_RELEASE);
}

} // namespace kelvornis::pages
