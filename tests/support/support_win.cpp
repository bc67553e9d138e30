// The parts of support.h that differ on Windows: temporary directories through std::filesystem,
// programs started with CreateProcessW. Windows has no file size limit for a process and no named
// pipes in the file system: ScopedFileSizeLimit and FifoReader throw, and the tests that need
// them skip on Windows.
#include "support.h"

#include <random>
#include <stdexcept>

#include <windows.h>

namespace kelvornis::test {

namespace {

std::wstring wide(const std::string &utf8)
{
    // MultiByteToWideChar fails for a length of 0, so empty text is handled here.
    if (utf8.empty())
        return {};
    const int size = static_cast<int>(utf8.size());
    // The first call only measures. As the length is passed explicitly, n counts no terminating
    // null.
    const int n = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, out.data(), n);
    return out;
}

// One argument as the C runtime's command-line parser reads it back.
std::wstring commandArgument(const std::wstring &arg)
{
    // Plain arguments go as they are. An empty one needs quotes, or it would vanish from the
    // command line.
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos)
        return arg;
    std::wstring out = L"\"";
    // Backslashes are held back until the next character is known, as they are special only before
    // a quote. One backslash and a quote come out as three backslashes and a quote; before other
    // characters the count stays the same.
    std::size_t backslashes = 0;
    for (const wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        if (c == L'"')
            out.append(2 * backslashes + 1, L'\\');
        else
            out.append(backslashes, L'\\');
        backslashes = 0;
        out += c;
    }
    // The closing quote follows, so trailing backslashes are doubled; otherwise the last would
    // escape it.
    out.append(2 * backslashes, L'\\');
    out += L'"';
    return out;
}

// A handle the child inherits: path opened for writing (truncated), or for reading (NUL when
// path is empty).
HANDLE inheritable(const std::string &path, bool write)
{
    // TRUE marks the handle as inheritable; without it the child could not use it.
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    const std::wstring name = path.empty() ? std::wstring(L"NUL") : wide(path);
    return ::CreateFileW(name.c_str(), write ? GENERIC_WRITE : GENERIC_READ,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &sa,
                         write ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Declared early for the callers below; the later unnamed namespace is the same one within this
// source file.
ProcessRun run(const std::string &program, const std::vector<std::string> &args,
               const std::string &inputPath, int timeoutSeconds);

} // namespace

TempDir::TempDir()
{
    std::random_device random;
    const std::filesystem::path base = std::filesystem::temp_directory_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::filesystem::path candidate
            = base / ("kelvornis-test." + std::to_string(random()));
        std::error_code ec;
        // Returns false without an error when the directory exists already, so a directory of
        // someone else's is not taken over; the next random name is tried.
        if (std::filesystem::create_directory(candidate, ec)) {
            m_path = candidate;
            return;
        }
    }
    throw std::runtime_error("cannot create a temporary directory");
}

ScopedFileSizeLimit::ScopedFileSizeLimit(unsigned long) : m_savedCurrent(0), m_savedHandler(nullptr)
{
    throw std::runtime_error("Windows has no file size limit for a process");
}

ScopedFileSizeLimit::~ScopedFileSizeLimit() = default;

void ScopedFileSizeLimit::applyInChild(unsigned long)
{
    throw std::runtime_error("Windows has no file size limit for a process");
}

// m_dir is already built when this throws, and its destructor removes the directory again.
FifoReader::FifoReader()
{
    throw std::runtime_error("Windows has no named pipes in the file system");
}

FifoReader::~FifoReader() = default;

FifoWriter::FifoWriter(std::string, int)
{
    throw std::runtime_error("Windows has no named pipes in the file system");
}

FifoWriter::~FifoWriter() = default;

bool FifoWriter::delivered()
{
    return false;
}

// Defined to satisfy the declaration; with a constructor that always throws there is no object to
// call it on.
std::string FifoReader::received()
{
    return m_bytes;
}

ProcessRun runProcess(const std::string &program, const std::vector<std::string> &args,
                      int timeoutSeconds, const std::function<void()> &prepare)
{
    // Refused rather than ignored, so that a test cannot pass without the limits it asked for.
    if (prepare)
        throw std::runtime_error("Windows cannot run code in a child before it starts");
    // The empty input path makes standard input read from NUL.
    return run(program, args, {}, timeoutSeconds);
}

ProcessRun runProcessWithInput(const std::string &program, const std::vector<std::string> &args,
                               const std::string &inputPath, int timeoutSeconds)
{
    return run(program, args, inputPath, timeoutSeconds);
}

namespace {

ProcessRun run(const std::string &program, const std::vector<std::string> &args,
               const std::string &inputPath, int timeoutSeconds)
{
    TempDir dir;
    const std::string outPath = dir.path("out");
    const std::string errPath = dir.path("err");
    // A path as Linux writes it (/tmp/...) means the current drive's root, which Wine maps to /.
    std::wstring application(MAX_PATH * 4, L'\0');
    const DWORD length = ::GetFullPathNameW(
        wide(program).c_str(), static_cast<DWORD>(application.size()), application.data(), nullptr);
    if (length == 0 || length >= application.size())
        throw std::runtime_error("cannot find " + program);
    application.resize(length);
    std::wstring commandLine = commandArgument(application);
    for (const std::string &arg : args)
        commandLine += L' ' + commandArgument(wide(arg));

    const HANDLE in = inheritable(inputPath, false);
    const HANDLE out = inheritable(outPath, true);
    const HANDLE err = inheritable(errPath, true);
    if (in == INVALID_HANDLE_VALUE || out == INVALID_HANDLE_VALUE || err == INVALID_HANDLE_VALUE)
        throw std::runtime_error("cannot open the standard handles of " + program);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in;
    startup.hStdOutput = out;
    startup.hStdError = err;
    PROCESS_INFORMATION process{};
    // Under Wine on a busy machine, starting a process now and then fails for Wine's own reasons
    // (the program is not even loaded): tried again, a few times, before that counts.
    BOOL started = FALSE;
    DWORD error = 0;
    for (int attempt = 0; attempt < 3 && !started; ++attempt) {
        if (attempt > 0)
            ::Sleep(200);
        started = ::CreateProcessW(application.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                                   CREATE_NO_WINDOW, nullptr, nullptr, &startup, &process);
        if (!started)
            error = ::GetLastError();
    }
    ::CloseHandle(in);
    ::CloseHandle(out);
    ::CloseHandle(err);
    if (!started)
        throw std::runtime_error("cannot start " + program + " (error " + std::to_string(error)
                                 + ")");

    ProcessRun result;
    const DWORD waited
        = ::WaitForSingleObject(process.hProcess, static_cast<DWORD>(timeoutSeconds) * 1000u);
    if (waited != WAIT_OBJECT_0) {
        ::TerminateProcess(process.hProcess, 1);
        ::WaitForSingleObject(process.hProcess, INFINITE);
        result.hung = true;
    } else {
        DWORD code = 0;
        ::GetExitCodeProcess(process.hProcess, &code);
        // An unhandled exception (0xC0000005 and the like) counts as death by a signal.
        if (code >= 0xC0000000u)
            result.signal = static_cast<int>(code & 0xFFFF);
        else
            result.exitCode = static_cast<int>(code);
    }
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    result.out = readFile(outPath);
    result.err = readFile(errPath);
    return result;
}

} // namespace

} // namespace kelvornis::test
