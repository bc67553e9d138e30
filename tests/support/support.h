#pragma once

// What the tests, the fuzzers' regression runs and the benchmark share: temporary directories,
// files, gzip members, documents made of lines, the lines of a text or a list, the files of a
// directory, running programs such as kelvornis-cli, and an X server for the window.

#include "core/document.h"
#include "core/linelist.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace kelvornis::test {

// A fresh directory of its own, removed with everything in it at the end of its scope.
class TempDir
{
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;

#ifdef _WIN32
    // name and the result in UTF-8, as the programs' code page is (std::filesystem's narrow
    // strings on Windows are not).
    std::string path(const std::string &name) const
    {
        const std::u8string joined
            = (m_path / std::filesystem::path(std::u8string(name.begin(), name.end()))).u8string();
        return std::string(joined.begin(), joined.end());
    }
#else
    std::string path(const std::string &name) const
    {
        return (m_path / name).string();
    }
#endif
    std::string dir() const
    {
        return m_path.string();
    }
    // Names in the directory, sorted: shows stray temporary files.
    std::vector<std::string> entries() const;

private:
    std::filesystem::path m_path;
};

// Throws std::runtime_error when the file cannot be written.
void writeFile(const std::string &path, const std::string &bytes);
// Empty when the file cannot be read.
std::string readFile(const std::string &path);
// bytes as one gzip member; level as zlib's, -1 its default. Throws std::runtime_error when zlib
// fails.
std::string gzipped(const std::string &bytes, int level = -1);
// The regular files in dir whose extension (".stp") is one of extensions, sorted by path; none
// when dir is missing or cannot be read.
std::vector<std::string> filesIn(const std::string &dir,
                                 const std::vector<std::string> &extensions);

// A document of lines, each ended by CR LF.
std::shared_ptr<const Document> documentOf(const std::vector<std::string> &lines,
                                           const LoadOptions &options = {});
// Every row of list, top to bottom.
std::vector<std::string> linesOf(const LineList &list);
// Every line of text, top to bottom, without its terminator.
std::vector<std::string> linesOf(const SourceText &text);
// text cut at each LF; a last piece without LF is kept.
std::vector<std::string> splitLf(const std::string &text);

// Limits the size of files this process writes for as long as it lives, so that a write fails
// half way; SIGXFSZ is ignored meanwhile. Restores both at the end of its scope.
class ScopedFileSizeLimit
{
public:
    explicit ScopedFileSizeLimit(unsigned long bytes);
    ~ScopedFileSizeLimit();
    ScopedFileSizeLimit(const ScopedFileSizeLimit &) = delete;
    ScopedFileSizeLimit &operator=(const ScopedFileSizeLimit &) = delete;
    // Sets the limit in a child process before it runs another program.
    static void applyInChild(unsigned long bytes);

private:
    unsigned long m_savedCurrent;
    void (*m_savedHandler)(int);
};

// A named pipe in a directory of its own, with a reader that collects everything written to it:
// a target that is not a regular file, without touching the machine's devices.
class FifoReader
{
public:
    FifoReader();
    ~FifoReader();
    FifoReader(const FifoReader &) = delete;
    FifoReader &operator=(const FifoReader &) = delete;

    const std::string &path() const { return m_path; }
    // Waits for the writer to close and gives what arrived.
    std::string received();

private:
    TempDir m_dir;
    std::string m_path;
    std::string m_bytes;
    std::thread m_reader;
};

// A named pipe in a directory of its own, and a writer that comes second: after waitMs it
// writes bytes into the pipe once a reader has it open (for up to ten seconds), then closes it.
// Whether a reader that came first waits for it or reads an empty file.
class FifoWriter
{
public:
    FifoWriter(std::string bytes, int waitMs = 300);
    ~FifoWriter();
    FifoWriter(const FifoWriter &) = delete;
    FifoWriter &operator=(const FifoWriter &) = delete;

    const std::string &path() const { return m_path; }
    // Waits for the writer to end; whether a reader took all of the bytes.
    bool delivered();

private:
    TempDir m_dir;
    std::string m_path;
    bool m_delivered = false;
    std::thread m_writer;
};

struct ProcessRun
{
    int exitCode = -1; // -1: killed by a signal or by the time limit
    bool hung = false;
    int signal = 0;
    std::string out;
    std::string err;
};

// Runs program with args, standard input from /dev/null, standard output and error caught.
// A run past timeoutSeconds is killed and counts as hung. prepare runs in the child before exec
// (limits, signals).
ProcessRun runProcess(const std::string &program, const std::vector<std::string> &args,
                      int timeoutSeconds = 120, const std::function<void()> &prepare = {});

#ifndef _WIN32
// An X server of its own for the window on a real display: Xvfb (1280 x 1024, 24 bits, no TCP)
// on a display it picks itself, with DISPLAY set to that display; stopped at the end of its
// scope.
class XvfbServer
{
public:
    XvfbServer();
    ~XvfbServer();
    XvfbServer(const XvfbServer &) = delete;
    XvfbServer &operator=(const XvfbServer &) = delete;

    bool running() const { return m_pid > 0; }
    // Why it is not running: empty while it is.
    const std::string &failure() const { return m_failure; }

private:
    int m_pid = -1;
    std::string m_failure;
};
#endif

#ifdef _WIN32
// runProcess with standard input from the file inputPath (Windows has no shell to redirect it).
ProcessRun runProcessWithInput(const std::string &program, const std::vector<std::string> &args,
                               const std::string &inputPath, int timeoutSeconds = 120);
#endif

} // namespace kelvornis::test
