#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kbench {

struct BigFileRecipe
{
    std::size_t copies = 0;
    std::int64_t offset = 0;
    double seconds = 0;
};

// Writes the header, copies of the data section and the trailer of the file at `from` to `to`
// until about targetBytes; in copy k every "#n" becomes "#(n + k*offset)", so every copy defines
// and references its own instances. Throws std::runtime_error.
BigFileRecipe writeBigFile(const std::string &from, const std::string &to, double targetBytes);

} // namespace kbench
