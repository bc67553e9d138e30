#pragma once

#include "core/parallel.h"
#include "core/sourcetext.h"
#include "core/tagged.h"

#include <cstdint>
#include <span>
#include <vector>

namespace kelvornis {

// A line of a text as people count it: 1 is the first (the window's LineNumber, an index into
// its line table, counts from 0).
struct SourceLineTag;
using SourceLine = Tagged<SourceLineTag, std::uint64_t>;

// A place in a text as people count it: 1-based line and column (the column in bytes).
// A pass over a text that gives its pages back behind it (releaseBehind) does so every this many
// bytes: few enough calls, and little of the text (and of what the system maps around a page at
// once) held behind the pass. The line count and the record reader both step by it.
inline constexpr std::uint64_t kReleaseStep = std::uint64_t(2) << 20;

struct TextPlace
{
    SourceLine line;
    std::uint64_t column = 0;
};

// The line and column of each byte offset of source's text, in the order given (an offset past
// the end is on the last line). By the rules of the line table: a line ends at CR, LF or CR LF, and
// a terminator at the very end starts no line.
//
// A text already split into lines answers from its table, O(log lines) a place. One that is not
// (read with LoadOptions::lazyLines) is not split for this: the lines are counted in one pass up
// to the last place, O(that many bytes + places log places), with no memory for lines; with
// releaseBehind, the pages behind the pass are given back as it goes (see releasePages), for a
// reader that has read the text once already. Up to a last place from parallelBytes on, threads
// count, one for each parallelBytes / 2 up to it as far as allowed (partsFor), each its share of
// the places (at least two with forceTwoThreads, for tests). Throws std::bad_alloc only.
std::vector<TextPlace> placesOf(const SourceText &source, std::span<const std::uint64_t> offsets,
                                bool releaseBehind = false,
                                std::uint64_t parallelBytes = kParallelBytes,
                                bool forceTwoThreads = false);

} // namespace kelvornis
