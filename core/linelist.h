#pragma once

#include "core/blockwriter.h"
#include "core/pagearray.h"
#include "core/sourcetext.h"

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kelvornis {

// An ordered list of lines, index 0 on top: the items of a list box.
//
// It copies no text. A list is either every line of one source text (after loadFromFile or
// setSource) or a stack of entries, each a run of consecutive source lines joined end to end,
// a single blank or the word "error". Inserting at the top moves nothing already there: entries
// are stored newest last, so row r is entry size-1-r, 8 bytes each.
class LineList
{
public:
    static constexpr std::size_t kDefaultMaxCount = 50'000'000;

    LineList() = default;

    std::size_t count() const { return m_whole ? m_source->lineCount() : m_entries.size(); }
    bool isEmpty() const { return count() == 0; }
    // A copy of line i. Throws EStringListError(i) when i is not in [0, count()).
    std::string line(long long i) const;
    // Calls piece(std::string_view) for each part of line i, in order; i must be valid.
    template<typename Piece>
    void forEachPiece(std::size_t i, Piece &&piece) const;
    // Length of line i in bytes; i must be valid.
    std::size_t lineLength(std::size_t i) const;

    // Insert at the top. Throws EOutOfResources when the list already holds maxCount() lines;
    // the list keeps what it held. A record's lines come from source(), or the list is empty.
    void insertRecord(const std::shared_ptr<const SourceText> &source, LineNumber first,
                      LineNumber last);
    void insertBlank();
    void insertError();
    void clear();

    // Replaces the whole list with the lines of a file. Throws EFOpenError and leaves the list
    // as it was when the file cannot be read.
    void loadFromFile(const std::string &fileName);
    // Replaces the whole list with every line of text.
    void setSource(std::shared_ptr<const SourceText> text);
    // Writes every line, top to bottom, each followed by CR LF. An existing regular file is
    // replaced only once the new content is completely written (see SafeFileWriter).
    // Throws EFCreateError or EWriteError.
    void saveToFile(const std::string &fileName) const;
    // Writes every line, top to bottom, each followed by terminator. Throws EWriteError.
    void writeLines(BlockWriter &out, std::string_view terminator) const;

    // The text the lines come from; null for a list that never held a source line.
    const std::shared_ptr<const SourceText> &source() const { return m_source; }
    // True when the list is exactly every line of source().
    bool isWholeSource() const { return m_whole; }

    std::size_t maxCount() const { return m_maxCount; }
    void setMaxCount(std::size_t maxCount) { m_maxCount = maxCount; }

private:
    struct Entry
    {
        LineNumber first;
        LineNumber last;
    };
    static constexpr LineNumber kBlank = 0xFFFFFFFFu;
    static constexpr LineNumber kError = 0xFFFFFFFEu;

    Entry entryAt(std::size_t row) const
    {
        if (m_whole)
            return {static_cast<LineNumber>(row), static_cast<LineNumber>(row)};
        return m_entries[m_entries.size() - 1 - row];
    }
    void push(Entry entry);
    void ensureEntries();
    void reserveEntries(std::size_t capacity);

    std::shared_ptr<const SourceText> m_source;
    bool m_whole = false;
    PageArray<Entry> m_entries; // newest last; maxCount() entries reserved on first insert
    std::size_t m_maxCount = kDefaultMaxCount;
};

template<typename Piece>
void LineList::forEachPiece(std::size_t i, Piece &&piece) const
{
    const Entry e = entryAt(i);
    if (e.first == kBlank) {
        piece(std::string_view(" "));
    } else if (e.first == kError) {
        piece(std::string_view("error"));
    } else {
        for (std::size_t l = e.first; l <= e.last; ++l)
            piece(m_source->line(l));
    }
}

} // namespace kelvornis
