// Reference cycles: strongly connected components of the reference graph (Tarjan's algorithm,
// with an explicit stack instead of recursion), reported in text order.

#include "step/records.h"

#include <algorithm>
#include <string>
#include <vector>

namespace kelvornis::step {

namespace {

// Marks a record the search has not numbered yet. The counter starts at 0 and rises by one per
// record, so it cannot reach this value while there are fewer than 2^32 - 1 records.
constexpr std::uint32_t kUnvisited = 0xFFFFFFFFu;

// A component that holds a cycle: two or more records, or one that references itself. component is
// the number its members carry in low[], by which the second pass stays inside the group.
struct Group
{
    RecordIndex first; // the group's record that comes first in the file
    std::uint32_t component;
    std::uint32_t size;
};

} // namespace

CycleReport findReferenceCycles(const Records &records, std::size_t maxDiagnostics)
{
    CycleReport report;
    const std::size_t n = records.size();
    std::vector<std::uint32_t> index(n, kUnvisited);
    std::vector<std::uint32_t> low(n); // while on the stack: the lowest index reached; then: component
    std::vector<std::uint8_t> onStack(n, 0);
    std::vector<RecordIndex> stack;
    struct Frame
    {
        RecordIndex node;
        std::uint32_t edge;
    };
    std::vector<Frame> frames;
    std::vector<Group> groups;
    std::uint32_t counter = 0;
    std::uint32_t components = 0;

    for (RecordIndex root = 0; root < n; ++root) {
        if (index[root] != kUnvisited)
            continue;
        // Such a record never goes on the stack, so a later reference to it finds it numbered but
        // not on the stack, and passes it by.
        if (records.references(root).empty()) { // no way out: a component of its own
            index[root] = counter++;
            low[root] = components++;
            continue;
        }
        index[root] = low[root] = counter++;
        stack.push_back(root);
        onStack[root] = 1;
        frames.push_back({root, 0});
        // A frame keeps the next reference to follow, so its record resumes where it stopped once
        // a target is finished. With #1 -> #2 -> #1 the indices are 0 and 1; the way back sets low
        // of #2 to 0, below its index, so #2 stays on the stack until #1, whose low equals its
        // index, takes both off as one component.
        while (!frames.empty()) {
            const RecordIndex v = frames.back().node;
            const std::span<const RecordIndex> refs = records.references(v);
            if (frames.back().edge < refs.size()) {
                const RecordIndex w = refs[frames.back().edge++];
                if (w == kUndefined)
                    continue;
                if (index[w] == kUnvisited) {
                    index[w] = low[w] = counter++;
                    stack.push_back(w);
                    onStack[w] = 1;
                    frames.push_back({w, 0});
                } else if (onStack[w]) {
                    // Only records still on the stack count: a finished one belongs to a closed
                    // component, and its low[] holds a component number instead of an index.
                    low[v] = std::min(low[v], index[w]);
                }
                continue;
            }
            frames.pop_back();
            if (!frames.empty()) {
                const RecordIndex u = frames.back().node;
                low[u] = std::min(low[u], low[v]);
            }
            if (low[v] != index[v])
                continue;
            // v is the root of a component: everything above it on the stack.
            const std::uint32_t component = components++;
            RecordIndex first = v;
            std::uint32_t size = 0;
            for (;;) {
                const RecordIndex w = stack.back();
                stack.pop_back();
                onStack[w] = 0;
                // low[] changes its meaning here. The parent frame has already taken the old
                // low[v] above, so nothing needs it any more.
                low[w] = component;
                first = std::min(first, w);
                ++size;
                if (w == v)
                    break;
            }
            const bool selfLoop
                = size == 1 && std::find(refs.begin(), refs.end(), v) != refs.end();
            if (size > 1 || selfLoop)
                groups.push_back({first, component, size});
        }
    }
    // Counted before the cut below, so count covers the groups that get no diagnostic too.
    report.count = groups.size();
    // Components are finished in the order of the search, not of the file. No two groups share a
    // record, so there are no ties.
    std::sort(groups.begin(), groups.end(),
              [](const Group &a, const Group &b) { return a.first < b.first; });
    if (groups.size() > maxDiagnostics)
        groups.resize(maxDiagnostics);

    // One cycle through each group's first record: the shortest, by breadth-first search inside
    // the group. index[] now holds the search's parents, onStack[] its marks.
    std::vector<RecordIndex> queue;
    for (const Group &g : groups) {
        const RecordIndex s = g.first;
        std::vector<RecordIndex> cycle; // s, ..., the last record before s again
        queue.clear();
        queue.push_back(s);
        onStack[s] = 1;
        RecordIndex last = kUndefined;
        // The first record found to reference s closes a shortest cycle. One always exists, since
        // the group's records reach each other; for a self-reference, last is s itself at once.
        for (std::size_t head = 0; head < queue.size() && last == kUndefined; ++head) {
            const RecordIndex v = queue[head];
            for (const RecordIndex w : records.references(v)) {
                if (w == s) {
                    last = v;
                    break;
                }
                if (w == kUndefined || low[w] != g.component || onStack[w])
                    continue;
                onStack[w] = 1;
                index[w] = v;
                queue.push_back(w);
            }
        }
        for (const RecordIndex v : queue)
            onStack[v] = 0;
        // The parents lead backwards: for #1 -> #2 -> #3 -> #1 this collects #3 and #2, then #1 is
        // added and the reversal gives #1, #2, #3.
        for (RecordIndex v = last; v != s; v = index[v])
            cycle.push_back(v);
        cycle.push_back(s);
        std::reverse(cycle.begin(), cycle.end());

        std::string message = "reference cycle: ";
        constexpr std::size_t kShown = 8;
        for (std::size_t i = 0; i < cycle.size() && i < kShown; ++i)
            message += "#" + std::to_string(records.number(cycle[i])) + " -> ";
        if (cycle.size() > kShown)
            message += "... -> ";
        message += "#" + std::to_string(records.number(s));
        if (cycle.size() > kShown)
            message += " (" + std::to_string(cycle.size()) + " records)";
        // The shortest cycle may leave out members of the group, so the group's full size is told
        // when it is larger.
        if (g.size > cycle.size())
            message += "; " + std::to_string(g.size) + " records reach each other";
        Diagnostic d;
        d.severity = Severity::Warning;
        d.offset = records.begin(s);
        d.line = records.line(s);
        d.column = records.column(s);
        d.message = std::move(message);
        report.diagnostics.push_back(std::move(d));
    }
    return report;
}

} // namespace kelvornis::step
