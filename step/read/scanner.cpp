// The scanner's top level: the loop over the text between records (run), the section keywords
// and the state they move the reading through, the items of edition-3 ANCHOR and REFERENCE
// sections and the signature, bytes that belong to nothing, and the checks at the end (finish).
// Records are read in scanrecords.cpp, header entities in scanheader.cpp.

#include "scanner.h"

#include "step/read/strings.h"

#include "core/exceptions.h"

#include <algorithm>
#include <cstring>

namespace kelvornis::step::detail {

Scanner::Scanner(const SourceText &text, Part &out, std::uint64_t from, Section section,
                 bool releaseBehind)
    : m_text(text)
    , m_base(text.text().data())
    , m_end(text.text().data() + text.text().size())
    , m_tok(text.text().data(), text.text().data() + text.text().size(), this)
    , m_out(out)
    , m_records(out.records.first())
    , m_section(section)
    , m_releaseBehind(releaseBehind)
    , m_releasedTo(text.text().data() + from)
{
    m_tok.seek(m_base + from);
    if (section == Section::Data) {
        m_seenHeader = true;
        m_seenData = true;
    }
}

// Bytes at the top level that start neither a record nor a keyword: one error for the run, which
// is skipped up to its ';' or the next record.
void Scanner::garbage()
{
    const char *at = pos();
    if (!m_inGarbage) {
        m_inGarbage = true;
        const auto c = static_cast<unsigned char>(*at);
        const std::string b = describeByte(c);
        if (m_section == Section::End || m_section == Section::Signature) {
            if (!m_afterEndReported) {
                m_afterEndReported = true;
                report(Fault::AfterEnd, at);
            }
        } else if (c == ';' || c == ')' || c == '(' || c == '\'' || c == ',' || c == '=') {
            report(Fault::UnexpectedByte, at, [&] { return faultArguments({b}); });
        } else if (c < 0x20 || c == 0x7F) {
            report(Fault::ControlOutsideString, at, [&] { return faultArguments({b}); });
        } else if (c >= 0x80) {
            report(Fault::ByteOutsideString, at, [&] { return faultArguments({b}); });
        } else {
            report(Fault::UnexpectedStart, at, [&] { return faultArguments({b}); });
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
    const char *q = findByte(ByteSet::Garbage, pos(), m_end);
    if (q < m_end && *q == ';')
        ++q;
    seek(q);
}

void Scanner::readKeyword()
{
    const char *at = pos();
    const char *q = at;
    while (q < m_end
           && ((*q >= 'A' && *q <= 'Z') || (*q >= 'a' && *q <= 'z') || (*q >= '0' && *q <= '9')
               || *q == '_' || *q == '-'))
        ++q;
    const std::string_view word(at, static_cast<std::size_t>(q - at));
    m_badByteReported = false;
    m_stringControlReported = false;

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

    if (m_section == Section::Start && k != K::Iso) {
        report(Fault::NotIsoStart, at);
        m_section = Section::ExpectHeader;
    }
    if (k == K::Other) {
        if (m_section == Section::Header) {
            m_inGarbage = false;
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
                report(Fault::UnexpectedInData, at, [&] { return faultArguments({w}); });
            else
                report(Fault::UnexpectedAtTop, at, [&] { return faultArguments({w}); });
        }
        m_inGarbage = true;
        skipGarbage();
        return;
    }
    if (m_section == Section::End && k != K::Signature) {
        // After the end only signatures belong to the file: any other keyword is one of the
        // bytes after it (a section there is read as such bytes, its records too).
        garbage();
        return;
    }
    seek(q);
    m_inGarbage = false;
    if (k == K::Anchor || k == K::Reference || k == K::Signature) {
        m_out.edition3Sections.push_back(Edition3Section{static_cast<std::uint64_t>(at - m_base),
                                                         k == K::Anchor      ? "'ANCHOR;'"
                                                         : k == K::Reference ? "'REFERENCE;'"
                                                                             : "'SIGNATURE;'"});
    }
    auto misplaced = [&](Fault f) { report(f, at); };
    auto missingEndsec = [&](std::string_view before) {
        report(Fault::EndsecMissingBefore, at, [&] { return faultArguments({before}); });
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
        // Each header section is judged on its own: what an earlier one held (a second header
        // is read too) must not count here, nor may a second thread that starts after it judge
        // otherwise than the first.
        m_lastHeaderEntity = -1;
        std::fill(std::begin(m_sawHeaderEntity), std::end(m_sawHeaderEntity), false);
        break;
    case K::Data:
    case K::Anchor:
    case K::Reference: {
        const std::string_view keyword = k == K::Data     ? "'DATA;'"
                                         : k == K::Anchor ? "'ANCHOR;'"
                                                          : "'REFERENCE;'";
        if (m_section == Section::ExpectHeader)
            misplaced(Fault::HeaderMissingBeforeData);
        else if (m_section == Section::Header || m_section == Section::Data
                 || m_section == Section::Anchor || m_section == Section::Reference)
            missingEndsec(keyword);
        m_section = k == K::Data     ? Section::Data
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
            const ParamStop stop = scanParams<Mode::Skip>();
            if (stop != ParamStop::Closed) {
                if (stop == ParamStop::Semicolon || stop == ParamStop::EndOfText
                    || stop == ParamStop::NewRecord)
                    reportUnclosed(at, stop == ParamStop::Semicolon
                                           ? FaultArgument("';'")
                                           : FaultArgument(Word::NextRecord));
                if (stop == ParamStop::Semicolon)
                    seek(pos() + 1);
                return;
            }
        }
        break;
    }
    case K::Signature:
        readSignature(at);
        return;
    case K::Endsec:
        if (m_section == Section::Header) {
            for (int i = 0; i < 3; ++i) {
                if (!m_sawHeaderEntity[i] && !m_ignoreHeader)
                    report(Fault::HeaderEntityMissing, at,
                           [&] { return faultArguments({kHeaderEntityNames[i]}); });
            }
            if (!m_ignoreHeader)
                endsHeader = true;
            m_section = Section::Between;
        } else if (m_section == Section::Data || m_section == Section::Anchor
                   || m_section == Section::Reference) {
            m_section = Section::Between;
        } else if (m_section == Section::Signature) {
            m_section = m_beforeSignature;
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
        m_section = Section::End;
        break;
    case K::Other:
        break;
    }
    if (!skipBlanks())
        return;
    if (pos() < m_end && *pos() == ';') {
        seek(pos() + 1);
        if (endsHeader) {
            m_out.header.sectionEnd = position();
            m_out.header.hasSection = true;
        }
    } else {
        const std::string w = quoted(word);
        report(Fault::SemicolonMissingAfter, q, [&] { return faultArguments({w}); });
    }
}

// An edition-3 signature section after the end: its content is not tokens; up to "ENDSEC;".
void Scanner::readSignature(const char *at)
{
    // One before the end is reported; the reading goes on as before it.
    if (m_section != Section::End && m_section != Section::Signature)
        report(Fault::SignatureBeforeEnd, at);
    m_beforeSignature = m_section == Section::Signature ? Section::End : m_section;
    const std::string_view rest(pos(), static_cast<std::size_t>(m_end - pos()));
    const std::size_t close = rest.find("ENDSEC");
    if (close == std::string_view::npos) {
        seek(m_end);
        report(Fault::EndsecMissingAtEnd, m_end);
        return;
    }
    seek(pos() + close);
    m_section = Section::Signature;
    readKeyword(); // its ENDSEC
}

// An item of an edition-3 ANCHOR or REFERENCE section, up to its ';'. A REFERENCE item
// "#12 = <uri>;" defines #12 outside the file.
void Scanner::readSectionItem()
{
    const char *at = pos();
    m_badByteReported = false;
    m_stringControlReported = false;
    const Token first = m_tok.read();
    if (m_section == Section::Reference && first.is(TokenKind::InstanceName)
        && m_tok.peek().is(TokenKind::Equals) && !first.has(tokenflag::Overflow))
        m_out.externals.push_back(first.number);
    // "@12 = <uri>;" defines the value @12 outside the file.
    const bool definesValue = m_section == Section::Reference && first.is(TokenKind::ValueName)
                              && m_tok.peek().is(TokenKind::Equals);
    if (definesValue) {
        std::uint64_t number = 0;
        bool overflow = false;
        if (first.end - first.begin >= 2
            && readDigits(first.begin + 1, first.end, number, overflow) == first.end && !overflow)
            m_out.values.push_back(number);
    }
    for (Token t = first;; t = m_tok.next()) {
        if (t.is(TokenKind::ValueName) && !(definesValue && t.begin == first.begin))
            noteValueName(t);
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
        if (t.is(TokenKind::Keyword) && (t.text() == "ENDSEC" || t.text() == "DATA")) {
            seek(t.begin);
            if (t.begin == at)
                garbage();
            return;
        }
        if (t.is(TokenKind::Invalid) && !t.has(tokenflag::Malformed))
            badByte(t.begin, false);
    }
}

Scanner::Stop Scanner::run(std::uint64_t limit)
{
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
            if (!skipBlanks())
                continue;
            q = pos();
        }
        if (q >= m_end)
            return Stop::End;
        if (m_releaseBehind && q - m_releasedTo >= static_cast<std::ptrdiff_t>(kReleaseStep)) {
            m_text.releasePages(static_cast<std::uint64_t>(m_releasedTo - m_base),
                                static_cast<std::uint64_t>(q - m_base));
            m_releasedTo = q;
        }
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
            if (m_inGarbage && !Tokenizer::recordStartAt(q, m_end)) {
                seek(q + 1);
                skipGarbage();
                continue;
            }
            m_inGarbage = false;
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
        } else if ((c == '<' && m_section == Section::Anchor)
                   || (c == '@' && m_section == Section::Reference)) {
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

void Scanner::finish()
{
    const char *at = trimBack(m_base, m_end);
    switch (m_section) {
    case Section::Start:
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
