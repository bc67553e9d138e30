/*
 * Opens a pseudo-terminal pair in raw mode and runs a program with one of its output streams on
 * it. What the program writes to the terminal's side comes out at the controller's side, where
 * readSome takes one chunk at a time; read and runOnTerminal both build on it. runOnTerminal
 * forks, wires the child's three standard streams, then alternates between draining the terminal
 * and asking whether the child has ended. The other output stream goes to a file, which is read
 * once the child has been reaped.
 */
#include "terminal.h"

#ifndef _WIN32

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace kelvornis::test {

PseudoTerminal::PseudoTerminal(unsigned short columns, unsigned short rows)
{
    // Neither side is inherited by a program the test starts but as the stream it is given.
    m_controller = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (m_controller < 0 || ::fcntl(m_controller, F_SETFD, FD_CLOEXEC) != 0
        || ::grantpt(m_controller) != 0 || ::unlockpt(m_controller) != 0) {
        // The destructor does not run for an object whose constructor throws, so what was opened
        // is closed by hand.
        if (m_controller >= 0)
            ::close(m_controller);
        throw std::runtime_error("no pseudo-terminal");
    }
    m_terminal = ::open(::ptsname(m_controller), O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios mode{};
    if (m_terminal < 0 || ::tcgetattr(m_terminal, &mode) != 0) {
        ::close(m_controller);
        if (m_terminal >= 0)
            ::close(m_terminal);
        throw std::runtime_error("no pseudo-terminal");
    }
    ::cfmakeraw(&mode);
    ::tcsetattr(m_terminal, TCSANOW, &mode);
    resize(columns, rows);
}

PseudoTerminal::~PseudoTerminal()
{
    ::close(m_terminal);
    ::close(m_controller);
}

void PseudoTerminal::resize(unsigned short columns, unsigned short rows)
{
    winsize size{};
    size.ws_col = columns;
    size.ws_row = rows;
    if (::ioctl(m_terminal, TIOCSWINSZ, &size) != 0)
        throw std::runtime_error("the pseudo-terminal takes no size");
}

bool PseudoTerminal::readSome(std::string &into, int waitMs)
{
    // A timeout (0) and a poll error (-1) both count as nothing having come.
    pollfd p{m_controller, POLLIN, 0};
    if (::poll(&p, 1, waitMs) <= 0 || (p.revents & POLLIN) == 0)
        return false;
    char buffer[4096];
    const ssize_t n = ::read(m_controller, buffer, sizeof buffer);
    if (n <= 0)
        return false;
    into.append(buffer, static_cast<std::size_t>(n));
    return true;
}

std::string PseudoTerminal::read(const std::string &until)
{
    std::string got;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        // Finding the mark does not end the loop by itself: a wait of 100 ms must also bring
        // nothing, so output right behind the mark is still taken in. Silence without the mark
        // keeps waiting until the deadline.
        if (!readSome(got, until.empty() ? 300 : 100)
            && (until.empty() || got.find(until) != std::string::npos))
            break;
    }
    return got;
}

ProcessRun runOnTerminal(const std::string &program, const std::vector<std::string> &args,
                         TerminalStream stream, unsigned short columns, int timeoutSeconds)
{
    PseudoTerminal terminal(columns);
    TempDir dir;
    const std::string caughtPath = dir.path("caught");
    std::vector<std::string> all{program};
    all.insert(all.end(), args.begin(), args.end());
    // These pointers lead into the strings of all, which must stay unchanged until execv has used
    // them.
    std::vector<char *> argv;
    for (std::string &a : all)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const int onTerminal = stream == TerminalStream::Output ? 1 : 2;

    const pid_t pid = ::fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0) {
        const int in = ::open("/dev/null", O_RDONLY);
        const int caught = ::open(caughtPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // 3 - onTerminal is the other output stream: 2 when the terminal is on 1, and 1 when it is
        // on 2. Copies made by dup2 lose close-on-exec, so they outlast execv while the pair's own
        // descriptors close.
        if (in < 0 || caught < 0 || ::dup2(in, 0) < 0 || ::dup2(caught, 3 - onTerminal) < 0
            || ::dup2(terminal.terminal(), onTerminal) < 0)
            ::_exit(127);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }

    // The terminal's side stays open here until the child is gone, so that reading never sees
    // a hang-up before the child has written; what it wrote last is read until the terminal has
    // been quiet a while.
    ProcessRun run;
    std::string &shown = stream == TerminalStream::Output ? run.out : run.err;
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    for (;;) {
        // Draining comes before waitpid, since a child that has filled the terminal's buffer
        // blocks in its write and could not exit.
        if (terminal.readSome(shown, 10))
            continue;
        if (::waitpid(pid, &status, WNOHANG) == pid)
            break;
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            run.hung = true;
            break;
        }
    }
    while (terminal.readSome(shown, 100)) {
    }
    // A killed run has only hung set, not SIGKILL as its signal. A program that could not be
    // started shows as exit code 127.
    if (!run.hung && WIFEXITED(status))
        run.exitCode = WEXITSTATUS(status);
    else if (!run.hung && WIFSIGNALED(status))
        run.signal = WTERMSIG(status);
    (stream == TerminalStream::Output ? run.err : run.out) = readFile(caughtPath);
    return run;
}

} // namespace kelvornis::test

#endif
