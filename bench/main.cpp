// kelvornis-bench: how fast the core loads, indexes and lists a real STEP file and a big file made
// from it, what the top-down scan that the index replaces would cost, how long kelvornis-cli
// takes to print a listing, and how much memory a loaded file takes. It prints figures next to
// their targets and checks none of them.
//
//   kelvornis-bench [--quick] [--big-mb N] [--big FILE | --make-big FILE] [FILE]
//
// FILE defaults to the corpus file baked in at build time. Unless --quick is given, a file of
// about N MB (200 by default) is made in a temporary directory by repeating FILE's data section
// with the instance numbers of copy k shifted by k times a fixed offset, and removed afterwards;
// --big FILE measures that file instead, --make-big FILE writes it there and keeps it. Sizes are in
// MB of 10^6 bytes.

#include "bigfile.h"
#include "common.h"
#include "memory.h"

#include "core/document.h"
#include "core/linelist.h"
#include "core/mappedfile.h"
#include "core/recordbrowser.h"
#include "scan.h"
#include "support.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kbench {} // namespace kbench

namespace {

using namespace kelvornis;
using namespace kbench;

// Targets of this program on a 2-core machine.
constexpr double kTargetLoadIndexMBps = 1000;
constexpr double kTargetListMs = 10;
constexpr double kTargetMemoryFactor = 1.5;
constexpr double kTargetPrintShare = 1.0 / 3; // printing adds at most this to `list`

struct Runs
{
    int load;
    int index;
    int list;
    std::size_t scanSample;
};

// Wall time of one run of kelvornis-cli with args, its standard output going to /dev/null.
// Negative when it could not be run or failed.
double timeCli(const std::vector<std::string> &args)
{
    std::vector<std::string> all{KELVORNIS_BENCH_CLI};
    all.insert(all.end(), args.begin(), args.end());
    int exitCode = 0;
    const double seconds = timeProcess(all, exitCode);
    return exitCode == 0 ? seconds : -1;
}

// kelvornis-cli list as a whole process: printing the whole result list against printing the
// match list only, which costs the same walk.
void measureCli(const std::string &path, int runs)
{
    const std::string key(kKey);
    double matchesOnly = 1e300;
    double whole = 1e300;
    for (int r = 0; r < runs; ++r) {
        matchesOnly = std::min(matchesOnly, timeCli({"list", key, path, "--matches"}));
        whole = std::min(whole, timeCli({"list", key, path}));
    }
    if (matchesOnly < 0 || whole < 0) {
        std::printf("  kelvornis-cli list         not measured: %s did not run\n",
                    KELVORNIS_BENCH_CLI);
        return;
    }
    const double added = (whole - matchesOnly) / matchesOnly;
    std::printf("  kelvornis-cli list         %8.2f ms with --matches, %.2f ms printing the whole"
                " result list to /dev/null: +%.0f%%   target <= +%.0f%%: %s\n",
                matchesOnly * 1e3, whole * 1e3, added * 100, kTargetPrintShare * 100,
                verdict(added <= kTargetPrintShare));
}

// The instance numbers of the records of a result list (rows that start with "#n"), every
// stride-th of them.
std::vector<InstanceNumber> sampleRecords(const LineList &result, std::size_t wanted,
                                          std::size_t &records)
{
    records = 0;
    std::vector<InstanceNumber> all;
    for (LineList::Row r = 0; r < static_cast<LineList::Row>(result.count()); ++r) {
        const std::string row = result.line(r);
        InstanceNumber n = 0;
        if (row.size() < 2 || row[0] != '#')
            continue;
        const auto [end, error] = std::from_chars(row.data() + 1, row.data() + row.size(), n);
        if (error == std::errc() && end != row.data() + 1)
            all.push_back(n);
    }
    records = all.size();
    const std::size_t stride
        = std::max<std::size_t>(1, all.size() / std::max<std::size_t>(1, wanted));
    std::vector<InstanceNumber> sample;
    for (std::size_t i = 0; i < all.size() && sample.size() < wanted; i += stride)
        sample.push_back(all[i]);
    return sample;
}

void measureFile(const std::string &path, const Runs &runs, bool isReference)
{
    warmPageCache(path);
    const LoadOptions options;

    // Load: map and split into lines. The text is dropped outside the timed part.
    double bestLoad = 1e300;
    std::optional<SourceText> text;
    for (int r = 0; r < runs.load; ++r) {
        text.reset();
        const Clock::time_point start = Clock::now();
        text.emplace(path, options);
        bestLoad = std::min(bestLoad, secondsSince(start));
    }
    const double mb = static_cast<double>(text->byteSize()) / kMB;
    std::printf("%s\n", path.c_str());
    std::printf("  size                       %.2f MB, %zu lines\n", mb, text->lineCount());
    std::printf("  load (map + split)         %8.1f MB/s   %8.2f ms   best of %d\n", mb / bestLoad,
                bestLoad * 1e3, runs.load);

    // Index: one pass over the text.
    double bestIndex = 1e300;
    std::size_t defined = 0;
    for (int r = 0; r < runs.index; ++r) {
        const Clock::time_point start = Clock::now();
        const InstanceIndex index(*text, options);
        bestIndex = std::min(bestIndex, secondsSince(start));
        defined = index.definedCount();
    }
    text.reset();
    std::printf("  index build                %8.1f MB/s   %8.2f ms   best of %d, %zu numbers\n",
                mb / bestIndex, bestIndex * 1e3, runs.index, defined);
    const double loadIndexRate = mb / (bestLoad + bestIndex);
    std::printf("  load + index               %8.1f MB/s   %8.2f ms   target >= %.0f MB/s: %s\n",
                loadIndexRate, (bestLoad + bestIndex) * 1e3, kTargetLoadIndexMBps,
                verdict(loadIndexRate >= kTargetLoadIndexMBps));

    // Listing, on the document as the programs open it.
    const auto document = Document::open(path);
    double bestList = 1e300;
    LineList result;
    LineList match;
    for (int r = 0; r < runs.list; ++r) {
        result.clear();
        match.clear();
        RecordBrowser browser(result, match);
        browser.setSource(document);
        const Clock::time_point start = Clock::now();
        browser.listByKey(kKey);
        bestList = std::min(bestList, secondsSince(start));
    }
    const std::size_t resultLines = result.count();
    std::printf("  list %s         %8.2f ms   best of %d, %zu matches, %zu result lines"
                " = %.1f M lines/s",
                std::string(kKey).c_str(), bestList * 1e3, runs.list, match.count(), resultLines,
                static_cast<double>(resultLines) / bestList / 1e6);
    if (isReference)
        std::printf("   target < %.0f ms: %s", kTargetListMs,
                    verdict(bestList * 1e3 < kTargetListMs));
    std::printf("\n");

    // The same lookups by a top-down scan, on a sample of the records the listing showed.
    std::size_t records = 0;
    const std::vector<InstanceNumber> sample = sampleRecords(result, runs.scanSample, records);
    double scanSeconds = 0;
    std::size_t differing = 0;
    for (const InstanceNumber n : sample) {
        const Clock::time_point start = Clock::now();
        const std::optional<LineNumber> byScan = test::findDefiningLineByScan(document->text(), n);
        scanSeconds += secondsSince(start);
        const auto byIndex = document->index().find(n);
        if (byScan.has_value() != byIndex.has_value() || (byScan && *byScan != byIndex->line))
            ++differing;
    }
    if (!sample.empty()) {
        const double perLookup = scanSeconds / static_cast<double>(sample.size());
        const double byScan = perLookup * static_cast<double>(records);
        std::printf("  top-down scan              %8.3f ms a lookup, %zu sampled of %zu records:"
                    " the listing would take %.1f s, %.0fx the indexed one\n",
                    perLookup * 1e3, sample.size(), records, byScan, byScan / bestList);
        std::printf("  index vs scan              %zu of %zu sampled lookups differ\n", differing,
                    sample.size());
    }
    result.clear();
    match.clear();

    measureCli(path, runs.list);

    // Memory, and the first open of a fresh process, where every table costs fresh pages: the
    // runs above reuse what the allocator kept from the run before.
    const MemoryFigures memory = measureMemory(path);
    if (!memory.ok) {
        std::printf("  memory                     not measured: %s\n", memory.error);
        return;
    }
    std::printf("  first open, fresh process  open (load + index) %.1f ms = %.1f MB/s;"
                " list %s %.2f ms\n",
                memory.openSeconds * 1e3, mb / memory.openSeconds, std::string(kKey).c_str(),
                memory.listSeconds * 1e3);
    const double held = memory.opened.rss - memory.before.rss;
    const double factor = held / mb;
    std::printf("  open document              %.1f MB for %.1f MB file = %.2fx file size"
                "   target <= %.1fx: %s\n",
                held, mb, factor, kTargetMemoryFactor, verdict(factor <= kTargetMemoryFactor));
    std::printf("                             (file pages mapped %.1f MB, line table %.1f MB,"
                " index %.1f MB)\n",
                held - memory.lineTableMB - memory.indexMB, memory.lineTableMB, memory.indexMB);
    const double listing = memory.listed.rss - memory.opened.rss;
    std::printf("  listing's lists            %.1f MB for %llu result lines (%.1f bytes a line)\n",
                listing, static_cast<unsigned long long>(memory.resultLines),
                memory.resultLines ? listing * kMB / static_cast<double>(memory.resultLines) : 0.0);
    if (memory.peakReset) {
        const double peak = memory.listed.hwm - memory.before.rss;
        std::printf("  peak memory                %.1f MB above start through open and listing"
                    " = %.2f MB per MB of file\n",
                    peak, peak / mb);
    }
}

// The machine's load, printed with the figures: other work on it slows every one of them.
std::string machineLoad()
{
    std::string text = std::to_string(std::thread::hardware_concurrency()) + " CPUs";
    if (std::FILE *f = std::fopen("/proc/loadavg", "r")) {
        double load = 0;
        if (std::fscanf(f, "%lf", &load) == 1) {
            char buffer[64];
            std::snprintf(buffer, sizeof buffer, ", load average %.2f", load);
            text += buffer;
        }
        std::fclose(f);
    }
    return text;
}

} // namespace

