#pragma once

// What the fuzz targets share to keep the work per input bounded: choices made from the input's
// own bytes (the same input always makes the same choices, so a finding replays), and list
// comparisons that copy nothing.

#include "core/linelist.h"
#include "model.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kfuzz {

// Set by the regression runner (regression_main.cpp): every input then takes every path and gets
// every choice that fuzzing gives only some inputs, so that an input that once found a fault is
// checked the way it found it, whatever its hash.
inline bool everyPath = false;

// FNV-1a over the input.
inline std::uint64_t hashOf(std::string_view bytes)
{
    std::uint64_t hash = 14695981039346656037u;
    for (const char c : bytes)
        hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211u;
    return hash;
}

// The k-th choice drawn from a hash: well spread, also for neighbouring k.
inline std::uint64_t pick(std::uint64_t hash, std::uint64_t k)
{
    std::uint64_t x = hash + (k + 1) * 0x9E3779B97F4A7C15u;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9u;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBu;
    return x ^ (x >> 31);
}

// Up to count numbers that the text mentions ('#' and a "%d" number, as references() reads
// them): the first count / 2 and then ones picked by hash, so that a long text costs no more than
// a short one.
inline std::vector<std::int32_t> someNumbers(std::string_view text, std::uint64_t hash,
                                             std::size_t count)
{
    std::vector<std::size_t> marks;
    for (std::size_t pos = text.find('#'); pos != std::string_view::npos;
         pos = text.find('#', pos + 1))
        marks.push_back(pos);
    std::vector<std::int32_t> numbers;
    for (std::size_t k = 0; k < marks.size() && k < count; ++k) {
        const std::size_t at = marks.size() <= count || k < count / 2
                                   ? k
                                   : static_cast<std::size_t>(pick(hash, k) % marks.size());
        if (const auto n = scanD(text, marks[at] + 1))
            numbers.push_back(n->first);
    }
    return numbers;
}

// Whether row of list reads as text, compared piece by piece without building the row.
inline bool rowIs(const kelvornis::LineList &list, kelvornis::LineList::Row row,
                  std::string_view text)
{
    std::size_t at = 0;
    bool same = true;
    list.forEachPiece(row, [&](std::string_view piece) {
        same = same && text.substr(at, piece.size()) == piece;
        at += piece.size();
    });
    return same && at == text.size();
}

// Rows to read whole with line(), which copies: the first, the last and a few picked by hash.
inline std::vector<long long> someRows(std::size_t count, std::uint64_t hash)
{
    std::vector<long long> rows;
    if (count == 0)
        return rows;
    rows.push_back(0);
    rows.push_back(static_cast<long long>(count - 1));
    for (std::uint64_t k = 0; k < 4 && k + 2 < count; ++k)
        rows.push_back(static_cast<long long>(pick(hash, k + 100) % count));
    return rows;
}

} // namespace kfuzz
