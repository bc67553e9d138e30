#pragma once

#include "core/blockwriter.h"
#include "core/document.h"
#include "core/pagearray.h"

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kelvornis {

// An ordered list of lines, index 0 on top: the items of a list box.
//
// It copies no text. A list is either every line of one document (after loadFromFile or
// setSource) or a stack of entries, each a run of consecutive lines of one document joined end
// to end, a single blank or the word "error". Inserting at the top moves nothing already there:
// entries are stored newest last, so row r is entry size-1-r, 8 bytes each.
class LineList
{
public:
    static constexpr std::size_t kDefaultMaxCount = 50'000'000;
    // A row of the list, 0 on top. Signed: "no row" is -1 where a row is asked for.
    using Row = long long;

    LineList() = default;

    std::size_t count() const { return m_whole ? m_source->text().lineCount() : m_entries.size(); }
    bool isEmpty() const { return count() == 0; }
    // A copy of row i. Throws EStringListError(i) when i is not in [0, count()).
    std::string line(Row i) const;
    // Calls piece(std::string_view) for each part of row i, in order; i must be valid.
    template<typename Piece> void forEachPiece(Row i, Piece &&piece) const;
    // Length of row i in bytes; i must be valid.
    std::size_t lineLength(Row i) const;

    // Insert at the top. Throws EOutOfResources when the list already holds maxCount() lines;
    // the list keeps what it held. A record's lines come from document(), or the list is empty:
    // lines of two documents in one list throw Exception.
    void insertRecord(const std::shared_ptr<const Document> &source, LineNumber first,
                      LineNumber last);
    void insertBlank();
    void insertError();
    void clear();

    // Replaces the whole list with the lines of a file, opened as a Document. Throws
    // EFOpenError or EOutOfResources and leaves the list as it was when the file cannot be read.
    void loadFromFile(const std::string &fileName);
    // Replaces the whole list with every line of a document.
    void setSource(std::shared_ptr<const Document> document);
    // Writes every line, top to bottom, each followed by CR LF. An existing regular file is
    // replaced only once the new content is completely written (see SafeFileWriter).
    // Throws EFCreateError or EWriteError.
    void saveToFile(const std::string &fileName) const;
    // Writes every line, top to bottom, each followed by terminator. Throws EWriteError.
    void writeLines(BlockWriter &out, std::string_view terminator) const;

    // The document the lines come from; null for a list that holds none of its lines.
    const std::shared_ptr<const Document> &document() const { return m_source; }
    // True when the list is exactly every line of document().
    bool isWholeSource() const { return m_whole; }

    std::size_t maxCount() const { return m_maxCount; }
    void setMaxCount(std::size_t maxCount) { m_maxCount = maxCount; }

private:
    struct Entry
    {
        LineNumber first;
        LineNumber last;
    };
    static constexpr LineNumber kError = kFirstReservedLineNumber;
    static constexpr LineNumber kBlank = kFirstReservedLineNumber + 1;

    Entry entryAt(Row row) const
    {
        if (m_whole)
            return {static_cast<LineNumber>(row), static_cast<LineNumber>(row)};
        return m_entries[m_entries.size() - 1 - static_cast<std::size_t>(row)];
    }
    void push(Entry entry);
    void ensureEntries();
    void reserveEntries(std::size_t capacity);

    std::shared_ptr<const Document> m_source;
    bool m_whole = false;
    PageArray<Entry> m_entries; // newest last; grows by remapping, doubling from 4096 entries
    std::size_t m_maxCount = kDefaultMaxCount;
};

template<typename Piece> void LineList::forEachPiece(Row i, Piece &&piece) const
{
    const Entry e = entryAt(i);
    if (e.first == kBlank) {
        piece(std::string_view(" "));
    } else if (e.first == kError) {
        piece(std::string_view("error"));
    } else {
        const SourceText &text = m_source->text();
        for (std::size_t l = e.first; l <= e.last; ++l)
            piece(text.line(l));
    }
}

} // namespace kelvornis
