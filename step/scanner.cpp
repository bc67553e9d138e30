// The scanner: reads sections, header and records from the text in one pass, token by token,
// and judges every token against the grammar of ISO 10303-21. It keeps per record only its
// span, type and references; parameters are read again on demand (step/parameters.h).

#include "step/scanner.h"

#include "step/parameters.h"
#include "step/strings.h"

#include "core/exceptions.h"

#include <algorithm>
#include <cstring>

namespace kelvornis::step::detail {

namespace {

// Walks the text once and fills the Part it is given with rows, references, types, header values
// and faults. run is the loop between items: by the next byte and m_section it hands over to
// readRecord, readKeyword, readSectionItem or garbage, each of which leaves the position where the
// loop can go on. Parameter lists go through scanParams, whose open parentheses stand on m_levels
// and whose ParamStop tells endRecord where the record ends; emit then appends its row. finish
// comes after run, as it judges the section that run left open.
constexpr std::uint64_t kHashMultiplier = 0x9E3779B97F4A7C15ull;
// With ReadOptions::releaseBehind, the text's pages are given back in steps of this size.
constexpr std::ptrdiff_t kReleaseStep = std::ptrdiff_t(8) << 20;

// Takes eight bytes at a time. The length goes into the seed, so that the zero padding of the
// last, shorter piece does not by itself make a name hash like the same name with zero bytes after
// it. An empty name gives the seed alone.
std::uint64_t hashBytes(const char *p, std::size_t n)
{
    std::uint64_t h = kHashMultiplier ^ (n * 0xFF51AFD7ED558CCDull);
    while (n >= 8) {
        std::uint64_t w;
        std::memcpy(&w, p, 8);
        h = (h ^ w) * 0xBF58476D1CE4E5B9ull;
        h ^= h >> 29;
        p += 8;
        n -= 8;
    }
    if (n > 0) {
        std::uint64_t w = 0;
        std::memcpy(&w, p, n);
        h = (h ^ w) * 0x94D049BB133111EBull;
        h ^= h >> 31;
    }
    return h;
}

// The order of the ids goes into the hash, in step with find, which compares them in order too: (A
// B) and (B A) are two types.
std::uint64_t hashIds(const std::uint32_t *ids, std::size_t n)
{
    std::uint64_t h = 0xC2B2AE3D27D4EB4Full ^ n;
    for (std::size_t i = 0; i < n; ++i) {
        h = (h ^ ids[i]) * 0xBF58476D1CE4E5B9ull;
        h ^= h >> 29;
    }
    return h;
}

// Looks at the ASCII letters a to z and nothing else, whatever the locale; an empty name gives
// false.
bool hasLower(std::string_view s)
{
    return std::any_of(s.begin(), s.end(), [](char c) { return c >= 'a' && c <= 'z'; });
}

// How a token is named in a message.
std::string describeToken(const Token &t)
{
    if (t.is(TokenKind::End))
        return "the end of the file";
    return quoted(t.text());
}

// The header entities every file has, in their order, and the kinds of their parameters.
enum class HeaderKind { Text, TextList };
// What readHeaderEntity holds an entity against: the name to match and one kind per parameter, so
// that the length of the list is also the expected count.
struct HeaderEntity
{
    std::string_view name;
    std::initializer_list<HeaderKind> parameters;
};
// The position in this table has a meaning: readHeaderEntity stores values by it (0 description, 1
// name, 2 schema) and finds a wrong order by comparing positions, and m_sawHeaderEntity is indexed
// by it. A change of order or number has to be made there too.
const HeaderEntity kHeaderEntities[3] = {
    {"FILE_DESCRIPTION", {HeaderKind::TextList, HeaderKind::Text}},
    {"FILE_NAME",
     {HeaderKind::Text, HeaderKind::Text, HeaderKind::TextList, HeaderKind::TextList,
      HeaderKind::Text, HeaderKind::Text, HeaderKind::Text}},
    {"FILE_SCHEMA", {HeaderKind::TextList}},
};
// Edition 3 adds these; they are read, not judged.
constexpr std::string_view kEdition3HeaderEntities[]
    = {"FILE_POPULATION", "SECTION_LANGUAGE", "SECTION_CONTEXT"};

// The words for a kind found in place of the wanted one. None may be empty, as readHeaderEntity
// takes an empty text to mean that the parameter fits.
std::string_view kindName(ParamKind kind)
{
    switch (kind) {
    case ParamKind::Integer:
        return "an integer";
    case ParamKind::Real:
        return "a real";
    case ParamKind::String:
        return "a string";
    case ParamKind::Enumeration:
        return "an enumeration";
    case ParamKind::Binary:
        return "a binary";
    case ParamKind::Reference:
        return "a reference";
    case ParamKind::Omitted:
        return "omitted";
    case ParamKind::Derived:
        return "derived ('*')";
    case ParamKind::List:
        return "a list";
    case ParamKind::Typed:
        return "a typed parameter";
    case ParamKind::Other:
        break;
    }
    return "no parameter";
}

// Puts the number before the right form of the noun: 1 gives "1 value", 0 gives "0 values".
std::string plural(std::uint64_t n, const char *one, const char *many)
{
    return std::to_string(n) + ' ' + (n == 1 ? one : many);
}

} // namespace

// ---- TypeTable ------------------------------------------------------------------------------

std::uint32_t TypeTable::find(std::uint64_t hash, std::string_view name, const std::uint32_t *ids,
                              std::size_t count, bool complex)
{
    // Tested before the search, even for a name that turns out to be known. 256 slots take 128
    // entries, and the next call doubles them, so the probe loop always has a free slot to end at.
    if (m_ids.empty() || (entries.size() + 1) * 2 > m_ids.size())
        grow();
    const std::size_t mask = m_ids.size() - 1;
    for (std::size_t slot = hash & mask;; slot = (slot + 1) & mask) {
        const std::uint32_t id = m_ids[slot];
        if (id == 0) {
            const auto newId = static_cast<std::uint32_t>(entries.size());
            Entry e;
            if (complex) {
                e.partsBegin = static_cast<std::uint32_t>(parts.size());
                parts.insert(parts.end(), ids, ids + count);
                e.partsEnd = static_cast<std::uint32_t>(parts.size());
            } else {
                // Only the view is stored: the characters have to outlive the table, or intern has
                // to point the name at a copy right after this.
                e.name = name;
            }
            entries.push_back(e);
            m_entryHashes.push_back(hash);
            // One higher than the id, because 0 marks a free slot.
            m_ids[slot] = newId + 1;
            m_hashes[slot] = hash;
            return newId;
        }
        if (m_hashes[slot] != hash)
            continue;
        const Entry &e = entries[id - 1];
        // A combination is known by its range of parts not being empty, so it must have at least
        // one id.
        const bool isComplex = e.partsEnd > e.partsBegin;
        if (complex != isComplex)
            continue;
        if (complex ? (e.partsEnd - e.partsBegin == count
                       && std::equal(ids, ids + count, parts.begin() + e.partsBegin))
                    : e.name == name)
            return id - 1;
    }
}

// Places the entries again by the hashes kept in m_entryHashes, without reading a name. They are
// distinct, so the first free slot will do and nothing is compared. Ids do not change.
void TypeTable::grow()
{
    const std::size_t size = m_ids.empty() ? 256 : m_ids.size() * 2;
    m_ids.assign(size, 0);
    m_hashes.assign(size, 0);
    const std::size_t mask = size - 1;
    for (std::size_t id = 0; id < entries.size(); ++id) {
        std::size_t slot = m_entryHashes[id] & mask;
        while (m_ids[slot] != 0)
            slot = (slot + 1) & mask;
        m_ids[slot] = static_cast<std::uint32_t>(id + 1);
        m_hashes[slot] = m_entryHashes[id];
    }
}

// Names are kept in upper case, so that "Line" and "LINE" share an id. With copy false, a new name
// already in upper case stays a view of the caller's characters, which must live as long as the
// table.
std::uint32_t TypeTable::intern(std::string_view name, bool copy)
{
    if (hasLower(name)) {
        std::string upper(name);
        for (char &c : upper) {
            if (c >= 'a' && c <= 'z')
                c = static_cast<char>(c - 'a' + 'A');
        }
        const std::uint64_t hash = hashBytes(upper.data(), upper.size());
        const std::size_t before = entries.size();
        const std::uint32_t id = find(hash, upper, nullptr, 0, false);
        // Only a new entry needs the string kept. The move comes before the view is set, since a
        // short string holds its characters inside itself and they change address with it.
        if (entries.size() > before) {
            owned.push_back(std::move(upper));
            entries[id].name = owned.back();
        }
        return id;
    }
    const std::size_t before = entries.size();
    const std::uint32_t id = find(hashBytes(name.data(), name.size()), name, nullptr, 0, false);
    if (copy && entries.size() > before) {
        owned.emplace_back(name);
        entries[id].name = owned.back();
    }
    return id;
}

// count must not be 0, and ids must not point into parts, which find extends by them.
std::uint32_t TypeTable::internComplex(const std::uint32_t *ids, std::size_t count)
{
    return find(hashIds(ids, count), {}, ids, count, true);
}

// ---- Scanner: small pieces -------------------------------------------------------------------

Scanner::Scanner(const SourceText &text, Part &out, std::uint64_t from, Section section,
                 bool releaseBehind)
    : m_text(text)
    , m_base(text.text().data())
    , m_end(text.text().data() + text.text().size())
    , m_tok(text.text().data(), text.text().data() + text.text().size(), this)
    , m_out(out)
    , m_section(section)
    , m_releaseBehind(releaseBehind)
    , m_releasedTo(text.text().data() + from)
{
    // Offsets count from the start of the whole text, wherever the scan begins, so that those of
    // two scans agree.
    m_tok.seek(m_base + from);
    // A scan that starts inside DATA has met neither the header nor the keyword. Without these
    // flags finish would report a missing DATA section, and a later HEADER would not count as the
    // second one.
    if (section == Section::Data) {
        m_seenHeader = true;
        m_seenData = true;
    }
}

// Nothing is said while m_quiet is set, as in the tail of a record already found faulty. A control
// byte in a string shares m_badByteReported with badByte, so that one of them is reported until
// the flag is cleared for the next item.
void Scanner::fault(Fault f, const char *at, std::initializer_list<std::string_view> args)
{
    if (m_quiet)
        return;
    if (f == Fault::ControlInString) {
        if (m_badByteReported)
            return;
        m_badByteReported = true;
    }
    report(f, at, [&] { return faultMessage(f, args); });
}

void Scanner::tab(const char *at)
{
    if (m_out.firstTab == kNone)
        m_out.firstTab = static_cast<std::uint64_t>(at - m_base);
    ++m_out.tabs;
}

void Scanner::noteString(const Token &t)
{
    if (!t.has(tokenflag::High))
        return;
    if (m_out.firstHighString == kNone)
        m_out.firstHighString = static_cast<std::uint64_t>(t.begin - m_base);
    ++m_out.highStrings;
}

std::uint64_t Scanner::lineNumberOf(const char *at) const
{
    return m_text.lineAt(static_cast<std::uint64_t>(at - m_base)) + 1;
}

// The start of the line after the one holding at (or the end of the text).
const char *Scanner::lineAfter(const char *at) const
{
    // Found in the bytes, as the line table would: the text may not be split into lines.
    while (at < m_end && *at != '\n' && *at != '\r')
        ++at;
    if (at >= m_end)
        return m_end;
    // CR LF is one line end of two bytes; either of them alone is a line end of one byte.
    return at + (*at == '\r' && at + 1 < m_end && at[1] == '\n' ? 2 : 1);
}

// Moves back from `to` over blanks and line ends, not before `from`.
const char *Scanner::trimBack(const char *from, const char *to) const
{
    // With "#1=A(2);", a line end and "#2" after it, going back from the second '#' stops right
    // behind the ';'. The result is never before from, so the span is empty at worst.
    while (to > from && (to[-1] == ' ' || to[-1] == '\t' || to[-1] == '\n' || to[-1] == '\r'))
        --to;
    return to;
}

// On a comment without an end it reports, moves to the line after the comment's start and returns
// false. The position has then jumped, so a caller must give up what it was reading instead of
// looking for its next byte there.
bool Scanner::skipBlanks()
{
    if (m_tok.skipBlanks())
        return true;
    const char *open = pos();
    report(Fault::CommentNotClosed, open);
    seek(lineAfter(open));
    return false;
}

// Fits a 64-bit number into 32 bits: below 2^31 it is stored as it is, from there on it goes to
// bigNumbers and the top bit marks an index into that list. The first such number, say 3000000000,
// becomes 0x80000000, the next one 0x80000001.
std::uint32_t Scanner::encodeNumber(std::uint64_t number)
{
    if (number < kBigNumber)
        return static_cast<std::uint32_t>(number);
    if (m_out.bigNumbers.size() >= kBigNumber)
        throw EOutOfResources();
    m_out.bigNumbers.push_back(number);
    return kBigNumber | static_cast<std::uint32_t>(m_out.bigNumbers.size() - 1);
}

// Appends to one array that the part's records share; a record's own stretch begins at its
// firstRef, which is taken before its parameters are read.
void Scanner::pushReference(std::uint64_t number)
{
    if (m_out.refs.size() >= 0xFFFFFFF0u)
        throw EOutOfResources(); // more references than the tables can count
    m_out.refs.push_back(number < kBigNumber ? static_cast<std::uint32_t>(number)
                                             : encodeNumber(number));
}

// A tab is counted and not reported. Any other byte is reported once until m_badByteReported is
// cleared for the next item; the flag also makes scanParams hold back the missing commas and
// parameters that would follow from it.
void Scanner::badByte(const char *at, bool inString)
{
    const auto c = static_cast<unsigned char>(*at);
    if (c == '\t') {
        tab(at);
        return;
    }
    if (m_badByteReported || m_quiet)
        return;
    m_badByteReported = true;
    const std::string b = describeByte(c);
    if (inString)
        report(Fault::ControlInString, at, [&] { return faultMessage(Fault::ControlInString, {b}); });
    else if (c < 0x20 || c == 0x7F)
        report(Fault::ControlOutsideString, at,
               [&] { return faultMessage(Fault::ControlOutsideString, {b}); });
    else if (c >= 0x80)
        report(Fault::ByteOutsideString, at,
               [&] { return faultMessage(Fault::ByteOutsideString, {b}); });
    else
        report(Fault::CharacterNotAllowed, at,
               [&] { return faultMessage(Fault::CharacterNotAllowed, {b}); });
}

// The type id of an entity name. A small cache by the name's first 8 bytes (or a short name
// and its length) finds most names without hashing them.
std::uint32_t Scanner::typeOf(std::string_view found)
{
    std::uint64_t key = 0;
    std::size_t slot;
    // Slots 0 to 63 are for names of eight bytes or more, picked by the top six bits of the
    // product; slots 64 to 127 are for shorter ones.
    if (found.size() >= 8) {
        std::memcpy(&key, found.data(), 8);
        slot = (key * kHashMultiplier) >> 58;
    } else {
        std::memcpy(&key, found.data(), found.size());
        // Up to seven bytes leave the key's last byte zero, and on a little-endian machine the
        // length goes there: "LINE" is its four letters with a 4 in the top byte.
        key |= std::uint64_t(found.size()) << 56;
        slot = 64 + ((key * kHashMultiplier) >> 58);
    }
    TypeCacheEntry &e = m_typeCache[slot];
    // The key covers the first eight bytes, so only a longer name needs its rest compared. The
    // test for an empty name keeps out a slot not filled yet.
    if (e.key == key && e.name.size() == found.size() && !e.name.empty()
        && (found.size() <= 8
            || std::memcmp(found.data() + 8, e.name.data() + 8, found.size() - 8) == 0))
        return e.type;
    // After a miss the slot takes the new name in place of the old one. It keeps the view, so
    // found has to point into the text and not into a temporary.
    const std::uint32_t type = m_out.types.intern(found);
    if (!hasLower(found)) // a name in lower case is reported each time: never from the cache
        e = TypeCacheEntry{key, found, type};
    return type;
}

// A name of 8 bytes or more that the cache knows, followed by '(': its type and end, without
// looking for its end first. Null when the cache cannot tell.
const char *Scanner::cachedType(const char *name, std::uint32_t &type) const
{
    // Eight bytes for the key and one for the '('; with fewer the reads below would run past the
    // text.
    if (m_end - name < 9)
        return nullptr;
    std::uint64_t key;
    std::memcpy(&key, name, 8);
    const TypeCacheEntry &e = m_typeCache[(key * kHashMultiplier) >> 58];
    const std::size_t n = e.name.size();
    // The bound is tested before name[n] is read. The '(' right behind n bytes shows that the name
    // ends there: a cached CARTESIAN_POINT does not match CARTESIAN_POINT_X(, whose byte 15 is
    // '_'. An unfilled slot has n = 0 and fails at n < 8.
    if (e.key != key || n < 8 || static_cast<std::size_t>(m_end - name) <= n || name[n] != '('
        || std::memcmp(name + 8, e.name.data() + 8, n - 8) != 0)
        return nullptr;
    type = e.type;
    return name + n;
}

// The id for a record whose type cannot be told. "?" is interned at the first need, so a text
// without such records has no entry for it.
std::uint32_t Scanner::unknownType()
{
    if (m_unknownType == 0xFFFFFFFFu)
        m_unknownType = m_out.types.intern("?");
    return m_unknownType;
}

// A record outside DATA is reported the first time and switches the section to Data, so that those
// after it read as usual. After the end of the exchange structure the section stays as it is. In
// both cases the caller reads the record on.
void Scanner::beginData(const char *at)
{
    if (m_section == Section::Data)
        return;
    if (m_section == Section::End || m_section == Section::Signature) {
        if (!m_afterEndReported) {
            m_afterEndReported = true;
            report(Fault::AfterEnd, at);
        }
        return;
    }
    if (!m_outsideDataReported) {
        m_outsideDataReported = true;
        report(m_section == Section::Header ? Fault::RecordInHeader : Fault::RecordOutsideData, at);
    }
    m_section = Section::Data;
    m_seenData = true;
}

// Appends one record. rows, refStart and numbers get one element each, and their common index is
// the record's. A record's references run from its firstRef to the firstRef of the next.
void Scanner::emit(const char *begin, const char *end, std::uint64_t number, std::uint32_t type,
                   std::uint32_t firstRef)
{
    const auto position = static_cast<std::uint64_t>(begin - m_base);
    const auto record = static_cast<RecordIndex>(m_out.rows.size());
    if (record >= 0xFFFFFFF0u)
        throw EOutOfResources(); // more records than the tables can count
    // The row has the low 32 bits of the offset; highParts gets an entry only when the upper part
    // changes. The first record past 4 GiB, at 4294967312 say, has begin 16 and adds an entry with
    // its index and 4294967296.
    const std::uint64_t high = position >> 32;
    if (high != m_high) {
        m_high = high;
        m_out.highParts.push_back(Records::HighPart{record, high << 32});
    }
    const auto length = static_cast<std::uint64_t>(end - begin);
    Records::Row row{static_cast<std::uint32_t>(position), static_cast<std::uint32_t>(length),
                     type};
    // kLong in the row is a mark and no length; the true end goes to longSpans, as an offset in
    // the whole text.
    if (length >= Records::kLong) {
        row.length = Records::kLong;
        m_out.longSpans.push_back(Records::LongSpan{record, position + length});
    }
    m_out.rows.push_back(row);
    m_out.refStart.push_back(firstRef);
    m_out.numbers.push(number);
}

// The innermost '(' left open, from the lists the record still has open.
void Scanner::reportUnclosed(const char *begin, const char *what)
{
    // m_levels has the open lists from the outside in. For "#1=A((2;" there are two: the fault
    // points at the second '(' and the message mentions 1 more. With none open it points at the
    // record's start.
    const char *at = m_levels.empty() ? begin : m_levels.back().open;
    const std::size_t more = m_levels.empty() ? 0 : m_levels.size() - 1;
    report(Fault::ParenNotClosed, at, [&] {
        std::string extra;
        if (more > 0)
            extra = " (" + std::to_string(more) + " more '(' before it neither)";
        return faultMessage(Fault::ParenNotClosed, {what, extra});
    });
}

// Whether the record goes on soundly from `from` (after a string that ran over a line that
// starts like a record) to its ';': then the string was meant so. Judged silently, on the lists
// the record has open.
bool Scanner::readsOnSoundly(const char *from) const
{
    // A tokenizer of its own, so that looking ahead does not move the scanner's position.
    Tokenizer tokens(from, m_end);
    // The lists already open count: after a string in "#1=A((" it takes two ')' before the ';' to
    // be sound.
    std::size_t depth = m_levels.size();
    for (;;) {
        const Token t = tokens.next();
        if (t.has(tokenflag::Malformed | tokenflag::Unclosed) || t.cut != nullptr)
            return false;
        switch (t.kind) {
        case TokenKind::Open:
            ++depth;
            break;
        case TokenKind::Close:
            if (depth == 0)
                return false;
            --depth;
            break;
        case TokenKind::Semicolon:
            return depth == 0;
        // "#12=" starts a record, so the one being read did not come to its ';'.
        case TokenKind::InstanceName:
            if (tokens.peek().is(TokenKind::Equals))
                return false;
            break;
        case TokenKind::Comma:
        case TokenKind::Keyword:
        case TokenKind::UserKeyword:
        case TokenKind::Integer:
        case TokenKind::Real:
        case TokenKind::String:
        case TokenKind::Enumeration:
        case TokenKind::Binary:
        case TokenKind::Omitted:
        case TokenKind::Derived:
            break;
        default:
            return false;
        }
    }
}

// What a string token does to the parameter list it stands in: nothing (Closed), or it ends it.
Scanner::ParamStop Scanner::stringStop(const Token &t)
{
    noteString(t);
    if (t.cut == nullptr && !t.has(tokenflag::Unclosed))
        return ParamStop::Closed;
    // A closed string that runs over what looks like a record start is taken whole if the record
    // goes on well behind it.
    if (t.cut != nullptr && !t.has(tokenflag::Unclosed) && readsOnSoundly(t.end))
        return ParamStop::Closed;
    // Otherwise the string is held to lack its quote. Reading goes on at the cut, so that the
    // record starting there is read as one and not swallowed.
    if (t.cut != nullptr) {
        report(Fault::StringCut, t.begin, [&] {
            return faultMessage(Fault::StringCut, {std::to_string(lineNumberOf(t.cut))});
        });
        seek(t.cut);
        return ParamStop::Cut;
    }
    report(Fault::StringNotClosed, t.begin);
    seek(lineAfter(t.begin));
    return ParamStop::Abandoned;
}

// Reads a parameter list from after its '(' (pushed on m_levels), or (Tail) the rest of a
// faulty record, up to its end.
template<Scanner::Mode M> Scanner::ParamStop Scanner::scanParams()
{
    // A byte no token may start was reported in the record: what the list then lacks follows
    // from it and is not reported again.
    const std::size_t base = M == Mode::Tail ? 0 : m_levels.size() - 1;
    bool expectValue = true; // after '(' or ','
    bool opened = true;      // right after '('
    // Called for a value before any list of its own is pushed, so that it counts for the list it
    // stands in. A value right behind another, as in "(1 2)", lacks a comma.
    auto value = [&](const Token &t) {
        // A tail may run with no list open, and m_levels.back() must not be asked then.
        if (M == Mode::Tail)
            return;
        if (!expectValue && !m_badByteReported)
            report(Fault::MissingComma, t.begin,
                   [&] { return faultMessage(Fault::MissingComma, {describeToken(t)}); });
        expectValue = false;
        opened = false;
        ++m_levels.back().values;
    };
    for (;;) {
        if constexpr (M == Mode::Record) {
            // The common, sound tokens without making a Token of them; anything else (blanks,
            // strings, keywords, faults) is read as a token below.
            const char *q = pos();
            // Values are counted only where it matters: in a typed parameter, which the slow
            // path reads.
            bool typed = m_levels.back().typed;
            // q runs ahead and the position follows once the loop is left. A break leaves q at the
            // start of a token not taken, with expectValue and opened as they stand, so that the
            // token path below can read it from there.
            while (q < m_end) {
                const auto c = static_cast<unsigned char>(*q);
                if (!expectValue) {
                    if (c == ',') {
                        expectValue = true;
                        opened = false;
                        ++q;
                        continue;
                    }
                    // The ')' of a typed parameter goes to the token path, which checks the number
                    // of its values.
                    if (c != ')' || typed)
                        break;
                    m_levels.pop_back();
                    ++q;
                    // base is the depth outside this list: 0 for a simple record, 1 for a part of
                    // a complex instance, whose outer '(' stays open.
                    if (m_levels.size() == base) {
                        seek(q);
                        return ParamStop::Closed;
                    }
                    typed = m_levels.back().typed;
                    continue;
                }
                const std::uint8_t k = kByteClass[c];
                const char *after = nullptr;
                if (k == kDigit || k == kSign) {
                    bool real = false;
                    after = soundNumberEnd(q, m_end, real);
                } else if (k == kHash) {
                    if (q + 1 >= m_end || !isDigit(static_cast<unsigned char>(q[1])))
                        break;
                    std::uint64_t number = 0;
                    bool overflow = false;
                    after = readDigits(q + 1, m_end, number, overflow);
                    // "#12" is taken as a reference only with ',' or ')' right behind it. A '='
                    // there would make it the next record, and an overflow needs a report; both
                    // are for the token path. pushReference comes after these tests, or the number
                    // would be stored twice.
                    if (overflow || after >= m_end || (*after != ',' && *after != ')'))
                        break;
                    pushReference(number);
                } else if (k == kQuote) {
                    // A string of plain bytes on one line; the rest as tokens.
                    const char *close = findStringSpecial(q + 1, m_end, false);
                    // A doubled quote is a quote inside the string and not its end, so such a
                    // string is left to the token path.
                    if (close >= m_end || *close != '\'' || (close + 1 < m_end && close[1] == '\''))
                        break;
                    after = close + 1;
                } else if (k == kDollar || k == kStar) {
                    after = q + 1;
                } else if (k == kDot) {
                    after = soundEnumerationEnd(q, m_end);
                } else if (k == kOpen) {
                    // A list within a typed parameter is one value of it, counted before the new
                    // level goes on top.
                    if (typed)
                        ++m_levels.back().values;
                    m_levels.push_back(Level{q, 0, false});
                    typed = false;
                    // expectValue stays true; opened is what tells "()", an empty list, from
                    // "(1,)", which lacks a parameter.
                    opened = true;
                    ++q;
                    continue;
                } else if (k == kClose && opened && !typed) {
                    m_levels.pop_back();
                    if (m_levels.size() == base) {
                        seek(q + 1);
                        return ParamStop::Closed;
                    }
                    typed = m_levels.back().typed;
                    expectValue = false;
                    opened = false;
                    ++q;
                    continue;
                }
                if (after == nullptr)
                    break;
                if (typed)
                    ++m_levels.back().values;
                expectValue = false;
                opened = false;
                q = after;
            }
            seek(q);
        }
        const Token t = m_tok.next();
        switch (t.kind) {
        case TokenKind::End:
            return ParamStop::EndOfText;
        case TokenKind::UnclosedComment:
            report(Fault::CommentNotClosed, t.begin);
            seek(lineAfter(t.begin));
            return ParamStop::Abandoned;
        case TokenKind::InstanceName:
            // "#12 =" inside a list means that this record was not closed. The position goes back
            // to the '#', so that run reads it as a record.
            if (m_tok.peek().is(TokenKind::Equals)) {
                seek(t.begin);
                return ParamStop::NewRecord;
            }
            value(t);
            // Header entities and the parameters of a DATA keyword have no record that could own a
            // reference.
            if (M == Mode::Skip)
                continue;
            if (!t.has(tokenflag::Overflow)) {
                pushReference(t.number);
            } else if (M == Mode::Record) {
                report(Fault::ReferenceTooBig, t.begin, [&] {
                    return faultMessage(Fault::ReferenceTooBig, {quoted(t.text())});
                });
            }
            continue;
        case TokenKind::String: {
            const ParamStop stop = stringStop(t);
            if (stop != ParamStop::Closed)
                return stop;
            value(t);
            continue;
        }
        case TokenKind::Integer:
        case TokenKind::Real:
        case TokenKind::Enumeration:
        case TokenKind::Binary:
        case TokenKind::Omitted:
        case TokenKind::Derived:
        case TokenKind::ConstantName:
        case TokenKind::ValueName:
            value(t);
            continue;
        case TokenKind::Open:
            if (M == Mode::Tail)
                continue;
            value(t);
            m_levels.push_back(Level{t.begin, 0, false});
            expectValue = true;
            opened = true;
            continue;
        case TokenKind::Keyword:
        case TokenKind::UserKeyword: {
            if (M == Mode::Tail)
                continue;
            // The keyword and its list are one value, counted even when the '(' is missing.
            value(t);
            if (!m_tok.skipBlanks()) {
                const Token comment = m_tok.next();
                report(Fault::CommentNotClosed, comment.begin);
                seek(lineAfter(comment.begin));
                return ParamStop::Abandoned;
            }
            if (pos() < m_end && *pos() == '(') {
                // Marked as typed and with its name for the message, so that the ')' can check for
                // exactly one value.
                m_levels.push_back(Level{pos(), 0, true, t.text()});
                seek(pos() + 1);
                expectValue = true;
                opened = true;
            } else {
                report(Fault::ParenMissingAfterTyped, t.end, [&] {
                    return faultMessage(Fault::ParenMissingAfterTyped, {quoted(t.text())});
                });
            }
            continue;
        }
        case TokenKind::Close: {
            if (M == Mode::Tail)
                continue;
            // True after a comma, as in "(1,)"; in "()" opened is still set and nothing is
            // reported.
            if (expectValue && !opened && !m_badByteReported)
                report(Fault::MissingParameter, t.begin,
                       [] { return faultMessage(Fault::MissingParameter, {"')'"}); });
            const Level level = m_levels.back();
            m_levels.pop_back();
            // LENGTH_MEASURE(1.,2.) is reported with "2 values", LENGTH_MEASURE() with "0 values".
            if (level.typed && level.values != 1) {
                report(Fault::TypedParameterCount, level.open, [&] {
                    return faultMessage(Fault::TypedParameterCount,
                                        {quoted(level.type), plural(level.values, "value", "values")});
                });
            }
            if (m_levels.size() == base)
                return ParamStop::Closed;
            expectValue = false;
            opened = false;
            continue;
        }
        case TokenKind::Comma:
            if (M == Mode::Tail)
                continue;
            // Both "(,1)" and "(1,,2)" come to a comma with a value still due.
            if (expectValue && !m_badByteReported)
                report(Fault::MissingParameter, t.begin,
                       [] { return faultMessage(Fault::MissingParameter, {"','"}); });
            expectValue = true;
            opened = false;
            continue;
        // Left unread: the caller steps over it and so has it in the span of what it ends.
        case TokenKind::Semicolon:
            seek(t.begin);
            return ParamStop::Semicolon;
        case TokenKind::Equals:
        case TokenKind::Resource:
            if (M != Mode::Tail)
                report(Fault::UnexpectedInList, t.begin, [&] {
                    return faultMessage(Fault::UnexpectedInList, {describeToken(t)});
                });
            continue;
        case TokenKind::Invalid:
            if (!t.has(tokenflag::Malformed))
                badByte(t.begin, false);
            // Reported already: it stands for a value, so that no fault follows from it.
            if (M != Mode::Tail && expectValue) {
                expectValue = false;
                opened = false;
                ++m_levels.back().values;
            }
            continue;
        }
    }
}

// Ends the record begun at `begin` after its parameters stopped with `stop`.
void Scanner::endRecord(ParamStop stop, const char *begin, std::uint64_t number, bool numberOk,
                        std::uint32_t type, std::uint32_t firstRef)
{
    // Each case settles two things: end, one past the record's last byte, and the position from
    // which run goes on. They differ when blanks or a given-up line lie between.
    const char *end = pos();
    switch (stop) {
    case ParamStop::Closed: {
        const char *closed = pos();
        if (closed < m_end && *closed == ';') {
            seek(closed + 1);
            end = closed + 1;
            break;
        }
        if (!skipBlanks()) {
            end = trimBack(begin, pos());
            break;
        }
        if (pos() < m_end && *pos() == ';') {
            seek(pos() + 1);
            end = pos();
            break;
        }
        if (pos() < m_end && *pos() == ')')
            report(Fault::CloseWithoutOpen, pos());
        else
            report(Fault::RecordNotEnded, closed, [&] {
                return faultMessage(Fault::RecordNotEnded, {std::to_string(number)});
            });
        // A letter, '_', '#' or the end of the text is taken as something new, and the record ends
        // at its ')'. In "#1=A(2) #2=B(3);" record 1 ends before the blank and #2 is read next.
        const unsigned char c = pos() < m_end ? static_cast<unsigned char>(*pos()) : 0;
        if (pos() >= m_end || c == '#' || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')
            || c == '_') {
            end = closed;
            break;
        }
        // Something else follows: it belongs to this record up to its ';'.
        m_quiet = true;
        // References in the tail still become this record's, since its row is added after them.
        const ParamStop tail = scanParams<Mode::Tail>();
        m_quiet = false;
        if (tail == ParamStop::Semicolon) {
            seek(pos() + 1);
            end = pos();
        } else {
            end = trimBack(begin, pos());
        }
        break;
    }
    case ParamStop::Semicolon:
        // The message is made from m_levels, which still has the lists that scanParams left open.
        reportUnclosed(begin, "';'");
        seek(pos() + 1);
        end = pos();
        break;
    case ParamStop::NewRecord:
        // The position is on the next record's '#' and has to stay there for run; the blanks
        // before it belong to neither record.
        end = trimBack(begin, pos());
        reportUnclosed(begin, "the next record");
        break;
    case ParamStop::EndOfText:
        end = trimBack(begin, pos());
        reportUnclosed(begin, "the end of the file");
        break;
    case ParamStop::Cut:
    case ParamStop::Abandoned:
        // The fault was reported where the list stopped, so only the span is left to settle.
        end = trimBack(begin, pos());
        break;
    }
    finishRecord(begin, end, number, numberOk, type, firstRef);
}

// A record whose number overflowed gets no row. Its references are cut off again, or they would
// fall to the record before, whose stretch runs up to the start of the next one.
void Scanner::finishRecord(const char *begin, const char *end, std::uint64_t number, bool numberOk,
                           std::uint32_t type, std::uint32_t firstRef)
{
    if (numberOk)
        emit(begin, end, number, type, firstRef);
    else
        m_out.refs.resize(firstRef);
}

// ---- Scanner: records, keywords, header -------------------------------------------------------

void Scanner::readRecord()
{
    const char *begin = pos();
    // State left by the item before: a bad byte may be reported again, and no list is open.
    m_badByteReported = false;
    m_levels.clear();
    {
        // The common head "#12=NAME(" read at once.
        std::uint64_t number = 0;
        bool overflow = false;
        const char *q = begin + 1;
        if (q < m_end && isDigit(static_cast<unsigned char>(*q))) {
            q = readDigits(q, m_end, number, overflow);
            // Whatever does not fit (blanks, number 0 or one that overflows, a '(' behind the '=',
            // another section) falls through to the careful reading below. The position has not
            // moved yet, so that reading starts again at the '#'.
            if (!overflow && number != 0 && q + 1 < m_end && *q == '='
                && kByteClass[static_cast<unsigned char>(q[1])] == kUpper
                && m_section == Section::Data) {
                bool lower = false;
                const char *name = q + 1;
                std::uint32_t type = 0;
                // A cached name needs no test for lower case, as typeOf stores none that has it.
                const char *nameEnd = cachedType(name, type);
                if (nameEnd == nullptr) {
                    nameEnd = keywordEnd(name, m_end, lower);
                    if (!lower && nameEnd < m_end && *nameEnd == '(')
                        type = typeOf(
                            std::string_view(name, static_cast<std::size_t>(nameEnd - name)));
                }
                if (!lower && nameEnd < m_end && *nameEnd == '(') {
                    const auto firstRef = static_cast<std::uint32_t>(m_out.refs.size());
                    m_levels.push_back(Level{nameEnd, 0, false});
                    seek(nameEnd + 1);
                    const ParamStop stop = scanParams<Mode::Record>();
                    endRecord(stop, begin, number, true, type, firstRef);
                    return;
                }
            }
        }
    }
    const Token name = m_tok.read();
    if (!name.is(TokenKind::InstanceName)) {
        // A '#' before a name has its own fault; in either case the text up to the ';' or line end
        // is skipped.
        if (name.is(TokenKind::ConstantName))
            report(Fault::HashWithoutNumber, begin);
        m_inGarbage = true;
        skipGarbage();
        return;
    }
    const std::uint64_t number = name.number;
    const bool numberOk = !name.has(tokenflag::Overflow);
    if (!numberOk) {
        report(Fault::InstanceNumberTooBig, begin, [&] {
            return faultMessage(Fault::InstanceNumberTooBig, {quoted(name.text())});
        });
    } else if (number == 0) {
        // A record numbered 0 is reported but kept, while one with an overflowed number is dropped
        // in finishRecord.
        report(Fault::InstanceNumberZero, begin, [&] {
            return faultMessage(Fault::InstanceNumberZero, {quoted(name.text())});
        });
    }
    if (!skipBlanks())
        return;
    if (pos() >= m_end || *pos() != '=') {
        report(Fault::EqualsMissing, name.end, [&] {
            return faultMessage(Fault::EqualsMissing, {std::to_string(number)});
        });
        m_inGarbage = true;
        skipGarbage();
        return;
    }
    seek(pos() + 1);
    // With the '=' read this is sure to be a record, so only now may it switch the section.
    beginData(begin);
    const auto firstRef = static_cast<std::uint32_t>(m_out.refs.size());
    auto finish = [&](const char *end, std::uint32_t type) {
        finishRecord(begin, end, number, numberOk, type, firstRef);
    };
    // A fault in the record's frame: its tail up to ';' is read for references only.
    auto fault = [&](const char *at, Fault f) {
        report(f, at);
        // The fault of the frame has been reported; badByte says nothing more about the bytes that
        // follow from it.
        m_quiet = true;
        const ParamStop tail = scanParams<Mode::Tail>();
        m_quiet = false;
        const char *end = pos();
        if (tail == ParamStop::Semicolon) {
            seek(pos() + 1);
            end = pos();
        } else {
            end = trimBack(begin, pos());
        }
        // The record is kept with "?" for its type, so that its number and references are not
        // lost.
        finish(end, unknownType());
    };
    if (!skipBlanks()) {
        finish(trimBack(begin, pos()), unknownType());
        return;
    }
    const Token head = m_tok.next();
    if (head.is(TokenKind::Keyword) || head.is(TokenKind::UserKeyword)) {
        const std::uint32_t type = typeOf(head.text());
        if (!skipBlanks()) {
            finish(trimBack(begin, pos()), type);
            return;
        }
        if (pos() >= m_end || *pos() != '(') {
            fault(pos() < m_end ? pos() : m_end, Fault::ParenMissingAfterType);
            return;
        }
        m_levels.push_back(Level{pos(), 0, false});
        seek(pos() + 1);
        const ParamStop stop = scanParams<Mode::Record>();
        endRecord(stop, begin, number, numberOk, type, firstRef);
        return;
    }
    if (head.is(TokenKind::Open)) {
        // A complex instance: (A(...) B(...) ...)
        m_levels.push_back(Level{head.begin, 0, false});
        // Collects the type ids in the order of the text, which counts for internComplex.
        m_parts.clear();
        for (;;) {
            if (!skipBlanks()) {
                finish(trimBack(begin, pos()), unknownType());
                return;
            }
            if (pos() >= m_end) {
                endRecord(ParamStop::EndOfText, begin, number, numberOk, unknownType(), firstRef);
                return;
            }
            if (*pos() == ')') {
                seek(pos() + 1);
                m_levels.pop_back();
                break;
            }
            const Token part = m_tok.next();
            if (!part.is(TokenKind::Keyword) && !part.is(TokenKind::UserKeyword)) {
                if (part.is(TokenKind::InstanceName) && m_tok.peek().is(TokenKind::Equals)) {
                    seek(part.begin);
                    endRecord(ParamStop::NewRecord, begin, number, numberOk, unknownType(),
                              firstRef);
                    return;
                }
                // Back to the token that is no type name, so that the tail begins with it and a
                // ';' there still ends the record.
                seek(part.begin);
                m_levels.clear();
                fault(part.begin, Fault::TypeMissingInComplex);
                return;
            }
            m_parts.push_back(typeOf(part.text()));
            if (!skipBlanks()) {
                finish(trimBack(begin, pos()), unknownType());
                return;
            }
            if (pos() >= m_end || *pos() != '(') {
                m_levels.clear();
                fault(pos(), Fault::ParenMissingAfterType);
                return;
            }
            // Pushed on top of the outer '(', so that scanParams returns with that one still open
            // and the loop goes on to the next part.
            m_levels.push_back(Level{pos(), 0, false});
            seek(pos() + 1);
            const ParamStop stop = scanParams<Mode::Record>();
            if (stop != ParamStop::Closed) {
                // An incomplete combination is not interned; the record gets "?" instead.
                endRecord(stop, begin, number, numberOk, unknownType(), firstRef);
                return;
            }
        }
        std::uint32_t type;
        // "#4=();" has no part at all, and internComplex must not be given an empty list, as an
        // entry without parts reads as a simple type.
        if (m_parts.empty()) {
            report(Fault::ComplexWithoutType, head.begin);
            type = unknownType();
        } else {
            type = m_out.types.internComplex(m_parts.data(), m_parts.size());
        }
        endRecord(ParamStop::Closed, begin, number, numberOk, type, firstRef);
        return;
    }
    // As with "#5=;": the tail starts on the ';' itself, and the record ends there with type "?".
    seek(head.begin);
    fault(head.begin < m_end ? head.begin : m_end, Fault::TypeMissing);
}

// Bytes at the top level that start neither a record nor a keyword: one error for the run, which
// is skipped up to its ';' or the next record.
void Scanner::garbage()
{
    const char *at = pos();
    // The first byte of the run picks the fault. m_inGarbage then stays set until a record, a
    // header entity or a section keyword is read, and what lies between is skipped without another
    // report.
    if (!m_inGarbage) {
        m_inGarbage = true;
        const auto c = static_cast<unsigned char>(*at);
        const std::string b = describeByte(c);
        if (m_section == Section::End || m_section == Section::Signature) {
            // beginData uses the same flag, so stray bytes and records after the end give one
            // report together.
            if (!m_afterEndReported) {
                m_afterEndReported = true;
                report(Fault::AfterEnd, at);
            }
        } else if (c == ';' || c == ')' || c == '(' || c == '\'' || c == ',' || c == '=') {
            report(Fault::UnexpectedByte, at, [&] { return faultMessage(Fault::UnexpectedByte, {b}); });
        } else if (c < 0x20 || c == 0x7F) {
            report(Fault::ControlOutsideString, at,
                   [&] { return faultMessage(Fault::ControlOutsideString, {b}); });
        } else if (c >= 0x80) {
            report(Fault::ByteOutsideString, at,
                   [&] { return faultMessage(Fault::ByteOutsideString, {b}); });
        } else {
            report(Fault::UnexpectedStart, at,
                   [&] { return faultMessage(Fault::UnexpectedStart, {b}); });
        }
    }
    if (*at == ';') {
        seek(at + 1);
        return;
    }
    skipGarbage();
}

// Skips what belongs to no record, up to its ';' or the line end: a keyword or record on the
// next line is read again. References in it count for nothing.
void Scanner::skipGarbage()
{
    const char *q = pos();
    while (q < m_end && *q != ';' && *q != '\n' && *q != '\r')
        ++q;
    if (q < m_end && *q == ';')
        ++q;
    seek(q);
}

// Reads a word at the top level and moves m_section by it. A section opened out of place is
// reported and opened all the same, so that its content is judged as what it is and one slip does
// not bring a chain of faults.
void Scanner::readKeyword()
{
    const char *at = pos();
    const char *q = at;
    // Hyphens and digits belong to the word here, so that ISO-10303-21 is compared as a whole.
    while (q < m_end
           && ((*q >= 'A' && *q <= 'Z') || (*q >= 'a' && *q <= 'z') || (*q >= '0' && *q <= '9')
               || *q == '_' || *q == '-'))
        ++q;
    const std::string_view word(at, static_cast<std::size_t>(q - at));
    m_badByteReported = false;

    enum class K { Iso, Header, Data, Endsec, End, Anchor, Reference, Signature, Other };
    K k = K::Other;
    if (word == "ISO-10303-21")
        k = K::Iso;
    else if (word == "HEADER")
        k = K::Header;
    else if (word == "DATA")
        k = K::Data;
    else if (word == "ENDSEC")
        k = K::Endsec;
    else if (word == "END-ISO-10303-21")
        k = K::End;
    else if (word == "ANCHOR")
        k = K::Anchor;
    else if (word == "REFERENCE")
        k = K::Reference;
    else if (word == "SIGNATURE")
        k = K::Signature;

    // The missing first line is reported once, and the word is then read as if the line had been
    // there.
    if (m_section == Section::Start && k != K::Iso) {
        report(Fault::NotIsoStart, at);
        m_section = Section::ExpectHeader;
    }
    if (k == K::Other) {
        if (m_section == Section::Header) {
            m_inGarbage = false;
            // The position is still at the start of the word, so the tokenizer reads it again as
            // the entity's name.
            const Token name = m_tok.read();
            readHeaderEntity(name);
            return;
        }
        if (m_section == Section::End || m_section == Section::Signature) {
            garbage();
            return;
        }
        seek(q);
        if (!m_inGarbage) {
            const std::string w = quoted(word);
            if (m_section == Section::Data)
                report(Fault::UnexpectedInData, at,
                       [&] { return faultMessage(Fault::UnexpectedInData, {w}); });
            else
                report(Fault::UnexpectedAtTop, at,
                       [&] { return faultMessage(Fault::UnexpectedAtTop, {w}); });
        }
        m_inGarbage = true;
        skipGarbage();
        return;
    }
    seek(q);
    m_inGarbage = false;
    auto misplaced = [&](Fault f) { report(f, at); };
    auto missingEndsec = [&](std::string_view before) {
        report(Fault::EndsecMissingBefore, at,
               [&] { return faultMessage(Fault::EndsecMissingBefore, {before}); });
    };
    auto afterEnd = [&](std::string_view what) {
        report(Fault::SectionAfterEnd, at,
               [&] { return faultMessage(Fault::SectionAfterEnd, {what}); });
    };
    bool endsHeader = false; // a kept header's ENDSEC: its ';' ends the section
    switch (k) {
    case K::Iso:
        if (m_section != Section::Start)
            misplaced(Fault::IsoAgain);
        else
            m_section = Section::ExpectHeader;
        break;
    case K::Header:
        // A misplaced header is read like one (so that its ENDSEC closes it), but not kept.
        m_ignoreHeader = m_seenHeader || m_section != Section::ExpectHeader;
        if (m_seenHeader)
            misplaced(Fault::SecondHeader);
        else if (m_section != Section::ExpectHeader)
            misplaced(Fault::HeaderAfterData);
        if (m_section == Section::Data)
            missingEndsec("'HEADER;'");
        if (!m_ignoreHeader)
            m_out.header.sectionBegin = static_cast<std::uint64_t>(at - m_base);
        m_section = Section::Header;
        m_seenHeader = true;
        // Below the index of each entity, so that the first one read is not out of order.
        m_lastHeaderEntity = -1;
        break;
    case K::Data:
    case K::Anchor:
    case K::Reference: {
        const std::string_view keyword = k == K::Data        ? "'DATA;'"
                                         : k == K::Anchor    ? "'ANCHOR;'"
                                                             : "'REFERENCE;'";
        // At most one fault, chosen by the section before: none after a section that was closed, a
        // missing ENDSEC after one still open.
        if (m_section == Section::ExpectHeader)
            misplaced(Fault::HeaderMissingBeforeData);
        else if (m_section == Section::Header || m_section == Section::Data
                 || m_section == Section::Anchor || m_section == Section::Reference)
            missingEndsec(keyword);
        else if (m_section == Section::End || m_section == Section::Signature)
            afterEnd(keyword);
        // Set even after the end of the exchange structure, so that the content is read and not
        // skipped as garbage.
        m_section = k == K::Data ? Section::Data
                    : k == K::Anchor ? Section::Anchor
                                     : Section::Reference;
        if (k != K::Data)
            break;
        m_seenData = true;
        if (!skipBlanks())
            return;
        if (pos() < m_end && *pos() == '(') {
            // Edition 3: the section's name and schema.
            m_levels.clear();
            m_levels.push_back(Level{pos(), 0, false});
            seek(pos() + 1);
            // The list is checked like a record's, but its references are not stored.
            const ParamStop stop = scanParams<Mode::Skip>();
            if (stop != ParamStop::Closed) {
                if (stop == ParamStop::Semicolon || stop == ParamStop::EndOfText
                    || stop == ParamStop::NewRecord)
                    reportUnclosed(at, stop == ParamStop::Semicolon ? "';'" : "the next record");
                if (stop == ParamStop::Semicolon)
                    seek(pos() + 1);
                return;
            }
        }
        break;
    }
    case K::Signature:
        // Reads its own ENDSEC by calling back into readKeyword, so the search for ';' below is
        // not for it.
        readSignature(at);
        return;
    case K::Endsec:
        if (m_section == Section::Header) {
            for (int i = 0; i < 3; ++i) {
                // Asked here because the header can get no more entities. A header read only to be
                // ignored is not asked for them.
                if (!m_sawHeaderEntity[i] && !m_ignoreHeader)
                    report(Fault::HeaderEntityMissing, at, [&] {
                        return faultMessage(Fault::HeaderEntityMissing,
                                            {kHeaderEntities[i].name});
                    });
            }
            if (!m_ignoreHeader)
                endsHeader = true;
            m_section = Section::Between;
        } else if (m_section == Section::Data || m_section == Section::Anchor
                   || m_section == Section::Reference) {
            m_section = Section::Between;
        } else if (m_section == Section::Signature) {
            // The signature stands after the end, so its ENDSEC leads back to that state and not
            // to Between.
            m_section = Section::End;
        } else {
            misplaced(Fault::EndsecWithoutSection);
        }
        break;
    case K::End:
        if (m_section == Section::Header || m_section == Section::Data
            || m_section == Section::Anchor || m_section == Section::Reference)
            missingEndsec("'END-ISO-10303-21;'");
        else if (m_section == Section::ExpectHeader)
            misplaced(Fault::HeaderMissing);
        else if (m_section == Section::End || m_section == Section::Signature)
            misplaced(Fault::EndAgain);
        m_section = Section::End;
        break;
    case K::Other:
        break;
    }
    if (!skipBlanks())
        return;
    if (pos() < m_end && *pos() == ';') {
        seek(pos() + 1);
        // A header section counts as there only with the ';' of its ENDSEC; the offset kept is the
        // one just past it.
        if (endsHeader) {
            m_out.header.sectionEnd = position();
            m_out.header.hasSection = true;
        }
    } else {
        const std::string w = quoted(word);
        report(Fault::SemicolonMissingAfter, q,
               [&] { return faultMessage(Fault::SemicolonMissingAfter, {w}); });
    }
}

// An edition-3 signature section after the end: its content is not tokens; up to "ENDSEC;".
void Scanner::readSignature(const char *at)
{
    if (m_section != Section::End && m_section != Section::Signature)
        report(Fault::SignatureBeforeEnd, at);
    const std::string_view rest(pos(), static_cast<std::size_t>(m_end - pos()));
    const std::size_t close = rest.find("ENDSEC");
    if (close == std::string_view::npos) {
        // Without an ENDSEC nothing tells where the signature stops, so the rest of the text is
        // given up.
        seek(m_end);
        report(Fault::EndsecMissingAtEnd, m_end);
        return;
    }
    seek(pos() + close);
    // Has to be set first: readKeyword takes the ENDSEC as the signature's by this section and
    // moves on to End.
    m_section = Section::Signature;
    readKeyword(); // its ENDSEC
}

// An item of an edition-3 ANCHOR or REFERENCE section, up to its ';'. A REFERENCE item
// "#12 = <uri>;" defines #12 outside the file.
void Scanner::readSectionItem()
{
    const char *at = pos();
    m_badByteReported = false;
    const Token first = m_tok.read();
    if (m_section == Section::Reference && first.is(TokenKind::InstanceName)
        && m_tok.peek().is(TokenKind::Equals) && !first.has(tokenflag::Overflow))
        m_out.externals.push_back(first.number);
    for (Token t = first;; t = m_tok.next()) {
        if (t.is(TokenKind::End))
            return;
        if (t.is(TokenKind::Semicolon))
            return;
        if (t.is(TokenKind::UnclosedComment)) {
            report(Fault::CommentNotClosed, t.begin);
            seek(lineAfter(t.begin));
            return;
        }
        if (t.is(TokenKind::String) && stringStop(t) != ParamStop::Closed)
            return;
        // The item lacks its ';' and would otherwise take in the end of its section. Going back
        // lets readKeyword see the word.
        if (t.is(TokenKind::Keyword) && (t.text() == "ENDSEC" || t.text() == "DATA")) {
            seek(t.begin);
            // Going back to where the item began would make no headway, so garbage steps over the
            // word.
            if (t.begin == at)
                garbage();
            return;
        }
        if (t.is(TokenKind::Invalid) && !t.has(tokenflag::Malformed))
            badByte(t.begin, false);
    }
}

// Works in two passes: scanParams checks the grammar up to the ')', then ParameterView parses the
// same span for the number, kinds and values of the parameters. Only an entity whose list closed
// gets to the second pass.
void Scanner::readHeaderEntity(const Token &name)
{
    const char *at = name.begin;
    if (!skipBlanks())
        return;
    if (pos() >= m_end || *pos() != '(') {
        const std::string w = quoted(name.text());
        report(Fault::ParenMissingAfterHeaderEntity, pos(),
               [&] { return faultMessage(Fault::ParenMissingAfterHeaderEntity, {w}); });
        skipGarbage();
        return;
    }
    m_badByteReported = false;
    m_levels.clear();
    m_levels.push_back(Level{pos(), 0, false});
    seek(pos() + 1);
    const ParamStop stop = scanParams<Mode::Skip>();
    // The entity is given up before it is marked in m_sawHeaderEntity, so the header's ENDSEC
    // counts it as missing unless another one follows.
    if (stop != ParamStop::Closed) {
        if (stop == ParamStop::Semicolon) {
            reportUnclosed(at, "';'");
            seek(pos() + 1);
        } else if (stop == ParamStop::NewRecord) {
            reportUnclosed(at, "the next record");
        } else if (stop == ParamStop::EndOfText) {
            reportUnclosed(at, "the end of the file");
        }
        return;
    }
    // Just past the ')': the span given to ParameterView leaves out the ';' and what stands before
    // it.
    const char *close = pos();
    if (!skipBlanks())
        return;
    if (pos() < m_end && *pos() == ';') {
        seek(pos() + 1);
    } else {
        const std::string w = quoted(name.text());
        report(Fault::SemicolonMissingAfter, pos(),
               [&] { return faultMessage(Fault::SemicolonMissingAfter, {w}); });
    }

    const std::string_view entity = name.text();
    int which = -1;
    for (int i = 0; i < 3; ++i) {
        if (entity == kHeaderEntities[i].name)
            which = i;
    }
    if (which < 0) {
        const bool known = name.is(TokenKind::UserKeyword)
                           || std::find(std::begin(kEdition3HeaderEntities),
                                        std::end(kEdition3HeaderEntities), entity)
                                  != std::end(kEdition3HeaderEntities);
        if (!known) {
            const std::string w = quoted(entity);
            report(Fault::UnknownHeaderEntity, at,
                   [&] { return faultMessage(Fault::UnknownHeaderEntity, {w}); });
        }
        return;
    }
    // Repetition is tested first, so that an entity given twice is not reported as out of order
    // too.
    if (m_sawHeaderEntity[which]) {
        report(Fault::HeaderEntityTwice, at, [&] {
            return faultMessage(Fault::HeaderEntityTwice, {quoted(entity)});
        });
    } else if (which < m_lastHeaderEntity) {
        // FILE_NAME after FILE_SCHEMA has index 1, below 2, and the message names FILE_SCHEMA as
        // the one it came after.
        report(Fault::HeaderEntityOrder, at, [&] {
            return faultMessage(Fault::HeaderEntityOrder,
                                {quoted(entity), quoted(kHeaderEntities[m_lastHeaderEntity].name)});
        });
    }
    m_sawHeaderEntity[which] = true;
    // The highest index so far and not the last one: after FILE_SCHEMA, both FILE_DESCRIPTION and
    // FILE_NAME are out of order.
    m_lastHeaderEntity = std::max(m_lastHeaderEntity, which);

    // Its parameters: their number and kinds, then their values.
    const ParameterView view = ParameterView::parse(
        m_text.text(), static_cast<std::uint64_t>(at - m_base),
        static_cast<std::uint64_t>(close - m_base));
    if (view.entities().empty())
        return;
    const std::vector<std::uint32_t> params = view.children(view.entities()[0].list);
    const HeaderEntity &shape = kHeaderEntities[which];
    // A different count does not stop the reading: the parameters that are there are judged and
    // stored by position.
    if (params.size() != shape.parameters.size()) {
        report(Fault::HeaderParameterCount, at, [&] {
            return faultMessage(Fault::HeaderParameterCount,
                                {entity, plural(params.size(), "parameter", "parameters"),
                                 std::to_string(shape.parameters.size())});
        });
    }
    std::vector<std::vector<std::string>> values;
    for (std::size_t i = 0; i < params.size(); ++i) {
        // One element per parameter, even when it stays empty, so that index i is parameter i in
        // the helpers below.
        values.emplace_back();
        const std::uint32_t node = params[i];
        const ParamKind kind = view[node].kind;
        if (i >= shape.parameters.size())
            continue;
        const HeaderKind want = shape.parameters.begin()[i];
        const std::string number = std::to_string(i + 1);
        const char *where = m_base + view[node].begin;
        if (kind == ParamKind::Omitted) {
            report(Fault::HeaderParameterOmitted, where, [&] {
                return faultMessage(Fault::HeaderParameterOmitted, {number, entity});
            });
            continue;
        }
        // Stays empty as long as the parameter fits; otherwise it has the message's words for what
        // was found.
        std::string_view got;
        if (want == HeaderKind::Text) {
            if (kind == ParamKind::String)
                values.back().push_back(view.string(node));
            else
                got = kindName(kind);
        } else if (kind != ParamKind::List) {
            got = kindName(kind);
        } else {
            // An empty list fits and gives no strings. In a mixed list the strings are kept and
            // the other values lead to one report.
            for (const std::uint32_t item : view.children(node)) {
                if (view[item].kind == ParamKind::String)
                    values.back().push_back(view.string(item));
                else
                    got = "a list holding other values";
            }
        }
        if (!got.empty()) {
            const std::string_view wanted
                = want == HeaderKind::Text ? "a string" : "a list of strings";
            report(Fault::HeaderParameterKind, where, [&] {
                return faultMessage(Fault::HeaderParameterKind, {number, entity, got, wanted});
            });
        }
    }
    // A header to be ignored is judged like any other up to here, but must not overwrite the
    // values of the one that counts.
    if (m_ignoreHeader)
        return;
    // This and list answer with an empty value for a parameter that was omitted, had no string or
    // is not there at all.
    auto text = [&](std::size_t i) -> std::string {
        return i < values.size() && !values[i].empty() ? values[i].front() : std::string();
    };
    auto list = [&](std::size_t i) -> std::vector<std::string> {
        return i < values.size() ? values[i] : std::vector<std::string>();
    };
    // A repeated entity replaces the values of the one before it.
    Header &h = m_out.header;
    if (which == 0) {
        h.hasDescription = true;
        h.description = list(0);
        h.implementationLevel = text(1);
    } else if (which == 1) {
        h.hasName = true;
        h.name = text(0);
        h.timeStamp = text(1);
        h.author = list(2);
        h.organization = list(3);
        h.preprocessorVersion = text(4);
        h.originatingSystem = text(5);
        h.authorisation = text(6);
    } else {
        h.hasSchema = true;
        h.schemas = list(0);
    }
}

// ---- Scanner: the top level --------------------------------------------------------------------

Scanner::Stop Scanner::run(std::uint64_t limit)
{
    // A limit at or past the end of the text is no limit: the scan then stops with End.
    const char *limitAt = limit == kNone || limit >= static_cast<std::uint64_t>(m_end - m_base)
                              ? nullptr
                              : m_base + limit;
    for (;;) {
        // Between records: most often a line end and the next '#'.
        const char *q = pos();
        while (q < m_end && (*q == '\n' || *q == '\r' || *q == ' '))
            ++q;
        seek(q);
        if (q < m_end && (*q == '\t' || *q == '/')) {
            // skipBlanks has already moved to the next line, so the loop makes headway.
            if (!skipBlanks())
                continue;
            q = pos();
        }
        if (q >= m_end)
            return Stop::End;
        // Done between records, so that the pages of a record being scanned are not given back.
        // m_releasedTo is where the next step begins.
        if (m_releaseBehind && q - m_releasedTo >= kReleaseStep) {
            m_text.releasePages(static_cast<std::uint64_t>(m_releasedTo - m_base),
                                static_cast<std::uint64_t>(q - m_base));
            m_releasedTo = q;
        }
        // Tested before the item at q is read, so that this scan reads no item that begins at or
        // after the limit.
        if (limitAt != nullptr && q >= limitAt) {
            // The second thread started here in a DATA section, with nothing reported once yet:
            // its reading is right only if this one stands here just so.
            const bool same = q == limitAt && m_section == Section::Data && m_seenHeader
                              && !m_inGarbage && !m_outsideDataReported && !m_afterEndReported;
            return same ? Stop::AtLimit : Stop::PastLimit;
        }
        const auto c = static_cast<unsigned char>(*q);
        if (c == '#') {
            if (m_section == Section::Start) {
                report(Fault::NotIsoStart, q);
                m_section = Section::ExpectHeader;
            }
            // Within skipped text a '#' may be just a byte; only one that recordStartAt accepts
            // ends the garbage.
            if (m_inGarbage && !Tokenizer::recordStartAt(q, m_end)) {
                seek(q + 1);
                skipGarbage();
                continue;
            }
            m_inGarbage = false;
            // "#12=" in these sections is not a record and gets no row.
            if (m_section == Section::Reference || m_section == Section::Anchor)
                readSectionItem();
            else
                readRecord();
        } else if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == '!') {
            if (c == '!' && m_section == Section::Header) {
                m_inGarbage = false;
                const Token name = m_tok.read();
                if (name.is(TokenKind::UserKeyword))
                    readHeaderEntity(name);
                else
                    garbage();
                continue;
            }
            if (c == '!') {
                garbage();
                continue;
            }
            readKeyword();
        } else if (c == '<' && m_section == Section::Anchor) {
            readSectionItem();
        } else {
            if (m_section == Section::Start) {
                report(Fault::NotIsoStart, q);
                m_section = Section::ExpectHeader;
            }
            garbage();
        }
    }
}

// To be called once run has come to the end of the text: it turns the section still open into
// faults. They point just past the last byte that is not a blank or line end.
void Scanner::finish()
{
    const char *at = trimBack(m_base, m_end);
    switch (m_section) {
    case Section::Start:
        // No item was read at all, and this one fault stands for the missing header, data and end.
        report(Fault::EmptyFile, at);
        return;
    case Section::ExpectHeader:
        report(Fault::HeaderMissing, at);
        break;
    case Section::Header:
    case Section::Data:
    case Section::Anchor:
    case Section::Reference:
        report(Fault::EndsecMissingAtEnd, at);
        break;
    case Section::Between:
    case Section::End:
    case Section::Signature:
        break;
    }
    if (m_section != Section::End && m_section != Section::Signature)
        report(Fault::EndMissingAtEnd, at);
    if (!m_seenData)
        report(Fault::NoDataSection, at);
}

} // namespace kelvornis::step::detail
