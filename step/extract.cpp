/*
 * Collects the records reachable from a set of roots by following references, and reads two things
 * from the file's text: its line ending and its header section. The walk works on resolved record
 * indices and goes back to the records' bytes only when a reference resolved to nothing. The two
 * text readers are independent of the walk.
 */
#include "step/extract.h"

#include "core/exceptions.h"
#include "step/navigate.h"

#include <cstddef>

namespace kelvornis::step {

Closure closureOf(const Records &records, std::span<const RecordIndex> roots)
{
    return outOfMemoryAsException([&] {
        RecordSet seen(records.size());
        Closure closure;
        std::vector<RecordIndex> pending;
        for (const RecordIndex root : roots) {
            // Marked as seen when pushed, not when popped, so a record enters the stack at most
            // once: duplicate roots and reference cycles still terminate.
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
                // Entry k in both lists is the same reference, so the index marks it undefined and
                // the bytes give its number. A number repeated in a record is listed each time.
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
    const SourceText &text = records.text();
    if (text.lineCount() == 0)
        return "\n";
    // For "ISO-10303-21;\r\n" the line has 13 bytes and the next starts at 15, leaving the two
    // ending bytes.
    const std::string_view first = text.line(0);
    const std::string_view ending
        = text.text().substr(first.size(), text.lineStart(1) - first.size());
    return ending == "\r\n" ? "\r\n" : ending == "\r" ? "\r" : "\n";
}

std::string_view headerSection(const Records &records)
{
    const Header &h = records.header();
    if (!h.hasSection || h.sectionEnd <= h.sectionBegin)
        return {};
    return records.text().text().substr(h.sectionBegin, h.sectionEnd - h.sectionBegin);
}

} // namespace kelvornis::step
