#pragma once

// Internal to the record reader: the scanner, which reads one stretch of the text token by
// token into a Part. Its work is spread over scanner.cpp (the top level and the sections),
// scanrecords.cpp (records and their parameter lists) and scanheader.cpp (the header entities).

#include "scanpart.h"
#include "step/read/tokenizer.h"

#include "core/textplaces.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kelvornis::step::detail {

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

// The header entities every file has, in their order.
inline constexpr std::string_view kHeaderEntityNames[3]
    = {"FILE_DESCRIPTION", "FILE_NAME", "FILE_SCHEMA"};

// Reads the text from a position on into a Part. Not thread-safe; one per thread. Aligned to two
// cache lines (what a line's neighbour fetched with it spans): the threads' scanners stand side by
// side in one array, and the fields each writes on every token must share no line with another's.
class alignas(128) Scanner final : public TokenSink
{
public:
    enum class Stop { End, AtLimit, PastLimit };

    // releaseBehind: give back the text's pages behind the reading (ReadOptions::releaseBehind).
    Scanner(const SourceText &text, Part &out, std::uint64_t from, Section section,
            bool releaseBehind = false);

    // Reads on to the end of the text; with a limit, stops at the first top-level position at or
    // past it: AtLimit when that is exactly the limit inside a DATA section with nothing pending
    // that a second thread starting there would not know (see run), else PastLimit.
    Stop run(std::uint64_t limit = kNone);
    // The checks at the end of the text (missing keywords).
    void finish();
    std::uint64_t position() const { return static_cast<std::uint64_t>(pos() - m_base); }
    bool ended() const { return m_section == Section::End || m_section == Section::Signature; }

    void fault(Fault fault, const char *at, std::initializer_list<FaultArgument> args) override;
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
        std::uint32_t values;       // values in it so far
        bool typed;                 // a typed parameter: one value
        std::string_view type = {}; // a typed parameter's keyword
    };
    // The lists open in the record being read; pushed and popped on the hot path, so the
    // growth is kept out of line.
    class Levels
    {
    public:
        [[gnu::always_inline]] void push_back(const Level &level)
        {
            if (m_size == m_levels.size()) [[unlikely]]
                grow();
            m_levels[m_size++] = level;
        }
        void pop_back() { --m_size; }
        Level &back() { return m_levels[m_size - 1]; }
        std::size_t size() const { return m_size; }
        bool empty() const { return m_size == 0; }
        void clear() { m_size = 0; }

    private:
        [[gnu::noinline]] void grow()
        {
            m_levels.resize(m_levels.empty() ? 64 : m_levels.size() * 2);
        }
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
    void reportUnclosed(const char *begin, const FaultArgument &what);
    void endRecord(ParamStop stop, const char *begin, std::uint64_t number, bool numberOk,
                   std::uint32_t type, std::uint32_t firstRef);
    std::uint64_t lineNumberOf(const char *at) const; // 1-based, for messages
    void noteString(const Token &t);
    void noteValueName(const Token &t);

    template<typename MakeArguments> void report(Fault f, const char *at, MakeArguments &&m)
    {
        m_out.diagnostics.add(f, static_cast<std::uint64_t>(at - m_base), m);
    }
    void report(Fault f, const char *at)
    {
        report(f, at, [] { return faultArguments(); });
    }

    const SourceText &m_text;
    const char *m_base;
    const char *m_end;
    Tokenizer m_tok;
    Part &m_out;
    RecordStretch &m_records; // m_out's own
    Section m_section;
    std::uint64_t m_high = 0; // high 32 bits of the last record's offset
    bool m_seenHeader = false;
    bool m_ignoreHeader = false; // a second header: read, not kept
    bool m_seenData = false;
    bool m_quiet = false;           // reading a faulty record's tail: faults in tokens not judged
    bool m_badByteReported = false; // in the current record or garbage run
    bool m_stringControlReported = false;     // a control character in a string of the record
    Section m_beforeSignature = Section::End; // where the reading goes on after a signature
    bool m_inGarbage = false;
    bool m_outsideDataReported = false;
    bool m_afterEndReported = false;
    int m_lastHeaderEntity = -1;  // the highest rank in the header's order so far
    std::string m_lastHeaderName; // the first entity of that rank
    bool m_sawHeaderEntity[3] = {false, false, false};
    struct TypeCacheEntry
    {
        std::uint64_t key = 0; // the name's first 8 bytes, or a short name and its length
        std::string_view name;
        std::uint32_t type = 0;
    };
    TypeCacheEntry m_typeCache[128];
    std::uint32_t m_unknownType = kNoType; // "?", once interned
    std::vector<std::uint32_t> m_parts;    // scratch: the parts of a complex instance
    Levels m_levels;
    bool m_releaseBehind;
    const char *m_releasedTo; // pages before it were given back
};

} // namespace kelvornis::step::detail
