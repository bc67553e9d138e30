// Records::read: runs the scanner (on a thread for each part of a big text), then builds the tables
// from what it collected: the number lookup, resolved references, their inverse and the diagnostics
// that need all records (numbers defined twice, references to undefined numbers). The accessors
// of what it builds are in records.cpp.

#include "step/read/records.h"

#include "core/exceptions.h"
#include "core/parallel.h"
#include "core/textplaces.h"
#include "scanner.h"
#include "step/read/tokenizer.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <exception>
#include <optional>

// Built with -DKELVORNIS_STEP_TIMING, read() prints the wall and CPU time of its phases to stderr.
#ifdef KELVORNIS_STEP_TIMING
#include <chrono>
#include <cstdio>
#include <ctime>
namespace {
struct PhaseTimer
{
    std::chrono::steady_clock::time_point wall = std::chrono::steady_clock::now();
    std::clock_t cpu = std::clock();
    void operator()(const char *phase)
    {
        const auto now = std::chrono::steady_clock::now();
        const std::clock_t c = std::clock();
        std::fprintf(stderr, "  %-10s wall %7.1f ms  cpu %7.1f ms\n", phase,
                     std::chrono::duration<double>(now - wall).count() * 1e3,
                     double(c - cpu) * 1e3 / CLOCKS_PER_SEC);
        wall = now;
        cpu = c;
    }
};
} // namespace
#define PHASE(name) timer(name)
#else
#define PHASE(name)
#endif

