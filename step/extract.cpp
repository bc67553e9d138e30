#include "step/extract.h"

#include <cstddef>

namespace kelvornis::step {

Closure closureOf(const Records &records, std::span<const RecordIndex> roots)
{
    const std::size_t n = records.size();
    std::vector<std::uint64_t> seen((n + 63) / 64, 0);
    auto mark = [&](RecordIndex r) {
        std::uint64_t &word = seen[r / 64];
        const std::uint64_t bit = std::uint64_t(1) << (r % 64);
        if (word & bit)
            return false;
        word |= bit;
        return true;
    };

    Closure closure;
    std::vector<RecordIndex> pending;
    std::size_t count = 0;
    for (const RecordIndex root : roots) {
        if (mark(root)) {
            pending.push_back(root);
            ++count;
        }
    }
    bool anyUndefined = false;
    while (!pending.empty()) {
        const RecordIndex r = pending.back();
        pending.pop_back();
        for (const RecordIndex target : records.references(r)) {
            if (target == kUndefined)
                anyUndefined = true;
            else if (mark(target)) {
                pending.push_back(target);
                ++count;
            }
        }
    }

    closure.records.reserve(count);
    for (std::size_t w = 0; w < seen.size(); ++w) {
        for (std::uint64_t bits = seen[w]; bits != 0; bits &= bits - 1) {
            const auto r = static_cast<RecordIndex>(w * 64 + unsigned(__builtin_ctzll(bits)));
            closure.records.push_back(r);
        }
    }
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
}

std::string_view headerSection(const Records &records)
{
    const Header &h = records.header();
    if (!h.hasSection || h.sectionEnd <= h.sectionBegin)
        return {};
    return records.text().text().substr(h.sectionBegin, h.sectionEnd - h.sectionBegin);
}

} // namespace kelvornis::step
