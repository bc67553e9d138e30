// How fast the EXPRESS reader loads schema files: each file read and its tables compiled, from
// the page cache, best and median of the runs, with what the tables hold and how many
// allocations a load makes. The AP242 long form is the figure with a target.

#include "step/schema/schema.h"
#include "bench/allocations.h"
#include "bench/common.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

using namespace kelvornis;
using namespace kelvornis::step::schema;
using namespace kbench;

namespace {

constexpr double kTargetMs = 100; // the AP242 long form, loaded and compiled
// Compared with the file name alone, so the target applies whichever directory the file is loaded
// from.
constexpr const char *kTargetFile = "242_n8324_mim_lf.exp";

// Loads one file `runs` times and prints one line of figures. `runs` must be at least 1, since the
// best and median are read from `times` without an empty check.
void measure(const std::string &path, int runs)
{
    warmPageCache(path);
    std::vector<double> times;
    std::size_t entities = 0, types = 0, attributes = 0, faults = 0, bytes = 0;
    std::uint64_t allocations = 0;
    for (int run = 0; run < runs; ++run) {
        // The counter is read before the clock starts, which keeps that call out of the timed
        // span. Walking the tables and destroying `f` at the end of the pass also fall outside it.
        const std::uint64_t allocatedBefore = allocationCount();
        const Clock::time_point start = Clock::now();
        const SchemaFile f = readExpressFile(path);
        times.push_back(secondsSince(start) * 1000);
        allocations = allocationCount() - allocatedBefore;
        // Reset on each pass so the totals describe one load, not the sum over all runs. The
        // printed counts are therefore those of the last run.
        entities = types = attributes = bytes = 0;
        for (const Schema &s : f.schemas) {
            entities += s.entityCount();
            bytes += s.tableBytes();
            types += s.definedTypes().size();
            for (std::uint32_t i = 0; i < s.entityCount(); ++i)
                attributes += s.attributes(EntityId(i)).size();
        }
        faults = f.errors + f.warnings;
    }
    std::sort(times.begin(), times.end());
    const double best = times.front();
    // With an even number of runs this takes the upper of the two middle values: 20 runs give
    // times[10], the 11th fastest. A single run makes best and median equal.
    const double median = times[times.size() / 2];
    const double mb = static_cast<double>(std::filesystem::file_size(path)) / kMB;
    // Throughput comes from the best time: 2 MB in 50 ms is 2 / 0.05 = 40 MB/s. The target check
    // below uses the median instead.
    std::printf("  %-24s %5.2f MB  %7.2f ms best  %7.2f ms median  %6.1f MB/s  tables %.2f MB"
                " (%.2fx the text), %llu allocations  %zu entities, %zu types, %zu record"
                " attributes, %zu faults",
                std::filesystem::path(path).filename().string().c_str(), mb, best, median,
                mb / (best / 1000), static_cast<double>(bytes) / kMB,
                static_cast<double>(bytes) / kMB / mb, static_cast<unsigned long long>(allocations),
                entities, types, attributes, faults);
    if (std::filesystem::path(path).filename() == kTargetFile)
        std::printf("   target < %.0f ms: %s", kTargetMs, verdict(median < kTargetMs));
    std::printf("\n");
}

} // namespace

int main(int argc, char **argv)
{
    std::string dir = KELVORNIS_BENCH_SCHEMAS;
    std::vector<std::string> files;
    int runs = 20;
    bool quick = false;
    CLI::App app{"Figures of the EXPRESS reader: loading each schema file and compiling its "
                 "tables.",
                 "kelvornis-bench-schema"};
    app.add_option("FILES", files, "Schema files to load (default: every .exp file of --schemas)");
    app.add_option("--schemas", dir, "The directory of schema files")->capture_default_str();
    // The lower bound of 1 is what guarantees `measure` has a time to report.
    app.add_option("--runs", runs, "Runs of each file")
        ->check(CLI::Range(1, 10000))
        ->capture_default_str();
    app.add_flag("--quick", quick, "One run of each file (a smoke run)");
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError &e) {
        // CLI11 reports --help through this exception too, with code 0. Real usage errors become
        // 2, leaving 1 for missing schema files and failed loads.
        const int code = app.exit(e);
        return code == 0 ? 0 : 2;
    }
    // Applied after parsing, so --quick wins over any --runs value.
    if (quick)
        runs = 1;
    if (files.empty()) {
        // A directory that can't be opened yields no entries rather than an exception, and ends in
        // the message below.
        std::error_code ec;
        for (const auto &entry : std::filesystem::directory_iterator(dir, ec))
            if (entry.path().extension() == ".exp")
                files.push_back(entry.path().string());
        // Directory iteration order is unspecified; sorting keeps the output order the same
        // between runs.
        std::sort(files.begin(), files.end());
    }
    if (files.empty()) {
        std::fprintf(stderr, "kelvornis-bench-schema: no schema files in %s\n", dir.c_str());
        return 1;
    }
#ifdef NDEBUG
    const char *assertions = "";
#else
    const char *assertions = ", assertions on: figures are not representative";
#endif
    std::printf("kelvornis-bench-schema (%s build%s), %d runs a file, MB = 10^6 bytes\n",
                KELVORNIS_BENCH_BUILD_TYPE, assertions, runs);
    // The first file that throws ends the benchmark, and later files are not measured.
    try {
        for (const std::string &f : files)
            measure(f, runs);
    } catch (const std::exception &e) {
        // Pushes out the buffered figures first, so they precede the error when both streams share
        // an output.
        std::fflush(stdout);
        std::fprintf(stderr, "kelvornis-bench-schema: %s\n", e.what());
        return 1;
    }
    return 0;
}
