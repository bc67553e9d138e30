// The matching sorts each file's hashes and walks both lists together. The pairing of what is
// left starts from unmatched records that hold a matched record at the same place (a face whose
// bounds were kept but whose surface was not), then spreads along the references both ways from
// every pair found: to the records at the same place of two paired records, and to the users
// that hold two paired records at the same place.

#include "step/graph/structuraldiff.h"

#include "core/parallel.h"

#include <algorithm>
#include <deque>
#include <map>
#include <optional>
#include <unordered_map>
#include <utility>

namespace kelvornis::step {

namespace {

// Users looked at for one record: a record used by more (a context, a unit) tells nothing
// about which of them corresponds.
constexpr std::size_t kMaxUsers = 64;
// Records of one hash looked at in the other file.
constexpr std::size_t kMaxSameHash = 4;

// A hash and its record in 12 bytes (a pair would take 16): what the matching sorts, two of them
// for each record of both files at once.
struct Keyed
{
    std::uint32_t high = 0;
    std::uint32_t low = 0;
    RecordIndex record = 0;

    Keyed() = default;
    Keyed(std::uint64_t hash, RecordIndex r)
        : high(static_cast<std::uint32_t>(hash >> 32))
        , low(static_cast<std::uint32_t>(hash))
        , record(r)
    {}
    std::uint64_t hash() const { return (std::uint64_t(high) << 32) | low; }
    bool operator<(const Keyed &other) const
    {
        return high != other.high ? high < other.high
                                  : (low != other.low ? low < other.low : record < other.record);
    }
};

// The hashes with their records, sorted. Hashes are spread evenly: one counting pass by their
// leading bits puts each in a bucket of a few, which are then sorted each (several times faster
// than sorting all of them, on millions of records).
std::vector<Keyed> sortedHashes(const StructuralHashes &h)
{
    const std::size_t n = h.size();
    unsigned bits = 0;
    while (bits < 20 && (std::size_t(1) << bits) < n)
        ++bits;
    const auto bucketOf = [bits](std::uint64_t key) {
        return bits == 0 ? std::size_t(0) : static_cast<std::size_t>(key >> (64 - bits));
    };
    std::vector<std::uint32_t> start((std::size_t(1) << bits) + 1, 0);
    for (RecordIndex r = 0; r < n; ++r)
        ++start[bucketOf(h.of(r)) + 1];
    for (std::size_t b = 1; b < start.size(); ++b)
        start[b] += start[b - 1];
    std::vector<Keyed> keyed(n);
    {
        std::vector<std::uint32_t> fill(start.begin(), start.end() - 1);
        for (RecordIndex r = 0; r < n; ++r)
            keyed[fill[bucketOf(h.of(r))]++] = Keyed(h.of(r), r);
    }
    for (std::size_t b = 0; b + 1 < start.size(); ++b) {
        if (start[b + 1] - start[b] > 1)
            std::sort(keyed.begin() + start[b], keyed.begin() + start[b + 1]);
    }
    return keyed;
}

} // namespace

StructuralDiff compareStructures(const Records &a, const StructuralHashes &ha, const Records &b,
                                 const StructuralHashes &hb)
{
    StructuralDiff diff;
    // Both files' hashes sorted with their records, walked together: sequential, where a lookup
    // for each record would miss the cache each time.
    std::vector<Keyed> ka;
    std::vector<Keyed> kb;
    runHalves(twoThreadsFor(a.size() + b.size(), 200000), [&](unsigned part, unsigned parts) {
        if (part == 0)
            ka = sortedHashes(ha);
        if (part == 1 || parts == 1)
            kb = sortedHashes(hb);
    });
    std::vector<std::uint8_t> matchedA(a.size(), 0);
    std::vector<std::uint8_t> matchedB(b.size(), 0);
    std::map<std::string, DuplicateCount> duplicates;
    for (std::size_t i = 0, j = 0; i < ka.size() && j < kb.size();) {
        if (ka[i].hash() != kb[j].hash()) {
            ++(ka[i].hash() < kb[j].hash() ? i : j);
            continue;
        }
        const std::uint64_t key = ka[i].hash();
        std::size_t ei = i;
        while (ei < ka.size() && ka[ei].hash() == key)
            matchedA[ka[ei++].record] = 1;
        std::size_t ej = j;
        while (ej < kb.size() && kb[ej].hash() == key)
            matchedB[kb[ej++].record] = 1;
        diff.matchedA += ei - i;
        diff.matchedB += ej - j;
        if (ei - i != ej - j) {
            const std::string type(a.typeName(a.type(ka[i].record)));
            DuplicateCount &d = duplicates[type];
            d.type = type;
            d.a += ei - i;
            d.b += ej - j;
        }
        i = ei;
        j = ej;
    }
    for (auto &[name, d] : duplicates)
        diff.duplicates.push_back(std::move(d));
    ka = std::vector<Keyed>();
    kb = std::vector<Keyed>();

    // The records of b of each hash that a matched child of an unmatched record of a has: where
    // the pairing starts.
    std::unordered_map<std::uint64_t, std::vector<RecordIndex>> byHash;
    for (RecordIndex x = 0; x < a.size(); ++x) {
        if (matchedA[x])
            continue;
        for (const RecordIndex child : a.references(x)) {
            if (child != kUndefined && matchedA[child] && a.referencedBy(child).size() <= kMaxUsers)
                byHash.emplace(ha.of(child), std::vector<RecordIndex>());
        }
    }
    if (!byHash.empty()) {
        for (RecordIndex y = 0; y < b.size(); ++y) {
            if (!matchedB[y])
                continue;
            const auto it = byHash.find(hb.of(y));
            if (it != byHash.end() && it->second.size() < kMaxSameHash)
                it->second.push_back(y);
        }
    }

    // The type of b with each name of a's types.
    std::vector<std::uint32_t> sameType(a.typeCount(), kUndefined);
    {
        std::unordered_map<std::string_view, std::uint32_t> byName;
        for (const TypeId t : b.typeIds())
            byName.emplace(b.typeName(t), t.value());
        for (const TypeId t : a.typeIds()) {
            const auto it = byName.find(a.typeName(t));
            if (it != byName.end())
                sameType[t.value()] = it->second;
        }
    }
    std::vector<RecordIndex> partnerA(a.size(), kUndefined);
    std::vector<RecordIndex> partnerB(b.size(), kUndefined);
    const auto open = [&](RecordIndex x, RecordIndex y) {
        return x != kUndefined && y != kUndefined && !matchedA[x] && !matchedB[y]
               && partnerA[x] == kUndefined && partnerB[y] == kUndefined
               && sameType[a.type(x).value()] == b.type(y).value();
    };
    std::deque<std::pair<RecordIndex, RecordIndex>> queue;
    const auto pair = [&](RecordIndex x, RecordIndex y) {
        partnerA[x] = y;
        partnerB[y] = x;
        queue.emplace_back(x, y);
    };
    // The place of child in user's references (the first), or none.
    const auto placeIn = [](std::span<const RecordIndex> refs, RecordIndex child) {
        const auto it = std::find(refs.begin(), refs.end(), child);
        return it == refs.end() ? refs.size() : static_cast<std::size_t>(it - refs.begin());
    };
    // Users x of childA and y of childB that hold them at the same place.
    const auto pairUsers = [&](RecordIndex childA, RecordIndex childB) {
        const auto usersA = a.referencedBy(childA);
        const auto usersB = b.referencedBy(childB);
        if (usersA.size() > kMaxUsers || usersB.size() > kMaxUsers)
            return;
        for (const RecordIndex x : usersA) {
            if (matchedA[x] || partnerA[x] != kUndefined)
                continue;
            const std::size_t place = placeIn(a.references(x), childA);
            for (const RecordIndex y : usersB) {
                if (!open(x, y))
                    continue;
                const auto refsY = b.references(y);
                if (place < refsY.size() && refsY[place] == childB) {
                    pair(x, y);
                    break;
                }
            }
        }
    };
    const auto spread = [&] {
        while (!queue.empty()) {
            const auto [x, y] = queue.front();
            queue.pop_front();
            const auto refsX = a.references(x);
            const auto refsY = b.references(y);
            if (refsX.size() == refsY.size()) {
                for (std::size_t k = 0; k < refsX.size(); ++k) {
                    if (open(refsX[k], refsY[k]))
                        pair(refsX[k], refsY[k]);
                }
            }
            pairUsers(x, y);
        }
    };
    // Seeds: users of a matched record in both files, at the same place.
    for (RecordIndex x = 0; x < a.size(); ++x) {
        if (matchedA[x] || partnerA[x] != kUndefined)
            continue;
        const auto refsX = a.references(x);
        for (std::size_t k = 0; k < refsX.size() && partnerA[x] == kUndefined; ++k) {
            const RecordIndex child = refsX[k];
            if (child == kUndefined || !matchedA[child] || a.referencedBy(child).size() > kMaxUsers)
                continue;
            const auto found = byHash.find(ha.of(child));
            if (found == byHash.end())
                continue;
            for (const RecordIndex same : found->second) {
                const auto usersB = b.referencedBy(same);
                if (usersB.size() > kMaxUsers)
                    continue;
                for (const RecordIndex y : usersB) {
                    const auto refsY = b.references(y);
                    if (k < refsY.size() && refsY[k] == same && open(x, y)) {
                        pair(x, y);
                        break;
                    }
                }
                if (partnerA[x] != kUndefined)
                    break;
            }
        }
        spread();
    }
    // Records unpaired still, of a type only one of each file has unmatched: the same record.
    {
        std::unordered_map<std::uint32_t, std::pair<std::size_t, RecordIndex>> loneA;
        std::unordered_map<std::uint32_t, std::pair<std::size_t, RecordIndex>> loneB;
        for (RecordIndex x = 0; x < a.size(); ++x) {
            if (!matchedA[x] && partnerA[x] == kUndefined) {
                auto &[count, record] = loneA[a.type(x).value()];
                ++count;
                record = x;
            }
        }
        for (RecordIndex y = 0; y < b.size(); ++y) {
            if (!matchedB[y] && partnerB[y] == kUndefined) {
                auto &[count, record] = loneB[b.type(y).value()];
                ++count;
                record = y;
            }
        }
        for (const auto &[type, lone] : loneA) {
            const std::uint32_t other = sameType[type];
            const auto it = loneB.find(other);
            if (lone.first == 1 && it != loneB.end() && it->second.first == 1
                && open(lone.second, it->second.second))
                pair(lone.second, it->second.second);
        }
        spread();
    }

    for (RecordIndex x = 0; x < a.size(); ++x) {
        if (matchedA[x])
            continue;
        const RecordIndex y = partnerA[x];
        if (y == kUndefined)
            diff.entries.push_back({RecordChange::Removed, x, kUndefined});
        else
            diff.entries.push_back(
                {ha.own(x) == hb.own(y) ? RecordChange::ChangedBelow : RecordChange::Changed, x,
                 y});
    }
    for (RecordIndex y = 0; y < b.size(); ++y) {
        if (!matchedB[y] && partnerB[y] == kUndefined)
            diff.entries.push_back({RecordChange::Added, kUndefined, y});
    }
    return diff;
}

} // namespace kelvornis::step
