// The scanner's records: a record's instance name, type and parameter lists read token by token
// and judged against the grammar, the references kept, and the row it becomes (span, type, first
// reference, number). The hot path of reading a file; faults in it become diagnostics here.

#include "scanner.h"

#include "step/read/scannertokens.h"

#include "step/read/strings.h"

#include "core/exceptions.h"

#include <algorithm>
#include <cstring>

namespace kelvornis::step::detail {

namespace {

// How a token is named in a message.
FaultArgument describeToken(const Token &t)
{
    if (t.is(TokenKind::End))
        return Word::EndOfFile;
    return quoted(t.text());
}

} // namespace

void Scanner::fault(Fault f, const char *at, std::initializer_list<FaultArgument> args)
{
    // m_quiet is set while the tail of a faulty record is read, so what is wrong in the tail adds
    // nothing to the fault that led there.
    if (m_quiet)
        return;
    // Once a record. A control character in a string leaves the lists as they are: their own
    // faults are still reported.
    if (f == Fault::ControlInString) {
        if (m_stringControlReported)
            return;
        m_stringControlReported = true;
    }
    report(f, at, [&] { return faultArguments(args); });
}

void Scanner::tab(const char *at)
{
    // Tabs get no diagnostic here: the offset of the first one and a count are kept, however many
    // the text holds.
    if (m_out.firstTab == kNone)
        m_out.firstTab = static_cast<std::uint64_t>(at - m_base);
    ++m_out.tabs;
}

void Scanner::noteString(const Token &t)
{
    // A string without the High flag changes no counter. One that is also NotUtf8 counts in both
    // pairs, so notUtf8Strings is a part of highStrings and not a separate group.
    if (!t.has(tokenflag::High))
        return;
    if (t.has(tokenflag::NotUtf8)) {
        if (m_out.firstNotUtf8String == kNone)
            m_out.firstNotUtf8String = static_cast<std::uint64_t>(t.begin - m_base);
        ++m_out.notUtf8Strings;
    }
    if (m_out.firstHighString == kNone)
        m_out.firstHighString = static_cast<std::uint64_t>(t.begin - m_base);
    ++m_out.highStrings;
}

// "@12" stands for a value a REFERENCE section defines (which may come later): judged once the
// whole text is read. "@NAME" is a constant of the schema, not judged.
void Scanner::noteValueName(const Token &t)
{
    // Two bytes are the least that can hold '@' and a digit, so the length test must come before
    // begin[1] is read. A constant such as "@NAME" fails at the digit.
    if (t.end - t.begin < 2 || !isDigit(static_cast<unsigned char>(t.begin[1])))
        return;
    std::uint64_t number = 0;
    bool overflow = false;
    readDigits(t.begin + 1, t.end, number, overflow);
    // A number that overflowed is dropped, since its value could match a definition it does not
    // name.
    if (!overflow)
        m_out.valueNames.push_back(ValueUse{number, static_cast<std::uint64_t>(t.begin - m_base)});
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
    // "\r\n" is one line end and is stepped over whole; a lone '\r' or '\n' moves by one byte. The
    // bound on at + 1 covers a '\r' that is the last byte of the text.
    return at + (*at == '\r' && at + 1 < m_end && at[1] == '\n' ? 2 : 1);
}

// Moves back from `to` over blanks and line ends, not before `from`.
const char *Scanner::trimBack(const char *from, const char *to) const
{
    // The comparison with from comes first, so to[-1] stays inside the range. A range of nothing
    // but blanks gives from itself.
    while (to > from && (to[-1] == ' ' || to[-1] == '\t' || to[-1] == '\n' || to[-1] == '\r'))
        --to;
    return to;
}

bool Scanner::skipBlanks()
{
    // False means a comment was never closed: it has been reported and the reading already stands
    // on the next line, so the caller must end what it was reading and not go on at pos().
    if (m_tok.skipBlanks())
        return true;
    const char *open = pos();
    report(Fault::CommentNotClosed, open);
    seek(lineAfter(open));
    return false;
}

std::uint32_t Scanner::encodeNumber(std::uint64_t number)
{
    // Numbers below kBigNumber stand for themselves. A larger one goes into bigNumbers and is
    // stored as its index there with the kBigNumber bit set: the first becomes kBigNumber | 0, the
    // second kBigNumber | 1. The size check keeps the index from running into that bit. A number
    // that occurs twice gets two entries.
    if (number < kBigNumber)
        return static_cast<std::uint32_t>(number);
    if (m_out.bigNumbers.size() >= kBigNumber)
        throw EOutOfResources();
    m_out.bigNumbers.push_back(number);
    return kBigNumber | static_cast<std::uint32_t>(m_out.bigNumbers.size() - 1);
}

void Scanner::pushReference(std::uint64_t number)
{
    // Checked before the push, because readRecord takes the size of refs as a 32-bit firstRef.
    if (m_records.refs.size() >= kMaxTableCount)
        throw EOutOfResources(); // more references than the tables can count
    m_records.refs.push_back(number < kBigNumber ? static_cast<std::uint32_t>(number)
                                                 : encodeNumber(number));
}

void Scanner::badByte(const char *at, bool inString)
{
    const auto c = static_cast<unsigned char>(*at);
    // A tab is counted even in quiet mode and leaves m_badByteReported alone, so it neither uses
    // up the record's one report nor silences the comma checks in scanParams.
    if (c == '\t') {
        tab(at);
        return;
    }
    // The quiet return comes before the flag is set. Once set, the flag also keeps scanParams from
    // reporting missing commas and parameters in the same record.
    if (m_badByteReported || m_quiet)
        return;
    m_badByteReported = true;
    const std::string b = describeByte(c);
    if (inString)
        report(Fault::ControlInString, at, [&] { return faultArguments({b}); });
    else if (c < 0x20 || c == 0x7F)
        report(Fault::ControlOutsideString, at, [&] { return faultArguments({b}); });
    else if (c >= 0x80)
        report(Fault::ByteOutsideString, at, [&] { return faultArguments({b}); });
    else
        report(Fault::CharacterNotAllowed, at, [&] { return faultArguments({b}); });
}

// The type id of an entity name. A small cache by the name's first 8 bytes (or a short name
// and its length) finds most names without hashing them.
std::uint32_t Scanner::typeOf(std::string_view found)
{
    // Zeroed first, because a short name fills just its own bytes. On a little-endian machine a
    // name of 5 bytes takes the low 40 bits and its length 5 goes into the top byte, which names
    // of up to 7 bytes leave free.
    std::uint64_t key = 0;
    std::size_t slot;
    // The shift by 58 leaves 6 bits, so names of 8 bytes or more use slots 0 to 63 and shorter
    // ones 64 to 127. cachedType relies on this split: it computes a slot of the first half
    // without knowing the length.
    if (found.size() >= 8) {
        std::memcpy(&key, found.data(), 8);
        slot = (key * kHashMultiplier) >> 58;
    } else {
        std::memcpy(&key, found.data(), found.size());
        key |= std::uint64_t(found.size()) << 56;
        slot = 64 + ((key * kHashMultiplier) >> 58);
    }
    TypeCacheEntry &e = m_typeCache[slot];
    // An equal key settles the first 8 bytes, so the remainder is compared for longer names only.
    // The test for an empty name keeps an entry that holds no name from answering for an empty
    // `found`.
    if (e.key == key && e.name.size() == found.size() && !e.name.empty()
        && (found.size() <= 8
            || std::memcmp(found.data() + 8, e.name.data() + 8, found.size() - 8) == 0))
        return e.type;
    // On a miss the type table decides, and the name takes over the slot from whatever was there.
    // Two names that share a slot cost repeated lookups, never a wrong type.
    const std::uint32_t type = m_out.types.intern(found);
    if (!hasLower(found)) // a name in lower case is reported each time: never from the cache
        e = TypeCacheEntry{key, found, type};
    return type;
}

// A name of 8 bytes or more that the cache knows, followed by '(': its type and end, without
// looking for its end first. Null when the cache cannot tell.
const char *Scanner::cachedType(const char *name, std::uint32_t &type) const
{
    // Eight bytes for the key and one for the '(' must be there before the memcpy may read.
    if (m_end - name < 9)
        return nullptr;
    std::uint64_t key;
    std::memcpy(&key, name, 8);
    const TypeCacheEntry &e = m_typeCache[(key * kHashMultiplier) >> 58];
    const std::size_t n = e.name.size();
    // The order matters: n >= 8 makes n - 8 valid, and the length left in the text makes name[n]
    // readable. The '(' at name[n] proves that the name ends there, so a cached "ABCDEFGH" does
    // not answer for "ABCDEFGHI(". Names with lower case are not put in the cache, so a hit needs
    // no such check in readRecord.
    if (e.key != key || n < 8 || static_cast<std::size_t>(m_end - name) <= n || name[n] != '('
        || std::memcmp(name + 8, e.name.data() + 8, n - 8) != 0)
        return nullptr;
    type = e.type;
    return name + n;
}

std::uint32_t Scanner::unknownType()
{
    // The type "?" is interned when a faulty record first needs it, and its id is kept for the
    // later ones.
    if (m_unknownType == kNoType)
        m_unknownType = m_out.types.intern("?");
    return m_unknownType;
}

void Scanner::beginData(const char *at)
{
    // Called once a record's '=' has been seen, so a stray "#12" does not move the section.
    if (m_section == Section::Data)
        return;
    // After the end the section stays as it is: the record is still read and kept, but it does not
    // count as a DATA section.
    if (m_section == Section::End || m_section == Section::Signature) {
        if (!m_afterEndReported) {
            m_afterEndReported = true;
            report(Fault::AfterEnd, at);
        }
        return;
    }
    // One report stands for the records outside DATA that follow. run() also looks at this flag:
    // once it is set, the state no longer matches the one the second thread assumed at its start.
    if (!m_outsideDataReported) {
        m_outsideDataReported = true;
        report(m_section == Section::Header ? Fault::RecordInHeader : Fault::RecordOutsideData, at);
    }
    // From here on the text is read as if DATA had been opened, so the next records take the fast
    // path, and finish() does not add that there is no DATA section.
    m_section = Section::Data;
    m_seenData = true;
}

void Scanner::emit(const char *begin, const char *end, std::uint64_t number, std::uint32_t type,
                   std::uint32_t firstRef)
{
    const auto position = static_cast<std::uint64_t>(begin - m_base);
    const auto record = static_cast<RecordIndex>(m_records.rows.size());
    // Checked before anything is appended, so that the tables below do not get out of step when it
    // throws.
    if (record >= kMaxTableCount)
        throw EOutOfResources(); // more records than the tables can count
    // A row holds the low 32 bits of its position. The high part is noted once, with the record
    // from which it holds: position 4294967306 is stored as 10, and highParts gets 1 << 32 if the
    // record before lay below that.
    const std::uint64_t high = position >> 32;
    if (high != m_high) {
        m_high = high;
        m_out.highParts.push_back(HighPart{record, high << 32});
    }
    const auto length = static_cast<std::uint64_t>(end - begin);
    Row row{static_cast<std::uint32_t>(position), static_cast<std::uint32_t>(length), type};
    // A length this large does not stay in the row: kLongSpan marks it there, and longSpans holds
    // the record's real end. This also covers a length that the cast above cut off.
    if (length >= kLongSpan) {
        row.length = kLongSpan;
        m_out.longSpans.push_back(LongSpan{record, position + length});
    }
    m_records.rows.push_back(row);
    // Rows, refStart and numbers grow together and share the record's index. A record's references
    // run from firstRef to the next record's firstRef, so nothing that belongs to no record may
    // remain in refs.
    m_records.refStart.push_back(firstRef);
    m_records.numbers.push(number);
}

// The innermost '(' left open, from the lists the record still has open.
void Scanner::reportUnclosed(const char *begin, const FaultArgument &what)
{
    // With three lists open, the message points at the third '(' and says that 2 more are open
    // before it. With none open it points at the record's start.
    const char *at = m_levels.empty() ? begin : m_levels.back().open;
    const std::size_t more = m_levels.empty() ? 0 : m_levels.size() - 1;
    report(Fault::ParenNotClosed, at, [&] {
        FaultArgument extra("");
        if (more > 0)
            extra = FaultArgument(Word::MoreOpenBefore, {std::to_string(more)});
        return faultArguments({what, extra});
    });
}

// Whether the record goes on soundly from `from` (after a string that ran over a line that
// starts like a record) to its ';': then the string was meant so. Judged silently, on the lists
// the record has open.
bool Scanner::readsOnSoundly(const char *from) const
{
    // A tokenizer of its own, so the scanner's position does not move and the caller can still go
    // back to the cut. The depth starts at the lists already open: with one open, ");" brings it
    // to 0 and succeeds, while ",5;" meets the ';' at depth 1 and fails.
    Tokenizer tokens(from, m_end);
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
        // "#5=" starts another record, so the closing quote was found too far on and the string
        // ran over a real record.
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
        // The end of the text lands here too, which ends the loop: a record without its ';' does
        // not count as sound.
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
    // The string ran over a line that looks like a record, but the record goes on soundly after
    // it, so it is taken as an ordinary value.
    if (t.cut != nullptr && !t.has(tokenflag::Unclosed) && readsOnSoundly(t.end))
        return ParamStop::Closed;
    if (t.cut != nullptr) {
        report(Fault::StringCut, t.begin,
               [&] { return faultArguments({std::to_string(lineNumberOf(t.cut))}); });
        // The reading goes on at the line that looks like a record, so that record is read as one
        // and not lost inside the string.
        seek(t.cut);
        return ParamStop::Cut;
    }
    // No line in the string looks like a record, so there is no better place to resume than the
    // next line.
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
    // Two flags are needed to tell "()" from "(1,)": at the ')' both expect a value, but only in
    // the first is the list just opened.
    bool expectValue = true; // after '(' or ','
    bool opened = true;      // right after '('
    // Notes one value in the innermost list. A missing comma is reported but the value still
    // counts. In Tail mode m_levels may be empty, so it must not be touched.
    auto value = [&](const Token &t) {
        if (M == Mode::Tail)
            return;
        if (!expectValue && !m_badByteReported)
            report(Fault::MissingComma, t.begin,
                   [&] { return faultArguments({describeToken(t)}); });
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
            // On a break q still stands at the first byte of what was not handled, and seek(q)
            // lets the token path read it from there. Both paths share expectValue, opened and
            // m_levels, so these must be right at each break, and nothing may be counted or kept
            // before it.
            while (q < m_end) {
                const auto c = static_cast<unsigned char>(*q);
                if (!expectValue) {
                    if (c == ',') {
                        expectValue = true;
                        opened = false;
                        ++q;
                        continue;
                    }
                    // The ')' of a typed parameter goes to the token path, which checks that it
                    // holds exactly one value.
                    if (c != ')' || typed)
                        break;
                    m_levels.pop_back();
                    ++q;
                    // Back at base, the list the caller pushed is closed. Lists below it, such as
                    // the outer one of a complex instance, stay open.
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
                    after = soundNumberEndMasked(q, m_end, real);
                } else if (k == kHash) {
                    if (q + 1 >= m_end || !isDigit(static_cast<unsigned char>(q[1])))
                        break;
                    std::uint64_t number = 0;
                    bool overflow = false;
                    after = readDigits(q + 1, m_end, number, overflow);
                    // Only a ',' or ')' right after the digits is taken here. "#12=" may start a
                    // new record and "#12 " needs a look past the blank. The test comes before the
                    // push, since the token path would otherwise keep the same reference twice.
                    if (overflow || after >= m_end || (*after != ',' && *after != ')'))
                        break;
                    pushReference(number);
                } else if (k == kQuote) {
                    // A string of plain bytes on one line; the rest as tokens.
                    after = plainStringEndMasked(q, m_end);
                } else if (k == kDollar || k == kStar) {
                    after = q + 1;
                } else if (k == kDot) {
                    after = soundEnumerationEnd(q, m_end);
                } else if (k == kOpen) {
                    // A nested list is one value of the typed parameter around it; what it holds
                    // is not counted there.
                    if (typed)
                        ++m_levels.back().values;
                    m_levels.push_back(Level{q, 0, false});
                    typed = false;
                    opened = true;
                    ++q;
                    continue;
                } else if (k == kClose && opened && !typed) {
                    // An empty list "()" is sound. A ')' after a comma, as in "(1,)", has opened
                    // false, falls through with after null and is reported by the token path.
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
            // An instance name followed by '=' is the next record, so this one lacks its end. The
            // reading goes back to the '#', where run() finds it.
            if (m_tok.peek().is(TokenKind::Equals)) {
                seek(t.begin);
                return ParamStop::NewRecord;
            }
            value(t);
            if (M == Mode::Skip)
                continue;
            // The tail of a faulty record keeps its references too, but a number that is too big
            // is reported in Record mode only.
            if (!t.has(tokenflag::Overflow)) {
                pushReference(t.number);
            } else if (M == Mode::Record) {
                report(Fault::ReferenceTooBig, t.begin,
                       [&] { return faultArguments({quoted(t.text())}); });
            }
            continue;
        case TokenKind::String: {
            const ParamStop stop = stringStop(t);
            if (stop != ParamStop::Closed)
                return stop;
            value(t);
            continue;
        }
        case TokenKind::ValueName:
            if (M != Mode::Skip)
                noteValueName(t);
            value(t);
            continue;
        case TokenKind::Integer:
        case TokenKind::Real:
        case TokenKind::Enumeration:
        case TokenKind::Binary:
        case TokenKind::Omitted:
        case TokenKind::Derived:
        case TokenKind::ConstantName:
            value(t);
            continue;
        case TokenKind::Open:
            // Parentheses mean nothing in a tail: it ends at a ';', a new record, the end of the
            // text, an unclosed comment or a string that stops it.
            if (M == Mode::Tail)
                continue;
            // Counted before the push, so that the value belongs to the list around it and not to
            // the new one.
            value(t);
            m_levels.push_back(Level{t.begin, 0, false});
            expectValue = true;
            opened = true;
            continue;
        case TokenKind::Keyword:
        case TokenKind::UserKeyword: {
            if (M == Mode::Tail)
                continue;
            value(t);
            if (!skipBlanks())
                return ParamStop::Abandoned;
            if (pos() < m_end && *pos() == '(') {
                // The level keeps the type's name for the message about its count of values. The
                // typed parameter as a whole was counted in the outer list above.
                m_levels.push_back(Level{pos(), 0, true, t.text()});
                seek(pos() + 1);
                expectValue = true;
                opened = true;
            } else {
                report(Fault::ParenMissingAfterTyped, t.end,
                       [&] { return faultArguments({quoted(t.text())}); });
            }
            continue;
        }
        case TokenKind::Close: {
            if (M == Mode::Tail)
                continue;
            if (expectValue && !opened && !m_badByteReported)
                report(Fault::MissingParameter, t.begin, [] { return faultArguments({"')'"}); });
            // Copied before the pop, because the report below still needs its name, its count and
            // its '('.
            const Level level = m_levels.back();
            m_levels.pop_back();
            // A typed parameter holds exactly one value: both "NAME()" with 0 and "NAME(1.,2.)"
            // with 2 are reported.
            if (level.typed && level.values != 1) {
                report(Fault::TypedParameterCount, level.open, [&] {
                    return faultArguments(
                        {quoted(level.type), counted(level.values, Word::OneValue, Word::Values)});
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
            // True for both "(," and ",,": a value was due before this comma. One after it is
            // still expected, so "(1,,)" gives two reports.
            if (expectValue && !m_badByteReported)
                report(Fault::MissingParameter, t.begin, [] { return faultArguments({"','"}); });
            expectValue = true;
            opened = false;
            continue;
        case TokenKind::Semicolon:
            // The ';' is left unread: callers see it at pos() and step over it themselves, which
            // puts it inside the record's span.
            seek(t.begin);
            return ParamStop::Semicolon;
        case TokenKind::Equals:
        case TokenKind::Resource:
            if (M != Mode::Tail)
                report(Fault::UnexpectedInList, t.begin,
                       [&] { return faultArguments({describeToken(t)}); });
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
    // Chooses where the record's span ends: after its ';' if one was found, otherwise at the last
    // byte that is not blank before the place where the reading stopped.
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
            report(Fault::RecordNotEnded, closed,
                   [&] { return faultArguments({std::to_string(number)}); });
        // At the end of the text, a '#' or a letter, the ';' was simply left out: the record ends
        // at its ')' and what follows is left for run() to read. In "#1=A(1) #2=B(2);" both
        // records are kept.
        const unsigned char c = pos() < m_end ? static_cast<unsigned char>(*pos()) : 0;
        if (pos() >= m_end || c == '#' || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')
            || c == '_') {
            end = closed;
            break;
        }
        // Something else follows: it belongs to this record up to its ';'.
        m_quiet = true;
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
        // Reported before the step over the ';', while m_levels still holds the lists left open.
        reportUnclosed(begin, "';'");
        seek(pos() + 1);
        end = pos();
        break;
    case ParamStop::NewRecord:
        end = trimBack(begin, pos());
        reportUnclosed(begin, Word::NextRecord);
        break;
    case ParamStop::EndOfText:
        end = trimBack(begin, pos());
        reportUnclosed(begin, Word::EndOfFile);
        break;
    case ParamStop::Cut:
    case ParamStop::Abandoned:
        // What stopped the list has been reported where it was found, so just the span is set
        // here.
        end = trimBack(begin, pos());
        break;
    }
    finishRecord(begin, end, number, numberOk, type, firstRef);
}

void Scanner::finishRecord(const char *begin, const char *end, std::uint64_t number, bool numberOk,
                           std::uint32_t type, std::uint32_t firstRef)
{
    // Without a usable number there is no row. The references already pushed must be cut back to
    // firstRef, or they would fall into the range of the next record.
    if (numberOk)
        emit(begin, end, number, type, firstRef);
    else
        m_records.refs.resize(firstRef);
}

void Scanner::readRecord()
{
    const char *begin = pos();
    m_badByteReported = false;
    m_stringControlReported = false;
    m_levels.clear();
    {
        // The common head "#12=NAME(" read at once.
        std::uint64_t number = 0;
        bool overflow = false;
        const char *q = begin + 1;
        if (q < m_end && isDigit(static_cast<unsigned char>(*q))) {
            q = readDigits(q, m_end, number, overflow);
            // When any of these tests fails, nothing has been consumed or stored: pos() is still
            // at the '#' and the token path below reads the head again and reports its faults.
            // Number 0 goes that way for its report, and a record outside DATA because it needs
            // beginData.
            if (!overflow && number != 0 && q + 1 < m_end && *q == '='
                && kByteClass[static_cast<unsigned char>(q[1])] == kUpper
                && m_section == Section::Data) {
                bool lower = false;
                const char *name = q + 1;
                std::uint32_t type = 0;
                const char *nameEnd = cachedType(name, type);
                if (nameEnd == nullptr) {
                    nameEnd = keywordEnd(name, m_end, lower);
                    if (!lower && nameEnd < m_end && *nameEnd == '(')
                        type = typeOf(
                            std::string_view(name, static_cast<std::size_t>(nameEnd - name)));
                }
                if (!lower && nameEnd < m_end && *nameEnd == '(') {
                    // Taken before the parameters are read: everything pushed from here on belongs
                    // to this record.
                    const auto firstRef = static_cast<std::uint32_t>(m_records.refs.size());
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
        if (name.is(TokenKind::ConstantName))
            report(Fault::HashWithoutNumber, begin);
        // Marks the bytes that follow as part of the same trouble, so garbage() does not report
        // them once more.
        m_inGarbage = true;
        skipGarbage();
        return;
    }
    const std::uint64_t number = name.number;
    const bool numberOk = !name.has(tokenflag::Overflow);
    if (!numberOk) {
        report(Fault::InstanceNumberTooBig, begin,
               [&] { return faultArguments({quoted(name.text())}); });
    } else if (number == 0) {
        // Zero is reported, but numberOk stays true, so the record still gets its row.
        report(Fault::InstanceNumberZero, begin,
               [&] { return faultArguments({quoted(name.text())}); });
    }
    if (!skipBlanks())
        return;
    if (pos() >= m_end || *pos() != '=') {
        report(Fault::EqualsMissing, name.end,
               [&] { return faultArguments({std::to_string(number)}); });
        m_inGarbage = true;
        skipGarbage();
        return;
    }
    seek(pos() + 1);
    // With the '=' seen this is a record, and only now may it move the reading into DATA.
    beginData(begin);
    const auto firstRef = static_cast<std::uint32_t>(m_records.refs.size());
    auto finish = [&](const char *end, std::uint32_t type) {
        finishRecord(begin, end, number, numberOk, type, firstRef);
    };
    // A fault in the record's frame: its tail up to ';' is read for references only.
    auto fault = [&](const char *at, Fault f) {
        report(f, at);
        // The fault itself is reported above; the tail is then read quietly. The record is still
        // kept under the type "?" if its number is usable, so that references to it find a row.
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
        // Holds the type ids of the parts in the order they appear; the vector is reused from
        // record to record.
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
                // The '#' of a next record inside the outer list means that its ')' is missing;
                // endRecord reports the list still open in m_levels.
                if (part.is(TokenKind::InstanceName) && m_tok.peek().is(TokenKind::Equals)) {
                    seek(part.begin);
                    endRecord(ParamStop::NewRecord, begin, number, numberOk, unknownType(),
                              firstRef);
                    return;
                }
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
            // The part's list is pushed above the outer one, so scanParams gets a base of 1 and
            // returns at the part's own ')', with the outer list still open.
            m_levels.push_back(Level{pos(), 0, false});
            seek(pos() + 1);
            const ParamStop stop = scanParams<Mode::Record>();
            if (stop != ParamStop::Closed) {
                // One unsound part gives the whole record the type "?", but the references read so
                // far stay with it.
                endRecord(stop, begin, number, numberOk, unknownType(), firstRef);
                return;
            }
        }
        std::uint32_t type;
        if (m_parts.empty()) {
            report(Fault::ComplexWithoutType, head.begin);
            type = unknownType();
        } else {
            type = m_out.types.internComplex(m_parts.data(), m_parts.size());
        }
        // The outer ')' was consumed above, so endRecord now looks for the ';' as it does after a
        // simple record.
        endRecord(ParamStop::Closed, begin, number, numberOk, type, firstRef);
        return;
    }
    // The token is given back so that the tail sees it: in "#3=#4;" the reference 4 is kept, and
    // in "#3=;" the tail stops at the ';' at once and does not run into the next record.
    seek(head.begin);
    fault(head.begin < m_end ? head.begin : m_end, Fault::TypeMissing);
}

// The header entities and the DATA section's parameters are read in the other files of the
// scanner, without keeping their references.
template Scanner::ParamStop Scanner::scanParams<Scanner::Mode::Skip>();

} // namespace kelvornis::step::detail
