#pragma once

// Internal to the record reader: what one scanning thread collects, and the scanner itself.

#include "step/records.h"
#include "step/tokenizer.h"
#include <deque>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace kelvornis::step::detail {

inline constexpr std::uint64_t kNone = ~std::uint64_t(0);
// A reference number from 2^31 on is kept in Part::bigNumbers; the entry holds its index there.
inline constexpr std::uint32_t kBigNumber = 0x80000000u;

// Keeps the `max` diagnostics that come first in the text, in text order (of two at one place,
// the one reported first), and counts all of them. Messages are made only when kept. Most come
// in text order; some only later (a string never closed is known at the end of the text).
class DiagnosticList
{
public:
    explicit DiagnosticList(std::size_t max = 0) : m_max(max) {}

    template<typename MakeMessage>
    void add(Fault fault, std::uint64_t offset, MakeMessage &&makeMessage)
    {
        const Severity severity = faultInfo(fault).severity;
        ++(severity == Severity::Error ? errors : warnings);
        if (!full(offset))
            keep(Diagnostic{severity, offset, 0, 0, makeMessage(), fault});
    }
    // Counts a diagnostic that cannot be kept.
    void count(Fault fault) { ++(faultInfo(fault).severity == Severity::Error ? errors : warnings); }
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

// Interned type names: an id per distinct simple name (a view into the text) and per distinct
// combination of simple ids (a complex instance).
class TypeTable
{
public:
    struct Entry
    {
        std::string_view name;        // simple type
        std::uint32_t partsBegin = 0; // complex: parts[partsBegin, partsEnd)
        std::uint32_t partsEnd = 0;
    };

    // A name with lower-case letters is kept in upper case, in storage of the table's own;
    // copy: the name lives elsewhere than in the text, keep a copy of it.
    std::uint32_t intern(std::string_view name, bool copy = false);
    std::uint32_t internComplex(const std::uint32_t *parts, std::size_t count);

    std::vector<Entry> entries;
    std::vector<std::uint32_t> parts;
    std::deque<std::string> owned; // names not in the text

private:
    std::uint32_t find(std::uint64_t hash, std::string_view name, const std::uint32_t *ids,
                       std::size_t count, bool complex);
    void grow();

    std::vector<std::uint64_t> m_hashes; // per slot
    std::vector<std::uint32_t> m_ids;    // per slot: id + 1, 0 when empty
    std::vector<std::uint64_t> m_entryHashes;
};

// Where the reader stands between tokens at the top level.
enum class Section : std::uint8_t {
    Start,
    ExpectHeader,
    Header,
    Between,
    Data,
    Anchor,    // edition 3
    Reference, // edition 3
    End,
    Signature, // edition 3, after the end
};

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

// What one thread collects over its stretch of the text.
struct Part
{
    explicit Part(std::size_t maxDiagnostics) : diagnostics(maxDiagnostics) {}

    PageArray<Records::Row> rows;
    PageArray<std::uint32_t> refStart; // per row: its first entry in refs
    PageArray<std::uint32_t> refs;     // numbers below 2^31, or kBigNumber | index in bigNumbers
    std::vector<std::uint64_t> bigNumbers;
    RecordNumbers numbers;
    // A second thread's records, taken over as they are (see Records::m_rows2).
    PageArray<Records::Row> rows2;
    PageArray<std::uint32_t> refStart2;
    PageArray<std::uint32_t> refs2;
    RecordNumbers numbers2;
    std::vector<Records::LongSpan> longSpans;
    std::vector<Records::HighPart> highParts;
    TypeTable types;
    DiagnosticList diagnostics;
    // Numbers a REFERENCE section defines (edition 3): references to them are no fault.
    std::vector<std::uint64_t> externals;
    Header header;

    // Noted once per file: the first place and how often.
    std::uint64_t firstTab = kNone;
    std::uint64_t tabs = 0;
    std::uint64_t firstHighString = kNone;
    std::uint64_t highStrings = 0;
};

// Reads the text from a position on into a Part. Not thread-safe; one per thread.
class Scanner final : public TokenSink
{
public:
    enum class Stop { End, AtLimit, PastLimit };

    // releaseBehind: give back the text's pages behind the reading (ReadOptions::releaseBehind).
    Scanner(const SourceText &text, Part &out, std::uint64_t from, Section section,
            bool releaseBehind = false);

    // Reads on to the end of the text; with a limit, stops at the first top-level position at or
    // past it: AtLimit when that is exactly the limit inside a DATA section, else PastLimit.
    Stop run(std::uint64_t limit = kNone);
    // The checks at the end of the text (missing keywords).
    void finish();
    std::uint64_t position() const { return static_cast<std::uint64_t>(pos() - m_base); }
    bool ended() const { return m_section == Section::End || m_section == Section::Signature; }