namespace kelvornis::step {

using detail::DiagnosticList;
using detail::kBigNumber;
using detail::kHashMultiplier;
using detail::kMaxTableCount;
using detail::kNone;
using detail::Part;
using detail::Scanner;
using detail::Section;

namespace {

// A record boundary after `from` for a further thread to start at: the first line after it that
// starts with '#', digits and '='. Whether it really is one (not inside a string or comment) is
// known only when the thread before gets there; see RecordsBuilder::scan.
std::uint64_t findSplit(std::string_view text, std::uint64_t from)
{
    std::size_t pos = static_cast<std::size_t>(from);
    while (pos < text.size()) {
        const void *nl = std::memchr(text.data() + pos, '\n', text.size() - pos);
        if (nl == nullptr)
            return kNone;
        pos = static_cast<std::size_t>(static_cast<const char *>(nl) - text.data()) + 1;
        std::size_t q = pos + 1;
        while (q < text.size() && text[q] >= '0' && text[q] <= '9')
            ++q;
        if (q == pos + 1 || text[pos] != '#')
            continue;
        while (q < text.size() && (text[q] == ' ' || text[q] == '\t'))
            ++q;
        if (q < text.size() && text[q] == '=')
            return pos;
    }
    return kNone;
}

// Appends a further part's findings to the first's. The part's type ids stay as they are; the
// returned table turns them into the first's (applied by remapTypes, for all parts at once).
std::vector<std::uint32_t> merge(Part &into, Part &from)
{
    // Types: the further part's ids become the first's; a complex type's parts come before it.
    std::vector<std::uint32_t> remap(from.types.entries.size());
    std::vector<std::uint32_t> parts;
    for (std::size_t id = 0; id < from.types.entries.size(); ++id) {
        const auto &e = from.types.entries[id];
        if (e.partsEnd > e.partsBegin) {
            parts.clear();
            for (std::uint32_t i = e.partsBegin; i < e.partsEnd; ++i)
                parts.push_back(remap[from.types.parts[i]]);
            remap[id] = into.types.internComplex(parts.data(), parts.size());
        } else {
            remap[id] = into.types.intern(e.name, true);
        }
    }
    detail::RecordStretch &records = from.records.first();
    const std::size_t rowBase = into.records.rowCount();
    const std::size_t refBase = into.records.refCount();
    const std::size_t bigBase = into.bigNumbers.size();
    if (rowBase + records.rows.size() >= kMaxTableCount
        || refBase + records.refs.size() >= kMaxTableCount
        || bigBase + from.bigNumbers.size() >= kBigNumber)
        throw EOutOfResources();

    // The big tables stay where the further thread wrote them: only type ids and the indices of
    // big numbers change, in place.
    if (!from.bigNumbers.empty()) {
        const auto bigOffset = static_cast<std::uint32_t>(bigBase);
        for (std::size_t i = 0; i < records.refs.size(); ++i) {
            if (records.refs[i] & kBigNumber)
                records.refs[i] += bigOffset;
        }
    }
    into.bigNumbers.insert(into.bigNumbers.end(), from.bigNumbers.begin(), from.bigNumbers.end());
    into.externals.insert(into.externals.end(), from.externals.begin(), from.externals.end());
    into.values.insert(into.values.end(), from.values.begin(), from.values.end());
    into.valueNames.insert(into.valueNames.end(), from.valueNames.begin(), from.valueNames.end());
    into.edition3Sections.insert(into.edition3Sections.end(), from.edition3Sections.begin(),
                                 from.edition3Sections.end());
    into.records.append(std::move(records));
    for (detail::LongSpan span : from.longSpans) {
        span.record += static_cast<RecordIndex>(rowBase);
        into.longSpans.push_back(span);
    }
    const std::uint64_t lastHigh = into.highParts.empty() ? 0 : into.highParts.back().high;
    for (detail::HighPart part : from.highParts) {
        if (part.high == lastHigh)
            continue;
        part.first += static_cast<RecordIndex>(rowBase);
        into.highParts.push_back(part);
    }
    into.diagnostics.kept.insert(into.diagnostics.kept.end(),
                                 std::make_move_iterator(from.diagnostics.kept.begin()),
                                 std::make_move_iterator(from.diagnostics.kept.end()));
    into.diagnostics.errors += from.diagnostics.errors;
    into.diagnostics.warnings += from.diagnostics.warnings;
    if (into.firstTab == kNone)
        into.firstTab = from.firstTab;
    into.tabs += from.tabs;
    if (into.firstHighString == kNone)
        into.firstHighString = from.firstHighString;
    into.highStrings += from.highStrings;
    if (into.firstNotUtf8String == kNone)
        into.firstNotUtf8String = from.firstNotUtf8String;
    into.notUtf8Strings += from.notUtf8Strings;
    from = Part(0); // give the memory back now
    return remap;
}

// Adds the second list's diagnostics to the first.
void append(DiagnosticList &into, DiagnosticList &from)
{
    for (Diagnostic &d : from.kept)
        into.keep(std::move(d));
    into.errors += from.errors;
    into.warnings += from.warnings;
}

} // namespace

// Builds Records; a friend, so that the tables can be filled in place.
class RecordsBuilder
{
public:
    static Records build(std::shared_ptr<const SourceText> text, const ReadOptions &options);

private:
    // Returns whether the text ended after 'END-ISO-10303-21;'.
    static bool scan(const SourceText &text, std::uint64_t start, const ReadOptions &options,
                     unsigned parts, Part &part, unsigned &threads);
    static void buildNumbers(Records &r, const Part &part, unsigned parts,
                             DiagnosticList &duplicates);
    static void resolve(Records &r, const Part &part, unsigned parts, DiagnosticList &undefined);
    static void buildInverse(Records &r, unsigned parts);
    static void buildTypes(Records &r, const Part &part);
};

// N threads: the first reads from the start, each further one from a line that starts like a
// record (findSplit) near its share of the text, as if it stood at the top level of a DATA
// section, up to where the next one starts. The rule that makes this sound: a thread's reading is
// kept only when the reading before it, going on, stops exactly at that line at the top level of
// a DATA section, with nothing pending that a thread starting there would not know (no garbage
// run open, no once-per-file fault reported yet, the header seen); see Scanner::run's AtLimit.
// From such a place the scanner's reading depends on nothing before it, so the thread read just
// what the one before would have. Anywhere else, inside a comment, a string or garbage, the
// reading before passes the line (PastLimit) and reads on alone to the next start, where the same
// rule holds again; the passed thread's work is dropped. A line that starts like a record inside
// a string ends the string in every reading unless the record reads on soundly past it
// (Scanner::stringStop), so all threads agree on where records start.
bool RecordsBuilder::scan(const SourceText &text, std::uint64_t start, const ReadOptions &options,
                          unsigned parts, Part &part, unsigned &threads)
{
    const std::string_view bytes = text.text();
    // Where the parts from the second on start, rising.
    std::vector<std::uint64_t> splits;
    std::uint64_t last = start;
    for (unsigned k = 1; k < parts; ++k) {
        const std::uint64_t share = start + (bytes.size() - start) * k / parts;
        const std::uint64_t split = findSplit(bytes, std::max(share, last));
        if (split == kNone)
            break;
        splits.push_back(split);
        last = split;
    }
    const std::size_t n = splits.size() + 1;
    auto beginOf = [&](std::size_t k) { return k == 0 ? start : splits[k - 1]; };
    auto limitOf = [&](std::size_t k) { return k + 1 < n ? splits[k] : kNone; };
    // Room for a record and one and a half references a line. On one thread mapped at once:
    // cheaper than taking a page fault for every page. On threads, all parts' tables are reserved
    // here before the threads start, and each thread's first touches fault its own pages in (huge
    // pages where the system has them), so the pages are cleared on all cores at once: threads
    // that map or populate their own tables while the others read wait for each other on the
    // address space's lock. Not populated either when the text's pages are given back behind the
    // reading: then the tables grow as the text shrinks.
    auto reserve = [](Part &p, std::size_t lines, bool populate) {
        lines += 16;
        detail::RecordStretch &records = p.records.first();
        records.rows.reserve(lines, populate);
        records.refStart.reserve(lines, populate);
        records.refs.reserve(lines + lines / 2, populate);
    };
    // Lines counted where the text knows them, else guessed at 40 bytes a line (the tables grow
    // when there are more).
    const bool counted = text.hasLines();
    auto lineOf = [&](std::uint64_t offset) {
        return counted ? text.lineAt(offset) : static_cast<std::size_t>(offset / 40);
    };
    const std::size_t lines = counted ? text.lineCount() : bytes.size() / 40;
    auto linesOf = [&](std::size_t k) {
        const std::size_t from = k == 0 ? 0 : lineOf(beginOf(k));
        const std::size_t to = k + 1 < n ? lineOf(limitOf(k)) : lines;
        return to - std::min(to, from);
    };
    if (n == 1) {
        reserve(part, lines, !options.releaseBehind);
        Scanner first(text, part, start, Section::Start, options.releaseBehind);
        first.run();
        first.finish();
        return first.ended();
    }
    std::vector<std::unique_ptr<Part>> owned(n);
    std::vector<Part *> outs(n, &part);
    for (std::size_t k = 1; k < n; ++k) {
        owned[k] = std::make_unique<Part>(options.maxDiagnostics);
        outs[k] = owned[k].get();
    }
    std::vector<std::optional<Scanner>> scanners(n);
    std::vector<Scanner::Stop> stops(n, Scanner::Stop::End);
    // A failure of a further thread counts only when its work is kept.
    std::vector<std::exception_ptr> failures(n);
    reserve(part, linesOf(0), false);
    for (std::size_t k = 1; k < n; ++k) {
        try {
            reserve(*outs[k], linesOf(k), false);
        } catch (...) {
            failures[k] = std::current_exception();
        }
    }
    runParts(static_cast<unsigned>(n), [&](unsigned k, unsigned) {
        auto read = [&] {
            scanners[k].emplace(text, *outs[k], beginOf(k), k == 0 ? Section::Start : Section::Data,
                                options.releaseBehind);
            stops[k] = scanners[k]->run(limitOf(k));
        };
        if (k == 0) {
            read();
            return;
        }
        if (failures[k])
            return;
        try {
            read();
        } catch (...) {
            failures[k] = std::current_exception();
        }
    });
    // The chain of kept readings, from the first: `reading` is the one that goes on, standing at
    // (or past) the start of part k + 1.
    std::vector<std::size_t> kept{0};
    std::size_t reading = 0;
    std::size_t k = 0;
    Scanner::Stop stop = stops[0];
    for (;;) {
        if (stop == Scanner::Stop::End) {
            scanners[reading]->finish();
            break;
        }
        if (stop == Scanner::Stop::AtLimit) {
            reading = k + 1;
            if (failures[reading])
                std::rethrow_exception(failures[reading]);
            kept.push_back(reading);
            k = reading;
            stop = stops[reading];
            continue;
        }
        // The start of part k + 1 was no record boundary: its work is dropped, and the reading
        // goes on to the next start.
        ++k;
        scanners[k].reset();
        owned[k].reset();
        stop = scanners[reading]->run(limitOf(k));
    }
    const bool ended = scanners[reading]->ended();
    scanners.clear();
    // The type ids of every kept part become the first's; each part's rows in parallel.
    std::vector<std::vector<std::uint32_t>> remaps;
    for (std::size_t i = 1; i < kept.size(); ++i) {
        remaps.push_back(merge(part, *outs[kept[i]]));
        owned[kept[i]].reset();
    }
    runParts(static_cast<unsigned>(remaps.size()), [&](unsigned m, unsigned) {
        if (remaps.empty())
            return;
        PageArray<detail::Row> &rows = part.records[m + 1].rows;
        const std::vector<std::uint32_t> &remap = remaps[m];
        for (std::size_t i = 0; i < rows.size(); ++i)
            rows[i].type = remap[rows[i].type];
    });
    threads = static_cast<unsigned>(kept.size());
    return ended;
}

void RecordsBuilder::buildNumbers(Records &r, const Part &part, unsigned partCount,
                                  DiagnosticList &duplicates)
{
    // The numbers of each stretch, and the first record of each.
    std::vector<const detail::RecordNumbers *> stretches;
    for (std::size_t s = 0; s < part.records.size(); ++s)
        stretches.push_back(&part.records[s].numbers);
    std::vector<std::size_t> firsts;
    std::size_t n = 0;
    for (const detail::RecordNumbers *numbers : stretches) {
        firsts.push_back(n);
        n += numbers->size();
    }
    if (n == 0)
        return;
    // f(i, number) for the records i of [from, to) of all stretches, in order.
    auto forEachNumber = [&](std::size_t from, std::size_t to, auto &&f) {
        for (std::size_t s = 0; s < stretches.size(); ++s) {
            const std::size_t first = firsts[s];
            const std::size_t end = first + stretches[s]->size();
            if (to <= first || from >= end)
                continue;
            stretches[s]->forEach(std::max(from, first) - first, std::min(to, end) - first,
                                  [&](std::size_t i, std::uint64_t v) { f(first + i, v); });
        }
    };
    std::vector<std::uint64_t> lows(partCount, ~std::uint64_t(0));
    std::vector<std::uint64_t> highs(partCount, 0);
    runParts(partCount, [&](unsigned k, unsigned parts) {
        std::uint64_t lo = ~std::uint64_t(0);
        std::uint64_t hi = 0;
        forEachNumber(n * k / parts, n * (k + 1) / parts, [&](std::size_t, std::uint64_t v) {
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        });
        lows[k] = lo;
        highs[k] = hi;
    });
    const std::uint64_t lo = *std::min_element(lows.begin(), lows.end());
    const std::uint64_t hi = *std::max_element(highs.begin(), highs.end());
    // Dense from the lowest number on, for up to 3 cells a record; numbers past that go to the
    // hash table.
    const std::uint64_t denseLimit = 3 * static_cast<std::uint64_t>(n) + 4096;
    const std::uint64_t denseSize = hi - lo < denseLimit ? hi - lo + 1 : denseLimit;
    r.m_denseBase = lo;
    // Mapped at once when threads fill it: their first touches of fresh pages would wait for
    // each other in the kernel.
    r.m_dense.reserve(static_cast<std::size_t>(denseSize), partCount > 1);
    r.m_dense.resize(static_cast<std::size_t>(denseSize));
    std::size_t sparse = 0;
    if (hi - lo >= denseSize) {
        forEachNumber(0, n, [&](std::size_t, std::uint64_t v) { sparse += v - lo >= denseSize; });
    }
    unsigned bits = 0;
    if (sparse > 0) {
        bits = 4;
        while ((std::size_t(1) << bits) < 2 * sparse)
            ++bits;
        r.m_sparseKeys.resize(std::size_t(1) << bits);
        r.m_sparseValues.resize(std::size_t(1) << bits);
    }
    const std::size_t mask = (std::size_t(1) << bits) - 1;
    // Each thread takes its own range of records: the dense cells keep the lowest record that
    // defines their number (so the first definition wins whatever thread got there first), then
    // every record whose cell holds another one is defined again. The hash table is filled on
    // this thread, in file order, between the two. On threads, each cell is first written with a
    // plain store where it is empty (a number defined once, nearly all, costs no locked
    // instruction); where two threads met on a number, the lower record is made to win in a
    // second pass, once all stores are done.
    auto denseCell = [&](std::uint64_t number) -> std::uint32_t * {
        const std::uint64_t cellIndex = number - lo;
        return cellIndex < denseSize ? &r.m_dense[static_cast<std::size_t>(cellIndex)] : nullptr;
    };
    runParts(partCount, [&](unsigned k, unsigned parts) {
        forEachNumber(n * k / parts, n * (k + 1) / parts, [&](std::size_t i, std::uint64_t number) {
            std::uint32_t *cell = denseCell(number);
            if (cell == nullptr)
                return;
            const auto value = static_cast<std::uint32_t>(i + 1);
            if (parts == 1) { // in file order: the first to come is the lowest
                if (*cell == 0)
                    *cell = value;
                return;
            }
            std::atomic_ref<std::uint32_t> shared(*cell);
            const std::uint32_t seen = shared.load(std::memory_order_relaxed);
            if (seen == 0 || seen > value)
                shared.store(value, std::memory_order_relaxed);
        });
    });
    if (partCount > 1) {
        runParts(partCount, [&](unsigned k, unsigned parts) {
            forEachNumber(n * k / parts, n * (k + 1) / parts,
                          [&](std::size_t i, std::uint64_t number) {
                              std::uint32_t *cell = denseCell(number);
                              if (cell == nullptr)
                                  return;
                              const auto value = static_cast<std::uint32_t>(i + 1);
                              std::atomic_ref<std::uint32_t> shared(*cell);
                              std::uint32_t seen = shared.load(std::memory_order_relaxed);
                              while (seen > value
                                     && !shared.compare_exchange_weak(seen, value,
                                                                      std::memory_order_relaxed)) {
                              }
                          });
        });
    }
    auto reportAgain
        = [&](DiagnosticList &dups, std::size_t i, std::uint64_t number, std::uint32_t cell) {
              const RecordIndex firstDefinition = cell - 1;
              dups.add(Fault::DefinedAgain, r.begin(static_cast<RecordIndex>(i)), [&] {
                  return faultArguments(
                      {std::to_string(number), std::to_string(r.line(firstDefinition).value())});
              });
          };
    DiagnosticList sparseAgain(duplicates.max());
    if (sparse > 0) {
        forEachNumber(0, n, [&](std::size_t i, std::uint64_t number) {
            if (denseCell(number) != nullptr)
                return;
            std::size_t slot = static_cast<std::size_t>((number * kHashMultiplier) >> (64 - bits));
            while (r.m_sparseValues[slot] != 0 && r.m_sparseKeys[slot] != number)
                slot = (slot + 1) & mask;
            r.m_sparseKeys[slot] = number;
            std::uint32_t &cell = r.m_sparseValues[slot];
            if (cell == 0)
                cell = static_cast<std::uint32_t>(i + 1);
            else
                reportAgain(sparseAgain, i, number, cell);
        });
    }
    std::vector<DiagnosticList> further(partCount, DiagnosticList(duplicates.max()));
    runParts(partCount, [&](unsigned k, unsigned parts) {
        DiagnosticList &dups = k == 0 ? duplicates : further[k];
        forEachNumber(n * k / parts, n * (k + 1) / parts, [&](std::size_t i, std::uint64_t number) {
            const std::uint32_t *cell = denseCell(number);
            if (cell != nullptr && *cell != i + 1)
                reportAgain(dups, i, number, *cell);
        });
    });
    for (unsigned k = 1; k < partCount; ++k)
        append(duplicates, further[k]);
    append(duplicates, sparseAgain);
    r.m_sparseBits = bits;
}

void RecordsBuilder::resolve(Records &r, const Part &part, unsigned partCount,
                             DiagnosticList &undefined)
{
    const std::size_t records = r.size();
    std::vector<DiagnosticList> further(partCount, DiagnosticList(undefined.max()));
    std::vector<std::size_t> counts(partCount, 0);
    // The first record of each segment.
    std::vector<std::size_t> firsts{0};
    for (unsigned s = 0; s < r.m_rows.segmentCount(); ++s)
        firsts.push_back(firsts.back() + r.m_rows.segment(s).size());
    const std::uint64_t denseBase = r.m_denseBase;
    const std::uint32_t *dense = r.m_dense.data();
    const std::uint64_t denseSize = r.m_dense.size();
    runParts(partCount, [&](unsigned k, unsigned parts) {
        DiagnosticList &found = k == 0 ? undefined : further[k];
        std::size_t count = 0;
        const std::size_t begin = records * k / parts;
        unsigned seg = static_cast<unsigned>(std::upper_bound(firsts.begin(), firsts.end(), begin)
                                             - firsts.begin() - 1);
        for (std::size_t rec = begin; rec < records * (k + 1) / parts; ++rec) {
            while (rec >= firsts[seg + 1])
                ++seg;
            detail::ReferenceTable::Segment &segment = r.m_refs.segment(seg);
            std::uint32_t *refs = segment.refs.data();
            const PageArray<std::uint32_t> &starts = segment.starts;
            const std::size_t s = rec - firsts[seg];
            const std::uint32_t from = starts[s];
            const std::uint32_t to = starts[s + 1];
            std::vector<ReferenceAt> located;
            for (std::uint32_t i = from; i < to; ++i) {
                const std::uint32_t e = refs[i];
                const std::uint64_t number
                    = (e & kBigNumber) ? part.bigNumbers[e & ~kBigNumber] : e;
                // The dense table's cell looked up here (most references find theirs), the
                // rest by find.
                const std::uint64_t cellIndex = number - denseBase;
                if (number >= denseBase && cellIndex < denseSize) {
                    const std::uint32_t cell = dense[static_cast<std::size_t>(cellIndex)];
                    if (cell != 0) {
                        refs[i] = cell - 1;
                        continue;
                    }
                } else if (const std::optional<RecordIndex> target = r.find(RecordNumber(number))) {
                    refs[i] = *target;
                    continue;
                }
                refs[i] = kUndefined;
                if (!r.m_externals.empty()
                    && std::binary_search(r.m_externals.begin(), r.m_externals.end(), number))
                    continue; // defined in a REFERENCE section
                ++count;
                if (found.full(r.begin(static_cast<RecordIndex>(rec)))) {
                    found.count(Fault::NotDefined);
                    continue;
                }
                if (located.empty())
                    located = referencesIn(r.source(static_cast<RecordIndex>(rec)));
                std::uint64_t at = r.begin(static_cast<RecordIndex>(rec));
                if (i - from < located.size() && located[i - from].number == number)
                    at += located[i - from].offset;
                found.add(Fault::NotDefined, at,
                          [&] { return faultArguments({std::to_string(number)}); });
            }
        }
        counts[k] = count;
    });
    std::size_t total = counts[0];
    for (unsigned k = 1; k < partCount; ++k) {
        append(undefined, further[k]);
        total += counts[k];
    }
    r.m_undefinedRefs = total;
}

void RecordsBuilder::buildInverse(Records &r, unsigned partCount)
{
    const std::size_t n = r.size();
    PageArray<std::uint32_t> &start = r.m_inverseStart;
    // Not mapped at once, unlike the number table: each thread faults in the pages of the
    // ranges it fills (here that measured faster than clearing all of them on this thread).
    start.reserve(n + 1);
    start.resize(n + 1);
    // A part per thread (one alone for fewer records than threads), each with its own range of
    // targets.
    const unsigned parts = n < partCount ? 1u : partCount;
    // Each part counts and fills the entries of its own range of targets, going through all
    // references (a plain read of them). Sorting the references by range of targets first
    // reads each only twice whatever the number of threads, but needs a table of eight bytes a
    // reference beside the inverse at its peak, which took the commands that need the inverse
    // past 1.5 times the file.
    runParts(parts, [&](unsigned k, unsigned count) {
        const auto from = static_cast<RecordIndex>(n * k / count);
        const auto to = static_cast<RecordIndex>(n * (k + 1) / count);
        for (unsigned segment = 0; segment < r.m_refs.segmentCount(); ++segment) {
            const PageArray<RecordIndex> &refs = r.m_refs.segment(segment).refs;
            for (std::size_t i = 0; i < refs.size(); ++i) {
                const RecordIndex t = refs[i];
                if (t >= from && t < to)
                    ++start[t + 1];
            }
        }
    });
    for (std::size_t i = 1; i <= n; ++i)
        start[i] += start[i - 1];
    r.m_inverse.reserve(start[n]);
    r.m_inverse.resize(start[n]);
    // In file order; start[t] walks to the end of t's entries, then everything moves back.
    runParts(parts, [&](unsigned k, unsigned count) {
        const auto from = static_cast<RecordIndex>(n * k / count);
        const auto to = static_cast<RecordIndex>(n * (k + 1) / count);
        RecordIndex rec = 0;
        for (unsigned segment = 0; segment < r.m_refs.segmentCount(); ++segment) {
            const detail::ReferenceTable::Segment &s = r.m_refs.segment(segment);
            const std::size_t records = s.starts.empty() ? 0 : s.starts.size() - 1;
            for (std::size_t i = 0; i < records; ++i, ++rec) {
                for (std::uint32_t e = s.starts[i]; e < s.starts[i + 1]; ++e) {
                    const RecordIndex t = s.refs[e];
                    if (t >= from && t < to)
                        r.m_inverse[start[t]++] = rec;
                }
            }
        }
    });
    std::memmove(start.data() + 1, start.data(), n * sizeof(std::uint32_t));
    start[0] = 0;
}

void RecordsBuilder::buildTypes(Records &r, const Part &part)
{
    const auto &entries = part.types.entries;
    r.m_types.resize(entries.size());
    for (std::size_t id = 0; id < entries.size(); ++id) {
        const auto &e = entries[id];
        Records::TypeInfo &info = r.m_types[id];
        if (e.partsEnd == e.partsBegin) {
            const std::string_view text = r.m_text->text();
            if (e.name.data() >= text.data() && e.name.data() < text.data() + text.size())
                info.name = e.name;
            else
                info.composite = std::string(e.name); // upper-cased from the text
            continue;
        }
        info.partsBegin = static_cast<std::uint32_t>(r.m_typeParts.size());
        info.composite.clear();
        info.composite += '(';
        for (std::uint32_t i = e.partsBegin; i < e.partsEnd; ++i) {
            const std::uint32_t simple = part.types.parts[i];
            r.m_typeParts.push_back(TypeId(simple));
            if (i > e.partsBegin)
                info.composite += ' ';
            info.composite.append(entries[simple].name);
        }
        info.composite += ')';
        info.partsEnd = static_cast<std::uint32_t>(r.m_typeParts.size());
    }
}

Records RecordsBuilder::build(std::shared_ptr<const SourceText> text, const ReadOptions &options)
{
#ifdef KELVORNIS_STEP_TIMING
    PhaseTimer timer;
#endif
    Records r;
    r.m_text = std::move(text);
    const SourceText &source = *r.m_text;
    const std::string_view bytes = source.text();
    Part part(options.maxDiagnostics);
    DiagnosticList notes(options.maxDiagnostics + 8);
    // How many threads read and build: decided once, here.
    const unsigned parallel
        = options.threads != 0
              ? std::min(options.threads, kMaxParts)
              : partsFor(bytes.size(), options.parallelBytes,
                         options.maxThreads != 0 ? options.maxThreads : threadLimit());

    bool ended = false;
    const auto byte = [&](std::size_t i) {
        return i < bytes.size() ? static_cast<unsigned char>(bytes[i]) : 0;
    };
    if ((byte(0) == 0xFF && byte(1) == 0xFE) || (byte(0) == 0xFE && byte(1) == 0xFF)) {
        notes.add(Fault::Utf16, 0, [] { return faultArguments(); });
    } else {
        std::uint64_t start = 0;
        if (byte(0) == 0xEF && byte(1) == 0xBB && byte(2) == 0xBF) {
            notes.add(Fault::ByteOrderMark, 0, [] { return faultArguments(); });
            start = 3;
        }
        ended = scan(source, start, options, parallel, part, r.m_threadsUsed);
    }
    if (options.fileBytes > bytes.size()) {
        // After the end of the file's content it harms nothing; before, it cuts the file short.
        const Fault fault = ended ? Fault::NulAfterEnd : Fault::NulByte;
        notes.add(fault, bytes.size(), [&] {
            const std::uint64_t rest = options.fileBytes - bytes.size();
            return faultArguments(
                {counted(rest, Word::OneByte, Word::Bytes), rest == 1 ? Word::Is : Word::Are});
        });
    }
    if (part.firstTab != kNone) {
        notes.add(Fault::Tab, part.firstTab,
                  [&] { return faultArguments({counted(part.tabs, Word::OneTab, Word::Tabs)}); });
    }
    // Edition 3 (implementation level 3) allows them as UTF-8.
    const bool edition3 = part.header.implementationLevel.starts_with("3;")
                          || part.header.implementationLevel == "3";
    if (part.firstHighString != kNone && !edition3) {
        notes.add(Fault::HighBytesInString, part.firstHighString, [&] {
            return faultArguments({counted(part.highStrings, Word::OneString, Word::Strings)});
        });
    }
    if (part.firstNotUtf8String != kNone && edition3) {
        notes.add(Fault::NotUtf8InString, part.firstNotUtf8String, [&] {
            return faultArguments({counted(part.notUtf8Strings, Word::OneString, Word::Strings)});
        });
    }
    if (!edition3) {
        for (const detail::Edition3Section &section : part.edition3Sections) {
            notes.add(Fault::Edition3Section, section.offset, [&] {
                return faultArguments({section.keyword, quoted(part.header.implementationLevel)});
            });
        }
    }
    // Value names: judged once every REFERENCE section is known, wherever it stands.
    if (!part.valueNames.empty()) {
        std::sort(part.values.begin(), part.values.end());
        for (const detail::ValueUse &use : part.valueNames) {
            if (std::binary_search(part.values.begin(), part.values.end(), use.number))
                continue;
            notes.add(Fault::ValueNotDefined, use.offset,
                      [&] { return faultArguments({std::to_string(use.number)}); });
        }
    }

    PHASE("scan");
    // The tables.
    {
        std::vector<PageArray<detail::Row>> rows;
        std::vector<detail::ReferenceTable::Segment> refs;
        // The references as the scanner encoded their numbers; resolve() makes them record
        // indices.
        auto take = [&](PageArray<detail::Row> &stretchRows, PageArray<std::uint32_t> &starts,
                        PageArray<std::uint32_t> &stretchRefs) {
            starts.push_back(static_cast<std::uint32_t>(stretchRefs.size()));
            rows.push_back(std::move(stretchRows));
            refs.push_back({std::move(starts), std::move(stretchRefs)});
        };
        for (std::size_t s = 0; s < part.records.size(); ++s) {
            detail::RecordStretch &stretch = part.records[s];
            take(stretch.rows, stretch.refStart, stretch.refs);
        }
        r.m_rows.set(std::move(rows));
        r.m_refs.set(std::move(refs));
    }
    r.m_longSpans = std::move(part.longSpans);
    r.m_highParts = std::move(part.highParts);
    std::sort(part.externals.begin(), part.externals.end());
    r.m_externals = std::move(part.externals);
    DiagnosticList duplicates(options.maxDiagnostics);
    buildNumbers(r, part, parallel, duplicates);
    part.records = detail::RecordStretches();
    PHASE("numbers");
    DiagnosticList undefined(options.maxDiagnostics);
    resolve(r, part, parallel, undefined);
    PHASE("resolve");
    if (options.inverse)
        buildInverse(r, parallel);
    PHASE("inverse");
    buildTypes(r, part);
    r.m_header = std::move(part.header);

    // Diagnostics: each list is in text order; together, the first maxDiagnostics of them.
    std::vector<Diagnostic> all = std::move(part.diagnostics.kept);
    for (DiagnosticList *list : {&duplicates, &undefined, &notes}) {
        all.insert(all.end(), std::make_move_iterator(list->kept.begin()),
                   std::make_move_iterator(list->kept.end()));
    }
    std::stable_sort(all.begin(), all.end(),
                     [](const Diagnostic &a, const Diagnostic &b) { return a.offset < b.offset; });
    if (all.size() > options.maxDiagnostics)
        all.resize(options.maxDiagnostics);
    // Without a line table (SourceText's lazyLines), the lines up to the places are counted in
    // one pass (on two threads for a big text), which gives the text's pages back behind it as
    // the reading did.
    std::vector<std::uint64_t> offsets(all.size());
    for (std::size_t i = 0; i < all.size(); ++i)
        offsets[i] = all[i].offset;
    const std::vector<TextPlace> places = placesOf(source, offsets, options.releaseBehind);
    // A NUL byte after the text's last line end stands at the start of a line of its own, which
    // the text (ending at it) does not have.
    const bool endsInBreak = !bytes.empty() && (bytes.back() == '\n' || bytes.back() == '\r');
    for (std::size_t i = 0; i < all.size(); ++i) {
        all[i].line = places[i].line;
        all[i].column = places[i].column;
        if (endsInBreak && all[i].offset == bytes.size()
            && (all[i].fault == Fault::NulByte || all[i].fault == Fault::NulAfterEnd)) {
            all[i].line = SourceLine(places[i].line.value() + 1);
            all[i].column = 1;
        }
    }
    r.m_diagnostics = std::move(all);
    r.m_errors = part.diagnostics.errors + duplicates.errors + undefined.errors + notes.errors;
    r.m_warnings
        = part.diagnostics.warnings + duplicates.warnings + undefined.warnings + notes.warnings;
    return r;
}

Records Records::read(std::shared_ptr<const Document> document, const ReadOptions &options)
{
    std::shared_ptr<const SourceText> text(document, &document->text());
    Records r = RecordsBuilder::build(std::move(text), options);
    r.m_document = std::move(document);
    return r;
}

Records Records::read(std::shared_ptr<const SourceText> text, const ReadOptions &options)
{
    return RecordsBuilder::build(std::move(text), options);
}

} // namespace kelvornis::step