int main(int argc, char **argv)
{
    kelvornis::installTruncationGuard();
    if (argc == 4 && std::string_view(argv[1]) == kMemoryChildOption)
        return memoryChild(std::atoi(argv[2]), argv[3]);

    std::string file = KELVORNIS_BENCH_FILE;
    std::string bigFile;
    std::string makeBig;
    double bigMb = 200;
    bool quick = false;
    CLI::App app{"Load, index, listing and memory figures of the core on a STEP file and on a big "
                 "file made from it.",
                 "kelvornis-bench"};
    app.add_option("FILE", file, "The STEP file to measure")->check(CLI::ExistingFile);
    app.add_flag("--quick", quick, "FILE only, fewer runs (a smoke run)");
    app.add_option("--big-mb", bigMb, "Size of the generated big file in MB")
        ->check(CLI::Range(1.0, 100000.0));
    auto *big
        = app.add_option("--big", bigFile, "Measure FILE as the big file instead of generating one")
              ->check(CLI::ExistingFile);
    app.add_option("--make-big", makeBig, "Write the big file to FILE and keep it")->excludes(big);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError &e) {
        const int code = app.exit(e);
        return code == 0 ? 0 : 2;
    }

#ifdef NDEBUG
    const char *assertions = "";
#else
    const char *assertions = ", assertions on: figures are not representative";
#endif
    std::printf("kelvornis-bench (%s build%s), %s, MB = 10^6 bytes\n\n", KELVORNIS_BENCH_BUILD_TYPE,
                assertions, machineLoad().c_str());
    try {
        const Runs small = quick ? Runs{3, 3, 3, 50} : Runs{10, 10, 10, 500};
        measureFile(file, small, true);
        if (quick)
            return 0;

        const Runs bigRuns{5, 5, 3, 100};
        std::printf("\n");
        if (!bigFile.empty()) {
            measureFile(bigFile, bigRuns, false);
            return 0;
        }
        std::optional<kelvornis::test::TempDir> directory;
        std::string bigPath = makeBig;
        if (bigPath.empty()) {
            directory.emplace();
            bigPath = directory->path("big.step");
        }
        const BigFileRecipe recipe = writeBigFile(file, bigPath, bigMb * kMB);
        std::printf("generated: %zu copies of the data section, numbers shifted by %lld a copy"
                    " (%.1f s)\n",
                    recipe.copies, static_cast<long long>(recipe.offset), recipe.seconds);
        measureFile(bigPath, bigRuns, false);
    } catch (const std::exception &e) {
        std::fflush(stdout);
        std::fprintf(stderr, "kelvornis-bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
