// kelvornis-bench-records: how fast the record reader reads a real STEP file and a big one, next
// to the instance index the window builds from the same loaded text; what its tables cost per MB
// of file; and how long `kelvornis-cli check`, `stats`, `find`, `usedby --all` and `extract`
// take as whole processes. It prints
// figures next to their targets and checks none of them. Beside each wall time stands the CPU
// time it took (all threads): on a machine that other work keeps busy, wall times grow and two
// threads may get no second core, while CPU times stay near what an idle machine shows.
//
//   kelvornis-bench-records [--quick] [--runs N] [--big FILE] [FILE]
//
// FILE defaults to the corpus file baked in at build time. The big file defaults to
// /tmp/kb/big.stp; when it is missing, `kelvornis-bench --make-big` writes it first (about
// 200 MB). --quick measures FILE only, with fewer runs. Sizes are in MB of 10^6 bytes.

#include "step/records.h"
#include "common.h"
#include "core/instanceindex.h"
#include "core/sourcetext.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace {

using namespace kelvornis;
using namespace kbench;

// Targets on a 2-core machine.
constexpr double kTargetReaderMBps = 1000; // for files of 100 MB and more
constexpr double kTargetProcessSecondsPer100MB = 0.15;
constexpr double kTargetTableFactor = 1.0;    // table bytes per byte of file, at most
constexpr double kTargetUsedBySeconds = 0.2;  // usedby --all, whole process, 200 MB file
constexpr double kTargetExtractSeconds = 0.5; // extract of one solid, whole process

struct Options
{
    std::string file = KELVORNIS_BENCH_FILE;
    std::string big = "/tmp/kb/big.stp";
    int runs = 5;
    bool quick = false;
};

void measure(const std::string &path, int runs)
{
    warmPageCache(path);
    const std::shared_ptr<const Document> document = Document::open(path);
    const SourceText *text = &document->text();
    const double mb = static_cast<double>(text->text().size()) / kMB;
    const bool big = mb >= 100;
    std::printf("%s\n  size                       %.2f MB, %zu lines\n", path.c_str(), mb,
                text->lineCount());

    // The window's instance index, built from the same text.
    double bestIndex = 1e300;
    double bestIndexCpu = 1e300;
    for (int r = 0; r < runs; ++r) {
        const double cpuStart = processCpuSeconds();
        const Clock::time_point start = Clock::now();
        const InstanceIndex index(*text, LoadOptions{});
        bestIndex = std::min(bestIndex, secondsSince(start));
        bestIndexCpu = std::min(bestIndexCpu, processCpuSeconds() - cpuStart);
    }

    // The reader: records, references and their inverse; one thread, then as it chooses.
    for (const unsigned threads : {1u, 0u}) {
        step::ReadOptions options;
        options.threads = threads;
        double best = 1e300;
        double bestCpu = 1e300;
        std::size_t records = 0;
        std::size_t references = 0;
        std::size_t tableBytes = 0;
        unsigned used = 1;
        std::size_t errors = 0;
        for (int r = 0; r < runs; ++r) {
            const double cpuStart = processCpuSeconds();
            const Clock::time_point start = Clock::now();
            const step::Records read = step::Records::read(document, options);
            best = std::min(best, secondsSince(start));
            bestCpu = std::min(bestCpu, processCpuSeconds() - cpuStart);
            records = read.size();
            references = read.referenceCount();
            tableBytes = read.tableBytes();
            used = read.threadsUsed();
            errors = read.errorCount();
        }
        const double rate = mb / best;
        std::printf(
            "  reader, %s       %8.1f MB/s   %8.2f ms   cpu %.2f ms, best of %d, %zu records,"
            " %zu references, %zu errors",
            threads == 1 ? "one thread " : (used == 2 ? "two threads" : "one thread*"), rate,
            best * 1e3, bestCpu * 1e3, runs, records, references, errors);
        if (threads == 0 && big)
            std::printf("   target >= %.0f MB/s: %s", kTargetReaderMBps,
                        verdict(rate >= kTargetReaderMBps));
        std::printf("\n");
        if (threads == 0) {
            const double factor
                = static_cast<double>(tableBytes) / static_cast<double>(text->text().size());
            std::printf("  reader tables              %.1f MB = %.0f KB per MB of file = %.2fx file"
                        "   target <= %.1fx: %s\n",
                        static_cast<double>(tableBytes) / kMB, factor * 1e3, factor,
                        kTargetTableFactor, verdict(factor <= kTargetTableFactor));
        }
    }
    std::printf("  window's instance index    %8.1f MB/s   %8.2f ms   cpu %.2f ms, best of %d\n",
                mb / bestIndex, bestIndex * 1e3, bestIndexCpu * 1e3, runs);

    // The commands as whole processes: start, load, read, work, print.
    auto timeCommand = [&](const std::string &label, std::vector<std::string> args, double target) {
        args.insert(args.begin(), KELVORNIS_CLI);
        double best = 1e300;
        double bestCpu = 1e300;
        int exitCode = 0;
        for (int r = 0; r < runs; ++r) {
            double cpu = 0;
            const double seconds = timeProcess(args, exitCode, &cpu);
            if (seconds < 0) {
                std::printf("  kelvornis-cli %s: could not run %s\n", label.c_str(), KELVORNIS_CLI);
                return;
            }
            best = std::min(best, seconds);
            bestCpu = std::min(bestCpu, cpu);
        }
        std::printf("  kelvornis-cli %-24s %8.3f s    cpu %.3f s, exit %d, best of %d",
                    label.c_str(), best, bestCpu, exitCode, runs);
        if (big && target > 0)
            std::printf("   target <= %.2f s: %s", target, verdict(best <= target));
        std::printf("\n");
    };
    const double perSize = kTargetProcessSecondsPer100MB * std::max(1.0, mb / 100);
    timeCommand("check", {"check", path}, perSize);
    timeCommand("stats", {"stats", path}, perSize);

    // find, usedby and extract on records picked from the file: the first solid, and the first
    // point that something references.
    const step::Records records = step::Records::read(document);
    std::string solid;
    std::string point;
    std::size_t solids = 0;
    std::size_t faces = 0;
    for (step::RecordIndex r = 0; r < records.size(); ++r) {
        const std::string_view type = records.typeName(records.type(r));
        faces += type == "ADVANCED_FACE";
        if (type == "MANIFOLD_SOLID_BREP" && solids++ == 0)
            solid = std::to_string(records.number(r));
        if (type == "CARTESIAN_POINT" && point.empty() && !records.referencedBy(r).empty())
            point = std::to_string(records.number(r));
    }
    // find prints every face: the reader's time plus the printing.
    timeCommand("find ADVANCED_FACE (" + std::to_string(faces) + ")",
                {"find", path, "ADVANCED_FACE"}, perSize);
    if (!point.empty())
        timeCommand("usedby --all #" + point, {"usedby", path, point, "--all"},
                    kTargetUsedBySeconds);
    if (!solid.empty()) {
        const std::string out
            = (std::filesystem::temp_directory_path()
               / ("kelvornis-bench-extract-" + std::to_string(::getpid()) + ".stp"))
                  .string();
        timeCommand("extract #" + solid, {"extract", path, solid, "--output", out},
                    kTargetExtractSeconds);
        std::error_code ec;
        std::printf("  extracted file             %.2f MB\n",
                    static_cast<double>(std::filesystem::file_size(out, ec)) / kMB);
        std::filesystem::remove(out, ec);
    }
}

