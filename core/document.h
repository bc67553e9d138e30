#pragma once

#include "core/instanceindex.h"
#include "core/sourcetext.h"

#include <memory>
#include <string>

namespace kelvornis {

// One loaded file: its bytes, its lines and its instance index, built completely when it is
// opened and never changed afterwards, so any number of lists, walks and readers on any thread
// may share it.
class Document
{
public:
    // Opens and reads a file. Throws EFOpenError (with fileName as given) when it cannot be
    // opened or read, EOutOfResources when its tables cannot be had.
    static std::shared_ptr<const Document> open(const std::string &fileName,
                                                const LoadOptions &options = {});
    // The same for bytes held in memory. Throws EOutOfResources.
    static std::shared_ptr<const Document> fromBytes(std::string bytes,
                                                     const LoadOptions &options = {});

    const SourceText &text() const { return m_text; }
    const InstanceIndex &index() const { return m_index; }

    Document(const std::string &fileName, const LoadOptions &options);
    Document(InMemory bytes, const LoadOptions &options);
    Document(const Document &) = delete;
    Document &operator=(const Document &) = delete;

private:
    SourceText m_text;
    InstanceIndex m_index;
};

} // namespace kelvornis
