// Hostile and broken files through the core and through kelvornis-cli: each row of the table ends
// in its result or its message, never in a crash, a hang or unbounded memory; failed saves leave
// the old file as it was, and opening never writes.

#include "badinputs.h"
#include "core/exceptions.h"
#include "core/filewriter.h"
#include "core/linelist.h"
#include "core/recordbrowser.h"
#include "gtestsupport.h"
#include "ui/messages_de.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#endif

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
        failure = germanMessageOf(e);
    }
    if (!row.anyResult) {
        EXPECT_EQ(failure, row.message);
    }
    expectResult(row, linesOf(result));
    // The window goes on: the next file and click work, from an empty pending stack. (Another
    // file: Windows does not let a file be rewritten while it is open.)
    const std::string next = dir.path("next.stp");
    writeFile(next, "#1=A(#2);\n#2=B(#3);\n#3=C();\n");
    source.loadFromFile(next);
    browser.setSource(source.document());
    browser.setGeometryOnly(false);
    browser.expandLine(source, 0);
    EXPECT_EQ(linesOf(result), (std::vector<std::string>{"#3=C();", "#2=B(#3);"}));
    EXPECT_EQ(browser.PendingCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Table, BadInputCore, testing::Range<std::size_t>(0, rows().size()),
                         rowName);

using CliRun = kelvornis::test::ProcessRun;
using kelvornis::test::FifoWriter;
using kelvornis::test::runCli;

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
        std::string message = row.cliMessage;
        if (const auto at = message.find("$FILE"); at != std::string::npos)
            message.replace(at, 5, file);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.err, "kelvornis-cli: " + message + "\n");
    }
    expectResult(row, splitLf(run.out));
}

INSTANTIATE_TEST_SUITE_P(Table, BadInputCli, testing::Range<std::size_t>(0, rows().size()),
                         rowName);

// --- Files that are not what they seem ------------------------------------------------------

const std::string kGood = "#1=PLANE('',#2);\r\n#2=AXIS2_PLACEMENT_3D('',#3,$,$);\r\n"
                          "#3=CARTESIAN_POINT('',(0.,0.,0.));\r\n";

// The window's words (the exceptions' texts).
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

// Every command that reads a file, FILE standing for the file: each must end a failure alike.
const std::vector<std::vector<std::string>> &everyCommand()
{
    static const std::vector<std::vector<std::string>> commands
        = {{"list", "PLANE", "FILE"}, {"expand", "FILE", "1"},   {"check", "FILE"},
           {"stats", "FILE"},         {"find", "FILE", "PLANE"}, {"show", "FILE", "1"},
           {"usedby", "FILE", "1"},   {"extract", "FILE", "1"}};
    return commands;
}

std::vector<std::string> withFile(std::vector<std::string> args, const std::string &file)
{
    for (std::string &a : args) {
        if (a == "FILE")
            a = file;
    }
    return args;
}

#ifndef _WIN32
// Runs the tool as nobody when this process is root, so that permissions hold for it.
void asNobodyWhenRoot()
{
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
        ::_exit(126);
}

// An input that cannot be read, and how it fails: the cause the core carries and the words of
// the tool, which name the file and the cause.
struct UnreadableInput
{
    const char *name;
    std::function<std::string(const TempDir &)> make; // gives the path
    int error;
    std::string cliMessage; // $FILE is the path
    bool asNobody = false;  // run the tool as nobody (root reads every file)
};

const std::vector<UnreadableInput> &unreadableInputs()
{
    static const std::vector<UnreadableInput> inputs = {
        {"Missing", [](const TempDir &d) { return d.path("missing.stp"); }, ENOENT,
         "cannot open $FILE: No such file or directory"},
        {"Directory", [](const TempDir &d) { return d.dir(); }, EISDIR,
         "cannot open $FILE: Is a directory"},
        {"WithoutReadPermission",
         [](const TempDir &d) {
             const std::string file = d.path("locked.stp");
             writeFile(file, kGood);
             ::chmod(file.c_str(), 0);
             ::chmod(d.dir().c_str(), 0755);
             return file;
         },
         EACCES, "cannot open $FILE: Permission denied", true},
        // Opens fine, but every read fails, also for root.
        {"FailsWhenRead", [](const TempDir &) { return std::string("/proc/self/mem"); }, EIO,
         "cannot read $FILE: Input/output error"},
    };
    return inputs;
}

