#include "core/filewriter.h"

#include "core/exceptions.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace kelvornis {

namespace {

// Follows symbolic links (also dangling ones) to the path that is finally written.
std::string resolveLinks(const std::string &path)
{
    std::string current = path;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st
        {};
        if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return current;
        std::string target(PATH_MAX, '\0');
        const ssize_t n = ::readlink(current.c_str(), target.data(), target.size());
        if (n < 0)
            return current;
        target.resize(static_cast<std::size_t>(n));
        if (!target.empty() && target[0] != '/') {
            const auto slash = current.rfind('/');
            if (slash != std::string::npos)
                target.insert(0, current.substr(0, slash + 1));
        }
        current = target;
    }
    return current; // a loop of links: let open() report it
}

mode_t currentUmask()
{
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

} // namespace

SafeFileWriter::SafeFileWriter(const std::string &fileName)
try : m_fileName(fileName), m_target(resolveLinks(fileName)) {
    // Whatever needs memory comes before the temporary file exists: from there on until the
    // constructor returns nothing may throw but what removes the file again.
    m_out.emplace(-1, m_fileName);
    struct stat st
    {};
    const bool exists = ::stat(m_target.c_str(), &st) == 0;
    if (exists && !S_ISREG(st.st_mode)) {
        // A device, a pipe or a directory: write into it as it is, never replace it.
        m_fd = ::open(m_target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
        if (m_fd < 0)
            throw EFCreateError(m_fileName, errno);
        m_out->setFd(m_fd);
        return;
    }
    // Replacing by rename needs only the directory's permission: the file's own write
    // protection must hold as it would for writing into it.
    if (exists) {
        const int probe = ::open(m_target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
        if (probe < 0)
            throw EFCreateError(m_fileName, errno);
        ::close(probe);
    }
    const auto slash = m_target.rfind('/');
    const std::string dir
        = slash == std::string::npos ? std::string() : m_target.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? m_target : m_target.substr(slash + 1);
    std::string tmpl = dir;
    tmpl += '.';
    tmpl += base;
    tmpl += ".XXXXXX";
    const mode_t mode = exists ? (st.st_mode & 07777) : (0666 & ~currentUmask());
    m_fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
    if (m_fd < 0)
        throw EFCreateError(m_fileName, errno);
    m_tempPath = std::move(tmpl); // no allocation: the destructor can remove the file from here on
    if (::fchmod(m_fd, mode) != 0) {
        const int error = errno;
        ::close(m_fd);
        m_fd = -1;
        ::unlink(m_tempPath.c_str());
        throw EFCreateError(m_fileName, error);
    }
    // Saving as root over another user's file leaves it theirs. Where the process may not
    // give a file away, the new file stays its own, as any file it creates.
    if (exists && (st.st_uid != ::geteuid() || st.st_gid != ::getegid())) {
        if (::fchown(m_fd, st.st_uid, st.st_gid) != 0)
            (void)::fchown(m_fd, static_cast<uid_t>(-1), st.st_gid);
        // A change of owner may clear the set-id bits: put the mode back.
        (void)::fchmod(m_fd, mode);
    }
    m_out->setFd(m_fd);
} catch (const std::bad_alloc &) {
    throw EOutOfMemory(); // only before the temporary file exists: nothing allocates after it
}

SafeFileWriter::~SafeFileWriter()
{
    if (m_fd >= 0)
        ::close(m_fd);
    if (!m_committed && !m_tempPath.empty())
        ::unlink(m_tempPath.c_str());
}

void SafeFileWriter::commit()
{
    m_out->flush();
    if (m_tempPath.empty()) {
        const int fd = m_fd;
        m_fd = -1;
        if (::close(fd) != 0 && errno != EINTR)
            throw EWriteError(m_fileName, errno);
        m_committed = true;
        return;
    }
    if (::fsync(m_fd) != 0)
        throw EWriteError(m_fileName, errno);
    const int fd = m_fd;
    m_fd = -1;
    if (::close(fd) != 0)
        throw EWriteError(m_fileName, errno);
    if (::rename(m_tempPath.c_str(), m_target.c_str()) != 0)
        throw EWriteError(m_fileName, errno);
    m_committed = true;
}

} // namespace kelvornis
