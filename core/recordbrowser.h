#pragma once

#include "core/document.h"
#include "core/instanceindex.h"
#include "core/linelist.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kelvornis {

// The record-browsing logic of the main window: it reads the loaded document (the source list's
// lines) and fills two line lists, the result list and the match list.
//
// ShowRecord finds an instance's defining line through the document's index, assembles its text
// (lines joined until one ends with ';'), inserts it at the top of the result list unless the
// geometry filter hides it, and collects its references onto the pending stack. ExpandPending
// pops the stack until it is empty: a depth-first walk with an explicit stack, so no chain of
// references can overflow the call stack.
//
// Cycles: an instance that is already on the path from the walk's starting line to it is shown
// as usual but its references are not collected again. An instance reached along two paths is
// shown twice.
//
// Bound: a command (a listing, or the walk of a click) that would make the result list grow past
// its maxCount(), or visit more records than the visit limit (records the geometry filter hides
// count too), stops with EOutOfResources.
class RecordBrowser
{
public:
    static constexpr std::array<std::string_view, 6> GeometryKeywords
        = {"LINE",  "B_SPLINE_CURVE_WITH_KNOTS", "CIRCLE",
           "PLANE", "CONICAL_SURFACE",           "CYLINDRICAL_SURFACE"};

    RecordBrowser(LineList &resultList, LineList &matchList);

    // The document the walks read; none (nullptr) reads as an empty file.
    void setSource(std::shared_ptr<const Document> document);
    const std::shared_ptr<const Document> &source() const { return m_source; }

    bool geometryOnly() const { return m_geometryOnly; }
    void setGeometryOnly(bool on) { m_geometryOnly = on; }

    // Most records one command (a listing or a click) may visit; defaults to the result list's
    // maxCount().
    void setVisitLimit(std::size_t limit) { m_visitLimit = limit; }

    // The instance numbers still to be shown; the top of the stack is the last entry.
    const std::vector<InstanceNumber> &PendingRefs() const { return m_pendingRefs; }
    std::size_t PendingCount() const { return m_pendingRefs.size(); }

    // Empties the pending stack, forgets the path of an earlier walk that failed and starts
    // counting visits afresh.
    void beginWalk();
    // Pushes every reference of text (see forEachReference), in text order.
    void CollectReferences(std::string_view text);
    // Looks n up and shows it (see above); "error" when no line defines n.
    // Throws EStringListError when the record runs past the last line, EOutOfResources.
    void ShowRecord(InstanceNumber n);
    // Pops and shows until the pending stack is empty. Throws what ShowRecord throws; the
    // numbers still pending stay until the next beginWalk().
    void ExpandPending();

    // A listing: clears the result and match lists, then for every document line containing key
    // (case-sensitive): the line on top of both lists, its walk, then a blank separator.
    void listByKey(std::string_view key);
    // A click: clears the result list, then shows the walk from line itemIndex of list (the
    // line itself is not shown). Throws EStringListError when itemIndex is not a line of list.
    void expandLine(const LineList &list, LineList::Row itemIndex);

    // True when text contains one of the GeometryKeywords.
    static bool isGeometry(std::string_view text);

private:
    struct PathEntry
    {
        std::uint32_t slot;
        std::uint32_t depth;
    };
    void resetStack();
    void list(std::string_view key);

    LineList &m_resultList;
    LineList &m_matchList;
    bool m_geometryOnly = false;
    std::size_t m_visitLimit = 0;
    std::size_t m_visits = 0;

    std::vector<InstanceNumber> m_pendingRefs;
    std::vector<std::uint32_t> m_pendingDepth; // depth of each pending entry
    std::uint32_t m_collectDepth = 0;          // depth given to what is collected next
    std::uint32_t m_currentDepth = 0;          // depth of the record being shown
    std::vector<PathEntry> m_path;             // instances from the walk's start to the current one
    std::vector<std::uint8_t> m_onPath;        // by index slot
    std::string m_recordText;                  // the record being shown

    std::shared_ptr<const Document> m_source;
};

} // namespace kelvornis
