#pragma once

#include <cstddef>
#include <cstring>
#include <memory>
#include <string_view>

namespace kelvornis {

// Collects bytes in one large block and hands full blocks to write(2): millions of short lines
// cost a memcpy each, not a call each. Throws EWriteError when the descriptor refuses bytes.
// Does not own the descriptor.
class BlockWriter
{
public:
    static constexpr std::size_t kBlockSize = 1 << 20;

    explicit BlockWriter(int fd);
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

private:
    void writeSlow(std::string_view bytes);

    int m_fd;
    std::unique_ptr<char[]> m_block;
    std::size_t m_used = 0;
};

// Writes all of bytes to fd, going on after short writes and EINTR. Throws EWriteError.
void writeAll(int fd, std::string_view bytes);

} // namespace kelvornis