class UnreadableInputTest : public testing::TestWithParam<std::size_t>
{};

TEST_P(UnreadableInputTest, EveryCommandNamesTheFileAndTheCauseAndTheWindowKeepsItsFile)
{
    const UnreadableInput &input = unreadableInputs()[GetParam()];
    TempDir dir;
    const std::string bad = input.make(dir);

    // The core: the window's message, the cause, and the list as it was.
    if (!(input.asNobody && ::geteuid() == 0)) {
        const std::string good = dir.path("good.stp");
        writeFile(good, kGood);
        LineList source;
        source.loadFromFile(good);
        try {
            source.loadFromFile(bad);
            ADD_FAILURE() << "opened " << bad;
        } catch (const EFOpenError &e) {
            EXPECT_EQ(germanMessageOf(e), openMessage(bad));
            EXPECT_EQ(e.fileName(), bad);
            EXPECT_EQ(e.error(), input.error);
        }
        EXPECT_EQ(source.count(), 3u);
        EXPECT_EQ(source.line(0), "#1=PLANE('',#2);");
    }

    std::string message = input.cliMessage;
    message.replace(message.find("$FILE"), 5, bad);
    for (const auto &command : everyCommand()) {
        const CliRun run = runCli(withFile(command, bad),
                                  input.asNobody ? asNobodyWhenRoot : std::function<void()>());
        EXPECT_EQ(run.exitCode, 1) << command[0];
        EXPECT_EQ(run.err, "kelvornis-cli: " + message + "\n") << command[0];
        EXPECT_EQ(run.out, "") << command[0];
    }
}

INSTANTIATE_TEST_SUITE_P(Inputs, UnreadableInputTest,
                         testing::Range<std::size_t>(0, unreadableInputs().size()),
                         [](const testing::TestParamInfo<std::size_t> &param) {
                             return std::string(unreadableInputs()[param.param].name);
                         });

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

    // The command-line tool waits for a writer, as cat does: one that comes later is read.
    FifoWriter writer("ISO-10303-21;\nHEADER;\nENDSEC;\nDATA;\n#1=PLANE('',$);\nENDSEC;\n"
                      "END-ISO-10303-21;\n");
    const CliRun run = runCli({"list", "PLANE", writer.path(), "--matches"});
    EXPECT_TRUE(writer.delivered());
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "#1=PLANE('',$);\n");
}

// The text ends at the first NUL: reading stops there, so an endless device ends at once.
TEST(BadFile, EndlessDeviceEndsAtItsFirstNul)
{
    TempDir dir;
    const CliRun run = runCli({"list", "PLANE", "/dev/zero"}, [] { ::alarm(20); });
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "");
}

#endif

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
        EXPECT_EQ(germanMessageOf(e), createMessage(target));
        EXPECT_EQ(e.error(), ENOENT);
    }
    const CliRun run = runCli({"list", "PLANE", dir.path("source.stp"), "--output", target});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "kelvornis-cli: cannot create " + target + ": No such file or directory\n");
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
        EXPECT_EQ(germanMessageOf(e), createMessage(target));
        EXPECT_EQ(e.error(), EISDIR);
    }
    const CliRun run = runCli({"list", "PLANE", dir.path("source.stp"), "--output", target});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "kelvornis-cli: cannot create " + target + ": Is a directory\n");
    EXPECT_TRUE(std::filesystem::is_directory(target));
    EXPECT_EQ(readFile(dir.path("folder/inside.txt")), "kept");
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"folder", "source.stp"}));
}

