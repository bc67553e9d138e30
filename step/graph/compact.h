#pragma once

// Compacting a file: records that say the same (the same structural hash) merged into the first
// of them, records that nothing uses and that mean nothing on their own removed, and the rest
// numbered densely, written as a file of its own.

#include "step/graph/structuralhash.h"
#include "step/read/records.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kelvornis::step {

struct CompactOptions
{
    bool dropUnreferenced = false;
    bool renumber = false;
};

// What becomes of each record: kept (its new number), or merged into / dropped.
struct CompactPlan
{
    // By record: the record that stands for it (itself when kept or dropped).
    std::vector<RecordIndex> keeper;
    std::vector<std::uint8_t> dropped; // by record: removed as unreferenced
    // By record, for kept ones: the number written.
    std::vector<std::uint64_t> number;
    std::size_t merged = 0;
    std::size_t droppedCount = 0;
};

// The simple types that carry no meaning on their own, which --drop-unreferenced may remove when
// nothing uses them: points, directions, vectors, placements, and the pieces of styles.
bool isDroppableType(std::string_view type);

// The references in a record's bytes, as referencesIn finds them, into out: records written
// plainly located by a search for '#' past their strings, the rest by referencesIn.
// O(bytes of the record); throws std::bad_alloc only.
void locateReferences(std::string_view recordBytes, std::vector<ReferenceAt> &out);

// Records on a reference cycle are never merged (two members of one cycle may say the same, and
// merging them would make another cycle). O(records log records).
CompactPlan planCompaction(const Records &records, const StructuralHashes &hashes,
                           const CompactOptions &options);

// Writes the compacted file: "ISO-10303-21;", the source's header section as it stands, "DATA;",
// the kept records in file order with their references redirected and renumbered (numbers no
// record defines as written), "ENDSEC;" and "END-ISO-10303-21;", every line ending as the
// source's first line does. Sink: void write(string_view). Throws what out.write throws.
template<typename Sink>
void writeCompacted(const Records &records, const CompactPlan &plan, Sink &out);

} // namespace kelvornis::step

#include "step/graph/extract.h"

namespace kelvornis::step {

template<typename Sink>
void writeCompacted(const Records &records, const CompactPlan &plan, Sink &out)
{
    const std::string_view eol = lineEndingOf(records);
    auto line = [&](std::string_view text) {
        writeWithLineEnding(out, text, eol);
        out.write(eol);
    };
    line("ISO-10303-21;");
    const std::string_view header = headerSection(records);
    line(header.empty() ? kMinimalHeader : header);
    line("DATA;");
    std::string record;
    std::vector<ReferenceAt> refs;
    // The text written is given back behind (it is read once here, a big file need not stay).
    std::uint64_t forgotten = records.size() > 0 ? records.begin(0) : 0;
    for (RecordIndex r = 0; r < records.size(); ++r) {
        if ((r & 0xFFF) == 0 && records.begin(r) > forgotten + (std::uint64_t(8) << 20)) {
            records.text().forgetPages(forgotten, records.begin(r));
            forgotten = records.begin(r);
        }
        if (plan.keeper[r] != r || plan.dropped[r])
            continue;
        const std::string_view bytes = records.source(r);
        auto digitsEnd = [&](std::size_t at) {
            std::size_t e = at + 1;
            while (e < bytes.size() && bytes[e] >= '0' && bytes[e] <= '9')
                ++e;
            return e;
        };
        record.assign("#");
        record += std::to_string(plan.number[r]);
        std::size_t at = digitsEnd(0);
        locateReferences(bytes, refs);
        // The reader's table holds the same references in the same order, resolved.
        const std::span<const RecordIndex> resolved = records.references(r);
        const bool inOrder = resolved.size() == refs.size();
        for (std::size_t k = 0; k < refs.size(); ++k) {
            const ReferenceAt &ref = refs[k];
            record.append(bytes.substr(at, ref.offset - at));
            std::optional<RecordIndex> target;
            if (inOrder && resolved[k] != kUndefined)
                target = resolved[k];
            else if (!inOrder)
                target = records.find(RecordNumber(ref.number));
            record += '#';
            record += std::to_string(target ? plan.number[plan.keeper[*target]] : ref.number);
            at = digitsEnd(ref.offset);
        }
        record.append(bytes.substr(at));
        line(record);
    }
    line("ENDSEC;");
    line("END-ISO-10303-21;");
}

} // namespace kelvornis::step
