// The scanner's header entities: each standard one judged against the parameters it must have
// and where it stands; FILE_DESCRIPTION, FILE_NAME and FILE_SCHEMA kept, decoded, in the Header.
// User-defined ones (!NAME) only by where they stand.

#include "scanner.h"

#include "step/read/parameters.h"
#include "step/read/strings.h"

#include <algorithm>
#include <iterator>

namespace kelvornis::step::detail {

namespace {

// The kinds of the parameters of the header entities, in their order: a string, a list of one
// string or more, or (a population of schemas) a list of lists of strings; "Optional" ones may be
// omitted ('$').
enum class HeaderKind { Text, OptionalText, TextList, OptionalTextList, TextLists };
// The shape a standard header entity is judged against. readHeaderEntity finds it by name, and its
// index in kHeaderEntities also gives its rank in the order, so entries there cannot be rearranged
// freely.
struct HeaderEntity
{
    std::string_view name;
    // Refers to its elements without owning them. They last as long as the table because each
    // entry is initialised in place there; a copy of an entry must not outlive it.
    std::initializer_list<HeaderKind> parameters;
    std::size_t maxCharacters; // of each string; 0: not judged
};
using K = HeaderKind;
// The three every file has first (kHeaderEntityNames), then those edition 3 adds.
const HeaderEntity kHeaderEntities[] = {
    {kHeaderEntityNames[0], {K::TextList, K::Text}, 256},
    {kHeaderEntityNames[1],
     {K::Text, K::Text, K::TextList, K::TextList, K::Text, K::Text, K::Text},
     256},
    {kHeaderEntityNames[2], {K::TextList}, 1024},
    {"FILE_POPULATION", {K::Text, K::Text, K::OptionalTextList}, 0},
    {"SECTION_LANGUAGE", {K::OptionalText, K::Text}, 0},
    {"SECTION_CONTEXT", {K::OptionalText, K::TextList}, 0},
    {"SCHEMA_POPULATION", {K::TextLists}, 0},
};
// Where an entity stands in the order of the header: the three in theirs, then the other
// standard ones, then user-defined ones.
constexpr int kOtherStandardRank = 3;
// The highest rank. Ranks below kOtherStandardRank also index m_sawHeaderEntity, so every use as
// an index is guarded by that comparison.
constexpr int kUserDefinedRank = 4;

// Characters of a decoded string: its bytes but UTF-8's continuation bytes.
std::size_t characters(std::string_view utf8)
{
    // A continuation byte has the form 10xxxxxx. For example, C3 A9 is one character: C3 & C0 is
    // C0 and counts, A9 & C0 is 80 and does not.
    return static_cast<std::size_t>(std::count_if(utf8.begin(), utf8.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

Word kindName(ParamKind kind)
{
    switch (kind) {
    case ParamKind::Integer:
        return Word::AnInteger;
    case ParamKind::Real:
        return Word::AReal;
    case ParamKind::String:
        return Word::AString;
    case ParamKind::Enumeration:
        return Word::AnEnumeration;
    case ParamKind::Binary:
        return Word::ABinary;
    case ParamKind::Reference:
        return Word::AReference;
    case ParamKind::Omitted:
        return Word::Omitted;
    case ParamKind::Derived:
        return Word::Derived;
    case ParamKind::List:
        return Word::AList;
    case ParamKind::Typed:
        return Word::ATypedParameter;
    // Leaves the switch for the return below. Without a default label, compilers that warn about
    // unhandled enumerators can point out a kind added later.
    case ParamKind::Other:
        break;
    }
    return Word::NoParameter;
}

} // namespace

// Works in three stages: skims to the closing parenthesis, checks the entity's place in the order,
// then parses the same span again to judge and keep the values. A return in the first stage leaves
// both the order state and the Header as they were.
void Scanner::readHeaderEntity(const Token &name)
{
    const char *at = name.begin;
    if (!skipBlanks())
        return;
    if (pos() >= m_end || *pos() != '(') {
        const std::string w = quoted(name.text());
        report(Fault::ParenMissingAfterHeaderEntity, pos(), [&] { return faultArguments({w}); });
        skipGarbage();
        return;
    }
    // These flags and the level stack start afresh for each entity, so that nothing from the
    // previous one carries over into this scan.
    m_badByteReported = false;
    m_stringControlReported = false;
    m_levels.clear();
    // The outer list's level is pushed by hand, since the scan starts just after its parenthesis.
    m_levels.push_back(Level{pos(), 0, false});
    seek(pos() + 1);
    const ParamStop stop = scanParams<Mode::Skip>();
    if (stop != ParamStop::Closed) {
        // The semicolon is stepped over as the end of the broken entity. At a new record the
        // position stays where the scan stopped, so the record can still be read.
        if (stop == ParamStop::Semicolon) {
            reportUnclosed(at, "';'");
            seek(pos() + 1);
        } else if (stop == ParamStop::NewRecord) {
            reportUnclosed(at, Word::NextRecord);
        } else if (stop == ParamStop::EndOfText) {
            reportUnclosed(at, Word::EndOfFile);
        }
        return;
    }
    // One past the closing parenthesis. Taken before skipBlanks moves on, so that the span parsed
    // below ends with the list.
    const char *close = pos();
    if (!skipBlanks())
        return;
    if (pos() < m_end && *pos() == ';') {
        seek(pos() + 1);
    } else {
        // Only reported: the parameter list is complete, so the entity is still judged and kept.
        const std::string w = quoted(name.text());
        report(Fault::SemicolonMissingAfter, pos(), [&] { return faultArguments({w}); });
    }

    const std::string_view entity = name.text();
    const HeaderEntity *shape = nullptr;
    int which = kUserDefinedRank;
    if (!name.is(TokenKind::UserKeyword)) {
        const auto found = std::find_if(std::begin(kHeaderEntities), std::end(kHeaderEntities),
                                        [&](const HeaderEntity &e) { return e.name == entity; });
        if (found == std::end(kHeaderEntities)) {
            const std::string w = quoted(entity);
            report(Fault::UnknownHeaderEntity, at, [&] { return faultArguments({w}); });
            // Leaves before the ranking, so an unknown name does not affect the order expected of
            // later entities.
            return;
        }
        shape = &*found;
        // Indices 0 to 2 stay as they are; 3 to 6 all become 3. The edition 3 entities may
        // therefore come in any order among themselves, and repeat, without a fault here.
        which = std::min(static_cast<int>(found - std::begin(kHeaderEntities)), kOtherStandardRank);
    }
    // A repeat is reported as such and not also as out of order. FILE_NAME first seen after
    // FILE_SCHEMA has rank 1 against 2 and gets the order fault.
    if (which < kOtherStandardRank && m_sawHeaderEntity[which]) {
        report(Fault::HeaderEntityTwice, at, [&] { return faultArguments({quoted(entity)}); });
    } else if (which < m_lastHeaderEntity) {
        report(Fault::HeaderEntityOrder, at, [&] {
            return faultArguments({quoted(entity), quoted(m_lastHeaderName)});
        });
    }
    if (which < kOtherStandardRank)
        m_sawHeaderEntity[which] = true;
    // The rank only rises. After FILE_SCHEMA (2), a late FILE_NAME (1) leaves it at 2, so what
    // follows is still compared with FILE_SCHEMA.
    if (which > m_lastHeaderEntity) {
        m_lastHeaderEntity = which;
        m_lastHeaderName = std::string(entity);
    }
    if (shape == nullptr)
        return; // user-defined: its parameters are its own

    // Its parameters: their number and kinds, then their values.
    const ParameterView view
        = ParameterView::parse(m_text.text(), static_cast<std::uint64_t>(at - m_base),
                               static_cast<std::uint64_t>(close - m_base));
    if (view.entities().empty())
        return;
    const std::vector<std::uint32_t> params = view.children(view.entities()[0].list);
    // Edition 3's entities say what a reader may leave aside: their faults are warnings.
    const bool optional = which >= kOtherStandardRank;
    const Fault countFault = optional ? Fault::Edition3ParameterCount : Fault::HeaderParameterCount;
    const Fault kindFault = optional ? Fault::Edition3ParameterKind : Fault::HeaderParameterKind;
    // A wrong count does not end the checks: the parameters present are still judged one by one,
    // and absent ones read as empty below.
    if (params.size() != shape->parameters.size()) {
        report(countFault, at, [&] {
            return faultArguments({entity,
                                   counted(params.size(), Word::OneParameter, Word::Parameters),
                                   std::to_string(shape->parameters.size())});
        });
    }
    // One entry per parameter, added before any continue in the loop, so that values[i] belongs to
    // parameter i even when that one is omitted, surplus or of the wrong kind.
    std::vector<std::vector<std::string>> values;
    for (std::size_t i = 0; i < params.size(); ++i) {
        values.emplace_back();
        const std::uint32_t node = params[i];
        const ParamKind kind = view[node].kind;
        if (i >= shape->parameters.size())
            continue;
        const HeaderKind want = shape->parameters.begin()[i];
        const std::string number = std::to_string(i + 1);
        const char *where = m_base + view[node].begin;
        if (kind == ParamKind::Omitted) {
            if (want != K::OptionalText && want != K::OptionalTextList)
                report(Fault::HeaderParameterOmitted, where, [&] {
                    return faultArguments({number, entity});
                });
            continue;
        }
        Word got = Word::Text;   // Text: the kind wanted
        std::size_t longest = 0; // characters of its longest string
        // Measures the string after decoding, so the limit counts characters of the text and not
        // the bytes of its encoded form in the file.
        auto keep = [&](std::uint32_t string) {
            values.back().push_back(view.string(string));
            longest = std::max(longest, characters(values.back().back()));
        };
        if (want == K::Text || want == K::OptionalText) {
            if (kind == ParamKind::String)
                keep(node);
            else
                got = kindName(kind);
        } else if (kind != ParamKind::List) {
            got = kindName(kind);
        } else {
            const std::vector<std::uint32_t> items = view.children(node);
            if (items.empty() && want != K::TextLists) {
                report(Fault::HeaderListEmpty, where, [&] {
                    return faultArguments({number, entity});
                });
            }
            // Good strings are kept even beside wrong items: ('a', 5, 'b') keeps a and b and
            // yields a single kind fault for the whole parameter.
            for (const std::uint32_t item : items) {
                if (want != K::TextLists && view[item].kind == ParamKind::String) {
                    keep(item);
                    continue;
                }
                // For a list of lists, each item must itself be a list of strings only; an empty
                // inner list passes. These strings are neither kept nor measured.
                bool strings = want == K::TextLists && view[item].kind == ParamKind::List;
                for (const std::uint32_t inner :
                     strings ? view.children(item) : std::vector<std::uint32_t>())
                    strings = strings && view[inner].kind == ParamKind::String;
                if (!strings)
                    got = Word::AListOfOtherValues;
            }
        }
        if (got != Word::Text) {
            const Word wanted = want == K::Text || want == K::OptionalText ? Word::AString
                                : want == K::TextLists ? Word::AListOfStringLists
                                                       : Word::AListOfStrings;
            report(kindFault, where, [&] { return faultArguments({number, entity, got, wanted}); });
        }
        // The limit itself is allowed: with 256, a string of 256 characters passes and one of 257
        // is reported, once per parameter with the longest length.
        if (shape->maxCharacters != 0 && longest > shape->maxCharacters) {
            report(Fault::HeaderStringTooLong, where, [&] {
                return faultArguments({number, entity, std::to_string(longest),
                                       std::to_string(shape->maxCharacters)});
            });
        }
    }
    if (optional)
        return; // read, not kept
    // Comes after all the checks, so faults are still reported when the header's values are not
    // wanted.
    if (m_ignoreHeader)
        return;
    // Missing, omitted and wrongly typed parameters all give an empty string, so the fields below
    // can be filled whatever the count was.
    auto text = [&](std::size_t i) -> std::string {
        return i < values.size() && !values[i].empty() ? values[i].front() : std::string();
    };
    auto list = [&](std::size_t i) -> std::vector<std::string> {
        return i < values.size() ? values[i] : std::vector<std::string>();
    };
    Header &h = m_out.header;
    // Only ranks 0 to 2 get here. A repeated entity is not stopped by its fault, so the later one
    // replaces all the fields of the earlier, even with empty values.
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

} // namespace kelvornis::step::detail
