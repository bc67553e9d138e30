// How far loading has come, and the line that shows it on a terminal.

#include "core/document.h"
#include "core/exceptions.h"
#include "core/progress.h"
#include "core/sourcetext.h"
#include "support.h"
#include "terminal.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <unistd.h>
#endif

using namespace kelvornis;
using namespace kelvornis::test;

namespace {

// Each phase counts the whole text once; the last one, indexing, ends with all of it done.
TEST(Progress, LoadingCountsEveryByteOfItsLastPhase)
{
    TempDir dir;
    std::string bytes;
    for (int i = 1; i <= 2000; ++i)
        bytes += '#' + std::to_string(i) + "=A(#" + std::to_string(i + 1) + ");\r\n";
    writeFile(dir.path("a.stp"), bytes);
    for (const bool twoThreads : {false, true}) {
        LoadOptions options(twoThreads ? 1 : 8 << 20, twoThreads);
        options.progress = std::make_shared<Progress>();
        const auto document = Document::open(dir.path("a.stp"), options);
        const Progress::State state = options.progress->state();
        EXPECT_EQ(state.phase, Progress::Phase::Indexing);
        EXPECT_EQ(state.total, bytes.size());
        EXPECT_EQ(state.done, bytes.size());
        // A reader passing the text adds to it.
        options.progress->begin(Progress::Phase::Reading, bytes.size());
        document->text().releasePages(0, 100);
        EXPECT_EQ(options.progress->state().done, 100u);
    }
}

// Followed, lines are split a block at a time; a CR LF across the edge of two blocks is still
// one line end, and the lines are those of the split without progress.
TEST(Progress, SplitInBlocksGivesTheSameLines)
{
    const std::size_t block = std::size_t(16) << 20;
    std::string bytes(block - 1, 'x');
    bytes += "\r\n#2=B();\r\rlast";
    LoadOptions followed;
    followed.progress = std::make_shared<Progress>();
    const SourceText withProgress(InMemory{bytes}, followed);
    const SourceText without(InMemory{bytes}, LoadOptions{});
    EXPECT_EQ(linesOf(withProgress), linesOf(without));
    EXPECT_EQ(withProgress.lineCount(), 4u);
    EXPECT_EQ(followed.progress->state().done, bytes.size());
}

// Cancelled as a phase begins, the loading stops at that phase's first step with EAbort: each
// phase goes in steps (so its progress moves, also while a compressed file inflates) and heeds
// the request between them.
TEST(Progress, ACancelledLoadingStopsAtTheNextStepOfAnyPhase)
{
    TempDir dir;
    std::string bytes;
    while (bytes.size() < (std::size_t(48) << 20))
        bytes += '#' + std::to_string(bytes.size()) + "=CARTESIAN_POINT('',(0.,0.,0.));\r\n";
    writeFile(dir.path("a.stp"), bytes);
    writeFile(dir.path("a.stp.gz"), gzipped(bytes, 1));
    const struct
    {
        const char *file;
        Progress::Phase phase;
    } cases[] = {
        {"a.stp", Progress::Phase::Loading},     {"a.stp", Progress::Phase::Lines},
        {"a.stp", Progress::Phase::Indexing},    {"a.stp.gz", Progress::Phase::Decompressing},
        {"a.stp.gz", Progress::Phase::Indexing},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.file) + " phase " + std::to_string(static_cast<int>(c.phase)));
        LoadOptions options;
        options.progress = std::make_shared<Progress>();
        Progress &progress = *options.progress;
        bool begun = false;
        progress.setObserver([&] {
            if (progress.state().phase == c.phase) {
                begun = true;
                progress.cancel();
            }
        });
        EXPECT_THROW(Document::open(dir.path(c.file), options), EAbort);
        EXPECT_TRUE(begun);
        const Progress::State state = progress.state();
        EXPECT_EQ(state.phase, c.phase);
        EXPECT_GT(state.done, 0u);
        EXPECT_LT(state.done, state.total);
    }
#ifdef __linux__
    // Stopped while its pages were brought in, a file's mapping goes with the failed load.
    const auto mappingsOf = [](const std::string &file) {
        std::ifstream maps("/proc/self/maps");
        std::string line;
        int count = 0;
        while (std::getline(maps, line))
            count += line.find(file) != std::string::npos ? 1 : 0;
        return count;
    };
    for (int i = 0; i < 70; ++i) { // more than the mappings the truncation guard can follow
        LoadOptions options;
        options.progress = std::make_shared<Progress>();
        options.progress->cancel();
        EXPECT_THROW(Document::open(dir.path("a.stp"), options), EAbort);
    }
    EXPECT_EQ(mappingsOf(dir.path("a.stp")), 0);
#endif
    // Not cancelled, the same progress object reads the whole file.
    LoadOptions options;
    options.progress = std::make_shared<Progress>();
    EXPECT_EQ(Document::open(dir.path("a.stp.gz"), options)->text().text(), bytes);
}