#ifndef _WIN32
// A full disk: /dev/full refuses every write with ENOSPC. As --output, and as the standard output
// of every command.
TEST(BadSave, FullDiskNamesTheFileAndTheCause)
{
    if (!std::filesystem::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full";
    TempDir dir;
    const LineList result = resultOf(3, dir);
    try {
        result.saveToFile("/dev/full");
        ADD_FAILURE();
    } catch (const EWriteError &e) {
        EXPECT_EQ(germanMessageOf(e), "Stream-Write-Fehler");
        EXPECT_EQ(e.fileName(), "/dev/full");
        EXPECT_EQ(e.error(), ENOSPC);
    }
    const std::string source = dir.path("good.stp"); // line 1 references the others
    writeFile(source, kGood);
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{"list", "PLANE", source, "--output", "/dev/full"},
          {"expand", source, "1", "--output", "/dev/full"},
          {"extract", source, "1", "--output", "/dev/full"}}) {
        const CliRun run = runCli(args);
        EXPECT_EQ(run.exitCode, 1) << args[0];
        EXPECT_EQ(run.err, "kelvornis-cli: cannot write /dev/full: No space left on device\n")
            << args[0];
    }
    for (const auto &command : everyCommand()) {
        const CliRun run = runCli(withFile(command, source), [] {
            const int full = ::open("/dev/full", O_WRONLY);
            if (full < 0 || ::dup2(full, STDOUT_FILENO) < 0)
                ::_exit(126);
        });
        EXPECT_EQ(run.exitCode, 1) << command[0];
        EXPECT_EQ(run.err,
                  "kelvornis-cli: cannot write to the standard output: No space left on device\n")
            << command[0];
    }
    EXPECT_TRUE(std::filesystem::is_character_file("/dev/full"));
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"good.stp", "source.stp"}));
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
    int error = 0;
    {
        const kelvornis::test::ScopedFileSizeLimit limit(kSmallFileLimit);
        try {
            result.saveToFile(target);
        } catch (const EWriteError &e) {
            failure = germanMessageOf(e);
            error = e.error();
        }
    }

    EXPECT_EQ(failure, "Stream-Write-Fehler");
    EXPECT_EQ(error, EFBIG);
    EXPECT_EQ(readFile(target), old);
    struct stat st
    {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"precious.txt", "source.stp"}));

    const CliRun run
        = runCli({"list", "PLANE", dir.path("source.stp"), "--output", target}, limitFileSize);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "kelvornis-cli: cannot write " + target + ": File too large\n");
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
        = runCli({"list", "PLANE", dir.path("source.stp"), "--output", target}, asNobodyWhenRoot);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "kelvornis-cli: cannot create " + target + ": Permission denied\n");
    EXPECT_EQ(readFile(target), "keep me\r\n");
}

// --- Output that is the input -------------------------------------------------------------

// Writing the output would destroy the input being read: refused as a usage error, whichever
// name the output has for the input file, and the input stays as it was.
TEST(OutputIsInput, RefusedUnderEveryNameOfTheInput)
{
    TempDir dir;
    const std::string input = dir.path("model.stp");
    writeFile(input, kGood);
    ASSERT_EQ(::symlink(input.c_str(), dir.path("link.stp").c_str()), 0);
    ASSERT_EQ(::link(input.c_str(), dir.path("hard.stp").c_str()), 0);
    const std::vector<std::string> names
        = {input, dir.path("link.stp"), dir.path("hard.stp"), dir.dir() + "/./model.stp"};
    for (const std::string &output : names) {
        for (const std::vector<std::string> &args :
             {std::vector<std::string>{"list", "PLANE", input, "--output", output},
              {"expand", input, "1", "--output", output},
              {"extract", input, "1", "--output", output}}) {
            const CliRun run = runCli(args);
            EXPECT_EQ(run.exitCode, 2) << args[0] << " " << output;
            EXPECT_EQ(run.err, "kelvornis-cli: the output " + output
                                   + " is the input file: it would be destroyed\n")
                << args[0] << " " << output;
            EXPECT_EQ(run.out, "");
        }
    }
    EXPECT_EQ(readFile(input), kGood);
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"hard.stp", "link.stp", "model.stp"}));
}

