#pragma once

#include "core/linesplitter.h"
#include "core/mappedfile.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace kelvornis {

// Bytes held in memory, to be read as a text instead of a file.
struct InMemory
{
    std::string bytes;
};

// The immutable bytes of one file, or of bytes held in memory, split into lines (see LineTable;
// with LoadOptions::lazyLines, on first use).
// Bytes are kept as they are; a regular file is mapped, not copied; a compressed file is
// decompressed (see MappedFile).
class SourceText
{
public:
    // Throws EFOpenError, EDecompressError, EOutOfResources (EOutOfMemory among them).
    SourceText(const std::string &fileName, const LoadOptions &options);
    // Throws EOutOfResources.
    SourceText(InMemory bytes, const LoadOptions &options);
    SourceText(const SourceText &) = delete;
    SourceText &operator=(const SourceText &) = delete;

    std::size_t lineCount() const { return lines().lineCount(); }
    // Line i without its terminator; i must be below lineCount(). O(1).
    std::string_view line(std::size_t i) const
    {
        const std::uint64_t start = lineStart(i);
        std::uint64_t end = lineStart(i + 1);
        // The terminator is the last one or two bytes before the next line; a line holds no CR/LF.
        if (end > start && m_data[end - 1] == '\n')
            --end;
        if (end > start && m_data[end - 1] == '\r')
            --end;
        return {m_data + start, static_cast<std::size_t>(end - start)};
    }
    // The text up to the first NUL: every line and terminator.
    std::string_view text() const { return {m_data, static_cast<std::size_t>(m_textSize)}; }
    // Byte offset of line i's first byte; lineStart(lineCount()) is text().size().
    std::uint64_t lineStart(std::size_t i) const { return lines().lineStart(i); }
    // The line that holds byte offset pos of text(). O(log lines).
    std::size_t lineAt(std::uint64_t pos) const { return lines().lineAt(pos); }
    // Size of all bytes, also those after a NUL.
    std::uint64_t byteSize() const { return m_byteSize; }
    // Whether byteSize() is the size of the whole file (decompressed, for a compressed one): true
    // but for a stream read up to its first NUL. Always true for bytes held in memory.
    bool isWhole() const { return !m_file || m_file->isWhole(); }
    // Whether the file was compressed.
    bool isDecompressed() const { return m_file && m_file->isDecompressed(); }
    // With LoadOptions::lazyLines, the first call splits the lines (safe from any thread).
    const LineTable &lineTable() const { return lines(); }
    // Whether the lines are split already.
    bool hasLines() const { return m_linesReady.load(std::memory_order_acquire); }
    // See MappedFile::releasePages: the bytes of [begin, end) stay as they are, but need not be
    // held in memory until they are read again. Nothing for bytes held in memory. A reader
    // calls it as it passes the text, so the bytes count as done for the progress of the load
    // options (from any thread).
    void releasePages(std::uint64_t begin, std::uint64_t end) const noexcept;
    // As releasePages, for a pass that is no reading of the text: nothing counts as done.
    void forgetPages(std::uint64_t begin, std::uint64_t end) const noexcept;
    // Brings the pages of [begin, end) in at once, for a pass about to read them (see
    // MappedFile::readAhead).
    void readAhead(std::uint64_t begin, std::uint64_t end) const noexcept;
    // What the load options' progress was, if any.
    const std::shared_ptr<Progress> &progress() const { return m_progress; }

private:
    std::shared_ptr<Progress> m_progress;
    std::unique_ptr<MappedFile> m_file; // or
    std::string m_owned;
    const char *m_data = nullptr;
    std::uint64_t m_byteSize = 0;
    std::uint64_t m_textSize = 0; // up to the first NUL
    const LineTable &lines() const
    {
        if (!m_linesReady.load(std::memory_order_acquire))
            splitLines();
        return m_lines;
    }
    void start();
    void splitLines() const;
    LoadOptions m_options;
    mutable LineTable m_lines;
    mutable std::once_flag m_splitOnce;
    mutable std::atomic<bool> m_linesReady{false};
};

} // namespace kelvornis
