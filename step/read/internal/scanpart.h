#pragma once

// Internal to the record reader: what one scanning thread collects over its stretch of the text
// (its rows, references, instance numbers, types, diagnostics and header), which read() turns
// into Records' tables.

#include "core/exceptions.h"
#include "core/pagearray.h"
#include "core/parallel.h"
#include "diagnosticlist.h"
#include "step/read/records.h"
#include "step/read/recordtables.h"
#include "typetable.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace kelvornis::step::detail {

// The instance numbers of a stretch's records, in their order. Most files number their records
// 1, 2, 3, ...: kept as runs of consecutive numbers while runs are few, else one entry a record.
class RecordNumbers
{
public:
    // The number of the next record.
    void push(std::uint64_t number)
    {
        if (!m_perRecord) {
            if (m_count > 0 && number == m_last + 1 && number != 0) {
                ++m_count;
                m_last = number;
                return;
            }
            if (m_runs.size() < m_count / 8 + 64) {
                m_runs.push_back(Run{m_count, number});
                ++m_count;
                m_last = number;
                return;
            }
            toPerRecord();
        }
        m_numbers.push_back(number);
        ++m_count;
    }
    std::size_t size() const { return m_count; }
    // f(i, number) for the records i of [from, to), in order.
    template<typename F> void forEach(std::size_t from, std::size_t to, F &&f) const
    {
        if (m_perRecord) {
            for (std::size_t i = from; i < to; ++i)
                f(i, m_numbers[i]);
            return;
        }
        if (from >= to)
            return;
        auto run = std::upper_bound(m_runs.begin(), m_runs.end(), from,
                                    [](std::size_t i, const Run &r) { return i < r.first; });
        --run;
        for (std::size_t i = from; i < to; ++run) {
            const std::size_t runEnd = run + 1 == m_runs.end() ? m_count : (run + 1)->first;
            std::uint64_t number = run->number + (i - run->first);
            for (; i < to && i < runEnd; ++i, ++number)
                f(i, number);
        }
    }

private:
    void toPerRecord()
    {
        m_numbers.reserve(m_count + m_count / 2 + 1024);
        forEach(0, m_count,
                [&](std::size_t, std::uint64_t number) { m_numbers.push_back(number); });
        m_runs = std::vector<Run>();
        m_perRecord = true;
    }

    struct Run
    {
        std::size_t first; // its first record
        std::uint64_t number;
    };
    std::vector<Run> m_runs;
    PageArray<std::uint64_t> m_numbers; // once runs are too many
    std::size_t m_count = 0;
    std::uint64_t m_last = 0;
    bool m_perRecord = false;
};

// A value name "@12" where a record uses it.
struct ValueUse
{
    std::uint64_t number;
    std::uint64_t offset;
};

struct Edition3Section
{
    std::uint64_t offset;
    std::string_view keyword; // "'ANCHOR;'"
};

// One thread's records, in text order.
struct RecordStretch
{
    PageArray<Row> rows;
    PageArray<std::uint32_t> refStart; // per row: its first entry in refs
    PageArray<std::uint32_t> refs;     // numbers below 2^31, or kBigNumber | index in bigNumbers
    RecordNumbers numbers;
};

// The records a part holds: those its own thread read (the first stretch), then those of the
// further threads, taken over as they are, in text order (Records keeps them as the further
// segments of its tables). A stretch never moves once made, so a scanner may hold the first.
class RecordStretches
{
public:
    RecordStretches()
    {
        m_stretches.reserve(kMaxParts);
        m_stretches.emplace_back();
    }
    RecordStretch &first() { return m_stretches.front(); }
    // Takes a further thread's stretch over, after those taken so far.
    void append(RecordStretch &&stretch)
    {
        if (m_stretches.size() == m_stretches.capacity())
            throw EOutOfResources(); // more parts than the reading splits the text into
        m_stretches.push_back(std::move(stretch));
    }
    std::size_t size() const { return m_stretches.size(); }
    RecordStretch &operator[](std::size_t k) { return m_stretches[k]; }
    const RecordStretch &operator[](std::size_t k) const { return m_stretches[k]; }
    // Over all stretches.
    std::size_t rowCount() const
    {
        std::size_t n = 0;
        for (const RecordStretch &s : m_stretches)
            n += s.rows.size();
        return n;
    }
    std::size_t refCount() const
    {
        std::size_t n = 0;
        for (const RecordStretch &s : m_stretches)
            n += s.refs.size();
        return n;
    }

private:
    std::vector<RecordStretch> m_stretches;
};

// What one thread collects over its stretch of the text.
struct Part
{
    explicit Part(std::size_t maxDiagnostics) : diagnostics(maxDiagnostics) {}

    RecordStretches records;
    std::vector<std::uint64_t> bigNumbers;
    std::vector<LongSpan> longSpans;
    std::vector<HighPart> highParts;
    TypeTable types;
    DiagnosticList diagnostics;
    // Numbers a REFERENCE section defines (edition 3): references to them are no fault.
    std::vector<std::uint64_t> externals;
    // Value names "@12" a REFERENCE section defines, and those the records use, in text order.
    std::vector<std::uint64_t> values;
    std::vector<ValueUse> valueNames;
    // Edition-3 sections (ANCHOR, REFERENCE, SIGNATURE): where each starts and its keyword.
    std::vector<Edition3Section> edition3Sections;
    Header header;

    // Noted once per file: the first place and how often.
    std::uint64_t firstTab = kNone;
    std::uint64_t tabs = 0;
    std::uint64_t firstHighString = kNone;
    std::uint64_t highStrings = 0;
    std::uint64_t firstNotUtf8String = kNone;
    std::uint64_t notUtf8Strings = 0;
};

} // namespace kelvornis::step::detail
