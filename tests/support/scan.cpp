/*
 * Linear search: when several lines define the same number the lowest index wins; no match gives
 * nullopt.
 */
#include "scan.h"

#include "model.h"

namespace kelvornis::test {

std::optional<LineNumber> findDefiningLineByScan(const SourceText &text, InstanceNumber n)
{
    for (std::size_t i = 0; i < text.lineCount(); ++i) {
        if (kfuzz::definesInstance(text.line(i), n))
            return static_cast<LineNumber>(i);
    }
    return std::nullopt;
}

} // namespace kelvornis::test
