#pragma once

// What the geometry tests share: records read from bytes (with the inverse table the scopes
// walk up through), and a record by its number.

#include "core/document.h"
#include "step/read/records.h"

#include <stdexcept>
#include <string>

namespace kelvornis::geometrytest {

inline step::Records readText(const std::string &bytes)
{
    step::ReadOptions options;
    options.inverse = true;
    return step::Records::read(Document::fromBytes(bytes), options);
}

inline step::RecordIndex at(const step::Records &records, std::uint64_t number)
{
    const auto found = records.find(step::RecordNumber(number));
    if (!found)
        throw std::runtime_error("no #" + std::to_string(number));
    return *found;
}

} // namespace kelvornis::geometrytest
