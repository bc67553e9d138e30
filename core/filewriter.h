#pragma once

#include "core/blockwriter.h"

#include <optional>
#include <string>
#include <string_view>

namespace kelvornis {

// Writes a file so that a failure never leaves a damaged file in place of a good one.
//
// For a regular file (existing or new) the content goes to a temporary file beside it, which
// replaces the target by rename only in commit(), after everything was written and flushed. A
// symbolic link is followed and the target keeps its permissions. A target that exists and is
// not a regular file (a device, a pipe) is written directly and never replaced or removed. An
// existing file that may not be written is refused, as writing into it would be. The replacement
// keeps the mode of the file it replaces, and its owner and group where the process may set them.
// Destroying the writer without commit() discards the temporary file. Failures name the file
// as given and carry the system's cause.
class SafeFileWriter
{
public:
    // Throws EFCreateError(fileName) when the file cannot be created, EOutOfMemory (before any
    // file is made).
    explicit SafeFileWriter(const std::string &fileName);
    ~SafeFileWriter();
    SafeFileWriter(const SafeFileWriter &) = delete;
    SafeFileWriter &operator=(const SafeFileWriter &) = delete;

    // Buffered. Throws EWriteError.
    void write(std::string_view bytes) { m_out->write(bytes); }
    BlockWriter &stream() { return *m_out; }
    // Flushes, syncs and puts the file in place. Throws EWriteError.
    void commit();

private:
    std::string m_fileName; // as given, for messages
    std::string m_target;   // the path finally written (symbolic links resolved)
    std::string m_tempPath; // empty when writing directly
    int m_fd = -1;
    std::optional<BlockWriter> m_out;
    bool m_committed = false;
};

} // namespace kelvornis
