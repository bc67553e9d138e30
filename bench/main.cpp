// kelvornis-bench: how fast the core loads, indexes and lists a real STEP file and a big file made
// from it, what the top-down scan that the index replaces would cost, and how much memory a loaded
// file takes. It prints figures next to their targets and checks none of them.
//
//   kelvornis-bench [--quick] [--big-mb N] [--big FILE | --make-big FILE] [FILE]
//
// FILE defaults to the corpus file baked in at build time. Unless --quick is given, a file of
// about N MB (200 by default) is made in a temporary directory by repeating FILE's data section
// with the instance numbers of copy k shifted by k times a fixed offset, and removed afterwards;
// --big FILE measures that file instead, --make-big FILE writes it there and keeps it. Sizes are in
// MB of 10^6 bytes.

#include "core/exceptions.h"
#include "core/instanceindex.h"
#include "core/linelist.h"
#include "core/recordbrowser.h"
#include "core/references.h"
#include "core/sourcetext.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace kelvornis;
using Clock = std::chrono::steady_clock;

constexpr double kMB = 1e6;
constexpr std::string_view kKey = "ADVANCED_FACE";
constexpr const char *kMemoryChildOption = "--memory-child"; // internal: measureMemory's process

// Targets of this program on a 2-core machine.
constexpr double kTargetLoadIndexMBps = 1000;
constexpr double kTargetListMs = 10;
constexpr double kTargetMemoryFactor = 1.5;

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

const char *verdict(bool met)
{
    return met ? "met" : "NOT met";
}

struct Options
{
    std::string file = KELVORNIS_BENCH_FILE;
    std::string bigFile;
    std::string makeBig; // where to write the big file and keep it
    double bigMb = 200;
    bool quick = false;
};

struct Runs
{
    int load;
    int index;
    int list;
    std::size_t scanSample;
};

[[noreturn]] void usageError(const std::string &message)
{
    std::fprintf(stderr, "kelvornis-bench: %s\n", message.c_str());
    std::fprintf(
        stderr,
        "usage: kelvornis-bench [--quick] [--big-mb N] [--big FILE | --make-big FILE] [FILE]\n");
    std::exit(2);
}

Options parseOptions(int argc, char **argv)
{
    Options options;
    bool fileGiven = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc)
                usageError(std::string(arg) + " needs a value");
            return argv[++i];
        };
        if (arg == "--quick") {
            options.quick = true;
        } else if (arg == "--big-mb") {
            const std::string text = value();
            char *end = nullptr;
            options.bigMb = std::strtod(text.c_str(), &end);
            if (end == text.c_str() || *end != '\0' || !(options.bigMb > 0)
                || options.bigMb > 100000)
                usageError("--big-mb wants a size in MB, not '" + text + "'");
        } else if (arg == "--big") {
            options.bigFile = value();
        } else if (arg == "--make-big") {
            options.makeBig = value();
        } else if (arg == "--help" || arg == "-h") {
            std::printf(
                "usage: kelvornis-bench [--quick] [--big-mb N] [--big FILE | --make-big FILE]"
                " [FILE]\n"
                "  FILE        the STEP file to measure (default %s)\n"
                "  --quick     FILE only, fewer runs (a smoke run)\n"
                "  --big-mb N  size of the generated big file (default 200)\n"
                "  --big FILE  measure FILE as the big file instead of generating one\n"
                "  --make-big FILE  write the big file to FILE and keep it\n",
                KELVORNIS_BENCH_FILE);
            std::exit(0);
        } else if (!arg.empty() && arg[0] == '-') {
            usageError("unknown option " + std::string(arg));
        } else if (!fileGiven) {
            options.file = std::string(arg);
            fileGiven = true;
        } else {
            usageError("one FILE only");
        }
    }
    return options;
}

