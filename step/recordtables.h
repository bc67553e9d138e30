#pragma once

// Internal to the record reader: the building blocks of Records' tables (a row per record, the
// spans too long for a row, the high halves of offsets past 4 GiB, what a type id stands for)
// and the limits of their 32-bit counts; the two-segment tables that two threads' halves make.
// records.h includes this for the tables' layout, so that its accessors stay inline; nothing
// outside step/ names these types.

#include "core/pagearray.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace kelvornis::step::detail {

// "No such offset or number" in the scanner's 64-bit fields.
inline constexpr std::uint64_t kNone = ~std::uint64_t(0);
// A reference number from 2^31 on is kept in Part::bigNumbers; the entry holds its index there.
inline constexpr std::uint32_t kBigNumber = 0x80000000u;
// The tables count records and references in 32 bits; the counts stop short of this, so that
// the values from here on (kUndefined, kLongSpan, an id + 1) never stand for a real entry.
inline constexpr std::uint32_t kMaxTableCount = 0xFFFFFFF0u;
// 2^64 divided by the golden ratio: multiplying a key by it and keeping the high bits spreads
// keys over a hash table whose size is a power of two.
inline constexpr std::uint64_t kHashMultiplier = 0x9E3779B97F4A7C15ull;

// A record's place in the text and its type.
struct Row
{
    std::uint32_t begin;  // low 32 bits of the offset; the high ones: HighPart
    std::uint32_t length; // kLongSpan: see LongSpan
    std::uint32_t type;
};
// Row::length of a record of 4 GiB or more; its end is kept in a LongSpan.
inline constexpr std::uint32_t kLongSpan = 0xFFFFFFFFu;
struct LongSpan
{
    std::uint32_t record; // its index
    std::uint64_t end;
};
// From record `first` on, the offsets' high 32 bits are `high` (texts past 4 GiB).
struct HighPart
{
    std::uint32_t first; // a record index
    std::uint64_t high;
};
// "No type" where a type id is kept, e.g. one not interned yet.
inline constexpr std::uint32_t kNoType = 0xFFFFFFFFu;
// What a type id stands for.
struct TypeInfo
{
    std::string_view name; // into the text, for a simple type
    // "(A B C)", for a complex combination; a simple type's name when not in the text
    std::string composite;
    std::uint32_t partsBegin = 0;
    std::uint32_t partsEnd = 0;
};

// A table of a value per record in two segments: the records the first thread read, then those a
// second one read (none when one thread read the text), each kept where its thread wrote it, so
// that the halves meet without a copy. Indices count across both.
template<typename T> class Segmented
{
public:
    std::size_t size() const { return m_first.size() + m_second.size(); }
    const T &operator[](std::size_t i) const
    {
        const std::size_t n = m_first.size();
        return i < n ? m_first[i] : m_second[i - n];
    }
    // Segment k: 0 the first thread's, 1 the second's.
    PageArray<T> &segment(unsigned k) { return k == 0 ? m_first : m_second; }
    const PageArray<T> &segment(unsigned k) const { return k == 0 ? m_first : m_second; }

private:
    PageArray<T> m_first;
    PageArray<T> m_second;
};

// The references of each record, in two segments as Segmented: each segment's starts (one per
// record of it, and one past its last) index its own references. Entries are record indices once
// resolved, the scanner's encoded numbers before.
class ReferenceTable
{
public:
    struct Segment
    {
        PageArray<std::uint32_t> starts;
        PageArray<std::uint32_t> refs;
    };

    // The references of record r, which must be below the records of both segments.
    std::span<const std::uint32_t> of(std::size_t r) const
    {
        const bool first = r < m_firstRecords;
        const Segment &s = first ? m_first : m_second;
        const std::size_t i = first ? r : r - m_firstRecords;
        return {s.refs.data() + s.starts[i], s.starts[i + 1] - s.starts[i]};
    }
    // All references of both segments.
    std::size_t size() const { return m_first.refs.size() + m_second.refs.size(); }
    Segment &segment(unsigned k) { return k == 0 ? m_first : m_second; }
    const Segment &segment(unsigned k) const { return k == 0 ? m_first : m_second; }
    // Fixes where the second segment's records begin: the first segment's record count.
    void setFirstRecords(std::size_t n) { m_firstRecords = n; }

private:
    Segment m_first;
    Segment m_second;
    std::size_t m_firstRecords = 0;
};

} // namespace kelvornis::step::detail
