#pragma once

#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

namespace kelvornis {

// Collects bytes in one large block and hands full blocks to write(2): millions of short lines
// cost a memcpy each, not a call each. Throws EWriteError (with the file's name and the system's
// cause) when the descriptor refuses bytes. Does not own the descriptor.
class BlockWriter
{
public:
    static constexpr std::size_t kBlockSize = 1 << 20;

    // name is the file as messages call it: "-" for the standard output. fd may be -1 until
    // setFd: so the block can be had before the file is made. Throws EOutOfMemory.
    explicit BlockWriter(int fd, std::string name = "-");
    BlockWriter(const BlockWriter &) = delete;
    BlockWriter &operator=(const BlockWriter &) = delete;

    void write(std::string_view bytes)
    {
        if (bytes.size() <= kBlockSize - m_used) {
            std::memcpy(m_block.get() + m_used, bytes.data(), bytes.size());
            m_used += bytes.size();
            return;
        }
        writeSlow(bytes);
    }
    // Writes what is collected.
    void flush();
    int fd() const { return m_fd; }
    void setFd(int fd) { m_fd = fd; }
    const std::string &name() const { return m_name; }

private:
    void writeSlow(std::string_view bytes);

    int m_fd;
    std::string m_name;
    std::unique_ptr<char[]> m_block;
    std::size_t m_used = 0;
};

// Writes all of bytes to fd, going on after short writes and EINTR. Throws EWriteError naming the
// file name ("-": the standard output).
void writeAll(int fd, std::string_view bytes, const std::string &name = "-");

} // namespace kelvornis
