/*
 * Measures memory by starting the benchmark's own executable again. The parent forks, the child
 * executes /proc/self/exe with a descriptor number and the path, and memoryChild sends its
 * MemoryFigures back through the pipe as raw bytes. That works because both ends are the same
 * program and the struct holds its error text in an array, not behind a pointer.
 */
#include "memory.h"

#include "common.h"
#include "core/document.h"
#include "core/linelist.h"
#include "core/recordbrowser.h"

#include <cstdio>
#include <exception>
#include <string_view>

#include <sys/wait.h>
#include <unistd.h>

namespace kbench {

using namespace kelvornis;

namespace {

// Figures whose line isn't found stay 0. The kernel's kB are 1024 bytes and MB here are 10^6, so
// 2000 kB become 2.048 MB.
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
    // The text is buffered, so a refusal by the kernel may only show when fclose flushes it.
    const bool ok = std::fputs("5", f) >= 0;
    return (std::fclose(f) == 0) && ok;
}

// A small text with every kind of record the measurement meets, to bring the code in first.
constexpr std::string_view kWarmUpText = "ISO-10303-21;\nDATA;\n#1=ADVANCED_FACE('',(#2),#3,.T.);\n"
                                         "#2=FACE_BOUND('',\n#3,.T.);\n#3=PLANE('',#4);\nENDSEC;\n";

} // namespace

int memoryChild(int fd, const std::string &path)
{
    MemoryFigures child;
    try {
        {
            // Fault in the code and the allocator's first pages, so that they are not counted.
            LineList result;
            LineList match;
            RecordBrowser browser(result, match);
            browser.setSource(Document::fromBytes(std::string(kWarmUpText)));
            browser.listByKey(kKey);
            warmPageCache(path);
        }
        // Runs after the warm-up objects are destroyed, so that their peak isn't counted either.
        child.peakReset = resetPeak();
        child.before = readProcStatus();
        Clock::time_point start = Clock::now();
        // Stays alive through the last reading, so the growth from opened to listed is that of the
        // listing alone.
        const auto document = Document::open(path);
        child.openSeconds = secondsSince(start);
        child.opened = readProcStatus();
        child.lineTableMB = static_cast<double>(document->text().lineTable().bytesUsed()) / kMB;
        child.indexMB = static_cast<double>(document->index().bytesUsed()) / kMB;
        LineList result;
        LineList match;
        RecordBrowser browser(result, match);
        browser.setSource(document);
        // Restarted after setSource, so the time covers listByKey only.
        start = Clock::now();
        browser.listByKey(kKey);
        child.listSeconds = secondsSince(start);
        child.listed = readProcStatus();
        child.resultLines = result.count();
        // Set last: an exception in any step above leaves it false, and the error text goes to the
        // parent instead.
        child.ok = true;
    } catch (const std::exception &e) {
        std::snprintf(child.error, sizeof child.error, "%s", e.what());
    }
    // Sent on failure too; the exit code only tells whether the whole struct was written.
    const ssize_t written = ::write(fd, &child, sizeof child);
    return written == static_cast<ssize_t>(sizeof child) ? 0 : 1;
}

MemoryFigures measureMemory(const std::string &path)
{
    MemoryFigures figures;
    // Made without close-on-exec, because the write end has to survive execl for the child to find
    // it by its number.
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
    // A read may return only part of the struct, so the parts are collected. If the child ends
    // without writing, read returns 0 and the loop stops.
    while (got < sizeof figures) {
        const ssize_t n = ::read(fds[0], out + got, sizeof figures - got);
        if (n <= 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // The byte count decides, not the exit status. A partial struct is replaced by a fresh one, so
    // no half-filled figures are returned.
    if (got != sizeof figures) {
        figures = MemoryFigures();
        std::snprintf(figures.error, sizeof figures.error, "the measuring process failed");
    }
    return figures;
}

} // namespace kbench
