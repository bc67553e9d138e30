/*
 * Finds the record a document line lies in and describes it as tooltip text. recordOnLine searches
 * the records by starting line; its index can then go to recordToolTip, which pairs the record's
 * parameters with the schema's attribute names. Values pass through shownValue, which keeps each
 * on one line and within a length limit.
 */
#include "ui/recordtooltip.h"

#include "step/read/parameters.h"
#include "step/read/printable.h"
#include "step/schema/recordnames.h"

namespace kelvornis {

std::optional<step::RecordIndex> recordOnLine(const step::Records &records, LineNumber line)
{
    std::size_t low = 0;
    std::size_t high = records.size();
    while (low < high) {
        const std::size_t middle = (low + high) / 2;
        if (records.line(static_cast<step::RecordIndex>(middle)) <= SourceLine(line + 1))
            low = middle + 1;
        else
            high = middle;
    }
    if (low == 0)
        return std::nullopt;
    const auto r = static_cast<step::RecordIndex>(low - 1);
    // Past the record's end (a comment, the end of the section): none.
    const std::uint64_t end = records.end(r);
    // end is one past the record's last byte, so the byte before it gives the last line.
    if (records.text().lineAt(end > 0 ? end - 1 : 0) < line)
        return std::nullopt;
    return r;
}

namespace {

// A value on one line, cut short at a character's boundary.
std::string shownValue(std::string_view bytes)
{
    std::string text = step::recordText(bytes, {.decode = true, .escape = true});
    for (char &c : text) {
        if (c == '\n')
            c = ' ';
    }
    if (text.size() > kMaxToolTipValue) {
        std::size_t cut = kMaxToolTipValue;
        // A continuation byte at the cut means a character straddles it: an "ü" in bytes 119 and
        // 120 moves the cut back to 119 and is dropped whole.
        while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
            --cut;
        text.resize(cut);
        text += "…";
    }
    return text;
}

} // namespace

std::string recordToolTip(const step::Records &records, step::RecordIndex r,
                          const step::schema::Schema *schema, const std::string &noSchema)
{
    std::string out = "#" + std::to_string(records.number(r).value()) + " "
                      + std::string(records.typeName(records.type(r)));
    if (!schema)
        return out + "\n" + noSchema;
    const step::ParameterView view = step::parametersOf(records, r);
    const std::vector<step::schema::NamedPart> parts = step::schema::namedParts(*schema, view);
    const bool complex = !records.typeParts(records.type(r)).empty() || parts.size() != 1;
    std::size_t lines = 0;
    const auto line = [&](const std::string &text) {
        // Lines are counted even when not written, so the "…" appears once, at the 41st, and later
        // ones add nothing. Part headings count too.
        if (lines++ < kMaxToolTipLines)
            out += "\n" + text;
        else if (lines == kMaxToolTipLines + 1)
            out += "\n…";
    };
    for (const step::schema::NamedPart &part : parts) {
        const std::string indent = complex ? "  " : "";
        const std::string type = part.type.empty() ? std::string("?") : std::string(part.type);
        if (complex)
            line(type + ":");
        // A part without a type name is not reported here; its values are still listed, under "?"
        // when there are headings.
        if (!part.entity && !part.type.empty()) {
            line(indent + type + " ist im Schema " + std::string(schema->name())
                 + " nicht deklariert");
            continue;
        }
        for (std::size_t k = 0; k < part.values.size(); ++k) {
            const step::schema::NamedValue &v = part.values[k];
            const std::string name
                = v.attribute ? std::string(v.name) : "(Wert " + std::to_string(k + 1) + ")";
            line(indent + name + " = " + shownValue(view.bytes(v.node)));
        }
    }
    return out;
}

} // namespace kelvornis
