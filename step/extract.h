#pragma once

// Cutting records out of a file: the closure of some records under their references, and a
// complete file holding just that closure under the source's header.

#include "step/records.h"

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace kelvornis::step {

struct UndefinedReference
{
    RecordIndex record;   // the record holding the reference
    std::uint64_t number; // the number no record defines
};

struct Closure
{
    // The roots and every record they reach through references, each once, in file order.
    std::vector<RecordIndex> records;
    // The references met on the way that no record defines, in file order.
    std::vector<UndefinedReference> undefined;
};

// Iterative: no depth of the graph can exhaust the stack. Roots must be below records.size().
Closure closureOf(const Records &records, std::span<const RecordIndex> roots);

// The HEADER section as written, "HEADER;" to "ENDSEC;"; empty when the file has none that was
// read whole.
std::string_view headerSection(const Records &records);

// Written in place of a header when the source has none.
inline constexpr std::string_view kMinimalHeader = "HEADER;\n"
                                                   "FILE_DESCRIPTION((''),'2;1');\n"
                                                   "FILE_NAME('','',(''),(''),'','','');\n"
                                                   "FILE_SCHEMA((''));\n"
                                                   "ENDSEC;";

// Writes a whole exchange file: "ISO-10303-21;", the source's header section unchanged,
// "DATA;", the closure's records as they stand in the source, one after another in file
// order, "ENDSEC;" and "END-ISO-10303-21;". Lines end with LF. Sink: void write(string_view).
template<typename Sink> void writeExtract(const Records &records, const Closure &closure, Sink &out)
{
    out.write("ISO-10303-21;\n");
    const std::string_view header = headerSection(records);
    out.write(header.empty() ? kMinimalHeader : header);
    out.write("\nDATA;\n");
    for (const RecordIndex r : closure.records) {
        out.write(records.source(r));
        out.write("\n");
    }
    out.write("ENDSEC;\nEND-ISO-10303-21;\n");
}

} // namespace kelvornis::step
