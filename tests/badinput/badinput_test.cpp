// Hostile and broken files through the core and through kelvornis-cli: each row of the table ends
// in its result or its message, never in a crash, a hang or unbounded memory; failed saves leave
// the old file as it was, and opening never writes.

#include "badinputs.h"
#include "core/exceptions.h"
#include "core/linelist.h"
#include "core/recordbrowser.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>

using namespace kelvornis;
using namespace badinput;
using kelvornis::test::linesOf;
using kelvornis::test::splitLf;

namespace {

class BadInputCore : public testing::TestWithParam<std::size_t>
{};

TEST_P(BadInputCore, EndsInItsResultOrMessage)
{
    const Row &row = rows()[GetParam()];
    TempDir dir;
    const std::string file = dir.path("input.stp");
    writeFile(file, contentOf(GetParam()));

    LineList source;
    LineList result;
    LineList matches;
    result.setMaxCount(kCoreBound);
    RecordBrowser browser(result, matches);
    browser.setGeometryOnly(row.geometry);
    std::string failure;
    try {
        source.loadFromFile(file);
        browser.setSource(source.document());
        if (row.key.empty())
            browser.expandLine(source, row.clickLine - 1);
        else
            browser.listByKey(row.key);
    } catch (const Exception &e) {
        failure = e.message();
    }
    if (!row.anyResult) {
        EXPECT_EQ(failure, row.message);
    }
    expectResult(row, linesOf(result));
    // The window goes on: the next file and click work, from an empty pending stack.
    writeFile(file, "#1=A(#2);\n#2=B(#3);\n#3=C();\n");
    source.loadFromFile(file);
    browser.setSource(source.document());
    browser.setGeometryOnly(false);
    browser.expandLine(source, 0);
    EXPECT_EQ(linesOf(result), (std::vector<std::string>{"#3=C();", "#2=B(#3);"}));
    EXPECT_EQ(browser.PendingCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Table, BadInputCore, testing::Range<std::size_t>(0, rows().size()),
                         rowName);

using CliRun = kelvornis::test::ProcessRun;

// Runs kelvornis-cli with args; a run past two minutes counts as a hang. prepare runs in the child
// before exec (limits, signals).
CliRun runCli(const std::vector<std::string> &args, const std::function<void()> &prepare = {})
{
    CliRun run = kelvornis::test::runProcess(KELVORNIS_CLI, args, 120, prepare);
    if (run.hung)
        ADD_FAILURE() << "kelvornis-cli hangs";
    if (run.signal != 0)
        ADD_FAILURE() << "kelvornis-cli died of signal " << run.signal;
    return run;
}

class BadInputCli : public testing::TestWithParam<std::size_t>
{};

TEST_P(BadInputCli, EndsInItsResultOrMessageAndExitCode)
{
    const Row &row = rows()[GetParam()];
    if (!row.viaCli)
        GTEST_SKIP() << "the core's row checks this bound";
#if defined(__SANITIZE_ADDRESS__)
    if (row.message == kOutOfResources)
        GTEST_SKIP() << "50 million visits take too long under the sanitizers; the core's row "
                        "checks the bound there";
#endif
    TempDir dir;
    const std::string file = dir.path("input.stp");
    writeFile(file, contentOf(GetParam()));
    std::vector<std::string> args;
    if (row.key.empty())
        args = {"expand", file, std::to_string(row.clickLine)};
    else
        args = {"list", row.key, file};
    if (row.geometry)
        args.emplace_back("--geometry");

    const CliRun run = runCli(args);
    if (row.anyResult) {
        EXPECT_TRUE(run.exitCode == 0
                    || (run.exitCode == 1 && run.err.rfind("kelvornis-cli: ", 0) == 0))
            << run.exitCode << " " << run.err;
        return;
    }
    if (row.message.empty()) {
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(run.err, "");
    } else {
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.err, "kelvornis-cli: " + row.message + "\n");
    }
    expectResult(row, splitLf(run.out));
}

INSTANTIATE_TEST_SUITE_P(Table, BadInputCli, testing::Range<std::size_t>(0, rows().size()),
                         rowName);

// --- Files that are not what they seem ------------------------------------------------------

const std::string kGood = "#1=PLANE('',#2);\r\n#2=AXIS2_PLACEMENT_3D('',#3,$,$);\r\n"
                          "#3=CARTESIAN_POINT('',(0.,0.,0.));\r\n";

std::string openMessage(const std::string &name)
{
    return "Datei " + name
           + " kann nicht ge\xC3\xB6"
             "ffnet werden";
}

std::string createMessage(const std::string &name)
{
    return "Datei " + name + " kann nicht erstellt werden";
}

// Loads good, then fails to load bad: the message, and the list as it was.
void expectOpenFails(const std::string &bad, const TempDir &dir)
{
    const std::string good = dir.path("good.stp");
    writeFile(good, kGood);
    LineList source;
    source.loadFromFile(good);
    try {
        source.loadFromFile(bad);
        ADD_FAILURE() << "opened " << bad;
    } catch (const EFOpenError &e) {
        EXPECT_EQ(e.message(), openMessage(bad));
    }
    EXPECT_EQ(source.count(), 3u);
    EXPECT_EQ(source.line(0), "#1=PLANE('',#2);");

    const CliRun run = runCli({"list", "PLANE", bad});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "kelvornis-cli: " + openMessage(bad) + "\n");
    EXPECT_EQ(run.out, "");
}

