#include "core/sourcetext.h"

#include "core/progress.h"

namespace kelvornis {

SourceText::SourceText(const std::string &fileName, const LoadOptions &options)
    : m_progress(options.progress)
    , m_file(std::make_unique<MappedFile>(fileName, options.progress.get(),
                                          options.maxDecompressedBytes))
    , m_data(m_file->bytes().data())
    , m_byteSize(m_file->bytes().size())
    , m_lines(m_data, m_byteSize, options)
{}

SourceText::SourceText(InMemory bytes, const LoadOptions &options)
    : m_progress(options.progress)
    , m_owned(std::move(bytes.bytes))
    , m_data(m_owned.data())
    , m_byteSize(m_owned.size())
    , m_lines(m_data, m_byteSize, options)
{}

void SourceText::releasePages(std::uint64_t begin, std::uint64_t end) const noexcept
{
    if (end <= begin)
        return;
    if (m_progress)
        m_progress->advance(end - begin);
    if (m_file)
        m_file->releasePages(begin, end - begin);
}

} // namespace kelvornis
