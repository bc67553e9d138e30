#include "core/sourcetext.h"

namespace kelvornis {

SourceText::SourceText(const std::string &fileName, const LoadOptions &options)
    : m_file(std::make_unique<MappedFile>(fileName))
    , m_data(m_file->bytes().data())
    , m_byteSize(m_file->bytes().size())
    , m_lines(m_data, m_byteSize, options)
{}

SourceText::SourceText(InMemory bytes, const LoadOptions &options)
    : m_owned(std::move(bytes.bytes))
    , m_data(m_owned.data())
    , m_byteSize(m_owned.size())
    , m_lines(m_data, m_byteSize, options)
{}

} // namespace kelvornis