TEST(BadFile, DirectoryChosenInsteadOfAFile)
{
    TempDir dir;
    expectOpenFails(dir.dir(), dir);
}

TEST(BadFile, MissingFile)
{
    TempDir dir;
    expectOpenFails(dir.path("missing.stp"), dir);
}

TEST(BadFile, FileWithoutReadPermission)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "root reads every file; the unreadable rows below cover this as root";
    TempDir dir;
    const std::string file = dir.path("locked.stp");
    writeFile(file, kGood);
    ::chmod(file.c_str(), 0);
    expectOpenFails(file, dir);
}

TEST(BadFile, FileThatFailsWhenRead)
{
    // Opens fine, but every read fails (EIO), also for root.
    TempDir dir;
    expectOpenFails("/proc/self/mem", dir);
}

TEST(BadFile, PipeWithoutAWriterDoesNotHang)
{
    // A named pipe chosen in the dialog: nobody will ever write to it.
    TempDir dir;
    const std::string fifo = dir.path("pipe.stp");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

    const pid_t pid = ::fork();
    if (pid == 0) {
        ::alarm(20); // the hang shows as SIGALRM
        LineList source;
        try {
            source.loadFromFile(fifo);
        } catch (const EFOpenError &) {
            ::_exit(3);
        }
        ::_exit(source.count() == 0 ? 0 : 4);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status)) << "loading a pipe without a writer hangs";
    if (WIFEXITED(status)) {
        EXPECT_TRUE(WEXITSTATUS(status) == 0 || WEXITSTATUS(status) == 3) << WEXITSTATUS(status);
    }

    const CliRun run = runCli({"list", "PLANE", fifo});
    EXPECT_TRUE(run.exitCode == 0 || run.exitCode == 1) << run.err;
}

// The text ends at the first NUL: reading stops there, so an endless device ends at once.
TEST(BadFile, EndlessDeviceEndsAtItsFirstNul)
{
    TempDir dir;
    const CliRun run = runCli({"list", "PLANE", "/dev/zero"}, [] { ::alarm(20); });
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "");
}

// --- Saving -------------------------------------------------------------------------------

// A result list of n records from a file of its own.
LineList resultOf(std::size_t n, const TempDir &dir)
{
    std::string text;
    for (std::size_t i = 1; i <= n; ++i) {
        text += '#';
        text += std::to_string(i);
        text += "=PLANE('a plane with a long name to fill the file');\n";
    }
    const std::string file = dir.path("source.stp");
    writeFile(file, text);
    LineList source;
    source.loadFromFile(file);
    LineList result;
    LineList matches;
    RecordBrowser browser(result, matches);
    browser.setSource(source.document());
    browser.listByKey("PLANE");
    return result;
}

TEST(BadSave, IntoADirectoryThatDoesNotExist)
{
    TempDir dir;
    const LineList result = resultOf(3, dir);
    const std::string target = dir.path("missing/out.txt");
    try {
        result.saveToFile(target);
        ADD_FAILURE();
    } catch (const EFCreateError &e) {
        EXPECT_EQ(e.message(), createMessage(target));
    }
    const CliRun run = runCli({"list", "PLANE", dir.path("source.stp"), "--output", target});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "kelvornis-cli: " + createMessage(target) + "\n");
    EXPECT_FALSE(std::filesystem::exists(dir.path("missing")));
}

TEST(BadSave, OntoADirectory)
{
    TempDir dir;
    const LineList result = resultOf(3, dir);
    const std::string target = dir.path("folder");
    std::filesystem::create_directory(target);
    writeFile(dir.path("folder/inside.txt"), "kept");
    try {
        result.saveToFile(target);
        ADD_FAILURE();
    } catch (const EFCreateError &e) {
        EXPECT_EQ(e.message(), createMessage(target));
    }
    const CliRun run = runCli({"list", "PLANE", dir.path("source.stp"), "--output", target});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "kelvornis-cli: " + createMessage(target) + "\n");
    EXPECT_TRUE(std::filesystem::is_directory(target));
    EXPECT_EQ(readFile(dir.path("folder/inside.txt")), "kept");
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"folder", "source.stp"}));
}

