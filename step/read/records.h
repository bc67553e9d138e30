#pragma once

// The record reader: one pass over a loaded STEP file (ISO 10303-21 clear text) that knows its
// sections, header and records, the references between records in both directions, and every
// fault it meets on the way. The window's line rules in core/ are a different, simpler view of
// the same bytes and do not depend on this.

#include "core/document.h"
#include "core/pagearray.h"
#include "core/parallel.h"
#include "core/sourcetext.h"
#include "core/tagged.h"
#include "core/textplaces.h"
#include "step/read/faults.h"
#include "step/read/recordtables.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kelvornis::step {

// Index of a record in file order, 0 is the first. A plain integer, for the tables indexed by
// it; type ids, record numbers and lines are types of their own, which it does not turn into.
using RecordIndex = std::uint32_t;
// One per distinct type name, and one per distinct combination of a complex instance: 0, 1, ...
// up to typeCount(), but no record index (see core/tagged.h).
struct TypeIdTag;
using TypeId = Tagged<TypeIdTag, std::uint32_t>;
// A value for each type of a file's records, indexed by type id only.
template<typename T> using ByType = ById<TypeId, T>;
// A record's number as the file writes it (the 12 of "#12", its entity instance name): no record
// index, though both are integers.
struct RecordNumberTag;
using RecordNumber = Tagged<RecordNumberTag, std::uint64_t>;
// What a reference to a number that no record defines resolves to.
inline constexpr RecordIndex kUndefined = 0xFFFFFFFFu;

// A fault found in the text, as data: which fault, where, and what its message is filled in
// with. Each front end words it from the fault's format (English: englishMessage; German: the
// window's table), so nothing takes a sentence apart again.
struct Diagnostic
{
    Severity severity = Severity::Error;
    std::uint64_t offset = 0;        // byte offset in the text
    SourceLine line;                 // as the window shows lines
    std::uint64_t column = 0;        // 1-based, in bytes
    Fault fault = Fault::NotDefined; // which rule: see faultInfo()
    // What each {} of the fault's format is filled with, in order.
    FaultArguments arguments;
    // The record it is about, where it has one: a topology fault's subject, the first record
    // of a reference cycle; kUndefined for the reader's faults.
    RecordIndex subject = kUndefined;
    // The loop, shell or solid a topology fault was found in; kUndefined for none.
    RecordIndex within = kUndefined;
};

// Whether an analysis sets its diagnostics' lines and columns, or leaves them 0 for its caller
// to count in one pass with others (counting them takes a pass over the text up to the last).
enum class LinePlacing : std::uint8_t { Placed, Left };

// The diagnostic in English: its fault's format filled with its arguments. O(message); throws
// std::bad_alloc.
std::string englishMessage(const Diagnostic &diagnostic);

// The three entities of the header section, their strings decoded to UTF-8 (see
// decodeString). Lists keep their strings in order.
struct Header
{
    bool hasDescription = false;
    bool hasName = false;
    bool hasSchema = false;
    std::vector<std::string> description;
    std::string implementationLevel;
    std::string name;
    std::string timeStamp;
    std::vector<std::string> author;
    std::vector<std::string> organization;
    std::string preprocessorVersion;
    std::string originatingSystem;
    std::string authorisation;
    std::vector<std::string> schemas;
    // The section as written, from "HEADER" to the ';' after its "ENDSEC", when it was read
    // whole.
    bool hasSection = false;
    std::uint64_t sectionBegin = 0;
    std::uint64_t sectionEnd = 0;
};

struct ReadOptions
{
    // Diagnostics kept (the first ones in the file); all of them are counted.
    std::size_t maxDiagnostics = 1000;
    // 0: a part for each parallelBytes of the text, on as many threads as threadLimit() allows
    // (see partsFor); from 1 on: that many parts (up to kMaxParts), each on a thread, however
    // short the text. 1 is the one-thread path.
    unsigned threads = 0;
    // With threads 0: at most this many threads; 0: threadLimit().
    unsigned maxThreads = 0;
    std::uint64_t parallelBytes = kParallelBytes;
    // The file's size when known. A text shorter than that was ended by a NUL byte, which is
    // reported where the text ends.
    std::uint64_t fileBytes = 0;
    // Whether to build referencedBy() (about 4 bytes a record and 4 a reference). Without it,
    // referencedBy() must not be called.
    bool inverse = true;
    // Whether the pages of the text may be given back as the reading passes them (see
    // SourceText::releasePages): for programs that read a big file once, so that they do not
    // hold all of it at the end of the reading. The text reads the same either way.
    bool releaseBehind = false;
};

// The records of one text: tables built in one pass, compact (about a third to three quarters
// of the file's size for real files). Lookups by number are O(1).
class Records
{
public:
    // Never throws for bad input: every fault becomes a diagnostic. Throws std::bad_alloc or
    // EOutOfResources when memory or the tables' 32-bit counts run out.
    // The records keep what they read alive.
    static Records read(std::shared_ptr<const Document> document, const ReadOptions &options = {});
    // A text alone, for callers that need no instance index (kelvornis-cli's record commands).
    static Records read(std::shared_ptr<const SourceText> text, const ReadOptions &options = {});

    Records(Records &&) noexcept;
    Records &operator=(Records &&) noexcept;
    ~Records();

    // Accessors below take r below size(), t below typeCount(); they are O(1) and throw nothing
    // unless they say otherwise.
    const SourceText &text() const { return *m_text; }
    // The document read; null when a text alone was.
    const std::shared_ptr<const Document> &document() const { return m_document; }
    std::size_t size() const { return m_rows.size(); }

