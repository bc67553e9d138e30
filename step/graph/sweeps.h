#pragma once

// Visiting the records after what they reference, by sweeps over the file: how the structural
// hashes, the compaction plan and the cycle search take the records in an order where most come
// after what they reference, leaving the records on cycles (and those that reach one) to a walk
// of their own.

#include "step/read/records.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace kelvornis::step {

// Whether most references point to later records, from a sample of about 4096 records spread
// evenly over the file: then a sweep from the last record back meets most records after what
// they reference. O(the sample's references), throws nothing.
inline bool referencesMostlyForward(const Records &records)
{
    const std::size_t n = records.size();
    std::size_t later = 0;
    std::size_t earlier = 0;
    const std::size_t step = std::max<std::size_t>(1, n / 4096);
    for (std::size_t v = 0; v < n; v += step) {
        for (const RecordIndex w : records.references(static_cast<RecordIndex>(v))) {
            if (w != kUndefined)
                ++(w > v ? later : earlier);
        }
    }
    return later >= earlier;
}

// settle(r) settles record r and gives true when everything r references is settled already,
// else gives false and leaves r for a later sweep. The first sweep goes over every record,
// against the references' common direction; each one after it over what is left, the other way
// round, up to sweeps in all or until one settles none. Gives what is left, in file order.
// O(sweeps * (records + references)); throws std::bad_alloc and what settle throws.
template<typename Settle>
std::vector<RecordIndex> settleBySweeps(const Records &records, int sweeps, Settle &&settle)
{
    const bool backwardFirst = referencesMostlyForward(records);
    const auto n = static_cast<RecordIndex>(records.size());
    std::vector<RecordIndex> rest;
    if (backwardFirst) {
        for (RecordIndex r = n; r-- > 0;) {
            if (!settle(r))
                rest.push_back(r);
        }
        std::reverse(rest.begin(), rest.end());
    } else {
        for (RecordIndex r = 0; r < n; ++r) {
            if (!settle(r))
                rest.push_back(r);
        }
    }
    std::vector<std::uint8_t> settled;
    for (int pass = 1; pass < sweeps && !rest.empty(); ++pass) {
        settled.assign(rest.size(), 0);
        std::size_t now = 0;
        if ((pass % 2 == 0) == backwardFirst) {
            for (std::size_t i = rest.size(); i-- > 0;)
                now += settled[i] = settle(rest[i]) ? 1 : 0;
        } else {
            for (std::size_t i = 0; i < rest.size(); ++i)
                now += settled[i] = settle(rest[i]) ? 1 : 0;
        }
        if (now == 0)
            break;
        std::size_t kept = 0;
        for (std::size_t i = 0; i < rest.size(); ++i) {
            if (!settled[i])
                rest[kept++] = rest[i];
        }
        rest.resize(kept);
    }
    return rest;
}

} // namespace kelvornis::step
