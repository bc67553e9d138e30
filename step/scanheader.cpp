// The scanner's header entities: FILE_DESCRIPTION, FILE_NAME and FILE_SCHEMA judged against
// the parameters they must have and kept, decoded, in the Header; edition-3 ones read, not judged.

#include "step/scanner.h"

#include "step/parameters.h"
#include "step/strings.h"

#include <algorithm>
#include <iterator>

namespace kelvornis::step::detail {

namespace {

// The kinds of the parameters of the header entities every file has (kHeaderEntityNames), in
// their order.
enum class HeaderKind { Text, TextList };
// A header entity's index in kHeaderEntities is also its index in m_sawHeaderEntity and the value
// kept in m_lastHeaderEntity.
struct HeaderEntity
{
    std::string_view name;
    std::initializer_list<HeaderKind> parameters;
};
// The order is the one the entities must have in the file, and readHeaderEntity stores values by
// these indices (0, 1, otherwise 2), so reordering or adding rows means changing its branches and
// its loop bound too.
const HeaderEntity kHeaderEntities[3] = {
    {kHeaderEntityNames[0], {HeaderKind::TextList, HeaderKind::Text}},
    {kHeaderEntityNames[1],
     {HeaderKind::Text, HeaderKind::Text, HeaderKind::TextList, HeaderKind::TextList,
      HeaderKind::Text, HeaderKind::Text, HeaderKind::Text}},
    {kHeaderEntityNames[2], {HeaderKind::TextList}},
};
// Edition 3 adds these; they are read, not judged.
constexpr std::string_view kEdition3HeaderEntities[]
    = {"FILE_POPULATION", "SECTION_LANGUAGE", "SECTION_CONTEXT"};

// The texts are worded to fit into the HeaderParameterKind message. None is empty, because the
// caller takes an empty text to mean that the kind was right.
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

} // namespace

// Goes over the entity twice: scanParams finds where it closes, then ParameterView parses that
// stretch for the values. An entity that never closes is reported and dropped before it counts as
// seen; one with wrong parameters is still kept, with empty values in their place.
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
    // scanParams starts inside the parentheses, so the level of the opening one is pushed here,
    // while pos() still stands on it.
    m_levels.push_back(Level{pos(), 0, false});
    seek(pos() + 1);
    const ParamStop stop = scanParams<Mode::Skip>();
    if (stop != ParamStop::Closed) {
        // A semicolon belongs to the broken entity and is passed; at a new record the position
        // stays, so that the record can still be read.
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
    // Just past the closing parenthesis, taken before blanks are skipped: the end of the stretch
    // parsed below.
    const char *close = pos();
    if (!skipBlanks())
        return;
    if (pos() < m_end && *pos() == ';') {
        seek(pos() + 1);
    } else {
        // Nothing is skipped for a missing semicolon, and the entity is judged as usual.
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
    // A repeated entity is reported as such only, not also for its order. Neither fault stops the
    // reading.
    if (m_sawHeaderEntity[which]) {
        report(Fault::HeaderEntityTwice, at,
               [&] { return faultMessage(Fault::HeaderEntityTwice, {quoted(entity)}); });
    } else if (which < m_lastHeaderEntity) {
        report(Fault::HeaderEntityOrder, at, [&] {
            return faultMessage(Fault::HeaderEntityOrder,
                                {quoted(entity), quoted(kHeaderEntities[m_lastHeaderEntity].name)});
        });
    }
    m_sawHeaderEntity[which] = true;
    // The highest index so far, not the latest: after 0, 2, 1 it stays 2, so the 1 is reported
    // against 2.
    m_lastHeaderEntity = std::max(m_lastHeaderEntity, which);

    // Its parameters: their number and kinds, then their values.
    const ParameterView view
        = ParameterView::parse(m_text.text(), static_cast<std::uint64_t>(at - m_base),
                               static_cast<std::uint64_t>(close - m_base));
    if (view.entities().empty())
        return;
    const std::vector<std::uint32_t> params = view.children(view.entities()[0].list);
    const HeaderEntity &shape = kHeaderEntities[which];
    // A wrong count doesn't end the judging: surplus parameters are passed over below, and missing
    // ones come out empty.
    if (params.size() != shape.parameters.size()) {
        report(Fault::HeaderParameterCount, at, [&] {
            return faultMessage(Fault::HeaderParameterCount,
                                {entity, plural(params.size(), "parameter", "parameters"),
                                 std::to_string(shape.parameters.size())});
        });
    }
    std::vector<std::vector<std::string>> values;
    for (std::size_t i = 0; i < params.size(); ++i) {
        // Added before any check, so that values[i] belongs to parameter i even when an earlier
        // one was omitted or of the wrong kind.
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
        // Stays empty while the parameter fits; otherwise says what was found instead.
        std::string_view got;
        if (want == HeaderKind::Text) {
            if (kind == ParamKind::String)
                values.back().push_back(view.string(node));
            else
                got = kindName(kind);
        } else if (kind != ParamKind::List) {
            got = kindName(kind);
        } else {
            // The strings are kept even beside other values: ('a', 3, 'b') gives a and b and one
            // report, however many items are wrong. An empty list passes without a report.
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
    // Only the storing is left out; the faults above are reported either way.
    if (m_ignoreHeader)
        return;
    // An omitted, missing or mistyped parameter gives the same empty string as ''.
    auto text = [&](std::size_t i) -> std::string {
        return i < values.size() && !values[i].empty() ? values[i].front() : std::string();
    };
    auto list = [&](std::size_t i) -> std::vector<std::string> {
        return i < values.size() ? values[i] : std::vector<std::string>();
    };
    // Every field of the entity is assigned, so a repeated one replaces all earlier values, even
    // with empty ones. The has flags tell that the entity was read, not that its parameters were
    // right.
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

} // namespace kelvornis::step::detail
