#pragma once

// Cutting records out of a file: the closure of some records under their references, and a
// complete file holding just that closure under the source's header.

#include "step/read/records.h"

#include <cstdint>
#include <cstring>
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
// O(records / 64 + the closure's references), and the bytes of its records that hold undefined
// references. Throws EOutOfMemory.
Closure closureOf(const Records &records, std::span<const RecordIndex> roots);

// The HEADER section as written, "HEADER;" to "ENDSEC;"; empty when the file has none that was
// read whole. O(1), throws nothing.
std::string_view headerSection(const Records &records);

// Written in place of a header when the source has none.
inline constexpr std::string_view kMinimalHeader = "HEADER;\n"
                                                   "FILE_DESCRIPTION((''),'2;1');\n"
                                                   "FILE_NAME('','',(''),(''),'','','');\n"
                                                   "FILE_SCHEMA((''));\n"
                                                   "ENDSEC;";

// The line ending of the source: that of its first line, "\r\n", "\n" or "\r"; "\n" when
// it has none. O(length of the first line), throws nothing.
std::string_view lineEndingOf(const Records &records);

// Writes text with each of its line breaks (CR LF, LF or CR) as eol. Sink: void
// write(string_view). O(bytes); throws what out.write throws.
template<typename Sink>
void writeWithLineEnding(Sink &out, std::string_view text, std::string_view eol)
{
    // Two searches for one byte each (find_first_of calls memchr on its set for every byte).
    auto nextBreak = [&](std::size_t from) {
        const char *at = text.data() + from;
        const std::size_t left = text.size() - from;
        const void *lf = std::memchr(at, '\n', left);
        const std::size_t upTo
            = lf != nullptr ? static_cast<std::size_t>(static_cast<const char *>(lf) - at) : left;
        const void *cr = std::memchr(at, '\r', upTo);
        if (cr != nullptr)
            return from + static_cast<std::size_t>(static_cast<const char *>(cr) - at);
        return lf != nullptr ? from + upTo : std::string_view::npos;
    };
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t brk = nextBreak(i);
        if (brk == std::string_view::npos) {
            out.write(text.substr(i));
            return;
        }
        out.write(text.substr(i, brk - i));
        out.write(eol);
        i = brk + (text[brk] == '\r' && brk + 1 < text.size() && text[brk + 1] == '\n' ? 2 : 1);
    }
}

// Writes a whole exchange file: "ISO-10303-21;", the source's header section unchanged,
// "DATA;", the closure's records as they stand in the source, one after another in file
// order, "ENDSEC;" and "END-ISO-10303-21;". Every line, also inside the header and the
// records, ends as the source's first line does (lineEndingOf). Sink: void write(string_view).
// O(bytes written); throws what out.write throws. releaseBehind: the text's pages behind the
// records written are given back every kExtractReleaseBytes (SourceText::forgetPages), for a
// program that writes one extract of a big file and ends.
inline constexpr std::uint64_t kExtractReleaseBytes = std::uint64_t(32) << 20;
template<typename Sink>
void writeExtract(const Records &records, const Closure &closure, Sink &out,
                  bool releaseBehind = false)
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
    std::uint64_t releasedTo = 0;
    for (const RecordIndex r : closure.records) {
        if (releaseBehind && records.begin(r) >= releasedTo + kExtractReleaseBytes) {
            records.text().forgetPages(releasedTo, records.begin(r));
            releasedTo = records.begin(r);
        }
        line(records.source(r));
    }
    line("ENDSEC;");
    line("END-ISO-10303-21;");
}

} // namespace kelvornis::step