// Reads a whole file; also brings it into the page cache.
std::string readFile(const std::string &path)
{
    std::FILE *f = std::fopen(path.c_str(), "rb");
    if (!f)
        throw std::runtime_error("cannot open " + path);
    std::string bytes;
    char buffer[1 << 16];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
        bytes.append(buffer, n);
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed)
        throw std::runtime_error("cannot read " + path);
    return bytes;
}

void warmPageCache(const std::string &path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    static char buffer[1 << 20];
    while (::read(fd, buffer, sizeof buffer) > 0) {
    }
    ::close(fd);
}

// ---- the big file -------------------------------------------------------------------------

// A directory of our own under the system's temporary directory, removed with what it holds.
class TemporaryDirectory
{
public:
    TemporaryDirectory()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "kelvornis-bench-XXXXXX");
        if (!::mkdtemp(pattern.data()))
            throw std::runtime_error("cannot create a temporary directory in "
                                     + std::filesystem::temp_directory_path().string());
        m_path = pattern;
    }
    ~TemporaryDirectory()
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    TemporaryDirectory(const TemporaryDirectory &) = delete;
    TemporaryDirectory &operator=(const TemporaryDirectory &) = delete;
    const std::filesystem::path &path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

struct BigFileRecipe
{
    std::size_t copies = 0;
    std::int64_t offset = 0;
    double seconds = 0;
};

// Writes header, `copies` copies of the data section and the trailer of the file at `from` to
// `to`; in copy k every "#n" becomes "#(n + k*offset)", so every copy defines and references
// its own instances.
BigFileRecipe writeBigFile(const std::string &from, const std::string &to, double targetBytes)
{
    const Clock::time_point start = Clock::now();
    const std::string bytes = readFile(from);
    const std::size_t dataLine = bytes.find("\nDATA;");
    const std::size_t trailer = bytes.rfind("ENDSEC;");
    if (dataLine == std::string::npos || trailer == std::string::npos || trailer < dataLine)
        throw std::runtime_error(from + " has no DATA section to repeat");
    const std::size_t dataStart = bytes.find('\n', dataLine + 1) + 1;
    if (dataStart == 0 || dataStart > trailer)
        throw std::runtime_error(from + " has no DATA section to repeat");
    const std::string_view header(bytes.data(), dataStart);
    const std::string_view data(bytes.data() + dataStart, trailer - dataStart);
    const std::string_view tail(bytes.data() + trailer, bytes.size() - trailer);

    // The offset: the highest number of the data section, rounded up to a thousand.
    std::int64_t highest = 0;
    for (std::size_t pos = data.find('#'); pos != std::string_view::npos;
         pos = data.find('#', pos + 1)) {
        std::int64_t value = 0;
        std::size_t d = pos + 1;
        while (d < data.size() && data[d] >= '0' && data[d] <= '9' && value < (1LL << 40))
            value = value * 10 + (data[d++] - '0');
        highest = std::max(highest, value);
    }
    BigFileRecipe recipe;
    recipe.offset = (highest / 1000 + 1) * 1000;

    std::FILE *out = std::fopen(to.c_str(), "wb");
    if (!out)
        throw std::runtime_error("cannot create " + to);
    bool ok = std::fwrite(header.data(), 1, header.size(), out) == header.size();
    double written = static_cast<double>(header.size() + tail.size());
    std::string copy;
    copy.reserve(data.size() + data.size() / 4);
    // Copies until the target is reached; shifted numbers are longer, so copies grow a little.
    for (std::size_t k = 0; ok && (k == 0 || written < targetBytes); ++k) {
        const std::int64_t shift = static_cast<std::int64_t>(k) * recipe.offset;
        if (highest + shift > std::numeric_limits<std::int32_t>::max()) {
            std::fclose(out);
            throw std::runtime_error("the big file would need instance numbers beyond 32 bits");
        }
        copy.clear();
        std::size_t pos = 0;
        while (pos < data.size()) {
            const std::size_t hash = data.find('#', pos);
            if (hash == std::string_view::npos) {
                copy.append(data.substr(pos));
                break;
            }
            copy.append(data.substr(pos, hash + 1 - pos));
            std::size_t d = hash + 1;
            std::int64_t value = 0;
            while (d < data.size() && data[d] >= '0' && data[d] <= '9' && value < (1LL << 40))
                value = value * 10 + (data[d++] - '0');
            if (d > hash + 1) {
                char digits[24];
                const auto result = std::to_chars(digits, digits + sizeof digits, value + shift);
                copy.append(digits, result.ptr);
            }
            pos = d;
        }
        ok = std::fwrite(copy.data(), 1, copy.size(), out) == copy.size();
        written += static_cast<double>(copy.size());
        recipe.copies = k + 1;
    }
    ok = ok && std::fwrite(tail.data(), 1, tail.size(), out) == tail.size();
    ok = (std::fclose(out) == 0) && ok;
    if (!ok)
        throw std::runtime_error("cannot write " + to);
    recipe.seconds = secondsSince(start);
    return recipe;
}

