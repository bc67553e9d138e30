// The type table: entity type names and complex combinations interned by hash, each distinct one
// given the next id.

#include "typetable.h"

#include "step/read/recordtables.h"

#include <cstring>

namespace kelvornis::step::detail {

namespace {

// Gives type names and combinations of type ids small ids that do not change once given. intern
// puts a name into upper case and internComplex takes a sequence of ids; both hand a hash to find,
// which probes the slots and either returns the id it meets or appends an entry. An id is an index
// into entries and m_entryHashes, so these two grow together, while the slots in m_ids and
// m_hashes can be rebuilt from them by grow.
std::uint64_t hashBytes(const char *p, std::size_t n)
{
    std::uint64_t h = kHashMultiplier ^ (n * 0xFF51AFD7ED558CCDull);
    while (n >= 8) {
        std::uint64_t w;
        std::memcpy(&w, p, 8);
        h = (h ^ w) * 0xBF58476D1CE4E5B9ull;
        h ^= h >> 29;
        p += 8;
        n -= 8;
    }
    if (n > 0) {
        std::uint64_t w = 0;
        std::memcpy(&w, p, n);
        h = (h ^ w) * 0x94D049BB133111EBull;
        h ^= h >> 31;
    }
    return h;
}

std::uint64_t hashIds(const std::uint32_t *ids, std::size_t n)
{
    std::uint64_t h = 0xC2B2AE3D27D4EB4Full ^ n;
    for (std::size_t i = 0; i < n; ++i) {
        h = (h ^ ids[i]) * 0xBF58476D1CE4E5B9ull;
        h ^= h >> 29;
    }
    return h;
}

} // namespace

std::uint32_t TypeTable::find(std::uint64_t hash, std::string_view name, const std::uint32_t *ids,
                              std::size_t count, bool complex)
{
    // Keeps at least half of the slots free, so that the probe below, which has no other bound,
    // always meets a free one.
    if (m_ids.empty() || (entries.size() + 1) * 2 > m_ids.size())
        grow();
    const std::size_t mask = m_ids.size() - 1;
    for (std::size_t slot = hash & mask;; slot = (slot + 1) & mask) {
        const std::uint32_t id = m_ids[slot];
        if (id == 0) {
            const auto newId = static_cast<std::uint32_t>(entries.size());
            Entry e;
            if (complex) {
                e.partsBegin = static_cast<std::uint32_t>(parts.size());
                parts.insert(parts.end(), ids, ids + count);
                e.partsEnd = static_cast<std::uint32_t>(parts.size());
            } else {
                e.name = name;
            }
            entries.push_back(e);
            m_entryHashes.push_back(hash);
            // Slots hold the id plus 1, since 0 marks a free slot: entry 0 is stored as 1.
            m_ids[slot] = newId + 1;
            m_hashes[slot] = hash;
            return newId;
        }
        if (m_hashes[slot] != hash)
            continue;
        const Entry &e = entries[id - 1];
        // A range of parts that is not empty is what marks a combination, so count must be above 0
        // when complex is set.
        const bool isComplex = e.partsEnd > e.partsBegin;
        if (complex != isComplex)
            continue;
        if (complex ? (e.partsEnd - e.partsBegin == count
                       && std::equal(ids, ids + count, parts.begin() + e.partsBegin))
                    : e.name == name)
            return id - 1;
    }
}

void TypeTable::grow()
{
    // The size stays a power of two, as the masks in find and here need it.
    const std::size_t size = m_ids.empty() ? 256 : m_ids.size() * 2;
    m_ids.assign(size, 0);
    m_hashes.assign(size, 0);
    const std::size_t mask = size - 1;
    for (std::size_t id = 0; id < entries.size(); ++id) {
        std::size_t slot = m_entryHashes[id] & mask;
        while (m_ids[slot] != 0)
            slot = (slot + 1) & mask;
        m_ids[slot] = static_cast<std::uint32_t>(id + 1);
        m_hashes[slot] = m_entryHashes[id];
    }
}

std::uint32_t TypeTable::intern(std::string_view name, bool copy)
{
    if (hasLower(name)) {
        std::string upper(name);
        for (char &c : upper) {
            if (c >= 'a' && c <= 'z')
                c = static_cast<char>(c - 'a' + 'A');
        }
        const std::uint64_t hash = hashBytes(upper.data(), upper.size());
        const std::size_t before = entries.size();
        const std::uint32_t id = find(hash, upper, nullptr, 0, false);
        // A new entry still views the local string; it is moved to owned first and the name then
        // set to its final place.
        if (entries.size() > before) {
            owned.push_back(std::move(upper));
            entries[id].name = owned.back();
        }
        return id;
    }
    const std::size_t before = entries.size();
    const std::uint32_t id = find(hashBytes(name.data(), name.size()), name, nullptr, 0, false);
    if (copy && entries.size() > before) {
        owned.emplace_back(name);
        entries[id].name = owned.back();
    }
    return id;
}

std::uint32_t TypeTable::internComplex(const std::uint32_t *ids, std::size_t count)
{
    return find(hashIds(ids, count), {}, ids, count, true);
}

} // namespace kelvornis::step::detail
