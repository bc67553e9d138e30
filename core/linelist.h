#pragma once

#include "core/blockwriter.h"
#include "core/document.h"
#include "core/pagearray.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvornis {

// An ordered list of lines, index 0 on top: the items of a list box.
//
// It copies no text. A list is either every line of one document (after loadFromFile or
// setSource) or a stack of entries, each a run of consecutive lines of one document joined end
// to end, a single blank, the word "error" or a line of text the list owns (a finding, a
// heading). Inserting at the top moves nothing already there: entries are stored newest last, so
// row r is entry size-1-r, 8 bytes each; an owned text lives in a table of its own that its
// entry refers to, so plain entries pay nothing for it.
//
// A list may be moved (and swapped): a worker thread fills fresh lists, the window then moves
// them into its list boxes. A moved-from list is empty.
class LineList
{
public:
    static constexpr std::size_t kDefaultMaxCount = 50'000'000;
    // A row of the list, 0 on top. Signed: "no row" is -1 where a row is asked for.
    using Row = long long;

    LineList() = default;
    LineList(LineList &&other) noexcept { swap(other); }
    LineList &operator=(LineList &&other) noexcept
    {
        LineList(std::move(other)).swap(*this);
        return *this;
    }
    LineList(const LineList &) = delete;
    LineList &operator=(const LineList &) = delete;
    void swap(LineList &other) noexcept;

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
    // Inserts a line of text the list keeps, e.g. a finding ("Zeile 29, Spalte 25: Fehler: ...");
    // target is the document line it is about (0-based), if any (see targetLine). A row is one
    // line: each CR or LF in text becomes a blank. Throws EOutOfResources as the others do (also
    // when the list holds 2^32 - 2 texts); needs no document.
    void insertText(std::string text, std::optional<LineNumber> target = std::nullopt);
    // The document line row i is about (0-based): a record's first line, a text's target; none
    // for a blank, "error" or a text without target. Throws EStringListError when i is not in
    // [0, count()).
    std::optional<LineNumber> targetLine(Row i) const;
    // Empties the list and forgets its document.
    void clear();

    // Replaces the whole list with the lines of a file, opened as a Document. Throws
    // EFOpenError or EOutOfResources and leaves the list as it was when the file cannot be read.
    void loadFromFile(const std::string &fileName);
    // Replaces the whole list with every line of a document.
    void setSource(std::shared_ptr<const Document> document);
    // Writes every line, top to bottom, each followed by CR LF. An existing regular file is
    // replaced only once the new content is completely written (see SafeFileWriter).
    // Throws EFCreateError or EWriteError. releaseSource: see writeLines.
    void saveToFile(const std::string &fileName, bool releaseSource = false) const;
    // Writes every line, top to bottom, each followed by terminator. Throws EWriteError.
    // releaseSource: the pages of the document's text are given back (SourceText::forgetPages)
    // whenever the rows written since the last time touched more than half of them (at least
    // kReleaseBytes), so that a list that jumps about a big file does not hold all of it; for
    // a program that writes the list and ends.
    void writeLines(BlockWriter &out, std::string_view terminator,
                    bool releaseSource = false) const;
    static constexpr std::uint64_t kReleaseBytes = std::uint64_t(32) << 20;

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
    // Entries that are no run of lines: first is one of these. "error" is {kError, kError}, a
    // blank {kBlank, kBlank}; an owned text {kError, its index in m_texts}.
    static constexpr LineNumber kError = kFirstReservedLineNumber;
    static constexpr LineNumber kBlank = kFirstReservedLineNumber + 1;
    struct Text
    {
        std::string text;
        std::optional<LineNumber> target;
    };
    static bool isText(Entry e) { return e.first == kError && e.last != kError; }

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
    // Newest last; doubles from 4096 entries, on the heap while small, then in pages that grow by
    // remapping (PageArray).
    PageArray<Entry> m_entries;
    std::vector<Text> m_texts; // the owned texts, in the order they were inserted
    std::size_t m_maxCount = kDefaultMaxCount;
};

template<typename Piece> void LineList::forEachPiece(Row i, Piece &&piece) const
{
    const Entry e = entryAt(i);
    if (e.first == kBlank) {
        piece(std::string_view(" "));
    } else if (e.first == kError) {
        piece(e.last == kError ? std::string_view("error")
                               : std::string_view(m_texts[e.last].text));
    } else {
        const SourceText &text = m_source->text();
        for (std::size_t l = e.first; l <= e.last; ++l)
            piece(text.line(l));
    }
}

} // namespace kelvornis
