#pragma once

// What the GoogleTest programs share on top of support.h: the corpus of real files as tests list
// it and fail without it, a test's name for a file, kelvornis-cli run under a time limit (also on
// a terminal), and edits and files that fail the test when they do not apply.

#include "support.h"
#include "terminal.h"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace kelvornis::test {

// What a corpus test says when the corpus is missing: where it looked and how to name another
// directory.
inline std::string missingCorpusMessage(const std::string &dir)
{
    return "the corpus of real files is missing: no file to compare at " + dir
           + " (configure with -DKELVORNIS_CORPUS_DIR=... to name another directory)";
}

// Whether the corpus file path is there; else a failure that names it and where the corpus was
// looked for. A test that needs one says ASSERT_TRUE(isCorpusFile(path)): a missing corpus fails
// it rather than letting it pass unchecked.
inline ::testing::AssertionResult isCorpusFile(const std::string &path)
{
    if (std::filesystem::is_regular_file(path))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << missingCorpusMessage(path);
}

// The corpus files in dir with one of extensions, sorted, for INSTANTIATE_TEST_SUITE_P. When there
// is none, the list holds dir itself, so that the suite has one test, which CorpusFileTest fails
// naming dir, instead of none at all.
inline std::vector<std::string> corpusParameters(const std::string &dir,
                                                 const std::vector<std::string> &extensions)
{
    std::vector<std::string> files = filesIn(dir, extensions);
    if (files.empty())
        files.push_back(dir);
    return files;
}

// A test over one file of the corpus (GetParam()): fails before reading anything when the file
// is missing, naming where the corpus was looked for.
class CorpusFileTest : public ::testing::TestWithParam<std::string>
{
protected:
    void SetUp() override
    {
        const std::string &path = GetParam();
        ASSERT_TRUE(isCorpusFile(path));
    }
};

// A test's name for a file: its name, without its extension unless withExtension, with every
// character other than a letter or a digit as '_'.
inline std::string fileTestName(const std::string &path, bool withExtension = false)
{
    const std::filesystem::path p(path);
    std::string name = (withExtension ? p.filename() : p.stem()).string();
    for (char &c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    }
    return name;
}

// The bytes of a file a test cannot do without; a missing or empty one fails the test, named.
inline std::string requiredText(const std::string &path)
{
    const std::string text = readFile(path);
    EXPECT_FALSE(text.empty()) << path;
    return text;
}

// text with the first from replaced by to; fails the test when text has no from.
inline std::string replacedOnce(std::string text, const std::string &from, const std::string &to)
{
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos)
        text.replace(at, from.size(), to);
    return text;
}

#ifdef KELVORNIS_CLI
// Runs kelvornis-cli with args; a run past two minutes counts as a hang, and a hang or a death by
// a signal fails the test. prepare runs in the child before exec (limits, signals).
inline ProcessRun runCli(const std::vector<std::string> &args,
                         const std::function<void()> &prepare = {})
{
    ProcessRun run = runProcess(KELVORNIS_CLI, args, 120, prepare);
    EXPECT_FALSE(run.hung) << "kelvornis-cli hangs";
    EXPECT_EQ(run.signal, 0) << "kelvornis-cli died of signal " << run.signal;
    return run;
}

#ifndef _WIN32
// runCli with stream on a pseudo-terminal of its own, columns wide (see runOnTerminal): what the
// terminal showed is in out or err as that stream's.
inline ProcessRun runCliOnTerminal(const std::vector<std::string> &args, TerminalStream stream,
                                   unsigned short columns = 120)
{
    ProcessRun run = runOnTerminal(KELVORNIS_CLI, args, stream, columns);
    EXPECT_FALSE(run.hung) << "kelvornis-cli hangs";
    EXPECT_EQ(run.signal, 0) << "kelvornis-cli died of signal " << run.signal;
    return run;
}
#endif
#endif

} // namespace kelvornis::test