// ---- memory -------------------------------------------------------------------------------

struct ProcStatus
{
    double rss = 0;  // MB resident
    double anon = 0; // MB of it anonymous (the rest: mapped file pages)
    double hwm = 0;  // MB peak resident
};

ProcStatus readProcStatus()
{
    ProcStatus status;
    std::FILE *f = std::fopen("/proc/self/status", "r");
    if (!f)
        return status;
    char line[256];
    while (std::fgets(line, sizeof line, f)) {
        long long kb = 0;
        if (std::sscanf(line, "VmRSS: %lld kB", &kb) == 1)
            status.rss = static_cast<double>(kb) * 1024 / kMB;
        else if (std::sscanf(line, "RssAnon: %lld kB", &kb) == 1)
            status.anon = static_cast<double>(kb) * 1024 / kMB;
        else if (std::sscanf(line, "VmHWM: %lld kB", &kb) == 1)
            status.hwm = static_cast<double>(kb) * 1024 / kMB;
    }
    std::fclose(f);
    return status;
}

// Sets the peak resident size to the current one (Linux 4.0 and later).
bool resetPeak()
{
    std::FILE *f = std::fopen("/proc/self/clear_refs", "w");
    if (!f)
        return false;
    const bool ok = std::fputs("5", f) >= 0;
    return (std::fclose(f) == 0) && ok;
}

struct MemoryFigures
{
    bool ok = false;
    bool peakReset = false;
    ProcStatus before;
    ProcStatus split;  // after load
    ProcStatus loaded; // after load, index and setSource
    ProcStatus listed; // after listing kKey
    std::uint64_t resultLines = 0;
    double loadSeconds = 0; // first load, index and listing of the process: fresh memory
    double indexSeconds = 0;
    double listSeconds = 0;
    char error[256] = {};
};

// A small text with every kind of record the measurement meets, to bring the code in first.
constexpr std::string_view kWarmUpText = "ISO-10303-21;\nDATA;\n#1=ADVANCED_FACE('',(#2),#3,.T.);\n"
                                         "#2=FACE_BOUND('',\n#3,.T.);\n#3=PLANE('',#4);\nENDSEC;\n";

