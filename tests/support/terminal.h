#pragma once

// A pseudo-terminal for the tests of what programs show on a terminal: a pair read back by the
// test, and a program run with its standard output or error on one of its own. POSIX only
// (Windows has no pseudo-terminal whose bytes a test could read back).

#ifndef _WIN32

#include "support.h"

#include <string>
#include <vector>

namespace kelvornis::test {

// A pseudo-terminal in raw mode, so that bytes pass unchanged (no LF made CR LF), of a given
// size. Throws std::runtime_error when the system gives none.
class PseudoTerminal
{
public:
    explicit PseudoTerminal(unsigned short columns = 80, unsigned short rows = 24);
    ~PseudoTerminal();
    PseudoTerminal(const PseudoTerminal &) = delete;
    PseudoTerminal &operator=(const PseudoTerminal &) = delete;

    // The terminal's side, which a program writes to as its terminal.
    int terminal() const { return m_terminal; }
    // Gives the terminal another size, as a user resizing its window does.
    void resize(unsigned short columns, unsigned short rows);
    // What the terminal was sent since the last read: until until has arrived, or, without
    // until, until nothing more comes for 300 ms; at most ten seconds of waiting.
    std::string read(const std::string &until = {});
    // Appends to into what arrives within waitMs, one read's worth; false when nothing came.
    bool readSome(std::string &into, int waitMs);

private:
    int m_controller = -1;
    int m_terminal = -1;
};

enum class TerminalStream {
    Output, // the standard output is the terminal, the standard error caught as by runProcess
    Error,  // the standard error is the terminal, the standard output caught
};

// Runs program with args as runProcess does, but with one stream on a pseudo-terminal of its own
// (raw mode, columns wide): what the terminal showed is in out or err as that stream's. A run
// past timeoutSeconds is killed and counts as hung. Throws std::runtime_error without a
// pseudo-terminal or a process.
ProcessRun runOnTerminal(const std::string &program, const std::vector<std::string> &args,
                         TerminalStream stream, unsigned short columns = 120,
                         int timeoutSeconds = 120);

} // namespace kelvornis::test

#endif
