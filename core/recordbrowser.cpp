#include "core/recordbrowser.h"

#include "core/exceptions.h"
#include "core/references.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>

namespace kelvornis {

namespace {

// How often (in lines, records) a command looks at the cancel flag and reports progress.
constexpr std::size_t kPollEvery = 4096;
// How much text a listing searches between two looks.
constexpr std::size_t kSearchChunk = std::size_t(1) << 20;
// A number pending in a walk of users that no InstanceNumber holds: no line defines it.
constexpr std::int64_t kBeyond = INT64_MAX;

// Sets a pointer for the time of a scope, and back to null after it, also on a failure.
template<typename T> class Scoped
{
public:
    Scoped(T &slot, T value) : m_slot(slot) { m_slot = value; }
    ~Scoped() { m_slot = T{}; }
    Scoped(const Scoped &) = delete;
    Scoped &operator=(const Scoped &) = delete;

private:
    T &m_slot;
};

} // namespace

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

std::vector<InstanceNumber> RecordBrowser::PendingRefs() const
{
    std::vector<InstanceNumber> out;
    out.reserve(m_pendingRefs.size());
    for (const std::int64_t n : m_pendingRefs)
        out.push_back(n > INT32_MAX ? INT32_MAX : static_cast<InstanceNumber>(n));
    return out;
}

void RecordBrowser::poll()
{
    if (m_cancel && m_cancel->load(std::memory_order_relaxed))
        throw EAbort();
}

void RecordBrowser::beginProgress(Progress::Phase phase, std::uint64_t total)
{
    if (m_progress)
        m_progress->begin(phase, total);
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
    show(n);
}

void RecordBrowser::show(std::int64_t number)
{
    if (++m_visits > m_visitLimit)
        throw EOutOfResources(EOutOfResources::Limit::Visits);
    if (m_visits % kPollEvery == 0) {
        poll();
        if (m_reportVisits && m_progress)
            m_progress->advance(kPollEvery);
    }
    if (number < INT32_MIN || number > INT32_MAX) {
        m_resultList.insertError();
        return;
    }
    const auto n = static_cast<InstanceNumber>(number);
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
    if (!m_usersOf) {
        CollectReferences(text);
        return;
    }
    m_users.clear();
    (*m_usersOf)(n, m_users);
    outOfMemoryAsException([&] {
        for (const std::uint64_t user : m_users) {
            m_pendingRefs.push_back(user > INT32_MAX ? kBeyond : static_cast<std::int64_t>(user));
            m_pendingDepth.push_back(m_collectDepth);
        }
    });
}

void RecordBrowser::ExpandPending()
{
    while (!m_pendingRefs.empty()) {
        const std::int64_t n = m_pendingRefs.back();
        const std::uint32_t depth = m_pendingDepth.back();
        m_pendingRefs.pop_back();
        m_pendingDepth.pop_back();
        // Leave the branches that are done: the path keeps only the ancestors of this entry.
        while (!m_path.empty() && m_path.back().depth >= depth) {
            m_onPath[m_path.back().slot] = 0;
            m_path.pop_back();
        }
        m_currentDepth = depth;
        show(n);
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
    m_reportVisits = false;
    // The key is a C string in the window: it ends at its first NUL.
    if (const auto nul = key.find('\0'); nul != std::string_view::npos)
        key = key.substr(0, nul);
    if (key.find_first_of("\r\n") != std::string_view::npos)
        return; // no line holds a line break

    if (!m_source)
        return;
    const SourceText &source = m_source->text();
    const std::string_view all = source.text();
    const std::size_t lineCount = source.lineCount();
    beginProgress(Progress::Phase::Listing, lineCount);
    std::size_t reported = 0; // lines reported to m_progress
    auto reach = [&](std::size_t lines) {
        if (m_progress && lines > reported)
            m_progress->advance(lines - reported);
        reported = std::max(reported, lines);
    };
    std::size_t listed = 0;
    auto listLine = [&](std::size_t i) {
        if (++listed % kPollEvery == 0) {
            poll();
            reach(i);
        }
        const auto line = static_cast<LineNumber>(i);
        m_resultList.insertRecord(m_source, line, line);
        m_matchList.insertRecord(m_source, line, line);
        resetStack();
        CollectReferences(source.line(i));
        ExpandPending();
        m_resultList.insertBlank();
    };

    if (key.empty()) {
        for (std::size_t i = 0; i < lineCount; ++i)
            listLine(i);
        reach(lineCount);
        return;
    }
    std::uint64_t pos = 0;
    std::size_t line = 0;
    std::uint64_t releasedTo = 0;
    while (pos < all.size()) {
        if (m_releaseBehind && pos >= releasedTo + kReleaseBytes) {
            source.forgetPages(0, pos);
            releasedTo = pos;
        }
        // A chunk at a time, so that a search through text without a hit still looks at the
        // cancel flag; the window reaches key.size() - 1 bytes past the chunk for a hit that
        // starts in it.
        const std::size_t left = all.size() - pos;
        const std::size_t window = std::min(left, kSearchChunk + key.size() - 1);
#ifdef _WIN32
        // No memmem in the Windows C runtime: the same first hit, through std::string_view.
        const std::string_view haystack(all.data() + pos, window);
        const std::size_t at = haystack.find(key);
        const void *found = at == std::string_view::npos ? nullptr : haystack.data() + at;
#else
        const void *found = ::memmem(all.data() + pos, window, key.data(), key.size());
#endif
        if (!found) {
            if (window == left)
                break;
            pos += kSearchChunk;
            poll();
            reach(source.lineAt(pos));
            continue;
        }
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
    reach(lineCount);
}

void RecordBrowser::expandLine(const LineList &list, LineList::Row itemIndex)
{
    outOfMemoryAsException([&] {
        m_resultList.clear();
        const std::string text = list.line(itemIndex);
        beginWalk();
        const Scoped<bool> reporting(m_reportVisits, true);
        beginProgress(Progress::Phase::Walking, 0);
        CollectReferences(text);
        ExpandPending();
    });
}

void RecordBrowser::expandUsers(const LineList &list, LineList::Row itemIndex,
                                const UsersOf &usersOf)
{
    outOfMemoryAsException([&] {
        // Read before the result list is cleared: the line may be one of it.
        std::string text;
        try {
            text = list.line(itemIndex);
        } catch (...) {
            m_resultList.clear();
            throw;
        }
        m_resultList.clear();
        beginWalk();
        const std::optional<InstanceNumber> root = definedNumber(text);
        if (!root)
            return;
        const Scoped<bool> reporting(m_reportVisits, true);
        const Scoped<const UsersOf *> walkingUsers(m_usersOf, &usersOf);
        beginProgress(Progress::Phase::Walking, 0);
        m_users.clear();
        usersOf(*root, m_users);
        for (const std::uint64_t user : m_users) {
            m_pendingRefs.push_back(user > INT32_MAX ? kBeyond : static_cast<std::int64_t>(user));
            m_pendingDepth.push_back(0);
        }
        ExpandPending();
    });
}

std::optional<InstanceNumber> RecordBrowser::definedNumber(std::string_view text)
{
    // As InstanceIndex reads a definition: '#', the number as "%d" prints it, blanks or tabs,
    // '='.
    for (std::size_t hash = text.find('#'); hash != std::string_view::npos;
         hash = text.find('#', hash + 1)) {
        std::size_t p = hash + 1;
        const bool negative = p < text.size() && text[p] == '-';
        if (negative)
            ++p;
        const std::size_t digits = p;
        std::uint64_t value = 0;
        while (p < text.size() && text[p] >= '0' && text[p] <= '9' && p - digits < 11) {
            value = value * 10 + static_cast<std::uint64_t>(text[p] - '0');
            ++p;
        }
        const std::size_t count = p - digits;
        if (count == 0 || count > 10 || (count > 1 && text[digits] == '0'))
            continue;
        if (p < text.size() && text[p] >= '0' && text[p] <= '9')
            continue;
        while (p < text.size() && (text[p] == ' ' || text[p] == '\t'))
            ++p;
        if (p >= text.size() || text[p] != '=')
            continue;
        const std::int64_t signedValue
            = negative ? -static_cast<std::int64_t>(value) : static_cast<std::int64_t>(value);
        if (signedValue > INT32_MAX || signedValue < INT32_MIN || (negative && value == 0))
            continue;
        return static_cast<InstanceNumber>(signedValue);
    }
    return std::nullopt;
}

} // namespace kelvornis