// Runs in a fresh process (see measureMemory): loads, indexes and lists path, reading the
// process's memory figures between the steps, and writes them to descriptor fd.
int memoryChild(int fd, const std::string &path)
{
    MemoryFigures child;
    try {
        {
            // Fault in the code and the allocator's first pages, so that they are not counted.
            const std::shared_ptr<const SourceText> text
                = SourceText::fromBytes(std::string(kWarmUpText));
            LineList source;
            source.setSource(text);
            LineList result;
            LineList match;
            RecordBrowser browser(source, result, match);
            browser.listByKey(kKey);
            warmPageCache(path);
        }
        child.peakReset = resetPeak();
        child.before = readProcStatus();
        Clock::time_point start = Clock::now();
        const std::shared_ptr<const SourceText> text = SourceText::fromFile(path);
        child.loadSeconds = secondsSince(start);
        child.split = readProcStatus();
        start = Clock::now();
        text->index();
        child.indexSeconds = secondsSince(start);
        LineList source;
        source.setSource(text);
        child.loaded = readProcStatus();
        LineList result;
        LineList match;
        RecordBrowser browser(source, result, match);
        start = Clock::now();
        browser.listByKey(kKey);
        child.listSeconds = secondsSince(start);
        child.listed = readProcStatus();
        child.resultLines = result.count();
        child.ok = true;
    } catch (const std::exception &e) {
        std::snprintf(child.error, sizeof child.error, "%s", e.what());
    }
    const ssize_t written = ::write(fd, &child, sizeof child);
    return written == static_cast<ssize_t>(sizeof child) ? 0 : 1;
}

// Measures in a fresh process, so that nothing this one holds or freed blurs the figures.
MemoryFigures measureMemory(const std::string &path)
{
    MemoryFigures figures;
    int fds[2];
    if (::pipe(fds) != 0) {
        std::snprintf(figures.error, sizeof figures.error, "pipe failed");
        return figures;
    }
    std::fflush(stdout);
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        std::snprintf(figures.error, sizeof figures.error, "fork failed");
        return figures;
    }
    if (pid == 0) {
        ::close(fds[0]);
        const std::string fd = std::to_string(fds[1]);
        ::execl("/proc/self/exe", "kelvornis-bench", kMemoryChildOption, fd.c_str(), path.c_str(),
                static_cast<char *>(nullptr));
        ::_exit(127);
    }
    ::close(fds[1]);
    std::size_t got = 0;
    auto *out = reinterpret_cast<char *>(&figures);
    while (got < sizeof figures) {
        const ssize_t n = ::read(fds[0], out + got, sizeof figures - got);
        if (n <= 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (got != sizeof figures) {
        figures = MemoryFigures();
        std::snprintf(figures.error, sizeof figures.error, "the measuring process failed");
    }
    return figures;
}

// ---- lookups ------------------------------------------------------------------------------

// The instance numbers that listing kKey looks up, in the order it looks them up (the same
// depth-first walk, without its cycle guard, cut off after `total` lookups), every stride-th.
std::vector<InstanceNumber> sampleLookups(const SourceText &text, std::size_t total,
                                          std::size_t wanted)
{
    const InstanceIndex &index = text.index();
    const std::size_t stride = std::max<std::size_t>(1, total / std::max<std::size_t>(1, wanted));
    std::vector<InstanceNumber> sample;
    std::vector<InstanceNumber> pending;
    std::string record;
    std::size_t lookups = 0;
    for (std::size_t i = 0; i < text.lineCount() && lookups < total; ++i) {
        const std::string_view line = text.line(i);
        if (line.find(kKey) == std::string_view::npos)
            continue;
        pending.clear();
        forEachReference(line, [&](InstanceNumber n) { pending.push_back(n); });
        while (!pending.empty() && lookups < total) {
            const InstanceNumber n = pending.back();
            pending.pop_back();
            if (lookups++ % stride == 0 && sample.size() < wanted)
                sample.push_back(n);
            const auto hit = index.find(n);
            if (!hit)
                continue;
            std::size_t last = hit->line;
            record.assign(text.line(last));
            while ((record.empty() || record.back() != ';') && last + 1 < text.lineCount())
                record += text.line(++last);
            forEachReference(record, [&](InstanceNumber m) { pending.push_back(m); });
        }
    }
    return sample;
}

// ---- one file -----------------------------------------------------------------------------

// Wall time of one run of kelvornis-cli with args, its standard output going to /dev/null.
// Negative when it could not be run or failed.
double timeCli(const std::vector<std::string> &args)
{
    std::vector<char *> argv;
    std::string program = KELVORNIS_BENCH_CLI;
    argv.push_back(program.data());
    std::vector<std::string> copies = args;
    for (std::string &a : copies)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const Clock::time_point start = Clock::now();
    const pid_t pid = ::fork();
    if (pid < 0)
        return -1;
    if (pid == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        if (null >= 0) {
            ::dup2(null, STDOUT_FILENO);
            ::dup2(null, STDERR_FILENO);
        }
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    return secondsSince(start);
}

// kelvornis-cli list as a whole process: printing the whole result list against the match list
// only, which costs the same walk.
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
                " result list to /dev/null: +%.0f%%   target <= +33%%: %s\n",
                matchesOnly * 1e3, whole * 1e3, added * 100, verdict(added <= 1.0 / 3));
}