TEST(BadSave, OntoADeviceThatFailsEveryWrite)
{
    if (!std::filesystem::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full";
    TempDir dir;
    const LineList result = resultOf(3, dir);
    try {
        result.saveToFile("/dev/full");
        ADD_FAILURE();
    } catch (const EWriteError &e) {
        EXPECT_EQ(e.message(), "Stream-Write-Fehler");
    }
    const CliRun run = runCli({"list", "PLANE", dir.path("source.stp"), "--output", "/dev/full"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "kelvornis-cli: Stream-Write-Fehler\n");
    EXPECT_TRUE(std::filesystem::is_character_file("/dev/full"));
}

// The file-size limit makes the write fail after 64 KiB, half way through the new content.
constexpr unsigned long kSmallFileLimit = 64 * 1024;
void limitFileSize()
{
    kelvornis::test::ScopedFileSizeLimit::applyInChild(kSmallFileLimit);
}

TEST(BadSave, WriteFailingHalfWayLeavesTheOldFileByteForByte)
{
    TempDir dir;
    const LineList result = resultOf(20000, dir); // about 1.2 MB of lines
    const std::string target = dir.path("precious.txt");
    const std::string old = "the user's own data\r\nsecond line\r\n";
    writeFile(target, old);
    ::chmod(target.c_str(), 0640);

    std::string failure;
    {
        const kelvornis::test::ScopedFileSizeLimit limit(kSmallFileLimit);
        try {
            result.saveToFile(target);
        } catch (const Exception &e) {
            failure = e.message();
        }
    }

    EXPECT_EQ(failure, "Stream-Write-Fehler");
    EXPECT_EQ(readFile(target), old);
    struct stat st
    {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"precious.txt", "source.stp"}));

    const CliRun run
        = runCli({"list", "PLANE", dir.path("source.stp"), "--output", target}, limitFileSize);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "kelvornis-cli: Stream-Write-Fehler\n");
    EXPECT_EQ(readFile(target), old);
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"precious.txt", "source.stp"}));

    // Without the limit the same save replaces the file completely.
    result.saveToFile(target);
    std::string want;
    for (const std::string &line : linesOf(result))
        want += line + "\r\n";
    EXPECT_EQ(readFile(target), want);
}

// Replacing by rename needs only the directory's permission; the file's own protection must hold.
TEST(BadSave, OntoAFileWithoutWritePermission)
{
    TempDir dir;
    const LineList result = resultOf(3, dir);
    const std::string target = dir.path("protected.txt");
    writeFile(target, "keep me\r\n");
    // Root may write anything: run the tool as nobody then, in a directory nobody may write to.
    const bool asNobody = ::geteuid() == 0;
    ::chmod(dir.dir().c_str(), 0777);
    ::chmod(dir.path("source.stp").c_str(), 0644);
    ::chmod(target.c_str(), 0444);
    if (asNobody) {
        ASSERT_EQ(::chown(target.c_str(), 65534, 65534), 0);
    }
    const CliRun run
        = runCli({"list", "PLANE", dir.path("source.stp"), "--output", target}, [asNobody] {
              if (asNobody && (::setgid(65534) != 0 || ::setuid(65534) != 0))
                  ::_exit(126);
          });
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "kelvornis-cli: " + createMessage(target) + "\n");
    EXPECT_EQ(readFile(target), "keep me\r\n");
}

// --- Opening never writes -----------------------------------------------------------------

TEST(Open, NeverWritesToTheFile)
{
    TempDir dir;
    const std::string file = dir.path("model.stp");
    writeFile(file, kGood);
    const timespec old{1'000'000'000, 0};
    const timespec times[2] = {old, old};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    ::chmod(file.c_str(), 0444); // read-only: still opens

    LineList source;
    LineList result;
    LineList matches;
    RecordBrowser browser(result, matches);
    source.loadFromFile(file);
    browser.setSource(source.document());
    browser.listByKey("PLANE");
    browser.expandLine(source, 0);
    EXPECT_EQ(result.count(), 2u);
    const CliRun run = runCli({"list", "PLANE", file});
    EXPECT_EQ(run.exitCode, 0);

    struct stat st
    {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec, old.tv_sec);
    EXPECT_EQ(st.st_mode & 07777, 0444u);
    EXPECT_EQ(readFile(file), kGood);
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"model.stp"}));
}

} // namespace
