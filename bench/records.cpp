// kelvornis-bench-records: how fast the record reader reads a real STEP file and a big one, next
// to the instance index the window builds from the same loaded text; what its tables cost per MB
// of file; how long `kelvornis-cli check`, `check --topology`, `check --schema`, `surfaces`,
// `stats`, `find`, `usedby --all` and `extract` take as whole processes, and their peak memory as
// a multiple of the file's size; the same for every other command and form (`list`, `expand`,
// `show`, the `--json` forms, `extract --ids` of every face, `check` of the file with a reference
// cycle added at its end); the peak memory of `stats` refusing a gzip bomb of 10 GiB of zeros (made
// with zlib in a moment, about 47 MB; 1 GiB with --quick); and how long Open CASCADE's
// STEPControl_Reader::ReadFile takes on the same file (kelvornis-bench-occ, built when Open CASCADE
// is found), with `check` set against it. It prints figures next to their targets and checks none
// of them. Beside each wall time stands the CPU time it took (all threads): on a machine that other
// work keeps busy, wall times grow and two threads may get no second core, while CPU times stay
// near what an idle machine shows.
//
//   kelvornis-bench-records [--quick] [--runs N] [--occ-runs N]
//                           [--big FILE | --keep-big FILE] [--big-mb N] [FILE]
//
// FILE defaults to the corpus file baked in at build time. Unless --quick is given, a file of about
// N MB (100 by default) is made in a fresh temporary directory from FILE, as `kelvornis-bench
// --make-big` makes it, and removed afterwards; --big FILE measures that file instead, --keep-big
// FILE writes it there and keeps it. --quick measures FILE only, with one run. Open CASCADE reads
// each file once (--occ-runs; 0 leaves it out): it is slow. Peak memory is the maximum resident
// size the kernel reports for the child process. Sizes are in MB of 10^6 bytes.

#include "step/read/records.h"
#include "step/model/products.h"
#ifdef KELVORNIS_HAVE_GEOMETRY
#include "geometry/validation.h"
#endif
#include "bigfile.h"
#include "common.h"
#include "core/document.h"
#include "core/instanceindex.h"
#include "core/parallel.h"
#include "core/sourcetext.h"
#include "structure.h"
#include "support.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <malloc.h>
#include <unistd.h>
#include <zlib.h>