void measureFile(const std::string &path, const Runs &runs, bool isReference)
{
    warmPageCache(path);

    // Load: map and split into lines. The text is dropped outside the timed part.
    double bestLoad = 1e300;
    std::shared_ptr<const SourceText> text;
    for (int r = 0; r < runs.load; ++r) {
        text.reset();
        const Clock::time_point start = Clock::now();
        text = SourceText::fromFile(path);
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
        const InstanceIndex index(*text);
        bestIndex = std::min(bestIndex, secondsSince(start));
        defined = index.definedCount();
    }
    std::printf("  index build                %8.1f MB/s   %8.2f ms   best of %d, %zu numbers\n",
                mb / bestIndex, bestIndex * 1e3, runs.index, defined);
    const double loadIndexRate = mb / (bestLoad + bestIndex);
    std::printf("  load + index               %8.1f MB/s   %8.2f ms   target >= %.0f MB/s: %s\n",
                loadIndexRate, (bestLoad + bestIndex) * 1e3, kTargetLoadIndexMBps,
                verdict(loadIndexRate >= kTargetLoadIndexMBps));

    // Listing, on a source list that is the whole file and an index built beforehand.
    text->index();
    LineList source;
    source.setSource(text);
    double bestList = 1e300;
    std::size_t resultLines = 0;
    std::size_t matches = 0;
    for (int r = 0; r < runs.list; ++r) {
        LineList result;
        LineList match;
        RecordBrowser browser(source, result, match);
        const Clock::time_point start = Clock::now();
        browser.listByKey(kKey);
        bestList = std::min(bestList, secondsSince(start));
        resultLines = result.count();
        matches = match.count();
    }
    std::printf("  list %s         %8.2f ms   best of %d, %zu matches, %zu result lines"
                " = %.1f M lines/s",
                std::string(kKey).c_str(), bestList * 1e3, runs.list, matches, resultLines,
                static_cast<double>(resultLines) / bestList / 1e6);
    if (isReference)
        std::printf("   target < %.0f ms: %s", kTargetListMs,
                    verdict(bestList * 1e3 < kTargetListMs));
    std::printf("\n");

    // The same lookups by a top-down scan, on a sample spread over the listing. Without the
    // geometry filter every lookup gives one result line; the rest are matches and separators.
    const std::size_t lookups = resultLines - 2 * matches;
    const std::vector<InstanceNumber> sample = sampleLookups(*text, lookups, runs.scanSample);
    double scanSeconds = 0;
    std::size_t differing = 0;
    for (const InstanceNumber n : sample) {
        const Clock::time_point start = Clock::now();
        const std::optional<LineNumber> byScan = findDefiningLineByScan(*text, n);
        scanSeconds += secondsSince(start);
        const auto byIndex = text->index().find(n);
        if (byScan.has_value() != byIndex.has_value() || (byScan && *byScan != byIndex->line))
            ++differing;
    }
    if (!sample.empty()) {
        const double perLookup = scanSeconds / static_cast<double>(sample.size());
        const double byScan = perLookup * static_cast<double>(lookups);
        std::printf("  top-down scan              %8.3f ms a lookup, %zu sampled of %zu lookups:"
                    " the listing would take %.1f s, %.0fx the indexed one\n",
                    perLookup * 1e3, sample.size(), lookups, byScan, byScan / bestList);
        std::printf("  index vs scan              %zu of %zu sampled lookups differ\n", differing,
                    sample.size());
    }
    text.reset();
    source.clear();
    measureCli(path, runs.list);

    // Memory, and the first open of a fresh process, where every table costs fresh pages: the
    // runs above reuse what the allocator kept from the run before.
    const MemoryFigures memory = measureMemory(path);
    if (!memory.ok) {
        std::printf("  memory                     not measured: %s\n", memory.error);
        return;
    }
    std::printf("  first open, fresh process  load %.1f ms, index %.1f ms = %.1f MB/s;"
                " list %s %.2f ms\n",
                memory.loadSeconds * 1e3, memory.indexSeconds * 1e3,
                mb / (memory.loadSeconds + memory.indexSeconds), std::string(kKey).c_str(),
                memory.listSeconds * 1e3);
    const double held = memory.loaded.rss - memory.before.rss;
    const double lineTable = memory.split.anon - memory.before.anon;
    const double index = memory.loaded.anon - memory.split.anon;
    const double factor = held / mb;
    std::printf("  source list + index        %.1f MB for %.1f MB file = %.2fx file size"
                "   target <= %.1fx: %s\n",
                held, mb, factor, kTargetMemoryFactor, verdict(factor <= kTargetMemoryFactor));
    std::printf("                             (file pages mapped %.1f MB, line table %.1f MB,"
                " index %.1f MB)\n",
                held - lineTable - index, lineTable, index);
    const double listing = memory.listed.rss - memory.loaded.rss;
    std::printf("  listing's lists            %.1f MB for %llu result lines (%.1f bytes a line)\n",
                listing, static_cast<unsigned long long>(memory.resultLines),
                memory.resultLines ? listing * kMB / static_cast<double>(memory.resultLines) : 0.0);
    if (memory.peakReset) {
        const double peak = memory.listed.hwm - memory.before.rss;
        std::printf("  peak memory                %.1f MB above start through load, index and"
                    " listing = %.2f MB per MB of file\n",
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
    if (argc == 4 && std::string_view(argv[1]) == kMemoryChildOption)
        return memoryChild(std::atoi(argv[2]), argv[3]);
    const Options options = parseOptions(argc, argv);
#ifdef NDEBUG
    const char *assertions = "";
#else
    const char *assertions = ", assertions on: figures are not representative";
#endif
    std::printf("kelvornis-bench (%s build%s), %s, MB = 10^6 bytes\n\n", KELVORNIS_BENCH_BUILD_TYPE,
                assertions, machineLoad().c_str());
    try {
        if (!std::filesystem::is_regular_file(options.file))
            throw std::runtime_error(options.file + " is not a readable file");
        const Runs small = options.quick ? Runs{3, 3, 3, 50} : Runs{10, 10, 10, 500};
        measureFile(options.file, small, true);
        if (options.quick)
            return 0;

        const Runs big{5, 5, 3, 100};
        std::printf("\n");
        if (!options.bigFile.empty()) {
            measureFile(options.bigFile, big, false);
            return 0;
        }
        std::optional<TemporaryDirectory> directory;
        std::string bigPath = options.makeBig;
        if (bigPath.empty()) {
            directory.emplace();
            bigPath = (directory->path() / "big.step").string();
        }
        const BigFileRecipe recipe = writeBigFile(options.file, bigPath, options.bigMb * kMB);
        std::printf("generated: %zu copies of the data section, numbers shifted by %lld a copy"
                    " (%.1f s)\n",
                    recipe.copies, static_cast<long long>(recipe.offset), recipe.seconds);
        measureFile(bigPath, big, false);
    } catch (const std::exception &e) {
        std::fflush(stdout);
        std::fprintf(stderr, "kelvornis-bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
