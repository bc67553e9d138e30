#pragma once

#include <cstddef>
#include <cstring>
#include <type_traits>
#include <utility>

namespace kelvornis {

namespace pages {
// Reservations up to this size come from the heap: mapping and unmapping a few pages costs more
// than copying them, since unmapping flushes the TLB of every core the process runs on.
inline constexpr std::size_t kHeapBytes = std::size_t(64) << 10;
// Reserves bytes of zeroed memory, or grows a reservation made here (keeping its bytes, maybe
// moving them). populate: map every page now. Throws EOutOfMemory.
void *reserve(void *old, std::size_t oldBytes, std::size_t bytes, bool populate);
// Gives back a reservation of bytes made by reserve.
void release(void *p, std::size_t bytes) noexcept;
} // namespace pages

// An array of trivial values in zeroed memory, for tables as large as a file. Beyond a few pages
// it lives in anonymous mappings: growing remaps the pages instead of copying them, and a page
// costs memory only once it is written. Large arrays ask for transparent huge pages, which halves
// the cost of first touching fresh memory.
template<typename T> class PageArray
{
    static_assert(std::is_trivially_copyable_v<T>);

public:
    PageArray() = default;
    // Throws EOutOfMemory when the address space cannot be reserved.
    // populate: the capacity is about to be used, so map all of it now, which is cheaper than
    // taking a page fault for every page.
    explicit PageArray(std::size_t capacity, bool populate = false) { reserve(capacity, populate); }
    ~PageArray()
    {
        if (m_data)
            pages::release(m_data, m_bytes);
    }
    PageArray(PageArray &&other) noexcept { swap(other); }
    PageArray &operator=(PageArray &&other) noexcept
    {
        PageArray(std::move(other)).swap(*this);
        return *this;
    }
    PageArray(const PageArray &) = delete;
    PageArray &operator=(const PageArray &) = delete;

    void swap(PageArray &other) noexcept
    {
        std::swap(m_data, other.m_data);
        std::swap(m_size, other.m_size);
        std::swap(m_capacity, other.m_capacity);
        std::swap(m_bytes, other.m_bytes);
    }

    T *data() { return m_data; }
    const T *data() const { return m_data; }
    std::size_t size() const { return m_size; }
    std::size_t capacity() const { return m_capacity; }
    bool empty() const { return m_size == 0; }
    T &operator[](std::size_t i) { return m_data[i]; }
    const T &operator[](std::size_t i) const { return m_data[i]; }
    T &back() { return m_data[m_size - 1]; }

    // Throws EOutOfMemory.
    void push_back(T value)
    {
        if (m_size == m_capacity)
            reserve(m_capacity < 4096 ? 4096 : 2 * m_capacity);
        m_data[m_size++] = value;
    }
    // Throws EOutOfMemory; keeps the values.
    void reserve(std::size_t capacity, bool populate = false)
    {
        if (capacity <= m_capacity)
            return;
        const std::size_t bytes = capacity > (std::size_t(-1) >> 1) / sizeof(T)
                                      ? std::size_t(-1)
                                      : capacity * sizeof(T);
        void *p = pages::reserve(m_data, m_bytes, bytes, populate);
        m_data = static_cast<T *>(p);
        m_capacity = capacity;
        m_bytes = bytes;
    }
    void pop_back() { --m_size; }
    // Throws EOutOfMemory.
    void append(const T *values, std::size_t n)
    {
        reserve(m_size + n);
        if (n > 0)
            std::memcpy(m_data + m_size, values, n * sizeof(T));
        m_size += n;
    }
    // Makes the first n values part of the array (new ones read as zero). Throws EOutOfMemory.
    void resize(std::size_t n)
    {
        reserve(n);
        m_size = n;
    }

private:
    T *m_data = nullptr;
    std::size_t m_size = 0;
    std::size_t m_capacity = 0;
    std::size_t m_bytes = 0;
};

} // namespace kelvornis
