/*
 * Gives a read file's byte count and record figures; figuresOf only stores the count passed to it,
 * so the caller obtains that first.
 */
#include "step/graph/statistics.h"

#include "core/exceptions.h"

#include <filesystem>
#include <system_error>

#ifdef _WIN32
#include "core/platform_win.h"
#endif

namespace kelvornis::step {

std::uint64_t countedBytes(const SourceText &text, const std::string &file)
{
    if (text.isDecompressed())
        return text.byteSize();
#ifdef _WIN32
    const std::filesystem::path path(win::widePath(file));
#else
    const std::filesystem::path path(file);
#endif
    std::error_code ec;
    // With ec passed, a failure is reported there instead of thrown, and bytes then holds the
    // largest value, so ec must be tested before bytes is used.
    const std::uint64_t bytes = std::filesystem::file_size(path, ec);
    return ec ? text.text().size() : bytes;
}

FileFigures figuresOf(const Records &records, std::uint64_t bytes)
{
    return outOfMemoryAsException([&] {
        FileFigures figures;
        figures.bytes = bytes;
        figures.unreferenced = unreferencedRecords(records).size();
        figures.types = typeTotals(records);
        return figures;
    });
}

} // namespace kelvornis::step
