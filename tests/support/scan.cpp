#include "scan.h"

#include <string>

namespace kelvornis::test {

bool definesInstance(std::string_view line, InstanceNumber n)
{
    std::string number = "#";
    number += std::to_string(n);
    for (std::size_t p = line.find(number); p != std::string_view::npos;
         p = line.find(number, p + 1)) {
        std::size_t q = p + number.size();
        while (q < line.size() && (line[q] == ' ' || line[q] == '\t'))
            ++q;
        if (q < line.size() && line[q] == '=')
            return true;
    }
    return false;
}

std::optional<LineNumber> findDefiningLineByScan(const SourceText &text, InstanceNumber n)
{
    for (std::size_t i = 0; i < text.lineCount(); ++i) {
        if (definesInstance(text.line(i), n))
            return static_cast<LineNumber>(i);
    }
    return std::nullopt;
}

} // namespace kelvornis::test
