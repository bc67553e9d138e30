// Reference cycles: strongly connected components of the reference graph, reported in text
// order. First every record that cannot lie on a cycle is set aside: one whose references all
// lead to such records. A few sweeps over the records in file order and back find most of them
// with a byte per record; a topological sort over the inverse of what is left finds the rest.
// Tarjan's algorithm, with an explicit stack instead of recursion, then runs on what is left,
// which in real files is nothing or little.

#include "step/check/cycles.h"

#include "core/parallel.h"
#include "core/textplaces.h"
#include "step/graph/sweeps.h"

#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

namespace kelvornis::step {

namespace {

constexpr std::uint32_t kUnvisited = 0xFFFFFFFFu;
// From this many records on, threads share the sweeps. A sweep does far less for each record
// than reading it does (it looks at its references' marks), so this bound is its own, not the
// one of the walks that read records (the topology walk's kParallelReads).
constexpr std::size_t kParallelSweepRecords = 200000;
// Sweeps before what is left goes to the topological sort.
constexpr int kCycleSweeps = 6;

struct Group
{
    std::uint32_t first; // the slot of the group's record that comes first in the file
    std::uint32_t component;
    std::uint32_t size;
};

} // namespace

CycleReport findReferenceCycles(const Records &records, std::size_t maxDiagnostics,
                                LinePlacing lines)
{
    CycleReport report;
    const std::size_t n = records.size();

    // A record whose defined references all lead to records on no cycle is on none. Big files
    // are swept by several threads, each over its part: a mark only ever goes from 0 to 1, and a
    // record is marked only when what it references is, so the order of the marks does not
    // matter.
    std::vector<std::uint8_t> acyclic(n, 0);
    std::size_t left = n;
    const auto marked = [&acyclic](RecordIndex v) {
        return std::atomic_ref<std::uint8_t>(acyclic[v]).load(std::memory_order_relaxed) != 0;
    };
    auto settle = [&](RecordIndex v) {
        if (marked(v))
            return false;
        for (const RecordIndex w : records.references(v)) {
            if (w != kUndefined && !marked(w))
                return false;
        }
        std::atomic_ref<std::uint8_t>(acyclic[v]).store(1, std::memory_order_relaxed);
        return true;
    };
    // The first sweep goes against the references' common direction: when most point to later
    // records, from the last record back, so that a record comes after what it references.
    const bool backwardFirst = referencesMostlyForward(records);
    // A part for each half of kParallelSweepRecords: two from kParallelSweepRecords on, as many
    // as the threads allowed for more.
    const unsigned parts = partsFor(n, kParallelSweepRecords / 2);
    // Each thread its part: a whole sweep first, then sweeps over what its part still has
    // unsettled, each the other way round.
    std::vector<std::vector<RecordIndex>> unsettled(parts);
    std::vector<std::size_t> settled(parts, 0);
    auto sweeps = [&](unsigned k) {
        const auto from = static_cast<RecordIndex>(n * k / parts);
        const auto to = static_cast<RecordIndex>(n * (k + 1) / parts);
        std::size_t count = 0;
        if (backwardFirst) {
            for (RecordIndex v = to; v-- > from;)
                count += settle(v);
        } else {
            for (RecordIndex v = from; v < to; ++v)
                count += settle(v);
        }
        std::vector<RecordIndex> &list = unsettled[k];
        for (RecordIndex v = from; v < to; ++v) {
            if (!acyclic[v])
                list.push_back(v);
        }
        for (int pass = 1; pass < kCycleSweeps && !list.empty(); ++pass) {
            std::size_t now = 0;
            if ((pass % 2 == 0) == backwardFirst) {
                for (auto it = list.rbegin(); it != list.rend(); ++it)
                    now += settle(*it);
            } else {
                for (const RecordIndex v : list)
                    now += settle(v);
            }
            if (now == 0)
                break;
            count += now;
            std::erase_if(list, marked);
        }
        settled[k] = count;
    };
    runParts(parts, [&](unsigned k, unsigned) { sweeps(k); });
    for (const std::size_t count : settled)
        left -= count;
    unsettled = std::vector<std::vector<RecordIndex>>();
    if (left == 0)
        return report;
    // The rest by a topological sort, in arrays as small as the rest: rest holds the records
    // still unsettled in file order, pending how many of their references lead to one of them.
    std::vector<RecordIndex> rest;
    rest.reserve(left);
    for (RecordIndex v = 0; v < n; ++v) {
        if (!acyclic[v])
            rest.push_back(v);
    }
    auto slot = [&](RecordIndex v) {
        return static_cast<std::size_t>(std::lower_bound(rest.begin(), rest.end(), v)
                                        - rest.begin());
    };
    std::vector<std::uint32_t> pending(left, 0);
    std::vector<std::uint32_t> peeled; // slots
    for (std::size_t i = 0; i < left; ++i) {
        std::uint32_t count = 0;
        for (const RecordIndex w : records.references(rest[i]))
            count += w != kUndefined && !acyclic[w];
        pending[i] = count;
        if (count == 0)
            peeled.push_back(static_cast<std::uint32_t>(i));
    }
    // Who among the rest uses each of the rest, once a reference (its own small inverse: the
    // reader's may not have been built).
    std::vector<std::uint32_t> userStart(left + 1, 0);
    for (std::size_t i = 0; i < left; ++i) {
        for (const RecordIndex w : records.references(rest[i])) {
            if (w != kUndefined && !acyclic[w])
                ++userStart[slot(w) + 1];
        }
    }
    for (std::size_t i = 0; i < left; ++i)
        userStart[i + 1] += userStart[i];
    std::vector<std::uint32_t> users(userStart[left]);
    {
        std::vector<std::uint32_t> fill(userStart.begin(), userStart.end() - 1);
        for (std::size_t i = 0; i < left; ++i) {
            for (const RecordIndex w : records.references(rest[i])) {
                if (w != kUndefined && !acyclic[w])
                    users[fill[slot(w)]++] = static_cast<std::uint32_t>(i);
            }
        }
    }
    for (std::size_t head = 0; head < peeled.size(); ++head) {
        const std::uint32_t v = peeled[head];
        for (std::uint32_t k = userStart[v]; k < userStart[v + 1]; ++k) {
            const std::uint32_t j = users[k];
            if (--pending[j] == 0)
                peeled.push_back(j);
        }
    }
    users = std::vector<std::uint32_t>();
    userStart = std::vector<std::uint32_t>();
    if (peeled.size() == left)
        return report;
    // What the peeling left, in file order: the records on a cycle and those that lead to one.
    // The walk below works on their slots in this list, so that its tables are as small as the
    // part of the file that is cyclic, not as the file.
    std::vector<RecordIndex> cyclic;
    cyclic.reserve(left - peeled.size());
    for (std::size_t i = 0; i < left; ++i) {
        if (pending[i] != 0)
            cyclic.push_back(rest[i]);
    }
    for (const std::uint32_t i : peeled) // from here on: acyclic marks every record on no cycle
        acyclic[rest[i]] = 1;
    rest = std::vector<RecordIndex>();
    pending = std::vector<std::uint32_t>();
    peeled = std::vector<std::uint32_t>();
    const auto m = static_cast<std::uint32_t>(cyclic.size());
    // The slot of a record that is not marked acyclic.
    auto slotOf = [&](RecordIndex v) {
        return static_cast<std::uint32_t>(std::lower_bound(cyclic.begin(), cyclic.end(), v)
                                          - cyclic.begin());
    };

    std::vector<std::uint32_t> index(m, kUnvisited);
    // While on the stack: the lowest index reached; then: the component.
    std::vector<std::uint32_t> low(m);
    std::vector<std::uint8_t> onStack(m, 0);
    std::vector<std::uint32_t> stack;
    struct Frame
    {
        std::uint32_t slot;
        std::uint32_t edge;
    };
    std::vector<Frame> frames;
    std::vector<Group> groups;
    std::uint32_t counter = 0;
    std::uint32_t components = 0;

    for (std::uint32_t root = 0; root < m; ++root) {
        if (index[root] != kUnvisited)
            continue;
        index[root] = low[root] = counter++;
        stack.push_back(root);
        onStack[root] = 1;
        frames.push_back({root, 0});
        while (!frames.empty()) {
            const std::uint32_t v = frames.back().slot;
            const std::span<const RecordIndex> refs = records.references(cyclic[v]);
            if (frames.back().edge < refs.size()) {
                const RecordIndex target = refs[frames.back().edge++];
                if (target == kUndefined || acyclic[target])
                    continue;
                const std::uint32_t w = slotOf(target);
                if (index[w] == kUnvisited) {
                    index[w] = low[w] = counter++;
                    stack.push_back(w);
                    onStack[w] = 1;
                    frames.push_back({w, 0});
                } else if (onStack[w]) {
                    low[v] = std::min(low[v], index[w]);
                }
                continue;
            }
            frames.pop_back();
            if (!frames.empty()) {
                const std::uint32_t u = frames.back().slot;
                low[u] = std::min(low[u], low[v]);
            }
            if (low[v] != index[v])
                continue;
            // v is the root of a component: everything above it on the stack.
            const std::uint32_t component = components++;
            std::uint32_t first = v;
            std::uint32_t size = 0;
            for (;;) {
                const std::uint32_t w = stack.back();
                stack.pop_back();
                onStack[w] = 0;
                low[w] = component;
                first = std::min(first, w);
                ++size;
                if (w == v)
                    break;
            }
            const bool selfLoop
                = size == 1 && std::find(refs.begin(), refs.end(), cyclic[v]) != refs.end();
            if (size > 1 || selfLoop)
                groups.push_back({first, component, size});
        }
    }
    report.count = groups.size();
    std::sort(groups.begin(), groups.end(),
              [](const Group &a, const Group &b) { return a.first < b.first; });
    if (groups.size() > maxDiagnostics)
        groups.resize(maxDiagnostics);

    // One cycle through each group's first record: the shortest, by breadth-first search inside
    // the group. index[] now holds the search's parents, onStack[] its marks.
    std::vector<std::uint32_t> queue;
    std::vector<std::uint64_t> offsets;
    offsets.reserve(groups.size());
    for (const Group &g : groups) {
        const std::uint32_t s = g.first;
        std::vector<std::uint32_t> cycle; // s, ..., the last record before s again
        queue.clear();
        queue.push_back(s);
        onStack[s] = 1;
        std::uint32_t last = kUnvisited;
        for (std::size_t head = 0; head < queue.size() && last == kUnvisited; ++head) {
            const std::uint32_t v = queue[head];
            for (const RecordIndex target : records.references(cyclic[v])) {
                if (target == cyclic[s]) {
                    last = v;
                    break;
                }
                if (target == kUndefined || acyclic[target])
                    continue;
                const std::uint32_t w = slotOf(target);
                if (low[w] != g.component || onStack[w])
                    continue;
                onStack[w] = 1;
                index[w] = v;
                queue.push_back(w);
            }
        }
        for (const std::uint32_t v : queue)
            onStack[v] = 0;
        for (std::uint32_t v = last; v != s; v = index[v])
            cycle.push_back(v);
        cycle.push_back(s);
        std::reverse(cycle.begin(), cycle.end());

        std::string message;
        constexpr std::size_t kShown = 8;
        for (std::size_t i = 0; i < cycle.size() && i < kShown; ++i) {
            message += '#';
            message += std::to_string(records.number(cyclic[cycle[i]]).value());
            message += " -> ";
        }
        if (cycle.size() > kShown)
            message += "... -> ";
        message += "#" + std::to_string(records.number(cyclic[s]).value());
        const bool cut = cycle.size() > kShown;
        const bool more = g.size > cycle.size();
        FaultArgument argument(std::move(message));
        if (cut || more) {
            std::vector<FaultArgument> values{std::move(argument)};
            if (cut)
                values.emplace_back(std::to_string(cycle.size()));
            if (more)
                values.emplace_back(std::to_string(g.size));
            argument = FaultArgument(cut && more ? Word::CycleOfInGroup
                                     : cut       ? Word::CycleOf
                                                 : Word::CycleInGroup,
                                     std::move(values));
        }
        Diagnostic d;
        d.severity = Severity::Warning;
        d.fault = Fault::ReferenceCycle;
        d.offset = records.begin(cyclic[s]);
        d.arguments.push_back(std::move(argument));
        d.subject = cyclic[s];
        offsets.push_back(d.offset);
        report.diagnostics.push_back(std::move(d));
    }
    // The lines and columns, counted up to the last cycle where the text has no line table
    // instead of splitting all of it into lines. Such a text belongs to a program that reads the
    // file once (kelvornis-cli), and its reader gave the pages behind it back: so does the count.
    if (lines == LinePlacing::Left)
        return report;
    const std::vector<TextPlace> places = placesOf(records.text(), offsets, true);
    for (std::size_t i = 0; i < places.size(); ++i) {
        report.diagnostics[i].line = places[i].line;
        report.diagnostics[i].column = places[i].column;
    }
    return report;
}

} // namespace kelvornis::step
