#include "core/recordbrowser.h"

#include "core/exceptions.h"
#include "core/references.h"

#include <cstring>
#include <new>

namespace kelvornis {

RecordBrowser::RecordBrowser(LineList &resultList, LineList &matchList)
    : m_resultList(resultList)
    , m_matchList(matchList)
    , m_visitLimit(resultList.maxCount())
{}

bool RecordBrowser::isGeometry(std::string_view text)
{
    for (const std::string_view keyword : GeometryKeywords) {
        if (text.find(keyword) != std::string_view::npos)
            return true;
    }
    return false;
}

void RecordBrowser::setSource(std::shared_ptr<const Document> document)
{
    m_source = std::move(document);
    m_pendingRefs.clear();
    m_pendingDepth.clear();
    m_path.clear();
    m_onPath.assign(m_source ? m_source->index().slotCount() : 0, 0);
}

void RecordBrowser::resetStack()
{
    m_pendingRefs.clear();
    m_pendingDepth.clear();
    for (const PathEntry &entry : m_path)
        m_onPath[entry.slot] = 0;
    m_path.clear();
    m_collectDepth = 0;
    m_currentDepth = 0;
}

void RecordBrowser::beginWalk()
{
    resetStack();
    m_visits = 0;
}

void RecordBrowser::CollectReferences(std::string_view text)
{
    outOfMemoryAsException([&] {
        forEachReference(text, [this](InstanceNumber n) {
            m_pendingRefs.push_back(n);
            m_pendingDepth.push_back(m_collectDepth);
        });
    });
}

void RecordBrowser::ShowRecord(InstanceNumber n)
{
    if (++m_visits > m_visitLimit)
        throw EOutOfResources(EOutOfResources::Limit::Visits);
    const auto hit = m_source ? m_source->index().find(n) : std::nullopt;
    if (!hit) {
        m_resultList.insertError();
        return;
    }
    const SourceText &source = m_source->text();
    const LineNumber first = hit->line;
    LineNumber last = first;
    std::string_view text = source.line(first); // holds the pattern, so it is not empty
    if (text.back() != ';') {
        outOfMemoryAsException([&] {
            m_recordText.assign(text);
            while (m_recordText.back() != ';') {
                ++last;
                if (last >= source.lineCount())
                    throw EStringListError(static_cast<long long>(last));
                m_recordText += source.line(last);
            }
        });
        text = m_recordText;
    }

    if (!m_geometryOnly || isGeometry(text))
        m_resultList.insertRecord(m_source, first, last);

    // An instance already on the path to here would lead back to itself: show it, go no deeper.
    if (m_onPath[hit->slot])
        return;
    outOfMemoryAsException([&] { m_path.push_back({hit->slot, m_currentDepth}); });
    m_onPath[hit->slot] = 1;
    m_collectDepth = m_currentDepth + 1;
    CollectReferences(text);
}

void RecordBrowser::ExpandPending()
{
    while (!m_pendingRefs.empty()) {
        const InstanceNumber n = m_pendingRefs.back();
        const std::uint32_t depth = m_pendingDepth.back();
        m_pendingRefs.pop_back();
        m_pendingDepth.pop_back();
        // Leave the branches that are done: the path keeps only the ancestors of this entry.
        while (!m_path.empty() && m_path.back().depth >= depth) {
            m_onPath[m_path.back().slot] = 0;
            m_path.pop_back();
        }
        m_currentDepth = depth;
        ShowRecord(n);
    }
    for (const PathEntry &entry : m_path)
        m_onPath[entry.slot] = 0;
    m_path.clear();
    m_currentDepth = 0;
    m_collectDepth = 0;
}

void RecordBrowser::listByKey(std::string_view key)
{
    outOfMemoryAsException([&] { list(key); });
}

void RecordBrowser::list(std::string_view key)
{
    m_resultList.clear();
    m_matchList.clear();
    beginWalk();
    // The key is a C string in the window: it ends at its first NUL.
    if (const auto nul = key.find('\0'); nul != std::string_view::npos)
        key = key.substr(0, nul);
    if (key.find_first_of("\r\n") != std::string_view::npos)
        return; // no line holds a line break

    if (!m_source)
        return;
    const SourceText &source = m_source->text();
    const std::string_view all = source.text();
    auto listLine = [&](std::size_t i) {
        const auto line = static_cast<LineNumber>(i);
        m_resultList.insertRecord(m_source, line, line);
        m_matchList.insertRecord(m_source, line, line);
        resetStack();
        CollectReferences(source.line(i));
        ExpandPending();
        m_resultList.insertBlank();
    };

    if (key.empty()) {
        for (std::size_t i = 0; i < source.lineCount(); ++i)
            listLine(i);
        return;
    }
    std::uint64_t pos = 0;
    std::size_t line = 0;
    while (pos < all.size()) {
        const void *found = ::memmem(all.data() + pos, all.size() - pos, key.data(), key.size());
        if (!found)
            break;
        const auto offset
            = static_cast<std::uint64_t>(static_cast<const char *>(found) - all.data());
        // Hits come in file order; the line of this one is near the last.
        if (source.lineStart(line + 1) <= offset) {
            ++line;
            if (source.lineStart(line + 1) <= offset)
                line = source.lineAt(offset);
        }
        listLine(line);
        pos = source.lineStart(line + 1);
    }
}

void RecordBrowser::expandLine(const LineList &list, LineList::Row itemIndex)
{
    outOfMemoryAsException([&] {
        m_resultList.clear();
        const std::string text = list.line(itemIndex);
        beginWalk();
        CollectReferences(text);
        ExpandPending();
    });
}

} // namespace kelvornis