// --- Out of memory ------------------------------------------------------------------------

// The tool's address space is bound below the size of the file, as `ulimit -v` does: every
// command ends in the same clean message, exit 1, leaves no temporary file and keeps an older
// output.
TEST(OutOfMemory, EveryCommandEndsCleanlyAndKeepsTheOldOutput)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizers reserve more address space than any limit leaves";
#endif
    constexpr rlim_t kLimit = rlim_t(32) << 20;
    TempDir dir;
    const std::string input = dir.path("big.stp");
    {
        std::string text = "ISO-10303-21;\nHEADER;\nENDSEC;\nDATA;\n";
        text.reserve(std::size_t(kLimit) * 2 + 1024);
        for (int n = 1; text.size() < 2 * std::size_t(kLimit); ++n)
            text += '#' + std::to_string(n) + "=PLANE('',#" + std::to_string(n + 1) + ");\n";
        text += "ENDSEC;\nEND-ISO-10303-21;\n";
        writeFile(input, text);
    }
    const std::string output = dir.path("out.txt");
    const std::string old = "an older output\r\n";
    auto limitMemory = [] {
        const rlimit limit{kLimit, kLimit};
        ::setrlimit(RLIMIT_AS, &limit);
    };
    auto commands = everyCommand();
    commands.push_back({"list", "PLANE", "FILE", "--output", output});
    commands.push_back({"expand", "FILE", "1", "--output", output});
    commands.push_back({"extract", "FILE", "1", "--output", output});
    for (const auto &command : commands) {
        writeFile(output, old);
        const CliRun run = runCli(withFile(command, input), limitMemory);
        EXPECT_EQ(run.exitCode, 1) << command[0];
        EXPECT_EQ(run.err, "kelvornis-cli: out of memory\n") << command[0];
        EXPECT_EQ(readFile(output), old) << command[0];
        EXPECT_EQ(dir.entries(), (std::vector<std::string>{"big.stp", "out.txt"})) << command[0];
    }
}

// The writer has all the memory it needs before its temporary file exists: without it, it fails
// and leaves nothing behind.
TEST(OutOfMemory, SaveLeavesNoTemporaryFile)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizers reserve more address space than any limit leaves";
#endif
    TempDir dir;
    const std::string target = dir.path("out.txt");
    writeFile(target, "old\r\n");
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Fill the address space the limit leaves, then give back a little: room for small
        // allocations, none for the writer's block of a megabyte.
        std::vector<void *> held;
        held.reserve(1 << 16);
        std::ifstream statm("/proc/self/statm");
        unsigned long pages = 0;
        statm >> pages;
        const auto now = static_cast<rlim_t>(pages) * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE));
        const rlimit limit{now + (16 << 20), now + (16 << 20)};
        if (::setrlimit(RLIMIT_AS, &limit) != 0)
            ::_exit(10);
        while (held.size() < held.capacity()) {
            void *p = std::malloc(64 << 10);
            if (!p)
                break;
            held.push_back(p);
        }
        for (int i = 0; i < 2 && !held.empty(); ++i) {
            std::free(held.back());
            held.pop_back();
        }
        int code = 11;
        try {
            SafeFileWriter writer(target);
        } catch (const EOutOfMemory &) {
            code = 0;
        } catch (...) {
            code = 12;
        }
        ::_exit(code);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(readFile(target), "old\r\n");
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"out.txt"}));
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
#else
// --- Windows: files that are not what they seem ---------------------------------------------