TEST(ProgressLine, Text)
{
    struct Case
    {
        Progress::State state;
        std::string text;
    };
    const std::vector<Case> cases = {
        {{Progress::Phase::Reading, 0, 0}, "reading f.stp: 0 bytes of 0 bytes (100%)"},
        {{Progress::Phase::Loading, 1, 999}, "loading f.stp: 1 byte of 999 bytes (0%)"},
        {{Progress::Phase::Decompressing, 950'000, 1'200'000'000},
         "decompressing f.stp: 950 kB of 1.2 GB (0%)"},
        {{Progress::Phase::Lines, 312'000'000, 1'200'000'000},
         "finding the lines of f.stp: 312 MB of 1.2 GB (26%)"},
        {{Progress::Phase::Indexing, 999'960, 999'960}, "indexing f.stp: 1.0 MB of 1.0 MB (100%)"},
        // Done may run ahead of the total while a phase changes: never past 100%.
        {{Progress::Phase::Reading, 300, 200}, "reading f.stp: 200 bytes of 200 bytes (100%)"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ProgressLine::text(c.state, "f.stp"), c.text);
}

#ifndef _WIN32
// On a terminal: drawn once the phase is big enough, cut to the terminal's width, erased at the
// end.
TEST(ProgressLine, DrawnOnATerminalAndErasedAtTheEnd)
{
    PseudoTerminal tty(80, 24);
    const int terminal = tty.terminal();
    Progress progress;
    progress.begin(Progress::Phase::Reading, 1000);
    progress.advance(250);
    std::string shown;
    {
        const ProgressLine line(progress, terminal, "f.stp", true, 1000);
        shown = tty.read("(25%)");
        EXPECT_TRUE(line.shown());
    }
    const std::string erased = tty.read();
    EXPECT_NE(shown.find("\r\033[Kreading f.stp: 250 bytes of 1.0 kB (25%)"), std::string::npos)
        << shown;
    EXPECT_EQ(erased.substr(erased.size() - 4), "\r\033[K");

    // A phase that begins is drawn at once, however soon it ends; a small one is not.
    {
        const ProgressLine line(progress, terminal, "f.stp", true, 1000);
        progress.begin(Progress::Phase::Loading, 999);
        progress.begin(Progress::Phase::Indexing, 2000);
        EXPECT_TRUE(line.shown());
    }
    shown = tty.read();
    EXPECT_EQ(shown, "\r\033[Kindexing f.stp: 0 bytes of 2.0 kB (0%)\r\033[K");
    progress.begin(Progress::Phase::Reading, 1000);
    progress.advance(250);

    // A long name is cut to the terminal's width (39 columns of 40), so that erasing takes it all.
    tty.resize(40, 24);
    {
        const ProgressLine line(progress, terminal, std::string(100, 'n') + ".stp", true, 1000);
        shown = tty.read("nnnnnnnnnnnnnnnnnnnnnnnnnnnn");
    }
    tty.read();
    const std::string cut = "\r\033[Kreading " + std::string(39 - 8, 'n');
    EXPECT_NE(shown.find(cut), std::string::npos) << shown;
    EXPECT_EQ(shown.find(cut + 'n'), std::string::npos) << shown;

    // Below the size from which it shows, or not enabled (--json): nothing.
    for (const bool enabled : {true, false}) {
        {
            const ProgressLine line(progress, terminal, "f.stp", enabled, enabled ? 1001 : 0);
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            EXPECT_FALSE(line.shown());
        }
        EXPECT_EQ(tty.read(), "");
    }
}

#else
TEST(ProgressLine, DrawnOnATerminalAndErasedAtTheEnd)
{
    GTEST_SKIP() << "Windows has no pseudo-terminal to read a console's bytes back from";
}
#endif

#ifdef _WIN32
// Never in a pipe, a file or NUL (a character device that _isatty takes for a terminal).
TEST(ProgressLine, NothingWhereNoTerminalIs)
{
    TempDir dir;
    const std::string filePath = dir.path("err.txt");
    const int file = ::_open(filePath.c_str(), _O_WRONLY | _O_CREAT | _O_BINARY, 0600);
    const int null = ::_open("NUL", _O_WRONLY | _O_BINARY);
    int pipeFds[2];
    ASSERT_EQ(::_pipe(pipeFds, 4096, _O_BINARY), 0);
    ASSERT_GE(file, 0);
    ASSERT_GE(null, 0);
    Progress progress;
    progress.begin(Progress::Phase::Reading, 1000);
    for (const int fd : {pipeFds[1], file, null}) {
        const ProgressLine line(progress, fd, "f.stp", true, 0);
        progress.begin(Progress::Phase::Indexing, 2000);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_FALSE(line.shown()) << fd;
    }
    ::_close(pipeFds[1]);
    ::_close(file);
    ::_close(null);
    char buffer[64];
    EXPECT_EQ(::_read(pipeFds[0], buffer, sizeof buffer), 0);
    ::_close(pipeFds[0]);
    EXPECT_EQ(readFile(filePath), "");
}
#else
// Never in a pipe or a file.
TEST(ProgressLine, NothingWhereNoTerminalIs)
{
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    Progress progress;
    progress.begin(Progress::Phase::Reading, 1000);
    {
        const ProgressLine line(progress, pipeFds[1], "f.stp", true, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        EXPECT_FALSE(line.shown());
    }
    ::close(pipeFds[1]);
    char buffer[64];
    EXPECT_EQ(::read(pipeFds[0], buffer, sizeof buffer), 0);
    ::close(pipeFds[0]);
}
#endif

} // namespace
