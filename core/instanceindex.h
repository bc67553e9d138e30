#pragma once

#include "core/pagearray.h"
#include "core/parallel.h"
#include "core/sourcetext.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

namespace kelvornis {

using InstanceNumber = std::int32_t;

// Maps an instance number n to the first line, from the top, that defines it: the line holds '#',
// the number as printf's "%d" writes it (no leading zeros, '-' for negative numbers), zero or more
// blanks or tabs, then '='. So "#12=" and "#12 =" both define 12. The pattern may stand anywhere
// in the line, also inside a quoted string; every line is searched, so a lookup gives exactly
// what a top-down scan gives.
class InstanceIndex
{
public:
    struct Hit
    {
        LineNumber line;    // the defining line
        std::uint32_t slot; // a dense number in [0, slotCount()), one per defined instance number
    };

    // One pass over the text. A dense table holds 4 bytes for each of twice as many numbers as
    // the text has lines (so 8 bytes a line), committed up front; numbers beyond it go to a hash
    // map. Throws EOutOfResources.
    InstanceIndex(const SourceText &text, const LoadOptions &options);

    // O(1). Nothing when no line contains the pattern.
    std::optional<Hit> find(InstanceNumber n) const
    {
        if (n >= 0 && static_cast<std::uint64_t>(n) < m_denseSize) {
            const std::uint32_t v = m_dense[static_cast<std::size_t>(n)];
            if (v == 0)
                return std::nullopt;
            return Hit{v - 1, static_cast<std::uint32_t>(n)};
        }
        return findSparse(n);
    }
    std::uint32_t slotCount() const { return m_slotCount; }
    std::size_t definedCount() const { return m_definedCount; }
    // Memory of the tables, about.
    std::size_t bytesUsed() const
    {
        return m_dense.capacity() * sizeof(std::uint32_t)
               + m_sparse.size() * (sizeof(InstanceNumber) + sizeof(Hit) + 2 * sizeof(void *));
    }

private:
    struct Definitions;
    std::optional<Hit> findSparse(InstanceNumber n) const;
    template<bool Concurrent>
    void scan(const SourceText &text, std::size_t firstLine, std::size_t endLine, Definitions &out);
    void merge(const Definitions &part);

    // Numbers 0 .. m_denseSize-1: line + 1, or 0 for none.
    PageArray<std::uint32_t> m_dense;
    std::uint64_t m_denseSize = 0;
    std::unordered_map<InstanceNumber, Hit> m_sparse;
    std::uint32_t m_slotCount = 0;
    std::size_t m_definedCount = 0;
};

} // namespace kelvornis