    // The instance number, parsed again from the text (a record's span starts at its '#').
    // O(digits of the number).
    RecordNumber number(RecordIndex r) const;
    TypeId type(RecordIndex r) const { return TypeId(row(r).type); }
    // The bytes from '#' to ';' (or to where reading the record stopped, for a faulty one).
    std::uint64_t begin(RecordIndex r) const;
    std::uint64_t end(RecordIndex r) const;
    std::string_view source(RecordIndex r) const;
    // The line of its '#', from the line table (split on first use for a text read with lazy
    // lines): O(log lines).
    SourceLine line(RecordIndex r) const;
    std::uint64_t column(RecordIndex r) const; // 1-based, in bytes

    // The records referenced, in text order; kUndefined for numbers no record defines.
    std::span<const RecordIndex> references(RecordIndex r) const { return m_refs.of(r); }
    // The records that reference r, in file order, once for each reference. Only when
    // hasInverse().
    std::span<const RecordIndex> referencedBy(RecordIndex r) const
    {
        return {m_inverse.data() + m_inverseStart[r], m_inverseStart[r + 1] - m_inverseStart[r]};
    }
    // The record defining number (the first one, when it is defined twice). O(1) on average.
    std::optional<RecordIndex> find(RecordNumber number) const;
    // The record whose bytes hold offset pos (from its '#' up to its ';'; an empty record at
    // its own offset); none between records, in the header or past the data. O(log records).
    std::optional<RecordIndex> recordAt(std::uint64_t pos) const;
    // The record a line lies in: the last one that starts on it or before, where that one
    // reaches the line; none on a line of no record (a comment between records, the end of
    // the section). O(log records + log lines).
    std::optional<RecordIndex> recordAtLine(SourceLine line) const;

    std::size_t typeCount() const { return m_types.size(); }
    // Every type id, in order: for (TypeId t : records.typeIds()).
    auto typeIds() const { return idsUpTo<TypeId>(typeCount()); }
    // "CARTESIAN_POINT", or "(A B C)" for a complex instance.
    std::string_view typeName(TypeId t) const;
    // The simple types of a complex combination in their order; empty for a simple type.
    std::span<const TypeId> typeParts(TypeId t) const;
    // The simple type of that name, in any case ("cartesian_point" finds CARTESIAN_POINT).
    // O(types).
    std::optional<TypeId> typeNamed(std::string_view name) const;
    // Whether the inverse table was built (ReadOptions::inverse).
    bool hasInverse() const { return m_inverseStart.size() == size() + 1; }

    const Header &header() const { return m_header; }
    // Kept diagnostics in text order, and the counts of all of them.
    const std::vector<Diagnostic> &diagnostics() const { return m_diagnostics; }
    std::size_t errorCount() const { return m_errors; }
    std::size_t warningCount() const { return m_warnings; }

    std::size_t referenceCount() const { return m_refs.size(); }
    // References to numbers no record defines, but those a REFERENCE section (edition 3)
    // defines outside the file: they too resolve to kUndefined, but are no fault.
    std::size_t undefinedReferenceCount() const { return m_undefinedRefs; }
    // Whether a REFERENCE section defines number outside the file. O(log of such numbers).
    bool isDefinedOutside(RecordNumber number) const;
    // Bytes the tables take (the mapped text not counted). O(types).
    std::size_t tableBytes() const;
    // How many threads' readings of the text were kept: 1 when one thread read it (also when
    // every further thread's start proved to be no record boundary and its work was dropped).
    unsigned threadsUsed() const { return m_threadsUsed; }

private:
    Records() = default;
    friend class RecordsBuilder;
    using Row = detail::Row;
    using LongSpan = detail::LongSpan;
    using HighPart = detail::HighPart;
    using TypeInfo = detail::TypeInfo;

    const Row &row(RecordIndex r) const { return m_rows[r]; }

    std::shared_ptr<const Document> m_document;
    std::shared_ptr<const SourceText> m_text; // m_document's text, when a document was read
    // In a segment for each thread whose reading was kept, where that thread wrote it.
    detail::Segmented<Row> m_rows;
    detail::ReferenceTable m_refs;
    PageArray<std::uint32_t> m_inverseStart; // size() + 1 entries
    PageArray<RecordIndex> m_inverse;
    std::vector<LongSpan> m_longSpans; // by record
    std::vector<HighPart> m_highParts;
    std::vector<std::uint64_t> m_externals; // sorted: numbers defined outside the file
    // Numbers m_denseBase .. m_denseBase + m_dense.size() - 1: record + 1, or 0.
    std::uint64_t m_denseBase = 0;
    PageArray<std::uint32_t> m_dense;
    // The other numbers: open addressing, m_sparseValues 0 for an empty slot, else record + 1.
    PageArray<std::uint64_t> m_sparseKeys;
    PageArray<std::uint32_t> m_sparseValues;
    unsigned m_sparseBits = 0; // log2 of the slots; 0: no hash table
    std::vector<TypeInfo> m_types;
    std::vector<TypeId> m_typeParts;
    Header m_header;
    std::vector<Diagnostic> m_diagnostics;
    std::size_t m_errors = 0;
    std::size_t m_warnings = 0;
    std::size_t m_undefinedRefs = 0;
    unsigned m_threadsUsed = 1;
};

// Every reference in a record's bytes as the reader finds them, in order: the offset of its '#'
// in bytes, and its number. For locating what the tables keep only as record indices. O(bytes).
struct ReferenceAt
{
    std::size_t offset;
    std::uint64_t number;
};
// An instance name followed by '=' is a definition, not a reference; names too big for 64 bits
// are left out. O(bytes of the record); never throws for bad input, only std::bad_alloc.
std::vector<ReferenceAt> referencesIn(std::string_view recordBytes);

} // namespace kelvornis::step
