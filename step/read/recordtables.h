#pragma once

// Internal to the record reader: the building blocks of Records' tables (a row per record, the
// spans too long for a row, the high halves of offsets past 4 GiB, what a type id stands for)
// and the limits of their 32-bit counts; the segmented tables that the threads' parts make.
// records.h includes this for the tables' layout, so that its accessors stay inline; nothing
// outside step/ names these types.

#include "core/pagearray.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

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

// Which segment of a table split by threads a record is in: the segments' first records, and for
// every 4096th record the segment it is in, so that the lookup walks over at most the segments
// that begin within those 4096 records (most often none). One segment: no lookup at all.
class SegmentMap
{
public:
    // From the record counts of the segments, in order.
    void set(const std::vector<std::size_t> &counts)
    {
        m_firsts.assign(1, 0);
        for (const std::size_t n : counts)
            m_firsts.push_back(m_firsts.back() + n);
        m_coarse.clear();
        if (counts.size() <= 1)
            return;
        const std::size_t total = m_firsts.back();
        m_coarse.resize((total >> kShift) + 1);
        std::uint32_t s = 0;
        for (std::size_t b = 0; b < m_coarse.size(); ++b) {
            while (s + 2 < m_firsts.size() && (b << kShift) >= m_firsts[s + 1])
                ++s;
            m_coarse[b] = s;
        }
    }
    // The segment of record i, below the records of all segments.
    unsigned of(std::size_t i) const
    {
        if (m_coarse.empty())
            return 0;
        unsigned s = m_coarse[i >> kShift];
        while (i >= m_firsts[s + 1])
            ++s;
        return s;
    }
    // The first record of segment s.
    std::size_t first(unsigned s) const { return m_firsts.empty() ? 0 : m_firsts[s]; }

private:
    static constexpr unsigned kShift = 12;
    std::vector<std::size_t> m_firsts;   // segments + 1 entries
    std::vector<std::uint32_t> m_coarse; // by record >> kShift
};

// A table of a value per record in segments: the records the first thread read, then those each
// further one read (one segment when one thread read the text), each kept where its thread wrote
// it, so that the parts meet without a copy. Indices count across all.
template<typename T> class Segmented
{
public:
    Segmented() : m_segments(1) {}
    std::size_t size() const { return m_size; }
    const T &operator[](std::size_t i) const
    {
        const unsigned s = m_map.of(i);
        return m_segments[s][i - m_map.first(s)];
    }
    std::size_t segmentCount() const { return m_segments.size(); }
    // Segment k: 0 the first thread's, then the others' in text order.
    const PageArray<T> &segment(unsigned k) const { return m_segments[k]; }
    // Takes the segments over; their counts are those of the records.
    void set(std::vector<PageArray<T>> segments)
    {
        m_segments = std::move(segments);
        if (m_segments.empty())
            m_segments.resize(1);
        std::vector<std::size_t> counts;
        m_size = 0;
        for (const PageArray<T> &s : m_segments) {
            counts.push_back(s.size());
            m_size += s.size();
        }
        m_map.set(counts);
    }

private:
    std::vector<PageArray<T>> m_segments;
    SegmentMap m_map;
    std::size_t m_size = 0;
};

// The references of each record, in segments as Segmented: each segment's starts (one per record
// of it, and one past its last) index its own references. Entries are record indices once
// resolved, the scanner's encoded numbers before.
class ReferenceTable
{
public:
    struct Segment
    {
        PageArray<std::uint32_t> starts;
        PageArray<std::uint32_t> refs;
    };

    ReferenceTable() : m_segments(1) {}
    // The references of record r, which must be below the records of all segments.
    std::span<const std::uint32_t> of(std::size_t r) const
    {
        const unsigned k = m_map.of(r);
        const Segment &s = m_segments[k];
        const std::size_t i = r - m_map.first(k);
        return {s.refs.data() + s.starts[i], s.starts[i + 1] - s.starts[i]};
    }
    // All references of all segments.
    std::size_t size() const { return m_size; }
    std::size_t segmentCount() const { return m_segments.size(); }
    Segment &segment(unsigned k) { return m_segments[k]; }
    const Segment &segment(unsigned k) const { return m_segments[k]; }
    // The segment record r is in, and the first record of segment k.
    unsigned segmentOf(std::size_t r) const { return m_map.of(r); }
    std::size_t firstOf(unsigned k) const { return m_map.first(k); }
    // Takes the segments over: each with one start more than it has records.
    void set(std::vector<Segment> segments)
    {
        m_segments = std::move(segments);
        if (m_segments.empty())
            m_segments.resize(1);
        std::vector<std::size_t> counts;
        m_size = 0;
        for (const Segment &s : m_segments) {
            counts.push_back(s.starts.empty() ? 0 : s.starts.size() - 1);
            m_size += s.refs.size();
        }
        m_map.set(counts);
    }

private:
    std::vector<Segment> m_segments;
    SegmentMap m_map;
    std::size_t m_size = 0;
};

} // namespace kelvornis::step::detail
