#pragma once

// Internal to the record reader: the table that gives every distinct entity type name, and
// every distinct combination of a complex instance, its id.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

namespace kelvornis::step::detail {

// Whether s has a lower-case ASCII letter.
inline bool hasLower(std::string_view s)
{
    return std::any_of(s.begin(), s.end(), [](char c) { return c >= 'a' && c <= 'z'; });
}

// Interned type names: an id per distinct simple name (a view into the text) and per distinct
// combination of simple ids (a complex instance).
class TypeTable
{
public:
    struct Entry
    {
        std::string_view name;        // simple type
        std::uint32_t partsBegin = 0; // complex: parts[partsBegin, partsEnd)
        std::uint32_t partsEnd = 0;
    };

    // A name with lower-case letters is kept in upper case, in storage of the table's own;
    // copy: the name lives elsewhere than in the text, keep a copy of it.
    std::uint32_t intern(std::string_view name, bool copy = false);
    std::uint32_t internComplex(const std::uint32_t *parts, std::size_t count);

    std::vector<Entry> entries;
    std::vector<std::uint32_t> parts;
    std::deque<std::string> owned; // names not in the text

private:
    std::uint32_t find(std::uint64_t hash, std::string_view name, const std::uint32_t *ids,
                       std::size_t count, bool complex);
    void grow();

    std::vector<std::uint64_t> m_hashes; // per slot
    std::vector<std::uint32_t> m_ids;    // per slot: id + 1, 0 when empty
    std::vector<std::uint64_t> m_entryHashes;
};

} // namespace kelvornis::step::detail