// A handle of this process on a file, with the sharing it allows others; closed at the end of
// its scope.
class HeldFile
{
public:
    HeldFile(const std::string &path, DWORD access, DWORD sharing)
        : m_handle(::CreateFileW(std::filesystem::path(path).wstring().c_str(), access, sharing,
                                 nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr))
    {
        EXPECT_NE(m_handle, INVALID_HANDLE_VALUE) << path;
    }
    ~HeldFile()
    {
        if (m_handle != INVALID_HANDLE_VALUE)
            ::CloseHandle(m_handle);
    }
    HeldFile(const HeldFile &) = delete;
    HeldFile &operator=(const HeldFile &) = delete;

private:
    HANDLE m_handle;
};

// The rows of Windows: a missing file, a folder, and a file another program holds open without
// sharing it (Windows' own way of being unreadable; it has no Unix permissions and no
// /proc/self/mem). The core gives the window's message and cause and keeps its list; every
// command names the file and the cause.
TEST(UnreadableInput, EveryCommandNamesTheFileAndTheCauseAndTheWindowKeepsItsFile)
{
    TempDir dir;
    const std::string held = dir.path("held.stp");
    writeFile(held, kGood);
    const HeldFile holder(held, GENERIC_READ | GENERIC_WRITE, 0);
    struct Input
    {
        std::string path;
        int error;
        std::string cliMessage;
    };
    const std::vector<Input> inputs
        = {{dir.path("missing.stp"), ENOENT, "cannot open $FILE: No such file or directory"},
           {dir.dir(), EISDIR, "cannot open $FILE: Is a directory"},
           {held, EACCES, "cannot open $FILE: Permission denied"}};
    for (const Input &input : inputs) {
        const std::string good = dir.path("good.stp");
        writeFile(good, kGood);
        LineList source;
        source.loadFromFile(good);
        try {
            source.loadFromFile(input.path);
            ADD_FAILURE() << "opened " << input.path;
        } catch (const EFOpenError &e) {
            EXPECT_EQ(germanMessageOf(e), openMessage(input.path));
            EXPECT_EQ(e.fileName(), input.path);
            EXPECT_EQ(e.error(), input.error) << input.path;
        }
        EXPECT_EQ(source.count(), 3u);
        EXPECT_EQ(source.line(0), "#1=PLANE('',#2);");

        std::string message = input.cliMessage;
        message.replace(message.find("$FILE"), 5, input.path);
        for (const auto &command : everyCommand()) {
            const CliRun run = runCli(withFile(command, input.path));
            EXPECT_EQ(run.exitCode, 1) << command[0] << " " << input.path;
            EXPECT_EQ(run.err, "kelvornis-cli: " + message + "\n") << command[0];
            EXPECT_EQ(run.out, "") << command[0];
        }
    }
}

TEST(BadFile, PipeWithoutAWriterDoesNotHang)
{
    GTEST_SKIP() << "Windows has no named pipes in the file system to pick as a file";
}

// NUL, the null device, reads as an empty file: no result, no failure, no hang.
TEST(BadFile, NullDeviceReadsAsEmpty)
{
    LineList source;
    source.loadFromFile("NUL");
    EXPECT_EQ(source.count(), 0u);
    for (const std::string name : {"NUL", "nul"}) {
        const CliRun run = runCli({"list", "PLANE", name});
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "");
    }
}

TEST(BadSave, FullDiskNamesTheFileAndTheCause)
{
    GTEST_SKIP() << "Windows has no device that refuses writes as a full disk does";
}

TEST(BadSave, WriteFailingHalfWayLeavesTheOldFileByteForByte)
{
    GTEST_SKIP() << "Windows has no file size limit for a process to make a write fail half way";
}

