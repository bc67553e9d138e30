/*
 * Works out what a context's length unit is in millimetres, what its angle unit is in degrees, and
 * its length uncertainty. ofContext answers from a cache and calls read on a miss; read goes
 * through the context's unit list and hands entries to unit, which multiplies conversion factors
 * until it meets an SI unit. Failure travels as a problem beside a factor of 0, so the length can
 * fail while the angle stays usable. A context must have gone through ofContext before cached is
 * asked for it.
 */
#include "step/model/units.h"

#include <cmath>
#include <numbers>

namespace kelvornis::step {

namespace {

// How many conversion-based units a unit may go through before its SI unit.
constexpr int kMaxSteps = 16;

struct Prefix
{
    std::string_view name;
    std::string_view symbol;
    double factor;
};

// Matched exactly against the enumeration's text, so a lower-case prefix is not found. The symbol
// goes in front of m or rad to build the name, MICRO's being the two UTF-8 bytes of the micro
// sign.
constexpr Prefix kPrefixes[] = {
    {"EXA", "E", 1e18},  {"PETA", "P", 1e15},  {"TERA", "T", 1e12},   {"GIGA", "G", 1e9},
    {"MEGA", "M", 1e6},  {"KILO", "k", 1e3},   {"HECTO", "h", 1e2},   {"DECA", "da", 1e1},
    {"DECI", "d", 1e-1}, {"CENTI", "c", 1e-2}, {"MILLI", "m", 1e-3},  {"MICRO", "\xC2\xB5", 1e-6},
    {"NANO", "n", 1e-9}, {"PICO", "p", 1e-12}, {"FEMTO", "f", 1e-15}, {"ATTO", "a", 1e-18},
};

std::string lower(std::string s)
{
    for (char &c : s) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return s;
}

std::string numberOf(const Records &records, RecordIndex r)
{
    return "#" + std::to_string(records.number(r).value());
}

RecordIndex referenced(const RecordView &v, std::optional<std::uint32_t> node)
{
    return node ? v.target(*node) : kUndefined;
}

} // namespace

UnitResolver::UnitResolver(const Records &records, const EntityTypes &types)
    : m_records(records)
    , m_types(types)
{}

// Failed reads are cached like good ones, and kUndefined gets an entry of its own. The returned
// reference stays valid as more contexts are added, since an unordered_map does not move its
// elements when it rehashes.
const ContextUnits &UnitResolver::ofContext(RecordIndex c)
{
    const auto hit = m_cache.find(c);
    if (hit != m_cache.end())
        return hit->second;
    return m_cache.emplace(c, read(c)).first->second;
}

std::string englishProblem(const Unit &u)
{
    return u.problem ? englishArgument(*u.problem) : std::string();
}

Unit UnitResolver::unit(RecordIndex u, bool length) const
{
    Unit out;
    double factor = 1;
    const FaultArgument kind(length ? Word::LengthKind : Word::PlaneAngleKind);
    for (int step = 0;; ++step) {
        if (step == kMaxSteps) {
            out.problem
                = FaultArgument(Word::UnitConvertedTooOften, {kind, std::to_string(kMaxSteps)});
            return out;
        }
        if (u == kUndefined) {
            out.problem = FaultArgument(Word::UnitNotDefined, {kind});
            return out;
        }
        const RecordView v(m_records, m_types, u);
        if (m_types.is(m_records, u, Entity::SiUnit)) {
            const auto prefixNode = v.attribute(attr::SiPrefix);
            const auto nameNode = v.attribute(attr::SiName);
            const std::string_view prefix
                = prefixNode && v.view()[*prefixNode].kind == ParamKind::Enumeration
                      ? v.view().name(*prefixNode)
                      : std::string_view();
            const std::string_view name
                = nameNode && v.view()[*nameNode].kind == ParamKind::Enumeration
                      ? v.view().name(*nameNode)
                      : std::string_view();
            const std::string_view base = length ? "METRE" : "RADIAN";
            // This also turns away a proper SI unit of the other kind, which read relies on when
            // it tries an undeclared unit both as a length and as an angle.
            if (name != base) {
                out.problem = FaultArgument(Word::UnitNotSiBase,
                                            {kind, numberOf(m_records, u),
                                             name.empty() ? FaultArgument(Word::NoSiUnit)
                                                          : FaultArgument(lower(std::string(name))),
                                             length ? Word::Metre : Word::Radian});
                return out;
            }
            double scale = 1;
            std::string_view symbol;
            if (!prefix.empty()) {
                const Prefix *p = nullptr;
                for (const Prefix &q : kPrefixes) {
                    if (q.name == prefix)
                        p = &q;
                }
                if (!p) {
                    out.problem = FaultArgument(Word::UnitUnknownPrefix,
                                                {kind, numberOf(m_records, u), prefix});
                    return out;
                }
                scale = p->factor;
                symbol = p->symbol;
            }
            factor *= scale * (length ? 1000.0 : 180.0 / std::numbers::pi);
            // A conversion-based unit met earlier has set the name already: an inch stays inch,
            // not mm.
            if (out.name.empty())
                out.name = std::string(symbol) + (length ? "m" : "rad");
            // Positive factors can still multiply to 0 or to infinity in a double. A factor of 0
            // would read as unresolved with no problem to explain it.
            if (!(factor > 0) || !std::isfinite(factor)) {
                out.problem = FaultArgument(Word::UnitBeyondNumber,
                                            {kind, length ? Word::Millimetres : Word::Degrees});
                return out;
            }
            out.factor = factor;
            return out;
        }
        if (m_types.is(m_records, u, Entity::ConversionBasedUnit)) {
            if (out.name.empty()) {
                if (const auto nameNode = v.attribute(attr::ConversionName))
                    out.name = lower(v.view().string(*nameNode));
                if (out.name.empty())
                    out.name = "(" + numberOf(m_records, u) + ")";
            }
            const RecordIndex measure = referenced(v, v.attribute(attr::ConversionFactor));
            if (measure == kUndefined || !m_types.is(m_records, measure, Entity::MeasureWithUnit)) {
                out.problem
                    = FaultArgument(Word::UnitFactorNoMeasure, {kind, numberOf(m_records, u)});
                return out;
            }
            const RecordView m(m_records, m_types, measure);
            const auto valueNode = m.attribute(attr::ValueComponent);
            const std::optional<double> value = valueNode ? m.number(*valueNode) : std::nullopt;
            if (!value || !(*value > 0) || !std::isfinite(*value)) {
                out.problem = FaultArgument(Word::UnitFactorNotPositive,
                                            {numberOf(m_records, measure), kind});
                return out;
            }
            // The measure's own unit is next; if it is missing, u becomes kUndefined and the next
            // turn reports it.
            factor *= *value;
            u = referenced(m, m.attribute(attr::UnitComponent));
            continue;
        }
        out.problem = FaultArgument(
            Word::UnitNeitherKind,
            {kind, numberOf(m_records, u), typeWord(m_records.typeName(m_records.type(u)))});
        return out;
    }
}

ContextUnits UnitResolver::read(RecordIndex c) const
{
    ContextUnits out;
    // These two serve as the default answer and as the mark that no unit has been taken yet. Once
    // a unit is stored its problem differs or is gone, so the first one wins, even a declared
    // length that failed to resolve.
    const FaultArgument noLength(Word::ContextAssignsNoUnit, {Word::LengthKind});
    const FaultArgument noAngle(Word::ContextAssignsNoUnit, {Word::PlaneAngleKind});
    out.length.problem = noLength;
    out.angle.problem = noAngle;
    if (c == kUndefined) {
        out.length.problem = out.angle.problem = FaultArgument(Word::UnitsWithoutRepresentation);
        return out;
    }
    if (!m_types.is(m_records, c, Entity::GlobalUnitAssignedContext))
        return out;
    const RecordView v(m_records, m_types, c);
    if (const auto list = v.attribute(attr::Units)) {
        for (const std::uint32_t node : v.items(*list)) {
            const RecordIndex u = referenced(v, node);
            if (u == kUndefined)
                continue;
            const bool isLength = m_types.is(m_records, u, Entity::LengthUnit);
            const bool isAngle = m_types.is(m_records, u, Entity::PlaneAngleUnit);
            // A unit that says neither is taken for what its SI unit at the end turns out to be.
            if ((isLength || !isAngle) && out.length.problem == noLength) {
                Unit unit = this->unit(u, true);
                // A failed guess on an undeclared unit is dropped, leaving the slot open for a
                // later entry; a declared one is kept with its problem.
                if (unit.resolved() || isLength)
                    out.length = std::move(unit);
            }
            if ((isAngle || !isLength) && out.angle.problem == noAngle) {
                Unit unit = this->unit(u, false);
                if (unit.resolved() || isAngle)
                    out.angle = std::move(unit);
            }
        }
    }
    if (!m_types.is(m_records, c, Entity::GlobalUncertaintyAssignedContext)
        || !out.length.resolved())
        return out;
    if (const auto list = v.attribute(attr::Uncertainty)) {
        for (const std::uint32_t node : v.items(*list)) {
            const RecordIndex m = referenced(v, node);
            if (m == kUndefined || !m_types.is(m_records, m, Entity::MeasureWithUnit))
                continue;
            const RecordView mv(m_records, m_types, m);
            const auto valueNode = mv.attribute(attr::ValueComponent);
            // -1 stands for a missing or non-numeric value and fails the test below, while an
            // uncertainty of 0 passes.
            const double value = valueNode ? mv.number(*valueNode).value_or(-1) : -1;
            // Read as a length, so an angle uncertainty comes back unresolved and is passed over.
            const Unit unit = this->unit(referenced(mv, mv.attribute(attr::UnitComponent)), true);
            if (!(value >= 0) || !unit.resolved())
                continue;
            // From the measure's unit through millimetres to the context's: 0.01 mm in an inch
            // context gives 0.01 * 1 / 25.4, about 0.00039.
            const double uncertainty = value * unit.factor / out.length.factor;
            if (!std::isfinite(uncertainty))
                continue;
            out.uncertainty = uncertainty;
            break;
        }
    }
    return out;
}

} // namespace kelvornis::step
