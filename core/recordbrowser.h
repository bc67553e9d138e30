#pragma once

#include "core/document.h"
#include "core/instanceindex.h"
#include "core/linelist.h"
#include "core/progress.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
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
//
// Threads: a browser works on the lists it was made with, which need not be shown anywhere; the
// window runs a command in a worker thread with a browser of its own on fresh lists and moves
// them into its list boxes when the command is done. The document is shared, never changed.
//
// Cancel: with setCancel, every command looks at the flag every 4096 lines it lists, 4096
// records it visits and every MiB of text it searches, and stops with EAbort once it is set.
// Like any other failure, that leaves the lists with what was made so far (the window throws a
// cancelled worker's lists away); the next command starts afresh.
class RecordBrowser
{
public:
    // The numbers of the records that reference record n, in file order, each once, appended to
    // out (which comes empty). See step/browseusers.h for the one built from the record reader.
    using UsersOf = std::function<void(InstanceNumber n, std::vector<std::uint64_t> &out)>;

    static constexpr std::array<std::string_view, 6> GeometryKeywords
        = {"LINE",  "B_SPLINE_CURVE_WITH_KNOTS", "CIRCLE",
           "PLANE", "CONICAL_SURFACE",           "CYLINDRICAL_SURFACE"};

    RecordBrowser(LineList &resultList, LineList &matchList);

    // The document the walks read; none (nullptr) reads as an empty file.
    void setSource(std::shared_ptr<const Document> document);
    const std::shared_ptr<const Document> &source() const { return m_source; }

    bool geometryOnly() const { return m_geometryOnly; }
    void setGeometryOnly(bool on) { m_geometryOnly = on; }

    // Whether a listing gives back the pages of the text behind its search, every
    // kReleaseBytes (SourceText::forgetPages): for a program that lists a big file once. The
    // walks read the pages they need again.
    void setReleaseBehind(bool on) { m_releaseBehind = on; }
    static constexpr std::uint64_t kReleaseBytes = std::uint64_t(32) << 20;

    // Most records one command (a listing or a click) may visit; defaults to the result list's
    // maxCount().
    void setVisitLimit(std::size_t limit) { m_visitLimit = limit; }

    // A flag another thread may set to stop the command under way (see above); null: none.
    void setCancel(const std::atomic<bool> *flag) { m_cancel = flag; }
    // Where commands report how far they are (null: nowhere). A listing begins
    // Progress::Phase::Listing over the document's lines and advances by the lines it has
    // searched; a walk (expandLine, expandUsers) begins Progress::Phase::Walking with total 0
    // (unknown) and advances by the records it has visited. Both advance in steps of up to 4096.
    void setProgress(Progress *progress) { m_progress = progress; }

    // The instance numbers still to be shown; the top of the stack is the last entry. (A user
    // whose number no InstanceNumber holds, pending in a walk of users, reads as INT32_MAX.)
    std::vector<InstanceNumber> PendingRefs() const;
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
    // "Verwendet von": clears the result list, then shows the records that use (reference) the
    // record of line itemIndex of list, and theirs in turn: the walk of expandLine with the
    // users of each record (usersOf, in file order) in place of its references. So the same
    // order (the last user is followed first; the result list shows the first user's branch at
    // the bottom), the same cycle rule (a record already on the path is shown, not followed
    // again), the same geometry filter, bounds and cancel, and "error" for a user that no line
    // defines (also for a number beyond 32 bits). The line's record is the number of the first
    // definition in its text ('#', the number, blanks, '='), as the index reads them; a line
    // without one shows nothing. The line itself is not shown. Throws EStringListError when
    // itemIndex is not a line of list; what usersOf throws passes through.
    void expandUsers(const LineList &list, LineList::Row itemIndex, const UsersOf &usersOf);
    // The number a line defines by the rule above; none when it defines none.
    static std::optional<InstanceNumber> definedNumber(std::string_view text);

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
    void show(std::int64_t n);
    void poll();
    void beginProgress(Progress::Phase phase, std::uint64_t total);

    LineList &m_resultList;
    LineList &m_matchList;
    bool m_geometryOnly = false;
    bool m_releaseBehind = false;
    std::size_t m_visitLimit = 0;
    std::size_t m_visits = 0;

    const std::atomic<bool> *m_cancel = nullptr;
    Progress *m_progress = nullptr;
    bool m_reportVisits = false;        // a walk reports its visits to m_progress
    const UsersOf *m_usersOf = nullptr; // set while a walk of users runs
    std::vector<std::uint64_t> m_users;

    // Numbers as the walk of users gets them: wider than InstanceNumber, so that a number beyond
    // it stays one no line defines.
    std::vector<std::int64_t> m_pendingRefs;
    std::vector<std::uint32_t> m_pendingDepth; // depth of each pending entry
    std::uint32_t m_collectDepth = 0;          // depth given to what is collected next
    std::uint32_t m_currentDepth = 0;          // depth of the record being shown
    std::vector<PathEntry> m_path;             // instances from the walk's start to the current one
    std::vector<std::uint8_t> m_onPath;        // by index slot
    std::string m_recordText;                  // the record being shown

    std::shared_ptr<const Document> m_source;
};

} // namespace kelvornis