// A file with the read-only attribute is refused and kept (replacing it would go round the
// attribute), by the window's save and by the tool.
TEST(BadSave, OntoAReadOnlyFile)
{
    TempDir dir;
    const LineList result = resultOf(3, dir);
    const std::string target = dir.path("protected.txt");
    writeFile(target, "keep me\r\n");
    std::filesystem::permissions(target, std::filesystem::perms::all,
                                 std::filesystem::perm_options::remove);
    try {
        result.saveToFile(target);
        ADD_FAILURE();
    } catch (const EFCreateError &e) {
        EXPECT_EQ(germanMessageOf(e), createMessage(target));
        EXPECT_EQ(e.error(), EACCES);
    }
    const CliRun run = runCli({"list", "PLANE", dir.path("source.stp"), "--output", target});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "kelvornis-cli: cannot create " + target + ": Permission denied\n");
    EXPECT_EQ(readFile(target), "keep me\r\n");
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"protected.txt", "source.stp"}));
    std::filesystem::permissions(target, std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::add);
}

// --- Output that is the input -------------------------------------------------------------

// Refused under every name Windows has for the input: a hard link, another case (the file system
// ignores case), backslashes, a symbolic link where one can be made.
TEST(OutputIsInput, RefusedUnderEveryNameOfTheInput)
{
    TempDir dir;
    const std::string input = dir.path("model.stp");
    writeFile(input, kGood);
    std::filesystem::create_hard_link(input, dir.path("hard.stp"));
    std::vector<std::string> names
        = {input, dir.path("hard.stp"), dir.path("MODEL.STP"), dir.dir() + "\\.\\model.stp"};
    std::vector<std::string> entries = {"hard.stp", "model.stp"};
    std::error_code noLink;
    std::filesystem::create_symlink(input, dir.path("link.stp"), noLink);
    if (!noLink) {
        names.push_back(dir.path("link.stp"));
        entries.push_back("link.stp");
    }
    for (const std::string &output : names) {
        for (const std::vector<std::string> &args :
             {std::vector<std::string>{"list", "PLANE", input, "--output", output},
              {"expand", input, "1", "--output", output},
              {"extract", input, "1", "--output", output}}) {
            const CliRun run = runCli(args);
            EXPECT_EQ(run.exitCode, 2) << args[0] << " " << output;
            EXPECT_EQ(run.err, "kelvornis-cli: the output " + output
                                   + " is the input file: it would be destroyed\n")
                << args[0] << " " << output;
            EXPECT_EQ(run.out, "");
        }
    }
    EXPECT_EQ(readFile(input), kGood);
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ(dir.entries(), entries);
}

TEST(OutOfMemory, EveryCommandEndsCleanlyAndKeepsTheOldOutput)
{
    GTEST_SKIP() << "Windows has no limit of a process's address space to run the tool under";
}

TEST(OutOfMemory, SaveLeavesNoTemporaryFile)
{
    GTEST_SKIP() << "Windows has no limit of a process's address space to run the writer under";
}

// --- Opening never writes -----------------------------------------------------------------

TEST(Open, NeverWritesToTheFile)
{
    TempDir dir;
    const std::string file = dir.path("model.stp");
    writeFile(file, kGood);
    const auto old = std::filesystem::last_write_time(file) - std::chrono::hours(24 * 365);
    std::filesystem::last_write_time(file, old);
    std::filesystem::permissions(file, std::filesystem::perms::all,
                                 std::filesystem::perm_options::remove); // read-only: still opens

    LineList source;
    LineList result;
    LineList matches;
    RecordBrowser browser(result, matches);
    source.loadFromFile(file);
    browser.setSource(source.document());
    browser.listByKey("PLANE");
    browser.expandLine(source, 0);
    EXPECT_EQ(result.count(), 2u);
    EXPECT_EQ(runCli({"list", "PLANE", file}).exitCode, 0);

    EXPECT_EQ(std::filesystem::last_write_time(file), old);
    EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::owner_write,
              std::filesystem::perms::none);
    EXPECT_EQ(readFile(file), kGood);
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"model.stp"}));
    std::filesystem::permissions(file, std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::add);
}
#endif

} // namespace
