// Records' accessors (spans, lines, numbers, types, the number lookup, table sizes) and
// referencesIn.

#include "step/read/records.h"

#include "step/read/tokenizer.h"

#include <algorithm>

namespace kelvornis::step {

using detail::kHashMultiplier;
using detail::kLongSpan;

// ---- Records ------------------------------------------------------------------------------

Records::Records(Records &&) noexcept = default;
Records &Records::operator=(Records &&) noexcept = default;
Records::~Records() = default;

// A row holds only part of the offset; the rest comes from m_highParts, where an entry holds from
// its record `first` until the next entry takes over. That table must stay sorted by `first`.
std::uint64_t Records::begin(RecordIndex r) const
{
    std::uint64_t high = 0;
    if (!m_highParts.empty()) {
        // upper_bound finds the first entry beyond r, so the one before it applies. With entries
        // at records 100 and 250, record 100 takes the first, record 250 the second and record 99
        // none, its high part staying 0.
        const auto it
            = std::upper_bound(m_highParts.begin(), m_highParts.end(), r,
                               [](RecordIndex i, const HighPart &h) { return i < h.first; });
        if (it != m_highParts.begin())
            high = std::prev(it)->high;
    }
    // Joined by OR, not addition: the high part must share no bits with the row's begin.
    return high | row(r).begin;
}

std::uint64_t Records::end(RecordIndex r) const
{
    const Row &rw = row(r);
    // kLongSpan is a marker, not a length: the end is then stored whole in m_longSpans. The
    // iterator is dereferenced unchecked, so each row with the marker needs its entry there, and
    // the entries must be sorted by record.
    if (rw.length == kLongSpan) {
        const auto it
            = std::lower_bound(m_longSpans.begin(), m_longSpans.end(), r,
                               [](const LongSpan &s, RecordIndex i) { return s.record < i; });
        return it->end;
    }
    return begin(r) + rw.length;
}

std::string_view Records::source(RecordIndex r) const
{
    const std::uint64_t b = begin(r);
    return text().text().substr(static_cast<std::size_t>(b), static_cast<std::size_t>(end(r) - b));
}

SourceLine Records::line(RecordIndex r) const
{
    return SourceLine(text().lineAt(begin(r)) + 1);
}

namespace {

// The number of records whose '#' lies before pos: they start in text order.
template<class Begin> std::size_t recordsBefore(std::size_t count, std::uint64_t pos, Begin begin)
{
    // Invariant: records below low start before pos, records from high on do not. Both meet at the
    // count, which is 0 when no record starts before pos and count when all do.
    std::size_t low = 0;
    std::size_t high = count;
    while (low < high) {
        const std::size_t middle = low + (high - low) / 2;
        if (begin(static_cast<RecordIndex>(middle)) < pos)
            low = middle + 1;
        else
            high = middle;
    }
    return low;
}

} // namespace

std::optional<RecordIndex> Records::recordAt(std::uint64_t pos) const
{
    const auto beginOf = [this](RecordIndex r) { return begin(r); };
    // The last record starting at pos or before.
    const std::size_t before = pos == UINT64_MAX ? size() : recordsBefore(size(), pos + 1, beginOf);
    // With records at [10, 20) and [25, 40), position 5 has none before it, 22 picks the first and
    // is refused below as past its end, and 25 gives the second.
    if (before == 0)
        return std::nullopt;
    const auto r = static_cast<RecordIndex>(before - 1);
    // The end is exclusive. The second test still lets a record of zero length be found at its own
    // start.
    if (pos >= end(r) && pos != begin(r))
        return std::nullopt;
    return r;
}

std::optional<RecordIndex> Records::recordAtLine(SourceLine line) const
{
    const std::uint64_t index = line.value();
    const SourceText &t = text();
    // Lines count from 1 here but from 0 in SourceText, so index, used as a SourceText line,
    // already means the following one.
    if (index == 0 || index > t.lineCount())
        return std::nullopt;
    // The last record whose '#' lies before the next line's start.
    const std::uint64_t nextLine = t.lineStart(static_cast<std::size_t>(index));
    const auto beginOf = [this](RecordIndex r) { return begin(r); };
    const std::size_t before = recordsBefore(size(), nextLine, beginOf);
    if (before == 0)
        return std::nullopt;
    const auto r = static_cast<RecordIndex>(before - 1);
    // The record's last byte, as end is exclusive; the test keeps an end of 0 from wrapping
    // around.
    const std::uint64_t last = end(r) > 0 ? end(r) - 1 : 0;
    if (t.lineAt(last) + 1 < index)
        return std::nullopt;
    return r;
}

std::uint64_t Records::column(RecordIndex r) const
{
    const std::uint64_t b = begin(r);
    // Counted in bytes from 1: a '#' that opens its line is in column 1.
    return b - text().lineStart(text().lineAt(b)) + 1;
}

RecordNumber Records::number(RecordIndex r) const
{
    const std::string_view t = text().text();
    std::uint64_t v = 0;
    // The number is not stored but read again from the digits after the '#', stopping at the first
    // other byte.
    for (std::size_t i = static_cast<std::size_t>(begin(r)) + 1;
         i < t.size() && t[i] >= '0' && t[i] <= '9'; ++i)
        v = v * 10 + static_cast<std::uint64_t>(t[i] - '0');
    return RecordNumber(v);
}

std::optional<RecordIndex> Records::find(RecordNumber name) const
{
    const std::uint64_t number = name.value();
    // Wraps for a number below m_denseBase, which is why the test below compares the number itself
    // first.
    const std::uint64_t offset = number - m_denseBase;
    if (number >= m_denseBase && offset < m_dense.size()) {
        // Both tables store the record index plus one, so that 0 can mark an empty slot. An empty
        // slot here ends the search: a number within the dense range must never be put in the
        // sparse table.
        const std::uint32_t v = m_dense[static_cast<std::size_t>(offset)];
        if (v == 0)
            return std::nullopt;
        return v - 1;
    }
    // Zero bits means there is no sparse table; it also must not reach the shift below, which
    // would then be by 64.
    if (m_sparseBits == 0)
        return std::nullopt;
    const std::size_t mask = (std::size_t(1) << m_sparseBits) - 1;
    // The top m_sparseBits bits of the product choose the first slot, then probing goes on
    // linearly and wraps by the mask. Only a match or an empty slot ends it, so the table must
    // never be full.
    for (std::size_t slot
         = static_cast<std::size_t>((number * kHashMultiplier) >> (64 - m_sparseBits));
         ; slot = (slot + 1) & mask) {
        const std::uint32_t v = m_sparseValues[slot];
        if (v == 0)
            return std::nullopt;
        if (m_sparseKeys[slot] == number)
            return v - 1;
    }
}

bool Records::isDefinedOutside(RecordNumber number) const
{
    return std::binary_search(m_externals.begin(), m_externals.end(), number.value());
}

std::string_view Records::typeName(TypeId t) const
{
    const TypeInfo &info = m_types[t.value()];
    return info.composite.empty() ? info.name : std::string_view(info.composite);
}

std::optional<TypeId> Records::typeNamed(std::string_view name) const
{
    auto same = [](std::string_view a, std::string_view b) {
        if (a.size() != b.size())
            return false;
        for (std::size_t i = 0; i < a.size(); ++i) {
            const char x = a[i] >= 'a' && a[i] <= 'z' ? static_cast<char>(a[i] - 32) : a[i];
            const char y = b[i] >= 'a' && b[i] <= 'z' ? static_cast<char>(b[i] - 32) : b[i];
            if (x != y)
                return false;
        }
        return true;
    };
    for (const TypeId t : typeIds()) {
        const TypeInfo &info = m_types[t.value()];
        // Only types without parts can match, so a complex instance's composite name is never
        // found. Case is ignored for ASCII letters alone.
        if (info.partsEnd == info.partsBegin && same(typeName(t), name))
            return t;
    }
    return std::nullopt;
}

std::span<const TypeId> Records::typeParts(TypeId t) const
{
    const TypeInfo &info = m_types[t.value()];
    // Empty for a simple type. The span points into m_typeParts and lasts only as long as that is
    // unchanged.
    return {m_typeParts.data() + info.partsBegin, info.partsEnd - info.partsBegin};
}

namespace {

// The bytes an argument holds besides its own size.
std::size_t argumentBytes(const FaultArgument &a)
{
    // The capacity term already covers the nested arguments' own size, so the recursion adds only
    // what each holds beyond it.
    std::size_t bytes = a.text.capacity() + a.values.capacity() * sizeof(FaultArgument);
    for (const FaultArgument &v : a.values)
        bytes += argumentBytes(v);
    return bytes;
}

} // namespace

std::size_t Records::tableBytes() const
{
    std::size_t bytes = m_rows.size() * sizeof(Row) + m_refs.size() * 4 + m_inverseStart.size() * 4
                        + m_inverse.size() * 4 + m_dense.size() * 4 + m_sparseKeys.size() * 8
                        + m_sparseValues.size() * 4 + m_longSpans.capacity() * sizeof(LongSpan)
                        + m_highParts.capacity() * sizeof(HighPart)
                        + m_typeParts.capacity() * sizeof(TypeId)
                        + m_types.capacity() * sizeof(TypeInfo);
    for (unsigned k = 0; k < m_refs.segmentCount(); ++k)
        bytes += m_refs.segment(k).starts.size() * 4;
    for (const TypeInfo &info : m_types)
        bytes += info.composite.capacity();
    for (const Diagnostic &d : m_diagnostics) {
        bytes += sizeof(Diagnostic) + d.arguments.capacity() * sizeof(FaultArgument);
        for (const FaultArgument &a : d.arguments)
            bytes += argumentBytes(a);
    }
    return bytes;
}

// ---- free functions ---------------------------------------------------------------------------

std::vector<ReferenceAt> referencesIn(std::string_view b)
{
    std::vector<ReferenceAt> found;
    Tokenizer tokens(b);
    for (Token t = tokens.next(); !t.is(TokenKind::End); t = tokens.next()) {
        // "#12=" names a record: its own, or the next one's.
        if (t.is(TokenKind::InstanceName) && !t.has(tokenflag::Overflow)
            && !tokens.peek().is(TokenKind::Equals))
            found.push_back({static_cast<std::size_t>(t.begin - b.data()), t.number});
    }
    return found;
}

} // namespace kelvornis::step
