/*
 * Loads a file, or bytes already in memory, into a text and an index over it, and hands out the
 * finished pair as a shared pointer to const.
 */
#include "core/document.h"

#include "core/exceptions.h"

namespace kelvornis {

// The index reads m_text while it is built, so m_text must stay declared before m_index: members
// are initialized in declaration order.
Document::Document(const std::string &fileName, const LoadOptions &options)
    : m_text(fileName, options)
    , m_index(m_text, options)
{}

Document::Document(InMemory bytes, const LoadOptions &options)
    : m_text(std::move(bytes), options)
    , m_index(m_text, options)
{}

std::shared_ptr<const Document> Document::open(const std::string &fileName,
                                               const LoadOptions &options)
{
    return outOfMemoryAsException(
        [&] { return std::make_shared<const Document>(fileName, options); });
}

std::shared_ptr<const Document> Document::fromBytes(std::string bytes, const LoadOptions &options)
{
    return outOfMemoryAsException(
        [&] { return std::make_shared<const Document>(InMemory{std::move(bytes)}, options); });
}

} // namespace kelvornis
