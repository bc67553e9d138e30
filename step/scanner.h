#pragma once

// Internal to the record reader: what one scanning thread collects, and the scanner itself.

#include "step/records.h"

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
    void add(Severity severity, std::uint64_t offset, MakeMessage &&makeMessage)
    {
        ++(severity == Severity::Error ? errors : warnings);
        if (!full(offset))
            keep(Diagnostic{severity, offset, 0, 0, makeMessage()});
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

    std::uint32_t intern(std::string_view name);
    std::uint32_t internComplex(const std::uint32_t *parts, std::size_t count);

    std::vector<Entry> entries;
    std::vector<std::uint32_t> parts;

private:
    std::uint32_t find(std::uint64_t hash, std::string_view name, const std::uint32_t *ids,
                       std::size_t count, bool complex);
    void grow();

    std::vector<std::uint64_t> m_hashes; // per slot
    std::vector<std::uint32_t> m_ids;    // per slot: id + 1, 0 when empty
    std::vector<std::uint64_t> m_entryHashes;
};

// Where the reader stands between tokens at the top level.
enum class Section : std::uint8_t { Start, ExpectHeader, Header, Between, Data, End };

// What one thread collects over its stretch of the text.
struct Part
{
    explicit Part(std::size_t maxDiagnostics) : diagnostics(maxDiagnostics) {}

    PageArray<Records::Row> rows;
    PageArray<std::uint32_t> refStart; // per row: its first entry in refs
    PageArray<std::uint32_t> refs;     // numbers below 2^31, or kBigNumber | index in bigNumbers
    std::vector<std::uint64_t> bigNumbers;
    PageArray<std::uint32_t> numbers; // per row, encoded as refs
    // A second thread's records, taken over as they are (see Records::m_rows2).
    PageArray<Records::Row> rows2;
    PageArray<std::uint32_t> refStart2;
    PageArray<std::uint32_t> refs2;
    PageArray<std::uint32_t> numbers2;
    std::vector<Records::LongSpan> longSpans;
    std::vector<Records::HighPart> highParts;
    TypeTable types;
    DiagnosticList diagnostics;
    Header header;

    // Noted once per file: the first place and how often.
    std::uint64_t firstTab = kNone;
    std::uint64_t tabs = 0;
    std::uint64_t firstHighString = kNone;
    std::uint64_t highStrings = 0;
};

// Reads the text from a position on into a Part. Not thread-safe; one per thread.
void classifyBlock(const char *q, const char *end, std::uint64_t &bits);
const char *keywordEnd(const char *p, const char *end);

class Scanner
{
public:
    enum class Stop { End, AtLimit, PastLimit };

    Scanner(const SourceText &text, Part &out, std::uint64_t from, Section section);

    // Reads on to the end of the text; with a limit, stops at the first top-level position at or
    // past it: AtLimit when that is exactly the limit inside a DATA section, else PastLimit.
    Stop run(std::uint64_t limit = kNone);
    // The checks at the end of the text (missing keywords).
    void finish();
    std::uint64_t position() const { return static_cast<std::uint64_t>(p - m_base); }
    bool ended() const { return m_section == Section::End; }

private:
    // NewRecord: p at the '#' of the next record, whose start ended this one. Cut: the same, after
    // a string that ran into it. Abandoned: a string or comment never closed (p after its line).
    enum class ParamStop { Closed, Semicolon, NewRecord, Cut, EndOfText, Abandoned };
    enum class StringEnd { Closed, Cut, Unclosed };
    enum class Mode { Params, Tail, Skip }; // Tail: after a fault, up to ';', refs kept

    void readRecord();
    void readKeyword();
    void readHeaderEntity(std::string_view name, const char *at);
    void garbage();
    void skipGarbage();

