#pragma once

// Copies of a STEP text that say the same with other bytes: other instance numbers, the records
// in another order, reals in another notation. What the structural hash and diff must see
// through.

#include "step/read/parameters.h"
#include "step/read/records.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <string>
#include <tuple>
#include <vector>

namespace kelvornis::step::test {

struct Rewriting
{
    bool renumber = true; // record i of n becomes #(3 * (n - i) + 7)
    bool reverse = false; // the records in reverse order
    bool renote = false;  // every real in shortest scientific notation, "2.5E+00"
};

struct RewrittenText
{
    std::string text;
    std::vector<std::uint64_t> numbers; // the new number of each record of the source, by index
};

// Another notation of a real's value that reads back as the same double.
inline std::string renotedReal(double value)
{
    char buffer[64];
    const auto [end, ec]
        = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    std::string s(buffer, ec == std::errc() ? end : buffer);
    const std::size_t e = s.find('e');
    std::string mantissa = s.substr(0, e);
    if (mantissa.find('.') == std::string::npos)
        mantissa += '.';
    return mantissa + "E" + s.substr(e + 1);
}

// A text with one data section and no references to numbers it does not define.
inline RewrittenText rewritten(const std::string &source, const Rewriting &how)
{
    const Records records = Records::read(Document::fromBytes(source));
    const std::size_t n = records.size();
    RewrittenText out;
    out.numbers.resize(n);
    std::map<std::uint64_t, std::uint64_t> renumbered;
    for (RecordIndex r = 0; r < n; ++r) {
        out.numbers[r] = how.renumber ? 3 * (n - r) + 7 : records.number(r).value();
        renumbered[records.number(r).value()] = out.numbers[r];
    }
    if (n == 0) {
        out.text = source;
        return out;
    }
    out.text = source.substr(0, records.begin(0));
    std::vector<RecordIndex> order(n);
    for (RecordIndex r = 0; r < n; ++r)
        order[r] = how.reverse ? static_cast<RecordIndex>(n - 1 - r) : r;
    for (const RecordIndex r : order) {
        const std::string_view bytes = records.source(r);
        const std::uint64_t begin = records.begin(r);
        // (offset in the record, bytes replaced, replacement)
        std::vector<std::tuple<std::size_t, std::size_t, std::string>> edits;
        auto digitsAfterHash = [&](std::size_t at) {
            std::size_t k = at + 1;
            while (k < bytes.size() && bytes[k] >= '0' && bytes[k] <= '9')
                ++k;
            return k - at;
        };
        edits.emplace_back(0, digitsAfterHash(0), "#" + std::to_string(out.numbers[r]));
        for (const ReferenceAt &ref : referencesIn(bytes)) {
            const auto it = renumbered.find(ref.number);
            const std::uint64_t number = it == renumbered.end() ? ref.number : it->second;
            edits.emplace_back(ref.offset, digitsAfterHash(ref.offset),
                               "#" + std::to_string(number));
        }
        if (how.renote) {
            const ParameterView view = parametersOf(records, r);
            for (std::uint32_t i = 0; i < view.size(); ++i) {
                if (view[i].kind != ParamKind::Real)
                    continue;
                if (const auto v = view.real(i))
                    edits.emplace_back(view[i].begin - begin, view[i].end - view[i].begin,
                                       renotedReal(*v));
            }
        }
        std::sort(edits.begin(), edits.end());
        std::size_t at = 0;
        for (const auto &[offset, length, replacement] : edits) {
            out.text.append(bytes.substr(at, offset - at));
            out.text += replacement;
            at = offset + length;
        }
        out.text.append(bytes.substr(at));
        out.text += '\n';
    }
    out.text += source.substr(records.end(static_cast<RecordIndex>(n - 1)));
    return out;
}

} // namespace kelvornis::step::test