namespace {

using namespace kelvornis;
using namespace kbench;

// Targets on a 2-core machine.
constexpr double kTargetReaderMBps = 2000; // on the big file, one thread
constexpr double kTargetProcessSecondsPer100MB = 0.15;
constexpr double kTargetTableFactor = 1.0;    // table bytes per byte of file, at most
constexpr double kTargetUsedBySeconds = 0.2;  // usedby --all, whole process, 200 MB file
constexpr double kTargetExtractSeconds = 0.5; // extract of one solid, whole process
constexpr double kTargetPeakFactor = 1.5;     // peak resident size of a command per byte of file
constexpr double kTargetWalkFactor = 2;       // check --topology and surfaces against check
constexpr double kTargetOccFactor = 100; // check, whole process, against Open CASCADE's ReadFile

struct Options
{
    std::string file = KELVORNIS_BENCH_FILE;
    std::string big;     // measure this file as the big one
    std::string keepBig; // write the big file here and keep it
    double bigMb = 100;
    int runs = 5;
    int occRuns = 1;
    bool quick = false;
    bool readerOnly = false; // --reader
};

// What the in-process part learns about a file for the commands run on it afterwards.
struct FileFacts
{
    double bytes = 0;
    std::size_t records = 0;
    std::size_t faces = 0;
    std::string solid;     // the first MANIFOLD_SOLID_BREP
    std::string solidLine; // its line
    std::string point;     // the first CARTESIAN_POINT that something references
    std::string faceIds;   // the number of every ADVANCED_FACE, one a line
};

// The reader, its tables and the window's index, in this process.
FileFacts measureInProcess(const std::string &path, int runs, bool big)
{
    FileFacts facts;
    const std::shared_ptr<const Document> document = Document::open(path);
    const SourceText *text = &document->text();
    facts.bytes = static_cast<double>(text->text().size());
    const double mb = facts.bytes / kMB;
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

    // The reader: records, references and their inverse; one thread, then 2, 4, 8 ... up to the
    // threads allowed (the machine's cores, or KELVORNIS_THREADS), each as many as the file has
    // parts of 8 MB, and last as it chooses.
    const unsigned limit = threadLimit();
    std::printf("  threads                    %u allowed (%u cores)\n", limit,
                std::thread::hardware_concurrency());
    std::vector<unsigned> counts{1};
    for (unsigned n = 2; n < limit; n *= 2)
        counts.push_back(n);
    if (limit > 1)
        counts.push_back(limit);
    counts.push_back(0);
    double oneThreadRate = 0;
    for (const unsigned threads : counts) {
        step::ReadOptions options;
        options.threads = threads == 1 ? 1 : 0;
        options.maxThreads = threads;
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
        if (threads == 1)
            oneThreadRate = rate;
        char label[32];
        std::snprintf(label, sizeof label, "%s%u thread%s", threads == 0 ? "auto, " : "", used,
                      used == 1 ? "" : "s");
        std::printf("  reader, %-17s  %8.1f MB/s   %8.2f ms   cpu %.2f ms, %.1f MB/s per thread,"
                    " best of %d, %zu records, %zu references, %zu errors",
                    label, rate, best * 1e3, bestCpu * 1e3, rate / used, runs, records, references,
                    errors);
        if (threads == 1 && big)
            std::printf("   target >= %.0f MB/s: %s", kTargetReaderMBps,
                        verdict(rate >= kTargetReaderMBps));
        if (threads != 1 && used > 1 && oneThreadRate > 0) {
            const double scaling = rate / oneThreadRate;
            std::printf("   scaling %.2fx", scaling);
            if (big && used <= 8)
                std::printf(", target >= %.1fx: %s", 0.7 * used, verdict(scaling >= 0.7 * used));
        }
        std::printf("\n");
        if (threads == 0) {
            const double factor = static_cast<double>(tableBytes) / facts.bytes;
            std::printf("  reader tables              %.1f MB = %.0f KB per MB of file = %.2fx file"
                        "   target <= %.1fx: %s\n",
                        static_cast<double>(tableBytes) / kMB, factor * 1e3, factor,
                        kTargetTableFactor, verdict(factor <= kTargetTableFactor));
        }
    }
    std::printf("  window's instance index    %8.1f MB/s   %8.2f ms   cpu %.2f ms, best of %d\n",
                mb / bestIndex, bestIndex * 1e3, bestIndexCpu * 1e3, runs);

    // Records for find, usedby and extract: the first solid, and the first point that something
    // references.
    const step::Records records = step::Records::read(document);
    facts.records = records.size();
    std::size_t solids = 0;
    for (step::RecordIndex r = 0; r < records.size(); ++r) {
        const std::string_view type = records.typeName(records.type(r));
        if (type == "ADVANCED_FACE") {
            ++facts.faces;
            facts.faceIds += std::to_string(records.number(r).value()) + '\n';
        }
        if (type == "MANIFOLD_SOLID_BREP" && solids++ == 0) {
            facts.solid = std::to_string(records.number(r).value());
            facts.solidLine = std::to_string(records.line(r).value());
        }
        if (type == "CARTESIAN_POINT" && facts.point.empty() && !records.referencedBy(r).empty())
            facts.point = std::to_string(records.number(r).value());
    }
    return facts;
}

// Writes path's bytes to to with two records that reference each other before its last ENDSEC.
bool writeWithCycle(const std::string &path, const std::string &to)
{
    std::string bytes = test::readFile(path);
    const std::size_t end = bytes.rfind("ENDSEC;");
    if (end == std::string::npos)
        return false;
    bytes.insert(end, "#2000000001=CYCLE_A(#2000000002);\n#2000000002=CYCLE_B(#2000000001);\n");
    test::writeFile(to, bytes);
    return true;
}

// Writes a gzip file of zeroBytes zeros, compressed at level 1 as `head -c N /dev/zero | gzip -1`
// compresses them, in a moment: a MiB of zeros is deflated with a full flush, which ends it on a
// byte boundary and lets nothing after it refer back; the second such piece stands for every
// later one. Then an empty last block and the trailer (the CRC and size of all of them).
void writeZeroBomb(const std::string &to, std::uint64_t zeroBytes)
{
    constexpr std::size_t kChunk = std::size_t(1) << 20;
    const std::vector<unsigned char> zeros(kChunk, 0);
    z_stream zs{};
    if (deflateInit2(&zs, 1, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("zlib refuses to deflate");
    auto piece = [&] {
        std::vector<unsigned char> out(kChunk);
        zs.next_in = const_cast<unsigned char *>(zeros.data());
        zs.avail_in = static_cast<uInt>(kChunk);
        zs.next_out = out.data();
        zs.avail_out = static_cast<uInt>(out.size());
        if (deflate(&zs, Z_FULL_FLUSH) != Z_OK || zs.avail_in != 0)
            throw std::runtime_error("zlib fails to deflate");
        out.resize(out.size() - zs.avail_out);
        return out;
    };
    const std::vector<unsigned char> first = piece();
    const std::vector<unsigned char> next = piece();
    deflateEnd(&zs);
    const std::uint64_t chunks = zeroBytes / kChunk;
    const uLong chunkCrc = crc32(0, zeros.data(), static_cast<uInt>(kChunk));
    uLong crc = 0;
    for (std::uint64_t k = 0; k < chunks; ++k)
        crc = crc32_combine(crc, chunkCrc, static_cast<z_off_t>(kChunk));
    std::FILE *f = std::fopen(to.c_str(), "wb");
    if (!f)
        throw std::runtime_error("cannot create " + to);
    const unsigned char header[10] = {0x1F, 0x8B, 8, 0, 0, 0, 0, 0, 0, 3};
    bool ok = std::fwrite(header, 1, sizeof header, f) == sizeof header;
    ok = ok && std::fwrite(first.data(), 1, first.size(), f) == first.size();
    for (std::uint64_t k = 1; ok && k < chunks; ++k)
        ok = std::fwrite(next.data(), 1, next.size(), f) == next.size();
    const std::uint64_t size = chunks * kChunk;
    const unsigned char trailer[10] = {0x03,
                                       0x00, // the last block: fixed codes, empty
                                       static_cast<unsigned char>(crc),
                                       static_cast<unsigned char>(crc >> 8),
                                       static_cast<unsigned char>(crc >> 16),
                                       static_cast<unsigned char>(crc >> 24),
                                       static_cast<unsigned char>(size),
                                       static_cast<unsigned char>(size >> 8),
                                       static_cast<unsigned char>(size >> 16),
                                       static_cast<unsigned char>(size >> 24)};
    ok = ok && std::fwrite(trailer, 1, sizeof trailer, f) == sizeof trailer;
    ok = (std::fclose(f) == 0) && ok;
    if (!ok)
        throw std::runtime_error("cannot write " + to);
}

// A gzip bomb of gib GiB of zeros: refused, with at most 1 GiB taken on the way.
void measureBomb(int gib)
{
    constexpr double kTargetBombBytes = double(std::uint64_t(1) << 30);
    test::TempDir dir;
    const std::string bomb = dir.path("zeros.stp.gz");
    writeZeroBomb(bomb, std::uint64_t(gib) << 30);
    const auto compressed = static_cast<double>(std::filesystem::file_size(bomb));
    int exitCode = 0;
    double cpu = 0;
    double rss = 0;
    std::fflush(stderr);
    const double seconds = timeProcess({KELVORNIS_CLI, "stats", bomb}, exitCode, &cpu, &rss);
    if (seconds < 0) {
        std::printf("gzip bomb: could not run %s\n", KELVORNIS_CLI);
        return;
    }
    std::printf("gzip bomb, %d GiB of zeros in %.1f MB: stats %s (exit %d) in %.2f s, cpu %.2f s"
                "   peak RSS %.1f MB   target <= 1 GiB: %s\n",
                gib, compressed / kMB, exitCode == 1 ? "refuses it" : "does NOT refuse it",
                exitCode, seconds, cpu, rss / kMB,
                verdict(exitCode == 1 && rss <= kTargetBombBytes));
}

// The commands as whole processes: start, load, read, work, print. Returns the best wall time of
// check, or a negative number.
double measureCommands(const std::string &path, const FileFacts &facts, int runs, bool big)
{
    const double mb = facts.bytes / kMB;
    std::printf("  peak RSS floor             %.1f MB: this program's own memory, which each child"
                " starts with\n",
                residentAnonymousBytes() / kMB);
    auto timeCommand
        = [&](const std::string &label, std::vector<std::string> args, double target) -> double {
        args.insert(args.begin(), KELVORNIS_CLI);
        double best = 1e300;
        double bestCpu = 1e300;
        double peak = 0;
        int exitCode = 0;
        for (int r = 0; r < runs; ++r) {
            double cpu = 0;
            double rss = 0;
            const double seconds = timeProcess(args, exitCode, &cpu, &rss);
            if (seconds < 0) {
                std::printf("  kelvornis-cli %s: could not run %s\n", label.c_str(), KELVORNIS_CLI);
                return -1;
            }
            best = std::min(best, seconds);
            bestCpu = std::min(bestCpu, cpu);
            peak = std::max(peak, rss);
        }
        const double factor = peak / facts.bytes;
        std::printf("  kelvornis-cli %-30s %8.3f s    cpu %.3f s, exit %d, best of %d",
                    label.c_str(), best, bestCpu, exitCode, runs);
        if (big && target > 0)
            std::printf("   target <= %.2f s: %s", target, verdict(best <= target));
        std::printf("   peak RSS %.1f MB = %.2fx file", peak / kMB, factor);
        if (big)
            std::printf("   target <= %.1fx: %s", kTargetPeakFactor,
                        verdict(factor <= kTargetPeakFactor));
        std::printf("\n");
        return best;
    };
    const double perSize = kTargetProcessSecondsPer100MB * std::max(1.0, mb / 100);
    const double check = timeCommand("check", {"check", path}, perSize);
    // The topology walk and the surface census read the file as check does, then the records
    // of shells and faces: at most twice check, whole process.
    const double topology
        = timeCommand("check --topology", {"check", "--topology", path}, kTargetWalkFactor * check);
    const double surfaces = timeCommand("surfaces", {"surfaces", path}, kTargetWalkFactor * check);
#ifdef KELVORNIS_BENCH_SCHEMAS
    // The schema check: the schema found and read, then every record's values judged.
    if (std::filesystem::is_directory(KELVORNIS_BENCH_SCHEMAS)) {
        const double schema
            = timeCommand("check --schema", {"check", path, "--schemas", KELVORNIS_BENCH_SCHEMAS},
                          kTargetWalkFactor * check);
        if (check > 0 && schema > 0)
            std::printf("  check --schema vs check               %.2fx   target <= %.1fx: %s\n",
                        schema / check, kTargetWalkFactor,
                        verdict(schema <= kTargetWalkFactor * check));
        // The best of each is taken at different moments of a loaded machine: the two run in
        // turn as well, and the median and the spread of the pairs' factors show how far the
        // factor holds.
        if (check > 0 && schema > 0 && runs > 1) {
            std::vector<double> factors;
            for (int r = 0; r < std::max(runs, 7); ++r) {
                int exitCode = 0;
                const double c = timeProcess({KELVORNIS_CLI, "check", path}, exitCode);
                const double k = timeProcess(
                    {KELVORNIS_CLI, "check", path, "--schemas", KELVORNIS_BENCH_SCHEMAS}, exitCode);
                if (c > 0 && k > 0)
                    factors.push_back(k / c);
            }
            std::sort(factors.begin(), factors.end());
            if (!factors.empty())
                std::printf("  check --schema vs check, in turn      median %.2fx of %zu (%.2fx to "
                            "%.2fx)\n",
                            factors[factors.size() / 2], factors.size(), factors.front(),
                            factors.back());
        }
    }
#endif
    if (check > 0 && topology > 0 && surfaces > 0)
        std::printf("  check --topology, surfaces vs check   %.2fx, %.2fx   target <= %.1fx: %s\n",
                    topology / check, surfaces / check, kTargetWalkFactor,
                    verdict(std::max(topology, surfaces) <= kTargetWalkFactor * check));
    // The product structure (`tree`) and the styles read the file as check does, then the
    // records of products, uses, shapes and styles (and the shells and faces under styled
    // solids): at most twice check as well.
    const double tree = timeCommand("tree", {"tree", path}, kTargetWalkFactor * check);
    timeCommand("tree --bom", {"tree", "--bom", path}, kTargetWalkFactor * check);
    const double styles = timeCommand("styles", {"styles", path}, kTargetWalkFactor * check);
    if (check > 0 && tree > 0 && styles > 0)
        std::printf("  tree, styles vs check                 %.2fx, %.2fx   target <= %.1fx: %s\n",
                    tree / check, styles / check, kTargetWalkFactor,
                    verdict(std::max(tree, styles) <= kTargetWalkFactor * check));
    // The properties read the file as check does, then the records of properties and
    // products: at most twice check too. --validate also needs the inverse table and hands each
    // solid's closure to Open CASCADE: no target, its figure is printed per corpus part below.
    const double props = timeCommand("props", {"props", path}, kTargetWalkFactor * check);
    timeCommand("props --validate", {"props", "--validate", path}, 0);
    if (check > 0 && props > 0)
        std::printf("  props vs check                        %.2fx   target <= %.1fx: %s\n",
                    props / check, kTargetWalkFactor, verdict(props <= kTargetWalkFactor * check));
    timeCommand("stats", {"stats", path}, perSize);
    // find prints every face: the reader's time plus the printing.
    timeCommand("find ADVANCED_FACE (" + std::to_string(facts.faces) + ")",
                {"find", path, "ADVANCED_FACE"}, perSize);
    if (!facts.point.empty())
        timeCommand("usedby --all #" + facts.point, {"usedby", path, facts.point, "--all"},
                    kTargetUsedBySeconds);
    if (!facts.solid.empty()) {
        const std::string out
            = (std::filesystem::temp_directory_path()
               / ("kelvornis-bench-extract-" + std::to_string(::getpid()) + ".stp"))
                  .string();
        timeCommand("extract #" + facts.solid, {"extract", path, facts.solid, "--output", out},
                    kTargetExtractSeconds);
        std::error_code ec;
        std::printf("  extracted file             %.2f MB\n",
                    static_cast<double>(std::filesystem::file_size(out, ec)) / kMB);
        std::filesystem::remove(out, ec);
    }

    // Every other command and form, for its peak memory (each at most 1.5 times the file, as the
    // README promises); their times beside it, without targets.
    test::TempDir scratch;
    const std::string out = scratch.path("out");
    const std::string ids = scratch.path("faces.ids");
    test::writeFile(ids, facts.faceIds);
    std::printf("  every other command and form (peak memory; times without targets):\n");
    timeCommand("list ADVANCED_FACE", {"list", "ADVANCED_FACE", path}, -1);
    timeCommand("list ADVANCED_FACE --output", {"list", "ADVANCED_FACE", path, "--output", out},
                -1);
    timeCommand("list --geometry --output",
                {"list", "ADVANCED_FACE", path, "--geometry", "--output", out}, -1);
    timeCommand("list --matches", {"list", "ADVANCED_FACE", path, "--matches"}, -1);
    if (!facts.solidLine.empty())
        timeCommand("expand " + facts.solidLine, {"expand", path, facts.solidLine}, -1);
    timeCommand("check --json", {"check", path, "--json"}, -1);
    timeCommand("check --strict", {"check", path, "--strict"}, -1);
    timeCommand("check --topology --json", {"check", "--topology", path, "--json"}, -1);
    timeCommand("stats --json", {"stats", path, "--json"}, -1);
    timeCommand("find ADVANCED_FACE --json", {"find", path, "ADVANCED_FACE", "--json"}, -1);
    timeCommand("find --unreferenced", {"find", path, "--unreferenced"}, -1);
    timeCommand("find --unreferenced --json", {"find", path, "--unreferenced", "--json"}, -1);
    timeCommand("find --undefined --json", {"find", path, "--undefined", "--json"}, -1);
    if (!facts.solid.empty()) {
        timeCommand("show #" + facts.solid, {"show", path, facts.solid}, -1);
        timeCommand("show --decode --json", {"show", path, facts.solid, "--decode", "--json"}, -1);
        timeCommand("extract --json", {"extract", path, facts.solid, "--output", out, "--json"},
                    -1);
    }
    if (!facts.point.empty())
        timeCommand("usedby --all --json", {"usedby", path, facts.point, "--all", "--json"}, -1);
    timeCommand("extract --ids (" + std::to_string(facts.faces) + " faces)",
                {"extract", path, "--ids", ids, "--output", out}, -1);
    timeCommand("extract --ids --json", {"extract", path, "--ids", ids, "--output", out, "--json"},
                -1);
    timeCommand("extract --ids to stdout", {"extract", path, "--ids", ids}, -1);
    timeCommand("surfaces --json", {"surfaces", path, "--json"}, -1);
    timeCommand("surfaces --holes --json", {"surfaces", path, "--holes", "--json"}, -1);

    // The file with a reference cycle at its end: check then names its line, which it counts
    // up to it instead of splitting the whole text into lines.
    const std::string cycle = scratch.path("cycle.step");
    if (writeWithCycle(path, cycle)) {
        timeCommand("check, a cycle at the end", {"check", cycle}, -1);
        timeCommand("check --json, a cycle", {"check", cycle, "--json"}, -1);
    }
    return check;
}

// Open CASCADE's ReadFile on the same file, in kelvornis-bench-occ, and check set against it.
void measureOpenCascade(const std::string &path, const FileFacts &facts, int runs, double check,
                        bool big)
{
    if (runs <= 0)
        return;
#ifdef KELVORNIS_BENCH_OCC
    double bestReadFile = 1e300;
    double bestProcess = 1e300;
    double bestCpu = 1e300;
    double peak = 0;
    long long entities = -1;
    for (int r = 0; r < runs; ++r) {
        int exitCode = 0;
        double cpu = 0;
        double rss = 0;
        std::string output;
        const double seconds
            = timeProcess({KELVORNIS_BENCH_OCC, path}, exitCode, &cpu, &rss, &output);
        double readFile = -1;
        std::istringstream lines(output);
        for (std::string line; std::getline(lines, line);) {
            std::istringstream fields(line);
            std::string key;
            fields >> key;
            if (key == "readfile_seconds")
                fields >> readFile;
            else if (key == "entities")
                fields >> entities;
        }
        if (seconds < 0 || exitCode != 0 || readFile < 0) {
            std::printf("  Open CASCADE ReadFile      failed: %s exited with %d\n",
                        KELVORNIS_BENCH_OCC, exitCode);
            return;
        }
        bestReadFile = std::min(bestReadFile, readFile);
        bestProcess = std::min(bestProcess, seconds);
        bestCpu = std::min(bestCpu, cpu);
        peak = std::max(peak, rss);
    }
    std::printf(
        "  Open CASCADE ReadFile      %8.3f s    %.1f MB/s, whole process %.3f s, cpu %.3f s,"
        " best of %d, %lld entities (%zu records here)   peak RSS %.1f MB = %.2fx file\n",
        bestReadFile, facts.bytes / kMB / bestReadFile, bestProcess, bestCpu, runs, entities,
        facts.records, peak / kMB, peak / facts.bytes);
    if (check > 0) {
        const double factor = bestReadFile / check;
        std::printf("  check vs Open CASCADE ReadFile  %.3f s vs %.3f s = %.0fx", check,
                    bestReadFile, factor);
        if (big)
            std::printf("   target >= %.0fx: %s", kTargetOccFactor,
                        verdict(factor >= kTargetOccFactor));
        std::printf("\n");
    }
#else
    (void)path;
    (void)facts;
    (void)check;
    (void)big;
    std::printf("  Open CASCADE ReadFile      not measured: Open CASCADE was not found when this"
                " program was built\n");
#endif
}

// big: path is the big file, the one the targets are about.
void measure(const std::string &path, int runs, int occRuns, bool big)
{
    warmPageCache(path);
    const FileFacts facts = measureInProcess(path, runs, big);
    // What the in-process part allocated goes back to the system, so that the children, which
    // start as copies of this process, do not count it in their peak.
    ::malloc_trim(0);
    const double check = measureCommands(path, facts, runs, big);
    measureStructure(path, runs, big, check);
    measureOpenCascade(path, facts, occRuns, check, big);
}

// The STEP files (.stp, .step) of the folder corpus, sorted by name.
std::vector<std::filesystem::path> corpusParts(const std::filesystem::path &corpus)
{
    std::vector<std::filesystem::path> parts;
    std::error_code ec;
    for (const auto &entry : std::filesystem::directory_iterator(corpus, ec)) {
        const std::string ext = entry.path().extension().string();
        if (ext == ".stp" || ext == ".step")
            parts.push_back(entry.path());
    }
    std::sort(parts.begin(), parts.end());
    return parts;
}

// props --validate on each file of the corpus beside FILE: the figure the computations on the
// parts' closures give (most parts carry no validation property; those that do are computed).
void measureValidation(const std::string &file, int runs)
{
    const std::filesystem::path corpus = std::filesystem::path(file).parent_path();
    const std::vector<std::filesystem::path> parts = corpusParts(corpus);
    std::printf("props --validate on the corpus parts (%s)\n", corpus.string().c_str());
    for (const std::filesystem::path &part : parts) {
        double best = 1e300, peak = 0;
        int exitCode = 0;
        for (int r = 0; r < runs; ++r) {
            double cpu = 0, rss = 0;
            const double seconds = timeProcess(
                {KELVORNIS_CLI, "props", "--validate", part.string()}, exitCode, &cpu, &rss);
            if (seconds < 0) {
                std::printf("  could not run %s\n", KELVORNIS_CLI);
                return;
            }
            best = std::min(best, seconds);
            peak = std::max(peak, rss);
        }
        std::printf("  %-36s %8.3f s   exit %d   peak RSS %.1f MB\n",
                    part.filename().string().c_str(), best, exitCode, peak / kMB);
    }
}

#ifdef KELVORNIS_HAVE_GEOMETRY
// What --validate computes, in the process: for each product definition of each corpus part
// that has solids or shells, its figures (volume, area, centroid, box) from Open CASCADE on the
// closures, or from the file's triangles; the time per part, whether or not it carries
// validation values, as the bound of what --validate costs.
void measureFigures(const std::string &file)
{
    const std::filesystem::path corpus = std::filesystem::path(file).parent_path();
    const std::vector<std::filesystem::path> parts = corpusParts(corpus);
    std::printf(
        "the figures --validate computes, of every product definition's solids and shells\n");
    for (const std::filesystem::path &part : parts) {
        const step::Records records = step::Records::read(Document::open(part.string()));
        const step::ProductStructure structure = step::readProductStructure(records);
        std::size_t solids = 0, computed = 0;
        std::string problem;
        const auto start = std::chrono::steady_clock::now();
        for (const step::ProductDefinition &d : structure.definitions) {
            std::vector<geometry::PlacedItem> items;
            for (const std::size_t s : d.shapes) {
                for (const step::RecordIndex r : structure.shapes[s].solids)
                    items.push_back({r, step::kIdentity});
                for (const step::RecordIndex r : structure.shapes[s].shells)
                    items.push_back({r, step::kIdentity});
            }
            if (items.empty())
                continue;
            solids += items.size();
            const geometry::Figures f = geometry::figuresOf(records, items);
            if (f.ok)
                computed += items.size();
            else if (problem.empty())
                problem = f.problem;
        }
        const double seconds
            = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::printf("  %-36s %8.3f s   %zu of %zu solids and shells computed%s%s\n",
                    part.filename().string().c_str(), seconds, computed, solids,
                    problem.empty() ? "" : "; ", problem.c_str());
    }
}
#endif

std::string machineLoad()
{
    double load = 0;
    if (std::FILE *f = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(f, "%lf", &load) != 1)
            load = 0;
        std::fclose(f);
    }
    char text[64];
    std::snprintf(text, sizeof text, "%u CPUs, load average %.2f",
                  std::thread::hardware_concurrency(), load);
    return text;
}

} // namespace

int main(int argc, char **argv)
{
    Options options;
    CLI::App app{
        "Figures of the record reader and of kelvornis-cli check, check --topology, check "
        "--schema, "
        "surfaces, tree, styles, props, stats, find, usedby and extract as processes (time and "
        "peak memory), "
        "with Open CASCADE's ReadFile on the same file, for a STEP file and a big file "
        "made from it.",
        "kelvornis-bench-records"};
    app.add_option("FILE", options.file, "The STEP file to measure, and to make the big file from")
        ->check(CLI::ExistingFile)
        ->capture_default_str();
    app.add_flag("--quick", options.quick, "FILE only, one run (a smoke run)");
    app.add_flag("--reader", options.readerOnly,
                 "The reader in this process only (no commands, no Open CASCADE), on FILE and the"
                 " big file");
    app.add_option("--runs", options.runs,
                   "Runs of each measurement on FILE (at most 3 on the big file)")
        ->check(CLI::Range(1, 1000))
        ->capture_default_str();
    app.add_option("--occ-runs", options.occRuns,
                   "Runs of Open CASCADE's ReadFile on each file; 0 leaves it out")
        ->check(CLI::Range(0, 100))
        ->capture_default_str();
    auto *bigMb = app.add_option("--big-mb", options.bigMb, "Size of the generated big file in MB")
                      ->check(CLI::Range(1.0, 100000.0))
                      ->capture_default_str();
    auto *big = app.add_option("--big", options.big,
                               "Measure this file as the big file instead of generating one")
                    ->check(CLI::ExistingFile)
                    ->excludes(bigMb);
    app.add_option("--keep-big", options.keepBig,
                   "Write the generated big file here and keep it (else it goes to a temporary"
                   " directory and is removed)")
        ->excludes(big);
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
    std::printf("kelvornis-bench-records (%s build%s), %s, MB = 10^6 bytes\n",
                KELVORNIS_BENCH_BUILD_TYPE, assertions, machineLoad().c_str());
    try {
        if (options.quick) {
            measure(options.file, 1, std::min(options.occRuns, 1), false);
            std::printf("\n");
            measureValidation(options.file, 1);
            std::printf("\n");
#ifdef KELVORNIS_HAVE_GEOMETRY
            measureFigures(options.file);
            std::printf("\n");
#endif
            measureBomb(5); // past the 4 GiB bound: refused once that much is counted
            return 0;
        }
        if (options.readerOnly) {
            measureInProcess(options.file, options.runs, false);
            std::printf("\n");
        } else {
            measure(options.file, options.runs, options.occRuns, false);
            std::printf("\n");
            measureValidation(options.file, options.runs);
            std::printf("\n");
#ifdef KELVORNIS_HAVE_GEOMETRY
            measureFigures(options.file);
            std::printf("\n");
#endif
        }
        const int bigRuns = std::min(options.runs, 3);
        auto measureBig = [&](const std::string &path) {
            if (options.readerOnly)
                measureInProcess(path, bigRuns, true);
            else
                measure(path, bigRuns, options.occRuns, true);
        };
        if (!options.big.empty()) {
            measureBig(options.big);
            std::printf("\n");
            if (!options.readerOnly)
                measureBomb(10);
            return 0;
        }
        std::optional<test::TempDir> directory;
        std::string bigPath = options.keepBig;
        if (bigPath.empty()) {
            directory.emplace();
            bigPath = directory->path("big.step");
        }
        const BigFileRecipe recipe = writeBigFile(options.file, bigPath, options.bigMb * kMB);
        std::printf("generated: %zu copies of the data section, numbers shifted by %lld a copy"
                    " (%.1f s)%s\n",
                    recipe.copies, static_cast<long long>(recipe.offset), recipe.seconds,
                    directory ? ", removed at the end" : "");
        ::malloc_trim(0);
        measureBig(bigPath);
        std::printf("\n");
        if (!options.readerOnly)
            measureBomb(10);
    } catch (const std::exception &e) {
        std::fflush(stdout);
        std::fprintf(stderr, "kelvornis-bench-records: %s\n", e.what());
        return 1;
    }
    return 0;
}