    template<Mode M> ParamStop scanParams();
    StringEnd scanString();
    bool skipComment(); // false when never closed (p then at the line after it)
    // Blanks, line ends, tabs and comments; false as skipComment.
    bool skipBlank()
    {
        if (p<m_end &&static_cast<unsigned char>(*p)> ' ' && *p != '/')
            return true; // the common case: nothing to skip
        return skipBlankSlow();
    }
    bool skipBlankSlow();
    void directive();
    void badByte(const char *at, bool inString);
    void noteTab(const char *at);
    const char *recordStartAt(const char *q) const;
    const char *lineAfter(const char *at) const;
    const char *trimBack(const char *from, const char *to) const;
    bool readNumber(std::uint64_t &value); // p at the first digit; false when beyond 64 bits
    void pushReference(std::uint64_t number);
    std::uint32_t encodeNumber(std::uint64_t number);
    std::uint32_t readType();
    std::uint32_t unknownType();
    void beginData(const char *at); // a record: make sure it stands in a DATA section
    void emit(const char *begin, const char *end, std::uint64_t number, std::uint32_t type,
              std::uint32_t firstRef);
    // Every record read ends here: kept from begin to end, or, when its number cannot be kept,
    // dropped with the references read for it.
    void finishRecord(const char *begin, const char *end, std::uint64_t number, bool numberOk,
                      std::uint32_t type, std::uint32_t firstRef);
    void reportUnclosed(const char *begin, const char *end, const char *what);
    void endRecord(ParamStop stop, const char *begin, std::uint64_t number, bool numberOk,
                   std::uint32_t type, std::uint32_t firstRef);
    std::uint64_t lineNumberOf(const char *at) const; // 1-based, for messages

    // The next byte that matters in a parameter list, at or after q (or the end): from a 64-bit
    // mask of 64 bytes, classified once and used for every stop inside them.
    const char *nextParamSpecial(const char *q)
    {
        for (;;) {
            const auto offset = static_cast<std::uint64_t>(q - m_blockAt);
            if (offset < 64) {
                const std::uint64_t bits = m_blockBits >> offset;
                if (bits != 0)
                    return q + __builtin_ctzll(bits);
                q = m_blockAt + 64;
            }
            if (q >= m_end)
                return m_end;
            // Blocks at multiples of 64 from the text's start: each is classified once.
            m_blockAt = m_base + ((q - m_base) & ~std::ptrdiff_t(63));
            classifyBlock(m_blockAt, m_end, m_blockBits);
        }
    }

    template<typename MakeMessage> void error(const char *at, MakeMessage &&m)
    {
        m_out.diagnostics.add(Severity::Error, static_cast<std::uint64_t>(at - m_base), m);
    }
    template<typename MakeMessage> void warning(const char *at, MakeMessage &&m)
    {
        m_out.diagnostics.add(Severity::Warning, static_cast<std::uint64_t>(at - m_base), m);
    }

    const SourceText &m_text;
    const char *m_base;
    const char *m_end;
    const char *p;
    Part &m_out;
    Section m_section;
    std::size_t m_lineCount;
    std::uint64_t m_high = 0; // high 32 bits of the last record's offset
    bool m_seenHeader = false;
    bool m_ignoreHeader = false; // a second header: read, not kept
    unsigned m_codePage = 0;     // of the string being read: \P?\ sets it
    bool m_seenData = false;
    bool m_badByteReported = false; // in the current record or garbage run
    bool m_inGarbage = false;
    bool m_outsideDataReported = false;
    bool m_afterEndReported = false;
    bool m_sawHeaderEntity[3] = {false, false, false};
    const char *m_noCommentEnd = nullptr; // no "*/" from here on
    struct TypeCacheEntry
    {
        std::uint64_t head = 0; // the name's first 8 bytes
        std::string_view name;  // 8 bytes or longer
        std::uint32_t type = 0;
    };
    TypeCacheEntry m_typeCache[128]; // 64 for names of 8 bytes and more, 64 for shorter ones
    std::uint32_t m_unknownType = 0xFFFFFFFFu;
    std::vector<std::uint32_t> m_parts; // scratch: the parts of a complex instance
    const char *m_blockAt = nullptr;    // see nextParamSpecial
    std::uint64_t m_blockBits = 0;
};

// Describes a byte for a message: 'x', or 0x1F.
std::string describeByte(unsigned char c);

// The scanner's byte search, exposed for the tests: the first byte at or after p that matters
// inside a parameter list, or inside a string (asciiOnly: bytes from 0x80 on do not matter).
const char *findParamSpecial(const char *p, const char *end);
const char *findStringSpecial(const char *p, const char *end, bool asciiOnly);
bool isParamSpecialByte(unsigned char c);
bool isStringSpecialByte(unsigned char c, bool asciiOnly);

} // namespace kelvornis::step::detail
