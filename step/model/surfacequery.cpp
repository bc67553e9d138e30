/*
 * Turns a query's names and lengths into census options; the first bad value throws, so a caller
 * gets complete options or none.
 */
#include "step/model/surfacequery.h"

#include "core/exceptions.h"

#include <cmath>

namespace kelvornis::step {

namespace {

std::optional<double> lengthOf(const std::optional<GivenLength> &given, const char *name)
{
    // Absent differs from 0: without a tolerance the census falls back to the file's uncertainty
    // or its default, while 0 demands an exact match.
    if (!given)
        return std::nullopt;
    const double x = given->value;
    // Negated so that NaN, which fails every comparison, is refused too.
    if (!(x >= 0) || std::isinf(x))
        throw EArgumentError(EArgumentError::Code::NegativeLength, {name, given->written});
    return x;
}

} // namespace

SurfaceOptions surfaceOptionsOf(const SurfaceQuery &query)
{
    SurfaceOptions options;
    for (const std::string &list : query.kinds) {
        std::size_t start = 0;
        for (;;) {
            const std::size_t comma = list.find(',', start);
            // For "plane,cone" this takes 5 characters from 0, then the rest from 6. An empty
            // entry, as after a trailing comma, is refused as unknown.
            const std::string k = list.substr(start, comma - start);
            const std::optional<SurfaceKind> named = surfaceKindNamed(k);
            if (!named)
                throw EArgumentError(EArgumentError::Code::UnknownSurfaceKind, {k});
            options.kinds.push_back(*named);
            if (comma == std::string::npos)
                break;
            start = comma + 1;
        }
    }
    if (query.unit != "mm" && query.unit != "file")
        throw EArgumentError(EArgumentError::Code::UnknownUnit, {query.unit});
    options.fileUnits = query.unit == "file";
    // Not converted: the census compares lengths after scaling faces to the chosen unit.
    options.diameter = lengthOf(query.diameter, "diameter");
    options.tolerance = lengthOf(query.tolerance, "tolerance");
    options.holes = query.holes;
    options.releaseBehind = query.releaseBehind;
    return options;
}

} // namespace kelvornis::step
