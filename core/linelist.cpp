/*
 * Keeps the rows of a list as small entries that refer to lines of a document or to texts the list
 * owns, and writes them out. Each insertion goes through push, which spells out a whole-document
 * list first, then checks the limit and appends at the end of m_entries, the top row. Reading
 * turns a row into its entry and hands out its parts through forEachPiece. A text entry holds an
 * index into m_texts, so the two tables must be swapped, emptied and replaced together.
 */
#include "core/linelist.h"

#include "core/exceptions.h"
#include "core/filewriter.h"

#include <algorithm>

namespace kelvornis {

std::string LineList::line(Row i) const
{
    if (i < 0 || static_cast<unsigned long long>(i) >= count())
        throw EStringListError(i);
    return outOfMemoryAsException([&] {
        std::string text;
        // The row is walked twice, first for its length, so that joining a long record allocates
        // only once.
        text.reserve(lineLength(i));
        forEachPiece(i, [&](std::string_view piece) { text += piece; });
        return text;
    });
}

std::size_t LineList::lineLength(Row i) const
{
    std::size_t length = 0;
    forEachPiece(i, [&](std::string_view piece) { length += piece.size(); });
    return length;
}

void LineList::insertRecord(const std::shared_ptr<const Document> &source, LineNumber first,
                            LineNumber last)
{
    // Documents are compared by pointer, so one file opened twice counts as two. A list of texts
    // and blanks without a document takes this one.
    if (source != m_source) {
        if (m_source && count() != 0)
            throw EFailure(Failure::LinesOfTwoFiles);
        m_source = source;
    }
    push({first, last});
}

void LineList::insertBlank()
{
    push({kBlank, kBlank});
}

void LineList::insertError()
{
    push({kError, kError});
}

void LineList::insertText(std::string text, std::optional<LineNumber> target)
{
    for (char &c : text) {
        if (c == '\r' || c == '\n')
            c = ' ';
    }
    // An index equal to kError would make the entry {kError, kError}, which reads as "error"; so
    // the last index allowed is kError - 1.
    if (m_texts.size() >= kError)
        throw EOutOfResources(EOutOfResources::Limit::Tables);
    const auto index = static_cast<LineNumber>(m_texts.size());
    outOfMemoryAsException([&] { m_texts.push_back({std::move(text), target}); });
    // push fails when the list is full or memory runs out; the text then goes too, so that none
    // stays without an entry.
    try {
        push({kError, index});
    } catch (...) {
        m_texts.pop_back();
        throw;
    }
}

std::optional<LineNumber> LineList::targetLine(Row i) const
{
    if (i < 0 || static_cast<unsigned long long>(i) >= count())
        throw EStringListError(i);
    const Entry e = entryAt(i);
    // The two marks are the highest line numbers, so one comparison tells a record from all else.
    if (e.first < kError)
        return e.first;
    if (isText(e))
        return m_texts[e.last].target;
    return std::nullopt;
}

void LineList::swap(LineList &other) noexcept
{
    m_source.swap(other.m_source);
    std::swap(m_whole, other.m_whole);
    m_entries.swap(other.m_entries);
    m_texts.swap(other.m_texts);
    // The limit travels along: a list that is moved into takes over the other's.
    std::swap(m_maxCount, other.m_maxCount);
}

void LineList::push(Entry entry)
{
    // Must come before the check: m_entries is empty while m_whole is set.
    ensureEntries();
    if (m_entries.size() >= m_maxCount)
        throw EOutOfResources(EOutOfResources::Limit::ListFull);
    m_entries.push_back(entry);
}

void LineList::reserveEntries(std::size_t capacity)
{
    m_entries = PageArray<Entry>(capacity);
}

void LineList::ensureEntries()
{
    if (!m_whole)
        return;
    // Someone inserts into a list that shows a whole file: spell the lines out first.
    const std::size_t lines = m_source->text().lineCount();
    reserveEntries(lines + 1);
    for (std::size_t i = lines; i-- > 0;)
        m_entries.push_back({static_cast<LineNumber>(i), static_cast<LineNumber>(i)});
    // Cleared last: if memory runs out above, the list still shows the whole document.
    m_whole = false;
}

void LineList::clear()
{
    m_entries = PageArray<Entry>();
    m_texts = std::vector<Text>();
    m_whole = false;
    m_source.reset();
}

void LineList::loadFromFile(const std::string &fileName)
{
    setSource(Document::open(fileName));
}

void LineList::setSource(std::shared_ptr<const Document> document)
{
    m_entries = PageArray<Entry>();
    m_texts = std::vector<Text>();
    m_source = std::move(document);
    // Stays false for a null document, as count() would follow the null pointer.
    m_whole = m_source != nullptr;
}

void LineList::saveToFile(const std::string &fileName, bool releaseSource) const
{
    SafeFileWriter writer(fileName);
    writeLines(writer.stream(), "\r\n", releaseSource);
    writer.commit();
}

void LineList::writeLines(BlockWriter &out, std::string_view terminator, bool releaseSource) const
{
    const auto n = static_cast<Row>(count());
    // A result list jumps about the source: ask for the bytes of rows a little ahead, so that
    // their cache misses overlap instead of coming one after another.
    constexpr Row kAhead = 16;
    const SourceText *text = m_source ? &m_source->text() : nullptr;
    // With releaseSource: the blocks of the text the rows touched since the pages were last
    // given back, one bit each.
    constexpr std::uint64_t kBlock = 4096;
    std::vector<std::uint64_t> touched;
    std::uint64_t touchedBlocks = 0;
    std::uint64_t budget = 0;
    if (releaseSource && text && !m_whole) {
        const std::uint64_t blocks = (text->byteSize() + kBlock - 1) / kBlock;
        outOfMemoryAsException([&] { touched.assign((blocks + 63) / 64, 0); });
        // A text of 100 MiB has 25600 blocks and a budget of 12800; one of 10 MiB gets the
        // minimum, 8192, which its 2560 blocks never exceed.
        budget = std::max(blocks / 2, kReleaseBytes / kBlock);
    }
    for (Row i = 0; i < n; ++i) {
        if (!m_whole && i + kAhead < n) {
            const Entry ahead = entryAt(i + kAhead);
            if (ahead.first < kError) {
                const char *bytes = text->text().data();
                __builtin_prefetch(bytes + text->lineStart(ahead.first));
                __builtin_prefetch(bytes + text->lineStart(ahead.last + 1) - 1);
            }
        }
        if (!touched.empty()) {
            const Entry e = entryAt(i);
            if (e.first < kError) {
                const std::uint64_t from = text->lineStart(e.first) / kBlock;
                const std::uint64_t to = text->lineStart(e.last + 1) / kBlock;
                // The end of the text may fall just past the table: with 262144 bytes, 64 blocks
                // in one word, it gives block 64, which the second condition stops.
                for (std::uint64_t b = from; b <= to && b / 64 < touched.size(); ++b) {
                    const std::uint64_t bit = std::uint64_t(1) << (b % 64);
                    if (!(touched[b / 64] & bit)) {
                        touched[b / 64] |= bit;
                        ++touchedBlocks;
                    }
                }
                if (touchedBlocks > budget) {
                    text->forgetPages(0, text->byteSize());
                    std::fill(touched.begin(), touched.end(), 0);
                    touchedBlocks = 0;
                }
            }
        }
        forEachPiece(i, [&](std::string_view piece) { out.write(piece); });
        out.write(terminator);
    }
}

} // namespace kelvornis