[[noreturn]] void usage(int code)
{
    std::fprintf(code == 0 ? stdout : stderr,
                 "usage: kelvornis-bench-records [--quick] [--runs N] [--big FILE] [FILE]\n");
    std::exit(code);
}

} // namespace

int main(int argc, char **argv)
{
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--quick") {
            options.quick = true;
        } else if (arg == "--runs" && i + 1 < argc) {
            options.runs = std::max(1, std::atoi(argv[++i]));
        } else if (arg == "--big" && i + 1 < argc) {
            options.big = argv[++i];
        } else if (arg == "--help" || arg == "-h") {
            usage(0);
        } else if (!arg.empty() && arg[0] != '-') {
            options.file = std::string(arg);
        } else {
            usage(2);
        }
    }
    try {
        double load = 0;
        if (std::FILE *f = std::fopen("/proc/loadavg", "r")) {
            if (std::fscanf(f, "%lf", &load) != 1)
                load = 0;
            std::fclose(f);
        }
        std::printf("kelvornis-bench-records (%s build), %u CPUs, load average %.2f\n",
                    KELVORNIS_BENCH_BUILD_TYPE, std::thread::hardware_concurrency(), load);
        measure(options.file, options.quick ? 1 : options.runs);
        if (options.quick)
            return 0;
        if (!std::filesystem::exists(options.big)) {
            std::printf("%s is missing: writing it with kelvornis-bench --make-big\n",
                        options.big.c_str());
            std::filesystem::create_directories(std::filesystem::path(options.big).parent_path());
            int exitCode = 0;
            if (timeProcess({KELVORNIS_BENCH, "--make-big", options.big}, exitCode) < 0
                || exitCode != 0 || !std::filesystem::exists(options.big)) {
                std::fprintf(stderr, "kelvornis-bench-records: could not make %s\n",
                             options.big.c_str());
                return 1;
            }
        }
        measure(options.big, std::max(1, std::min(options.runs, 3)));
    } catch (const std::exception &e) {
        std::fprintf(stderr, "kelvornis-bench-records: %s\n", e.what());
        return 1;
    }
    return 0;
}
