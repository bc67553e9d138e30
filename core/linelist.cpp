#include "core/linelist.h"

#include "core/exceptions.h"
#include "core/filewriter.h"

#include <algorithm>
#include <stdexcept>

namespace kelvornis {

std::string LineList::line(long long i) const
{
    if (i < 0 || static_cast<unsigned long long>(i) >= count())
        throw EStringListError(i);
    std::string text;
    text.reserve(lineLength(static_cast<std::size_t>(i)));
    forEachPiece(static_cast<std::size_t>(i), [&](std::string_view piece) { text += piece; });
    return text;
}

std::size_t LineList::lineLength(std::size_t i) const
{
    std::size_t length = 0;
    forEachPiece(i, [&](std::string_view piece) { length += piece.size(); });
    return length;
}

void LineList::insertRecord(const std::shared_ptr<const SourceText> &source, LineNumber first,
                            LineNumber last)
{
    if (source != m_source) {
        if (m_source && count() != 0)
            throw std::logic_error("LineList: records of two source texts in one list");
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

void LineList::push(Entry entry)
{
    ensureEntries();
    if (m_entries.size() >= m_maxCount)
        throw EOutOfResources();
    try {
        m_entries.push_back(entry);
    } catch (const std::bad_alloc &) {
        throw EOutOfResources();
    }
}

void LineList::reserveEntries(std::size_t capacity)
{
    try {
        m_entries = PageArray<Entry>(capacity);
    } catch (const std::bad_alloc &) {
        throw EOutOfResources();
    }
}

void LineList::ensureEntries()
{
    if (!m_whole)
        return;
    // Someone inserts into a list that shows a whole file: spell the lines out first.
    const std::size_t lines = m_source->lineCount();
    reserveEntries(lines + 1);
    for (std::size_t i = lines; i-- > 0;)
        m_entries.push_back({static_cast<LineNumber>(i), static_cast<LineNumber>(i)});
    m_whole = false;
}

void LineList::clear()
{
    m_entries = PageArray<Entry>();
    m_whole = false;
    m_source.reset();
}

void LineList::loadFromFile(const std::string &fileName)
{
    auto text = SourceText::fromFile(fileName);
    text->index(); // once per loaded file, so that every lookup afterwards is O(1)
    setSource(std::move(text));
}

void LineList::setSource(std::shared_ptr<const SourceText> text)
{
    m_entries = PageArray<Entry>();
    m_source = std::move(text);
    m_whole = m_source != nullptr;
}

void LineList::saveToFile(const std::string &fileName) const
{
    SafeFileWriter writer(fileName);
    writeLines(writer.stream(), "\r\n");
    writer.commit();
}

void LineList::writeLines(BlockWriter &out, std::string_view terminator) const
{
    const std::size_t n = count();
    // A result list jumps about the source: ask for the bytes of rows a little ahead, so that
    // their cache misses overlap instead of coming one after another.
    constexpr std::size_t kAhead = 16;
    const char *const bytes = m_source ? m_source->text().data() : nullptr;
    for (std::size_t i = 0; i < n; ++i) {
        if (!m_whole && i + kAhead < n) {
            const Entry ahead = entryAt(i + kAhead);
            if (ahead.first < kError) {
                __builtin_prefetch(bytes + m_source->lineStart(ahead.first));
                __builtin_prefetch(bytes + m_source->lineStart(ahead.last + 1) - 1);
            }
        }
        forEachPiece(i, [&](std::string_view piece) { out.write(piece); });
        out.write(terminator);
    }
}

} // namespace kelvornis
