/*
 * Collects the records reachable from a set of roots and picks out of the source text its header
 * section and its line ending, which a file made of those records needs. The closure walk runs on
 * the reference tables alone and goes back to a record's text just for the numbers behind
 * undefined references. The text helpers return views, so what they cut from the source is valid
 * no longer than that text.
 */
#include "step/graph/extract.h"

#include "core/exceptions.h"
#include "step/graph/navigate.h"

#include <cstddef>

namespace kelvornis::step {

Closure closureOf(const Records &records, std::span<const RecordIndex> roots)
{
    return outOfMemoryAsException([&] {
        RecordSet seen(records.size());
        Closure closure;
        std::vector<RecordIndex> pending;
        for (const RecordIndex root : roots) {
            // Records are marked when pushed, not when popped, so each is on the stack at most
            // once: repeated roots and reference cycles end here.
            if (seen.insert(root))
                pending.push_back(root);
        }
        bool anyUndefined = false;
        while (!pending.empty()) {
            const RecordIndex r = pending.back();
            pending.pop_back();
            for (const RecordIndex target : records.references(r)) {
                if (target == kUndefined)
                    anyUndefined = true;
                else if (seen.insert(target))
                    pending.push_back(target);
            }
        }
        // The stack pops in no useful order; reading the set back gives file order, which
        // closure.undefined then inherits.
        closure.records = seen.members();
        if (anyUndefined) {
            // Rare: the numbers are read again from the records' bytes, which the tables match
            // reference for reference.
            for (const RecordIndex r : closure.records) {
                const auto refs = records.references(r);
                bool here = false;
                for (const RecordIndex target : refs)
                    here = here || target == kUndefined;
                if (!here)
                    continue;
                const std::vector<ReferenceAt> located = referencesIn(records.source(r));
                for (std::size_t k = 0; k < refs.size() && k < located.size(); ++k) {
                    if (refs[k] == kUndefined)
                        closure.undefined.push_back({r, located[k].number});
                }
            }
        }
        return closure;
    });
}

std::string_view lineEndingOf(const Records &records)
{
    // Read from the bytes, not from the line table, which need not be split yet.
    const std::string_view text = records.text().text();
    const std::size_t brk = text.find_first_of("\r\n");
    if (brk == std::string_view::npos || text[brk] == '\n')
        return "\n";
    // A CR counts as CR LF only with an LF right behind it: "A;\r\nB" has its break at 2 and '\n'
    // at 3. A CR as the last byte gives "\r".
    return brk + 1 < text.size() && text[brk + 1] == '\n' ? "\r\n" : "\r";
}

std::string_view headerSection(const Records &records)
{
    const Header &h = records.header();
    // Without this check an end before the begin would wrap the unsigned length and take the rest
    // of the text.
    if (!h.hasSection || h.sectionEnd <= h.sectionBegin)
        return {};
    return records.text().text().substr(h.sectionBegin, h.sectionEnd - h.sectionBegin);
}

} // namespace kelvornis::step
