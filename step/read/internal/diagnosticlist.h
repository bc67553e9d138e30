#pragma once

// Internal to the record reader: the diagnostics one pass keeps and counts, and how counts are
// written in their messages.

#include "step/read/records.h"

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace kelvornis::step::detail {

// Keeps the `max` diagnostics that come first in the text, in text order (of two at one place,
// the one reported first), and counts all of them. Arguments are made only when kept. Most come
// in text order; some only later (a string never closed is known at the end of the text).
class DiagnosticList
{
public:
    explicit DiagnosticList(std::size_t max = 0) : m_max(max) {}

    template<typename MakeArguments>
    void add(Fault fault, std::uint64_t offset, MakeArguments &&makeArguments)
    {
        const Severity severity = faultInfo(fault).severity;
        ++(severity == Severity::Error ? errors : warnings);
        if (!full(offset))
            keep(Diagnostic{severity, offset, SourceLine(), 0, fault, makeArguments()});
    }
    // Counts a diagnostic that cannot be kept.
    void count(Fault fault)
    {
        ++(faultInfo(fault).severity == Severity::Error ? errors : warnings);
    }
    // Keeps d if it is among the first `max` in the text; counts nothing.
    void keep(Diagnostic d)
    {
        if (full(d.offset))
            return;
        auto at = kept.end();
        while (at != kept.begin() && std::prev(at)->offset > d.offset)
            --at;
        kept.insert(at, std::move(d));
        if (kept.size() > m_max)
            kept.pop_back();
    }
    // Whether a diagnostic at offset would be dropped.
    bool full(std::uint64_t offset = ~std::uint64_t(0)) const
    {
        return kept.size() >= m_max && (m_max == 0 || offset >= kept.back().offset);
    }
    std::size_t max() const { return m_max; }

    std::vector<Diagnostic> kept;
    std::size_t errors = 0;
    std::size_t warnings = 0;

private:
    std::size_t m_max;
};

} // namespace kelvornis::step::detail
