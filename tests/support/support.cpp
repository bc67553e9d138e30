/*
 * Sets up and takes down what tests need from the system: temporary directories and files, gzip
 * data, named pipes, a file size limit, child programs and an X server. The classes tie a resource
 * to a scope: constructors acquire it and throw on failure, except the X server, which records why
 * it is not running, and destructors give it back. The pipe classes do their blocking work in a
 * thread that the other methods join before they read its result. runProcess catches output in
 * files of a TempDir and reads them back once the child has ended.
 */
#include "support.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif
#include <zlib.h>

namespace kelvornis::test {

#ifndef _WIN32
TempDir::TempDir()
{
    // mkdtemp replaces the six X in place, so it needs a writable string, which then holds the
    // real path.
    std::string tmpl = (std::filesystem::temp_directory_path() / "kelvornis-test.XXXXXX").string();
    if (!::mkdtemp(tmpl.data()))
        throw std::runtime_error("mkdtemp failed");
    m_path = tmpl;
}
#endif

TempDir::~TempDir()
{
    // Errors are swallowed because a destructor must not throw; what cannot be removed stays
    // behind.
    std::error_code ignored;
    // Tests take permissions away; give them back so that everything can be removed.
    for (auto it = std::filesystem::recursive_directory_iterator(m_path, ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
        // A directory is visited before the increment descends into it, so the permissions are
        // back in time. is_directory follows links, so the symlink test keeps the change from
        // reaching a target outside this directory.
        if (it->is_directory(ignored) && !it->is_symlink(ignored))
            std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ignored);
    }
    std::filesystem::permissions(m_path, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(m_path, ignored);
}

std::vector<std::string> TempDir::entries() const
{
    std::vector<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(m_path))
        names.push_back(entry.path().filename().string());
    // The directory iterator gives no fixed order; sorting lets tests compare the result with a
    // literal list.
    std::sort(names.begin(), names.end());
    return names;
}

void writeFile(const std::string &path, const std::string &bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // A failed open also leaves the stream in a failed state, so this one test covers both open
    // and write.
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

std::string readFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string gzipped(const std::string &bytes, int level)
{
    z_stream zs{};
    // Adding 16 to the window bits (16 + 15 = 31) makes zlib write a gzip header and trailer
    // instead of its own.
    if (deflateInit2(&zs, level, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2");
    // The bound depends on the settings made by deflateInit2, so it comes after it. With that much
    // room a single deflate call with Z_FINISH can take the whole input.
    std::string out(deflateBound(&zs, static_cast<uLong>(bytes.size())), '\0');
    zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(bytes.data()));
    zs.avail_in = static_cast<uInt>(bytes.size());
    zs.next_out = reinterpret_cast<Bytef *>(out.data());
    zs.avail_out = static_cast<uInt>(out.size());
    const int status = deflate(&zs, Z_FINISH);
    out.resize(zs.total_out);
    deflateEnd(&zs);
    // Judged only after deflateEnd, so that the exception does not leak zlib's state.
    if (status != Z_STREAM_END)
        throw std::runtime_error("deflate");
    return out;
}

std::vector<std::string> filesIn(const std::string &dir, const std::vector<std::string> &extensions)
{
    std::vector<std::string> files;
    std::error_code ec;
    // With an error code, a directory that cannot be opened gives the end iterator, and the loop
    // does not run.
    for (auto it = std::filesystem::directory_iterator(dir, ec);
         it != std::filesystem::directory_iterator(); it.increment(ec)) {
        // The extension includes its dot and is compared exactly: "a.STP" does not match ".stp".
        const std::string ext = it->path().extension().string();
        if (it->is_regular_file(ec)
            && std::find(extensions.begin(), extensions.end(), ext) != extensions.end())
            files.push_back(it->path().string());
    }
    std::sort(files.begin(), files.end());
    return files;
}

std::shared_ptr<const Document> documentOf(const std::vector<std::string> &lines,
                                           const LoadOptions &options)
{
    std::string bytes;
    for (const std::string &line : lines) {
        bytes += line;
        bytes += "\r\n";
    }
    return Document::fromBytes(std::move(bytes), options);
}

std::vector<std::string> linesOf(const LineList &list)
{
    std::vector<std::string> lines;
    for (LineList::Row i = 0; i < static_cast<LineList::Row>(list.count()); ++i)
        lines.push_back(list.line(i));
    return lines;
}

std::vector<std::string> linesOf(const SourceText &text)
{
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < text.lineCount(); ++i)
        lines.emplace_back(text.line(i));
    return lines;
}

std::vector<std::string> splitLf(const std::string &text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    // "a\n\nb" gives "a", "", "b"; "a\n" gives just "a", since nothing follows the last LF; empty
    // text gives no lines. A CR before the LF stays in the line.
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

#ifndef _WIN32
ScopedFileSizeLimit::ScopedFileSizeLimit(unsigned long bytes)
{
    rlimit limit{};
    ::getrlimit(RLIMIT_FSIZE, &limit);
    // Only the soft limit is changed. The hard limit stays, so the destructor may raise the soft
    // one again without privileges.
    m_savedCurrent = limit.rlim_cur;
    // By default SIGXFSZ kills the process; ignored, a write past the limit fails with EFBIG
    // instead.
    m_savedHandler = std::signal(SIGXFSZ, SIG_IGN);
    limit.rlim_cur = bytes;
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
        throw std::runtime_error("setrlimit failed");
}

ScopedFileSizeLimit::~ScopedFileSizeLimit()
{
    rlimit limit{};
    ::getrlimit(RLIMIT_FSIZE, &limit);
    // The limit goes back before the handler, so the signal is still ignored while the low limit
    // holds.
    limit.rlim_cur = m_savedCurrent;
    ::setrlimit(RLIMIT_FSIZE, &limit);
    std::signal(SIGXFSZ, m_savedHandler);
}

// Nothing is saved here: both the limit and an ignored signal survive exec, so they hold for the
// program that follows. Fits the prepare argument of runProcess.
void ScopedFileSizeLimit::applyInChild(unsigned long bytes)
{
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{};
    ::getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
}

FifoReader::FifoReader() : m_path(m_dir.path("fifo"))
{
    if (::mkfifo(m_path.c_str(), 0600) != 0)
        throw std::runtime_error("mkfifo failed");
    // Opening a pipe for reading blocks until a writer opens it, so this happens in a thread and
    // the constructor returns at once.
    m_reader = std::thread([this] {
        const int fd = ::open(m_path.c_str(), O_RDONLY);
        if (fd < 0)
            return;
        char buffer[1 << 16];
        ssize_t n;
        // read gives 0 once the last writer has closed, which ends the collection.
        while ((n = ::read(fd, buffer, sizeof buffer)) > 0)
            m_bytes.append(buffer, static_cast<std::size_t>(n));
        ::close(fd);
    });
}

FifoReader::~FifoReader()
{
    if (m_reader.joinable()) {
        // Nobody wrote: open and close a writer end so that the reader's open returns.
        const int fd = ::open(m_path.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0)
            ::close(fd);
        m_reader.join();
    }
}

std::string FifoReader::received()
{
    // The join also makes m_bytes safe to read without a lock. Later calls skip it and return the
    // same bytes.
    if (m_reader.joinable())
        m_reader.join();
    return m_bytes;
}

FifoWriter::FifoWriter(std::string bytes, int waitMs) : m_path(m_dir.path("fifo"))
{
    if (::mkfifo(m_path.c_str(), 0600) != 0)
        throw std::runtime_error("mkfifo failed");
    // The bytes are moved into the thread's function, so they live as long as the writing does.
    m_writer = std::thread([this, bytes = std::move(bytes), waitMs] {
        std::this_thread::sleep_for(std::chrono::milliseconds(waitMs));
        // Without a reader a non-blocking open fails (ENXIO): a reader that already went never
        // makes the writer hang.
        int fd = -1;
        for (int tries = 0; tries < 1000 && fd < 0; ++tries) {
            fd = ::open(m_path.c_str(), O_WRONLY | O_NONBLOCK);
            if (fd < 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (fd < 0)
            return;
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        std::size_t written = 0;
        // A write may take fewer bytes than offered, so the loop goes on from where the last one
        // stopped.
        while (written < bytes.size()) {
            const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
            if (n <= 0)
                break;
            written += static_cast<std::size_t>(n);
        }
        ::close(fd);
        // Stays false when no reader came or a write failed. With no bytes to write, it is true as
        // soon as a reader had the pipe open.
        m_delivered = written == bytes.size();
    });
}

FifoWriter::~FifoWriter()
{
    if (m_writer.joinable())
        m_writer.join();
}

bool FifoWriter::delivered()
{
    if (m_writer.joinable())
        m_writer.join();
    return m_delivered;
}

ProcessRun runProcess(const std::string &program, const std::vector<std::string> &args,
                      int timeoutSeconds, const std::function<void()> &prepare)
{
    TempDir dir;
    const std::string outPath = dir.path("out");
    const std::string errPath = dir.path("err");
    std::vector<std::string> all{program};
    all.insert(all.end(), args.begin(), args.end());
    // These pointers lead into the strings of all, which must not change until exec. The array is
    // built before the fork and ends with the null that execv requires.
    std::vector<char *> argv;
    for (std::string &a : all)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    const pid_t pid = ::fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0) {
        const int in = ::open("/dev/null", O_RDONLY);
        const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // _exit leaves out the exit handlers and stdio buffers copied from the parent. The caller
        // sees exitCode 127, the same as when execv fails.
        if (in < 0 || out < 0 || err < 0)
            ::_exit(127);
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::dup2(err, 2);
        if (prepare)
            prepare();
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ProcessRun run;
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    for (;;) {
        // WNOHANG returns at once while the child runs, so that the deadline can be checked
        // between the short sleeps.
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid)
            break;
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            run.hung = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // An exit with 3 gives exitCode 3 and signal 0; death by SIGSEGV gives exitCode -1 and signal
    // 11. A hung run keeps both defaults, though SIGKILL ended it.
    if (!run.hung && WIFEXITED(status))
        run.exitCode = WEXITSTATUS(status);
    else if (!run.hung && WIFSIGNALED(status))
        run.signal = WTERMSIG(status);
    // Must happen before dir goes out of scope and removes the files. Output written before a kill
    // is kept too.
    run.out = readFile(outPath);
    run.err = readFile(errPath);
    return run;
}

XvfbServer::XvfbServer()
{
    int fds[2];
    if (::pipe(fds) != 0) {
        m_failure = "no pipe for Xvfb";
        return;
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        // Its output goes nowhere: a pipe it held open would keep a reader of ours waiting.
        const int null = ::open("/dev/null", O_WRONLY);
        if (null >= 0) {
            ::dup2(null, STDOUT_FILENO);
            ::dup2(null, STDERR_FILENO);
        }
        // The write end of the pipe stays open across exec, and the server is told its number as
        // text.
        const std::string fd = std::to_string(fds[1]);
        ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24",
                 "-nolisten", "tcp", static_cast<char *>(nullptr));
        ::_exit(127);
    }
    ::close(fds[1]);
    // The server writes the number of its display once it takes connections.
    std::string number;
    char c = 0;
    // The parent has closed its own write end, so read returns 0 if the child ends without a
    // number, instead of waiting forever. "99\n" gives "99", and DISPLAY becomes ":99".
    while (pid > 0 && ::read(fds[0], &c, 1) == 1 && c != '\n')
        number += c;
    ::close(fds[0]);
    // Here m_pid stays -1, so running() is false and the destructor has nothing to stop; a child
    // that was forked is reaped at once.
    if (pid < 0 || number.empty()) {
        m_failure = "Xvfb could not be started (is the package xvfb installed?)";
        if (pid > 0)
            ::waitpid(pid, nullptr, 0);
        return;
    }
    ::setenv("DISPLAY", (":" + number).c_str(), 1);
    m_pid = pid;
}

XvfbServer::~XvfbServer()
{
    if (m_pid > 0) {
        ::kill(m_pid, SIGTERM);
        ::waitpid(m_pid, nullptr, 0);
    }
}
#endif

} // namespace kelvornis::test
