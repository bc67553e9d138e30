// SafeFileWriter on Windows. The content goes to a temporary file beside the target, created
// exclusively under a random name; commit() flushes it to the disk and puts it in place with
// ReplaceFileW, which keeps the replaced file's attributes and access rights, or with MoveFileExW
// for a new file (Windows' rename() does not overwrite). A target that is no file on a disk (NUL,
// a console, a pipe) is written directly. Windows has no symbolic links to follow here, and no
// owner to keep.
#include "core/filewriter.h"

#include "core/exceptions.h"
#include "core/platform_win.h"

#include <cerrno>
#include <new>
#include <random>

#include <fcntl.h>
#include <io.h>
#include <windows.h>

namespace kelvornis {

namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// A C runtime descriptor for handle (which it then owns), -1 when none can be made.
int descriptorOf(HANDLE handle)
{
    const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_BINARY);
    if (fd < 0)
        ::CloseHandle(handle);
    return fd;
}

} // namespace

SafeFileWriter::SafeFileWriter(const std::string &fileName)
try : m_fileName(fileName), m_target(fileName) {
    // Whatever needs memory comes before the temporary file exists: from there on until the
    // constructor returns nothing may throw but what removes the file again.
    m_out.emplace(-1, m_fileName);
    const std::wstring target = win::widePath(m_target);
    const DWORD attributes = ::GetFileAttributesW(target.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
        throw EFCreateError(m_fileName, EISDIR);
    // A read-only file is refused as writing into it would be: replacing it would go round the
    // attribute (and Wine, run as root, would let it be opened for writing).
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY))
        throw EFCreateError(m_fileName, EACCES);
    // An existing target must be writable, as it would be for writing into it (a read-only
    // file is refused); one that is no file on a disk is written as it is.
    const HANDLE existing = ::CreateFileW(target.c_str(), GENERIC_WRITE, kShareAll, nullptr,
                                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (existing == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        if (error != ERROR_FILE_NOT_FOUND)
            throw EFCreateError(m_fileName, win::errnoOf(error));
    } else if (::GetFileType(existing) != FILE_TYPE_DISK) {
        m_fd = descriptorOf(existing);
        if (m_fd < 0)
            throw EFCreateError(m_fileName, errno);
        m_out->setFd(m_fd);
        return;
    } else {
        ::CloseHandle(existing);
    }

    const auto slash = m_target.find_last_of("/\\");
    const std::string dir
        = slash == std::string::npos ? std::string() : m_target.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? m_target : m_target.substr(slash + 1);
    std::random_device random;
    static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::wstring temp;
    std::string tempName;
    HANDLE handle = INVALID_HANDLE_VALUE;
    DWORD error = ERROR_FILE_EXISTS;
    for (int attempt = 0; attempt < 100 && error == ERROR_FILE_EXISTS; ++attempt) {
        tempName = dir + '.' + base + '.';
        for (int i = 0; i < 6; ++i)
            tempName += digits[random() % 36];
        temp = win::widePath(tempName);
        handle = ::CreateFileW(temp.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                               nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        error = handle == INVALID_HANDLE_VALUE ? ::GetLastError() : ERROR_SUCCESS;
    }
    if (handle == INVALID_HANDLE_VALUE)
        throw EFCreateError(m_fileName, win::errnoOf(error));
    m_fd = descriptorOf(handle);
    if (m_fd < 0) {
        const int cause = errno;
        ::DeleteFileW(temp.c_str());
        throw EFCreateError(m_fileName, cause);
    }
    m_tempPath = std::move(tempName); // the destructor can remove the file from here on
    m_out->setFd(m_fd);
} catch (const std::bad_alloc &) {
    throw EOutOfMemory();
}

SafeFileWriter::~SafeFileWriter()
{
    if (m_fd >= 0)
        ::_close(m_fd);
    if (!m_committed && !m_tempPath.empty())
        ::DeleteFileW(win::widePath(m_tempPath).c_str());
}

void SafeFileWriter::commit()
{
    m_out->flush();
    const int fd = m_fd;
    m_fd = -1;
    if (m_tempPath.empty()) {
        if (::_close(fd) != 0)
            throw EWriteError(m_fileName, errno);
        m_committed = true;
        return;
    }
    if (::_commit(fd) != 0) {
        const int error = errno;
        ::_close(fd);
        throw EWriteError(m_fileName, error);
    }
    if (::_close(fd) != 0)
        throw EWriteError(m_fileName, errno);
    const std::wstring temp = win::widePath(m_tempPath);
    const std::wstring target = win::widePath(m_target);
    if (!::ReplaceFileW(target.c_str(), temp.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS,
                        nullptr, nullptr)) {
        // No file to replace (or a file system without ReplaceFileW): a move that may replace.
        if (!::MoveFileExW(temp.c_str(), target.c_str(),
                           MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            throw EWriteError(m_fileName, win::lastErrno());
    }
    m_committed = true;
}

} // namespace kelvornis
