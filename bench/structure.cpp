// Hashing and diff: the hashes in process next to the reader, and diff as a whole process on the
// file against a renumbered, reversed copy (which diff must find equal).

#include "structure.h"

#include "common.h"
#include "core/document.h"
#include "step/graph/structuralhash.h"
#include "step/read/records.h"
#include "support.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <unordered_map>

#include <malloc.h>

namespace kbench {

namespace {

using namespace kelvornis;

// Benchmarks structural hashing and diff on one file, printing each time or peak as a ratio to a
// simpler job. It hashes the file's records in process, writes a renumbered and reversed copy
// while those records are still loaded, then runs the command line program on the file and the
// copy. The best hash time, the byte counts of both files and the caller's check time carry over
// from one step to the next as the denominators or parts of the later ratios. A failed diff ends
// the measurement early, while a failed check or compact only drops the figures that depend on it.
constexpr double kTargetHashFactor = 2;   // read and hash against check
constexpr double kTargetDiffFactor = 3;   // diff against check of both files
constexpr double kTargetPeakFactor = 1.5; // diff's peak against the sum of both files

// Every record in reverse order, record i of n numbered 2 * (n - i) + 1 and its references
// with it. Returns the bytes written.
double writeRenumbered(const step::Records &records, const std::string &to)
{
    const std::size_t n = records.size();
    // Also guards the code below, which takes the start of record 0 and the end of record n - 1;
    // with n = 0 the latter would wrap around.
    if (n == 0)
        throw std::runtime_error("no records to renumber");
    std::unordered_map<std::uint64_t, std::uint64_t> renumbered;
    renumbered.reserve(n);
    // With n = 3 the records 0, 1, 2 become 7, 5, 3, so the reversed output counts upwards through
    // odd numbers. emplace keeps the first entry, so if a number is defined twice, references to
    // it follow the first definition.
    for (step::RecordIndex r = 0; r < n; ++r)
        renumbered.emplace(records.number(r).value(), 2 * (n - r) + 1);
    const std::string_view text = records.text().text();
    std::ofstream out(to, std::ios::binary);
    out << text.substr(0, records.begin(0));
    std::string record;
    // Tests before decrementing, since an unsigned k would never fall below 0.
    for (std::size_t k = n; k-- > 0;) {
        const auto r = static_cast<step::RecordIndex>(k);
        const std::string_view bytes = records.source(r);
        record.clear();
        // Takes the offset of a '#' and returns the offset just past its digits: for "#12=" and 0
        // it gives 3.
        auto digitsEnd = [&](std::size_t at) {
            std::size_t e = at + 1;
            while (e < bytes.size() && bytes[e] >= '0' && bytes[e] <= '9')
                ++e;
            return e;
        };
        record += '#';
        record += std::to_string(2 * (n - r) + 1);
        // Skips the record's old number, whose replacement has just been written.
        std::size_t at = digitsEnd(0);
        // Copies the text between references unchanged and swaps only the numbers. The references
        // must come in ascending order and after the record's own number, as ref.offset - at is
        // unsigned. With n = 3, if #10 is record 0 and #30 is record 2, "#30=X(#10);" becomes
        // "#3=X(#7);".
        for (const step::ReferenceAt &ref : step::referencesIn(bytes)) {
            record.append(bytes.substr(at, ref.offset - at));
            const auto it = renumbered.find(ref.number);
            record += '#';
            // A reference to a number no record defines keeps that number.
            record += std::to_string(it == renumbered.end() ? ref.number : it->second);
            at = digitsEnd(ref.offset);
        }
        record.append(bytes.substr(at));
        record += '\n';
        out << record;
    }
    out << text.substr(records.end(static_cast<step::RecordIndex>(n - 1)));
    // Closing first flushes the buffer, so the test below also catches a write that fails only at
    // the end.
    out.close();
    if (!out)
        throw std::runtime_error("could not write " + to);
    return static_cast<double>(std::filesystem::file_size(to));
}

} // namespace

void measureStructure(const std::string &path, int runs, bool big, double check)
{
    test::TempDir dir;
    const std::string copy = dir.path("renumbered.stp");
    double bytes = 0;
    double copyBytes = 0;
    double bestHash = 1e300;
    {
        // The document and records live only in this block, so they are gone before the heap is
        // trimmed and the processes start.
        const std::shared_ptr<const Document> document = Document::open(path);
        bytes = static_cast<double>(document->text().text().size());
        const step::Records records = step::Records::read(document);
        for (const unsigned threads : {1u, 0u}) {
            step::HashOptions options;
            options.threads = threads;
            double best = 1e300;
            double bestCpu = 1e300;
            step::StructuralHashes hashes;
            for (int r = 0; r < runs; ++r) {
                const double cpuStart = processCpuSeconds();
                const Clock::time_point start = Clock::now();
                hashes = step::StructuralHashes::compute(records, options);
                best = std::min(best, secondsSince(start));
                // The wall and processor minima are taken separately and may come from different
                // runs.
                bestCpu = std::min(bestCpu, processCpuSeconds() - cpuStart);
            }
            std::printf("  structural hash, %s %8.2f ms   cpu %.2f ms, best of %d, %zu records on"
                        " cycles\n",
                        hashes.threadsUsed() == 2 ? "two threads" : "one thread ", best * 1e3,
                        bestCpu * 1e3, runs, hashes.cyclicRecords());
            // Keeps the faster of the two thread settings for the comparison with check.
            bestHash = std::min(bestHash, best);
        }
        copyBytes = writeRenumbered(records, copy);
    }
    ::malloc_trim(0);
    warmPageCache(copy);

    // Returns the best wall time in seconds, or -1 as soon as one run cannot be timed or exits
    // with another code. Time takes the minimum over the runs but peak the maximum, so memory is
    // judged by the worst run.
    auto run = [&](std::vector<std::string> args, int expectedExit, double *peak) {
        // The program goes in front, which makes args[1] the subcommand named in the failure
        // message.
        args.insert(args.begin(), KELVORNIS_CLI);
        double best = 1e300;
        double bestCpu = 1e300;
        for (int r = 0; r < runs; ++r) {
            int exitCode = 0;
            double cpu = 0;
            double rss = 0;
            const double seconds = timeProcess(args, exitCode, &cpu, &rss);
            if (seconds < 0 || exitCode != expectedExit) {
                std::printf("  kelvornis-cli %s: exit %d, not %d\n", args[1].c_str(), exitCode,
                            expectedExit);
                return -1.0;
            }
            best = std::min(best, seconds);
            bestCpu = std::min(bestCpu, cpu);
            if (peak != nullptr)
                *peak = std::max(*peak, rss);
        }
        return best;
    };
    const double checkCopy = run({"check", copy}, 0, nullptr);
    // A negative check means the caller has no time for it, so there is nothing to divide by.
    if (check > 0) {
        // The hashes need the records check reads: read and hash together against check.
        const double factor = (check + bestHash) / check;
        std::printf("  check + hashing vs check   %.2fx", factor);
        if (big)
            std::printf("   target <= %.1fx: %s", kTargetHashFactor,
                        verdict(factor <= kTargetHashFactor));
        std::printf("\n");
    }
    double peak = 0;
    // Exit code 0 is required here, so a reported difference between the file and its copy counts
    // as a failure.
    const double diff = run({"diff", path, copy}, 0, &peak);
    if (diff < 0)
        return;
    // A peak of 300 MB for two files of 100 MB each gives 1.5, just within the target.
    const double peakFactor = peak / (bytes + copyBytes);
    std::printf("  kelvornis-cli diff vs renumbered copy %8.3f s, best of %d   peak RSS %.1f MB ="
                " %.2fx both files",
                diff, runs, peak / kMB, peakFactor);
    if (big)
        std::printf("   target <= %.1fx: %s", kTargetPeakFactor,
                    verdict(peakFactor <= kTargetPeakFactor));
    std::printf("\n");
    // compact writes what it reads: against check plus writing the file once (the copy's
    // writing above gives no figure, so cp of the source stands for it).
    const std::string compacted = dir.path("compacted.stp");
    double compactPeak = 0;
    const double compact
        = run({"compact", path, "--output", compacted, "--drop-unreferenced"}, 0, &compactPeak);
    if (compact > 0) {
        std::error_code ec;
        const double after = static_cast<double>(std::filesystem::file_size(compacted, ec));
        int exitCode = 0;
        // Timed once, unlike the best-of-runs figures it is added to.
        const double copying = timeProcess({"/bin/cp", path, dir.path("copied.stp")}, exitCode);
        std::printf("  kelvornis-cli compact --drop-unreferenced %8.3f s, best of %d   %.2f MB ->"
                    " %.2f MB (%.0f%%)   peak RSS %.1f MB = %.2fx file\n",
                    compact, runs, bytes / kMB, after / kMB, 100 * after / bytes, compactPeak / kMB,
                    compactPeak / bytes);
        if (check > 0 && copying > 0) {
            const double factor = compact / (check + copying);
            std::printf("  compact vs check + copying %.3f s vs %.3f s = %.2fx", compact,
                        check + copying, factor);
            if (big)
                std::printf("   target <= %.1fx: %s", kTargetDiffFactor,
                            verdict(factor <= kTargetDiffFactor));
            std::printf("\n");
        }
    }
    // checkCopy is -1 if checking the copy failed, which would spoil the sum.
    if (check > 0 && checkCopy > 0) {
        const double factor = diff / (check + checkCopy);
        std::printf("  diff vs check of both      %.3f s vs %.3f s = %.2fx", diff,
                    check + checkCopy, factor);
        if (big)
            std::printf("   target <= %.1fx: %s", kTargetDiffFactor,
                        verdict(factor <= kTargetDiffFactor));
        std::printf("\n");
    }
}

} // namespace kbench
