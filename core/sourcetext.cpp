/*
 * Holds a text's bytes, mapped from a file or owned in memory, and splits them into lines either
 * during construction or, with lazyLines, on the first call that needs them. Both constructors end
 * in start(), which fixes the text size; splitLines() then builds the line table once for all
 * threads. The page calls pass ranges on to the mapped file and do nothing to bytes held in
 * memory.
 */
#include "core/sourcetext.h"

#include "core/progress.h"

#include <cstring>

namespace kelvornis {

SourceText::SourceText(const std::string &fileName, const LoadOptions &options)
    : m_progress(options.progress)
    , m_file(std::make_unique<MappedFile>(
          fileName, options.progress.get(), options.maxDecompressedBytes,
          options.decompressCountFromBytes, options.waitForWriter, options.releaseBehind))
    , m_data(m_file->bytes().data())
    , m_byteSize(m_file->bytes().size())
    , m_options(options)
{
    start();
}

// m_data points into m_owned, so m_owned must be declared before it and stay unchanged afterwards.
SourceText::SourceText(InMemory bytes, const LoadOptions &options)
    : m_progress(options.progress)
    , m_owned(std::move(bytes.bytes))
    , m_data(m_owned.data())
    , m_byteSize(m_owned.size())
    , m_options(options)
{
    start();
}

void SourceText::start()
{
    if (!m_options.lazyLines) {
        splitLines();
        m_textSize = m_lines.textSize();
        return;
    }
    // The text ends at its first NUL; the lines are split when first asked for.
    const void *nul = std::memchr(m_data, '\0', static_cast<std::size_t>(m_byteSize));
    // For the five bytes "ab\0cd" the text size is 2, while m_byteSize stays 5.
    m_textSize
        = nul ? static_cast<std::uint64_t>(static_cast<const char *>(nul) - m_data) : m_byteSize;
}

void SourceText::splitLines() const
{
    // If the split throws, the flag stays unset and the next caller tries again.
    std::call_once(m_splitOnce, [this] {
        // Lazily, only the text is split (it holds no NUL), and the progress of whatever work
        // asked for a line goes on undisturbed.
        LoadOptions options = m_options;
        if (m_options.lazyLines)
            options.progress = nullptr;
        const std::uint64_t size = m_options.lazyLines ? m_textSize : m_byteSize;
        LineTable::Pages pages;
        if (m_options.releaseBehind && m_file) {
            pages = [this](std::uint64_t begin, std::uint64_t end, bool done) {
                if (done)
                    forgetPages(begin, end);
                else
                    readAhead(begin, end);
            };
        }
        m_lines = LineTable(m_data, size, options, pages);
        // Pairs with the acquire load in lines(): a thread that sees true also sees the finished
        // m_lines.
        m_linesReady.store(true, std::memory_order_release);
    });
}

void SourceText::releasePages(std::uint64_t begin, std::uint64_t end) const noexcept
{
    // The sizes are unsigned, so a reversed range would wrap to a huge count.
    if (end <= begin)
        return;
    if (m_progress)
        m_progress->advance(end - begin);
    if (m_file)
        m_file->releasePages(begin, end - begin);
}

void SourceText::readAhead(std::uint64_t begin, std::uint64_t end) const noexcept
{
    if (m_file && end > begin)
        m_file->readAhead(begin, end - begin);
}

void SourceText::forgetPages(std::uint64_t begin, std::uint64_t end) const noexcept
{
    if (m_file && end > begin)
        m_file->releasePages(begin, end - begin);
}

} // namespace kelvornis
