#pragma once

// The units of a representation's context (ISO 10303-41): its length and plane-angle units,
// each as a factor to millimetres or degrees, and its length uncertainty. A context assigns its
// units through GLOBAL_UNIT_ASSIGNED_CONTEXT; a unit is an SI_UNIT with its prefix
// ((LENGTH_UNIT() NAMED_UNIT(*) SI_UNIT(.MILLI.,.METRE.))) or a CONVERSION_BASED_UNIT whose
// conversion factor is a measure with a unit of its own (INCH as LENGTH_MEASURE(25.4) of a
// millimetre), followed through any number of such steps. The uncertainty comes from
// GLOBAL_UNCERTAINTY_ASSIGNED_CONTEXT: the first UNCERTAINTY_MEASURE_WITH_UNIT in a length unit.

#include "step/read/entities.h"
#include "step/read/records.h"

#include <optional>
#include <string>
#include <unordered_map>

namespace kelvornis::step {

struct Unit
{
    // Millimetres (for a length) or degrees (for a plane angle) per unit; 0 when the unit
    // could not be resolved, and then problem says why.
    double factor = 0;
    // "mm", "cm", "m", "rad", or a conversion-based unit's own name in lower case ("inch",
    // "degree").
    std::string name;
    // Why it could not be resolved, for each front end to word (step/faults.h: its words); none
    // when it is.
    std::optional<FaultArgument> problem;

    bool resolved() const { return factor > 0; }
};

// The problem of u in English ("its length unit is not defined"); empty when it has none.
// Throws std::bad_alloc.
std::string englishProblem(const Unit &u);

struct ContextUnits
{
    Unit length;
    Unit angle;
    // The length uncertainty in the context's length unit, when it gives one.
    std::optional<double> uncertainty;
};

// Resolves the units of contexts, each once. Reading a unit follows its conversion factors
// iteratively, at most a fixed number of steps: cycles and chains too long end with a problem.
class UnitResolver
{
public:
    // records and types must outlive the resolver. Throws nothing.
    UnitResolver(const Records &records, const EntityTypes &types);

    // The units of context record c (kUndefined: none, with a problem to say so). Cached: the
    // first call for c reads its records (O(bytes of the context, its units and their
    // conversions)), later ones are O(1). What the file holds never throws; memory running out
    // throws std::bad_alloc.
    const ContextUnits &ofContext(RecordIndex c);
    // The units of a context ofContext has read already; reads the cache only, so that several
    // threads may ask at once. O(1); throws std::out_of_range for a context not read yet.
    const ContextUnits &cached(RecordIndex c) const { return m_cache.at(c); }
    // One unit record, as a length (length) or as a plane angle; a unit that cannot be read
    // comes back with its problem said. O(bytes of at most a fixed number of conversion steps);
    // throws only std::bad_alloc.
    Unit unit(RecordIndex u, bool length) const;

private:
    ContextUnits read(RecordIndex c) const;

    const Records &m_records;
    const EntityTypes &m_types;
    std::unordered_map<RecordIndex, ContextUnits> m_cache;
};

} // namespace kelvornis::step
