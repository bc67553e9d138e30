#pragma once

// The figures of a read file that kelvornis-cli stats and File.stats() give beyond the reader's
// own counts, worked out once for both.

#include "core/sourcetext.h"
#include "step/graph/navigate.h"
#include "step/read/records.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kelvornis::step {

struct FileFigures
{
    std::uint64_t bytes = 0;      // see countedBytes
    std::size_t unreferenced = 0; // records nothing references
    std::vector<TypeTotal> types; // the count of each type, largest first
};

// The bytes a file counts as: its size, or a compressed file's text (as its lines and records
// are); the text's size when the file's cannot be had (a pipe). O(1); throws std::bad_alloc only.
std::uint64_t countedBytes(const SourceText &text, const std::string &file);

// O(records + references). Throws EOutOfMemory.
FileFigures figuresOf(const Records &records, std::uint64_t bytes);

} // namespace kelvornis::step
