// The plan of a compaction: the keeper of each content is its first record in file order; what
// --drop-unreferenced removes is found by counting the users of each kept record and peeling
// those that reach none, so that a placement nothing uses frees its point and directions.

#include "step/graph/compact.h"

#include "step/graph/sweeps.h"
#include "step/read/tokenizer.h"

#include <algorithm>
#include <array>
#include <utility>

namespace kelvornis::step {

namespace {
// Sweeps that settle records before what is left (cycles, and what reaches one) stays unmerged.
constexpr int kMergeSweeps = 8;
} // namespace

void locateReferences(std::string_view b, std::vector<ReferenceAt> &out)
{
    out.clear();
    const char *const begin = b.data();
    const char *const end = begin + b.size();
    const char *p = begin;
    for (;;) {
        // Only these start a token in which a '#' could stand for something else: a string, a
        // comment, a binary, a resource.
        while (p < end && *p != '#' && *p != '\'' && *p != '/' && *p != '"' && *p != '<')
            ++p;
        if (p == end)
            return;
        if (*p == '\'') {
            p = detail::plainStringEnd(p, end);
            if (p != nullptr)
                continue;
        } else if (*p == '#') {
            const char *digits = p + 1;
            const char *q = detail::skipDigits(digits, end);
            // A '#' without digits, or a number beyond 64 bits, as the tokenizer reads them.
            if (q != digits && q - digits <= 19) {
                const char *after = q;
                while (after < end
                       && (*after == ' ' || *after == '\t' || *after == '\n' || *after == '\r'))
                    ++after;
                if (after < end && *after == '/') {
                    // a comment before what follows: the tokenizer says whether '=' comes next
                } else {
                    if (after == end || *after != '=') {
                        std::uint64_t number = 0;
                        bool overflow = false;
                        detail::readDigits(digits, end, number, overflow);
                        if (!overflow)
                            out.push_back({static_cast<std::size_t>(p - begin), number});
                        else
                            break;
                    }
                    p = q;
                    continue;
                }
            }
        }
        break;
    }
    out = referencesIn(b);
}

bool isDroppableType(std::string_view type)
{
    static constexpr std::array<std::string_view, 22> kTypes = {
        "AXIS1_PLACEMENT",
        "AXIS2_PLACEMENT_2D",
        "AXIS2_PLACEMENT_3D",
        "CARTESIAN_POINT",
        "COLOUR_RGB",
        "CURVE_STYLE",
        "DIRECTION",
        "DRAUGHTING_PRE_DEFINED_COLOUR",
        "DRAUGHTING_PRE_DEFINED_CURVE_FONT",
        "FILL_AREA_STYLE",
        "FILL_AREA_STYLE_COLOUR",
        "POINT_STYLE",
        "PRESENTATION_STYLE_ASSIGNMENT",
        "SURFACE_SIDE_STYLE",
        "SURFACE_STYLE_BOUNDARY",
        "SURFACE_STYLE_FILL_AREA",
        "SURFACE_STYLE_RENDERING",
        "SURFACE_STYLE_RENDERING_WITH_PROPERTIES",
        "SURFACE_STYLE_TRANSPARENT",
        "SURFACE_STYLE_USAGE",
        "TEXT_STYLE",
        "VECTOR",
    };
    return std::binary_search(kTypes.begin(), kTypes.end(), type);
}

bool isMergeableType(std::string_view type)
{
    static constexpr std::array<std::string_view, 54> kTypes = {
        "AXIS1_PLACEMENT",
        "AXIS2_PLACEMENT_2D",
        "AXIS2_PLACEMENT_3D",
        "BEZIER_CURVE",
        "BOUNDED_CURVE",
        "BOUNDED_SURFACE",
        "B_SPLINE_CURVE",
        "B_SPLINE_CURVE_WITH_KNOTS",
        "B_SPLINE_SURFACE",
        "B_SPLINE_SURFACE_WITH_KNOTS",
        "CARTESIAN_POINT",
        "CIRCLE",
        "COLOUR_RGB",
        "CONICAL_SURFACE",
        "CONVERSION_BASED_UNIT",
        "CURVE",
        "CURVE_STYLE",
        "CYLINDRICAL_SURFACE",
        "DIMENSIONAL_EXPONENTS",
        "DIRECTION",
        "DRAUGHTING_PRE_DEFINED_COLOUR",
        "DRAUGHTING_PRE_DEFINED_CURVE_FONT",
        "ELLIPSE",
        "FILL_AREA_STYLE",
        "FILL_AREA_STYLE_COLOUR",
        "GEOMETRIC_REPRESENTATION_ITEM",
        "LENGTH_MEASURE_WITH_UNIT",
        "LENGTH_UNIT",
        "LINE",
        "NAMED_UNIT",
        "PCURVE",
        "PLANE",
        "PLANE_ANGLE_MEASURE_WITH_UNIT",
        "PLANE_ANGLE_UNIT",
        "POLYLINE",
        "PRESENTATION_STYLE_ASSIGNMENT",
        "RATIONAL_B_SPLINE_CURVE",
        "RATIONAL_B_SPLINE_SURFACE",
        "REPRESENTATION_ITEM",
        "SEAM_CURVE",
        "SI_UNIT",
        "SOLID_ANGLE_UNIT",
        "SPHERICAL_SURFACE",
        "SURFACE",
        "SURFACE_CURVE",
        "SURFACE_OF_LINEAR_EXTRUSION",
        "SURFACE_OF_REVOLUTION",
        "SURFACE_SIDE_STYLE",
        "SURFACE_STYLE_FILL_AREA",
        "SURFACE_STYLE_USAGE",
        "TOROIDAL_SURFACE",
        "TRIMMED_CURVE",
        "UNCERTAINTY_MEASURE_WITH_UNIT",
        "VECTOR",
    };
    return std::binary_search(kTypes.begin(), kTypes.end(), type);
}

CompactPlan planCompaction(const Records &records, const StructuralHashes &hashes,
                           const CompactOptions &options)
{
    const std::size_t n = records.size();
    CompactPlan plan;
    plan.keeper.resize(n);
    plan.dropped.assign(n, 0);
    plan.number.assign(n, 0);
    for (RecordIndex r = 0; r < n; ++r)
        plan.keeper[r] = r;

    // Which types may merge: values only, a complex type when all its parts may.
    std::vector<std::uint8_t> mergeable(records.typeCount(), 0);
    for (const TypeId t : records.typeIds()) {
        const auto parts = records.typeParts(t);
        bool all = !parts.empty();
        for (const TypeId part : parts)
            all = all && isMergeableType(records.typeName(part));
        mergeable[t.value()] = parts.empty() ? isMergeableType(records.typeName(t)) : all;
    }
    // Bottom-up, so that the keepers of a record's references are known when it is merged: two
    // records merge when their hashes are equal and they reference the same keepers, so the
    // result references exactly what both did. Sweeps settle a record once its references are
    // settled; what they leave (cycles, and what reaches one) stays as it is.
    std::vector<std::uint8_t> settled(n, 0);
    // The first record of each content and keepers: open addressing in one block (a node a
    // record in a map would cost an allocation each and more memory), at most two thirds full,
    // a slot the key's low half and the record.
    std::size_t candidates = 0;
    for (RecordIndex r = 0; r < n; ++r)
        candidates += mergeable[records.type(r).value()];
    std::size_t slots = 16;
    while (slots < candidates + candidates / 2)
        slots *= 2;
    struct Slot
    {
        std::uint32_t key;
        RecordIndex record;
    };
    std::vector<Slot> table(slots, Slot{0, kUndefined});
    const auto sameKeepers = [&](RecordIndex x, RecordIndex y) {
        const auto rx = records.references(x);
        const auto ry = records.references(y);
        if (rx.size() != ry.size())
            return false;
        for (std::size_t k = 0; k < rx.size(); ++k) {
            const RecordIndex kx = rx[k] == kUndefined ? kUndefined : plan.keeper[rx[k]];
            const RecordIndex ky = ry[k] == kUndefined ? kUndefined : plan.keeper[ry[k]];
            if (kx != ky)
                return false;
        }
        return true;
    };
    // The record first met with r's content and keepers, or r itself (then entered).
    const auto firstWith = [&](std::uint64_t key, RecordIndex r) {
        const auto low = static_cast<std::uint32_t>(key);
        std::size_t at = static_cast<std::size_t>(key >> 32) & (slots - 1);
        while (table[at].record != kUndefined) {
            const RecordIndex e = table[at].record;
            if (table[at].key == low && hashes.of(e) == hashes.of(r) && sameKeepers(e, r))
                return e;
            at = (at + 1) & (slots - 1);
        }
        table[at] = {low, r};
        return r;
    };
    const auto settle = [&](RecordIndex r) {
        std::uint64_t key = hashes.of(r);
        for (const RecordIndex w : records.references(r)) {
            if (w == kUndefined)
                continue;
            if (!settled[w])
                return false;
            key = (key ^ plan.keeper[w]) * 0x9e3779b97f4a7c15ULL;
            key ^= key >> 29;
        }
        settled[r] = 1;
        if (!mergeable[records.type(r).value()] || hashes.onCycle(r))
            return true;
        const RecordIndex earlier = firstWith(key, r);
        if (earlier != r) {
            plan.keeper[r] = earlier;
            ++plan.merged;
        }
        return true;
    };
    // Records on cycles (and those that reach one) are left as they are.
    settleBySweeps(records, kMergeSweeps, settle);
    table = {};
    // Each content's record that comes first in the file is the one kept.
    {
        std::vector<RecordIndex> lowest(n, kUndefined);
        for (RecordIndex r = 0; r < n; ++r) {
            if (lowest[plan.keeper[r]] == kUndefined)
                lowest[plan.keeper[r]] = r;
        }
        for (RecordIndex r = 0; r < n; ++r)
            plan.keeper[r] = lowest[plan.keeper[r]];
    }
    if (options.dropUnreferenced) {
        std::vector<std::uint8_t> droppable(records.typeCount(), 0);
        for (const TypeId t : records.typeIds())
            droppable[t.value()] = isDroppableType(records.typeName(t));
        // Users of each kept record among the kept records, a reference counted each time.
        std::vector<std::uint32_t> users(n, 0);
        for (RecordIndex r = 0; r < n; ++r) {
            if (plan.keeper[r] != r)
                continue;
            for (const RecordIndex w : records.references(r)) {
                if (w != kUndefined)
                    ++users[plan.keeper[w]];
            }
        }
        std::vector<RecordIndex> peel;
        for (RecordIndex r = 0; r < n; ++r) {
            if (plan.keeper[r] == r && users[r] == 0 && droppable[records.type(r).value()])
                peel.push_back(r);
        }
        while (!peel.empty()) {
            const RecordIndex r = peel.back();
            peel.pop_back();
            plan.dropped[r] = 1;
            ++plan.droppedCount;
            for (const RecordIndex w : records.references(r)) {
                if (w == kUndefined)
                    continue;
                const RecordIndex k = plan.keeper[w];
                if (--users[k] == 0 && !plan.dropped[k] && droppable[records.type(k).value()])
                    peel.push_back(k);
            }
        }
    }
    std::uint64_t next = 1;
    for (RecordIndex r = 0; r < n; ++r) {
        if (plan.keeper[r] == r && !plan.dropped[r])
            plan.number[r] = options.renumber ? next++ : records.number(r).value();
    }
    return plan;
}

} // namespace kelvornis::step
