#pragma once

#include "core/pagearray.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kelvornis {

class InstanceIndex;

// Texts from this many bytes on are split and indexed by two threads; below it starting a thread
// costs more than it saves. Tests and fuzzers lower it to reach the two-thread path cheaply.
inline std::uint64_t parallelTextBytes = 8 << 20;

// Index of a line in a source text, 0 is the top line.
using LineNumber = std::uint32_t;

// The immutable bytes of one loaded file, split into lines.
//
// A line runs up to the next CR, LF or NUL; after it one CR and then one LF are skipped, so CR LF,
// LF and CR each end a line while LF CR and CR CR LF give an empty line. The first NUL ends the
// text. A terminator at the very end makes no empty last line. Bytes are kept as they are.
//
// The bytes of a regular file are mapped, not copied; the line table costs 4 bytes a line. Should
// another program truncate the file meanwhile, its lost bytes read as NULs (no SIGBUS).
class SourceText
{
public:
    // Reads a file. Throws EFOpenError (with fileName as given) when it cannot be opened or
    // read; EOutOfResources when it has more lines than a LineNumber can count.
    static std::shared_ptr<const SourceText> fromFile(const std::string &fileName);
    // Splits bytes held in memory, by the same rules.
    static std::shared_ptr<const SourceText> fromBytes(std::string bytes);

    ~SourceText();
    SourceText(const SourceText &) = delete;
    SourceText &operator=(const SourceText &) = delete;

    std::size_t lineCount() const { return m_lineCount; }
    // Line i without its terminator; i must be below lineCount(). O(1).
    std::string_view line(std::size_t i) const
    {
        const std::uint64_t start = lineStart(i);
        std::uint64_t end = lineStart(i + 1);
        // The terminator is the last one or two bytes before the next line; a line holds no CR/LF.
        if (end > start && m_data[end - 1] == '\n')
            --end;
        if (end > start && m_data[end - 1] == '\r')
            --end;
        return {m_data + start, static_cast<std::size_t>(end - start)};
    }
    // The text up to the first NUL: every line and terminator.
    std::string_view text() const { return {m_data, static_cast<std::size_t>(m_textSize)}; }
    // Byte offset of line i's first byte; lineStart(lineCount()) is text().size().
    std::uint64_t lineStart(std::size_t i) const
    {
        std::uint64_t high = 0;
        if (!m_highParts.empty())
            high = highPartOf(i);
        return high | m_lineStarts[i];
    }
    // The line that holds byte offset pos of text(). O(log lines).
    std::size_t lineAt(std::uint64_t pos) const;
    // Size of the file's bytes (including what follows a NUL).
    std::uint64_t byteSize() const { return m_byteSize; }

    // The instance index, built on first use (once per text).
    const InstanceIndex &index() const;

private:
    SourceText() = default;
    void split();
    std::uint64_t highPartOf(std::size_t i) const;

    const char *m_data = nullptr;
    std::uint64_t m_byteSize = 0;
    std::uint64_t m_textSize = 0;
    std::size_t m_lineCount = 0;
    // Low 32 bits of every line start, plus one entry for the end of the text.
    PageArray<std::uint32_t> m_lineStarts;
    // For texts past 4 GiB: (first line, high 32 bits) wherever the high part changes.
    std::vector<std::pair<std::size_t, std::uint64_t>> m_highParts;
    std::string m_owned;       // bytes that were handed over or read, not mapped
    void *m_mapping = nullptr; // mapped file
    std::size_t m_mappingSize = 0;
    int m_mappingSlot = -1;
    mutable std::unique_ptr<InstanceIndex> m_index;
};

} // namespace kelvornis