    void fault(Fault fault, const char *at, std::initializer_list<std::string_view> args) override;
    void tab(const char *at) override;

private:
    // NewRecord: at the '#' of the next record, whose start ended this one. Cut: the same, after
    // a string that ran into it. Abandoned: a string or comment never closed (at the line after).
    enum class ParamStop { Closed, Semicolon, NewRecord, Cut, EndOfText, Abandoned };
    // Record: a record's parameters, references kept. Skip: the same grammar, references not
    // kept (header entities, DATA's parameters). Tail: after a fault, up to ';', references
    // kept, nothing judged.
    enum class Mode { Record, Skip, Tail };
    struct Level
    {
        const char *open;
        std::uint32_t values; // values in it so far
        bool typed;           // a typed parameter: one value
        std::string_view type = {}; // a typed parameter's keyword
    };
    // The lists open in the record being read; pushed and popped on the hot path, so the
    // growth is kept out of line.
    class Levels
    {
    public:
        void push_back(const Level &level)
        {
            if (m_size == m_levels.size())
                m_levels.resize(m_levels.empty() ? 64 : m_levels.size() * 2);
            m_levels[m_size++] = level;
        }
        void pop_back() { --m_size; }
        Level &back() { return m_levels[m_size - 1]; }
        std::size_t size() const { return m_size; }
        bool empty() const { return m_size == 0; }
        void clear() { m_size = 0; }

    private:
        std::vector<Level> m_levels;
        std::size_t m_size = 0;
    };

    const char *pos() const { return m_tok.position(); }
    void seek(const char *at) { m_tok.seek(at); }
    bool skipBlanks(); // false after a comment never closed (reported; at the line after it)

    void readRecord();
    void readKeyword();
    void readHeaderEntity(const Token &name);
    void readSectionItem();
    void readSignature(const char *at);
    void garbage();
    void skipGarbage();

    template<Mode M> ParamStop scanParams();
    ParamStop stringStop(const Token &t);
    bool readsOnSoundly(const char *from) const;
    void badByte(const char *at, bool inString);
    const char *lineAfter(const char *at) const;
    const char *trimBack(const char *from, const char *to) const;
    void pushReference(std::uint64_t number);
    std::uint32_t encodeNumber(std::uint64_t number);
    std::uint32_t typeOf(std::string_view name);
    const char *cachedType(const char *name, std::uint32_t &type) const;
    std::uint32_t unknownType();
    void beginData(const char *at); // a record: make sure it stands in a DATA section
    void emit(const char *begin, const char *end, std::uint64_t number, std::uint32_t type,
              std::uint32_t firstRef);
    // Every record read ends here: kept from begin to end, or, when its number cannot be kept,
    // dropped with the references read for it.
    void finishRecord(const char *begin, const char *end, std::uint64_t number, bool numberOk,
                      std::uint32_t type, std::uint32_t firstRef);
    void reportUnclosed(const char *begin, const char *what);
    void endRecord(ParamStop stop, const char *begin, std::uint64_t number, bool numberOk,
                   std::uint32_t type, std::uint32_t firstRef);
    std::uint64_t lineNumberOf(const char *at) const; // 1-based, for messages
    void noteString(const Token &t);

    template<typename MakeMessage> void report(Fault f, const char *at, MakeMessage &&m)
    {
        m_out.diagnostics.add(f, static_cast<std::uint64_t>(at - m_base), m);
    }
    void report(Fault f, const char *at) { report(f, at, [f] { return faultMessage(f); }); }

    const SourceText &m_text;
    const char *m_base;
    const char *m_end;
    Tokenizer m_tok;
    Part &m_out;
    Section m_section;
    std::uint64_t m_high = 0; // high 32 bits of the last record's offset
    bool m_seenHeader = false;
    bool m_ignoreHeader = false; // a second header: read, not kept
    bool m_seenData = false;
    bool m_quiet = false;           // reading a faulty record's tail: faults in tokens not judged
    bool m_badByteReported = false; // in the current record or garbage run
    bool m_inGarbage = false;
    bool m_outsideDataReported = false;
    bool m_afterEndReported = false;
    int m_lastHeaderEntity = -1;
    bool m_sawHeaderEntity[3] = {false, false, false};
    struct TypeCacheEntry
    {
        std::uint64_t key = 0; // the name's first 8 bytes, or a short name and its length
        std::string_view name;
        std::uint32_t type = 0;
    };
    TypeCacheEntry m_typeCache[128];
    std::uint32_t m_unknownType = 0xFFFFFFFFu;
    std::vector<std::uint32_t> m_parts; // scratch: the parts of a complex instance
    Levels m_levels;
    bool m_releaseBehind;
    const char *m_releasedTo; // pages before it were given back
};

} // namespace kelvornis::step::detail
