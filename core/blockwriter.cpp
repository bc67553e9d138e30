#include "core/blockwriter.h"

#include "core/exceptions.h"

#include <cerrno>
#ifdef _WIN32
#include <algorithm>
#include <io.h>
#else
#include <unistd.h>
#endif

namespace kelvornis {

void writeAll(int fd, std::string_view bytes, const std::string &name)
{
    const char *p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
#ifdef _WIN32
        // _write counts in an unsigned int: a piece of at most 1 GiB at a time.
        const int n = ::_write(fd, p, static_cast<unsigned>(std::min<std::size_t>(left, 1u << 30)));
#else
        const ssize_t n = ::write(fd, p, left);
#endif
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw EWriteError(name, errno);
        }
        if (n == 0)
            throw EWriteError(name); // no progress, and no cause given
        p += n;
        left -= static_cast<std::size_t>(n);
    }
}

BlockWriter::BlockWriter(int fd, std::string name)
    : m_fd(fd)
    , m_name(std::move(name))
    , m_block(
          outOfMemoryAsException([] { return std::make_unique_for_overwrite<char[]>(kBlockSize); }))
{}

void BlockWriter::flush()
{
    const std::size_t used = m_used;
    m_used = 0; // what failed to go out is not sent again
    writeAll(m_fd, {m_block.get(), used}, m_name);
}

void BlockWriter::writeSlow(std::string_view bytes)
{
    flush();
    if (bytes.size() >= kBlockSize) {
        writeAll(m_fd, bytes, m_name);
        return;
    }
    std::memcpy(m_block.get(), bytes.data(), bytes.size());
    m_used = bytes.size();
}

} // namespace kelvornis
