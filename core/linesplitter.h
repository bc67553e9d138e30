#pragma once

#include "core/pagearray.h"
#include "core/parallel.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace kelvornis {

// Index of a line in a source text, 0 is the top line.
using LineNumber = std::uint32_t;
// Numbers from here on are never lines: line lists use them as marks of their own.
inline constexpr LineNumber kFirstReservedLineNumber = 0xFFFFFFFEu;

// Where the lines of a text start.
//
// A line runs up to the next CR, LF or NUL; after it one CR and then one LF are skipped, so CR LF,
// LF and CR each end a line while LF CR and CR CR LF give an empty line. The first NUL ends the
// text. A terminator at the very end makes no empty last line.
//
// 4 bytes a line: the low 32 bits of each start, and for texts past 4 GiB a short list of where
// the high bits change.
class LineTable
{
public:
    // Called from the thread that splits it with each stretch [begin, end) of the bytes before
    // it is split (done false: a mapped file may bring its pages in at once) and after (done
    // true: it may give them back).
    using Pages = std::function<void(std::uint64_t begin, std::uint64_t end, bool done)>;

    // Splits data[0, size). Throws EOutOfResources when the text has more lines than a
    // LineNumber can count or the table cannot be had.
    LineTable(const char *data, std::uint64_t size, const LoadOptions &options,
              const Pages &pages = {});
    LineTable() = default;

    std::size_t lineCount() const { return m_lineCount; }
    // Bytes up to the first NUL.
    std::uint64_t textSize() const { return m_textSize; }
    // Offset of line i's first byte; lineStart(lineCount()) is textSize().
    std::uint64_t lineStart(std::size_t i) const
    {
        std::uint64_t high = 0;
        if (!m_highParts.empty())
            high = highPartOf(i);
        return high | m_lowStarts[i];
    }
    // The line that holds offset pos. O(log lines).
    std::size_t lineAt(std::uint64_t pos) const;
    std::size_t bytesUsed() const { return m_lowStarts.capacity() * sizeof(std::uint32_t); }

private:
    std::uint64_t highPartOf(std::size_t i) const;

    PageArray<std::uint32_t> m_lowStarts; // one more than lines: the end of the text
    // (first line, high 32 bits) wherever the high part changes.
    std::vector<std::pair<std::size_t, std::uint64_t>> m_highParts;
    std::size_t m_lineCount = 0;
    std::uint64_t m_textSize = 0;
};

} // namespace kelvornis
