#pragma once

// What a front end asks of the surface census (kelvornis-cli surfaces, File.surfaces()), checked
// in one place: kinds and the unit by name, lengths as given. Each front end only converts its
// arguments into a SurfaceQuery and words the errors; surveySurfaces does the work.

#include "step/model/surfaces.h"

#include <optional>
#include <string>
#include <vector>

namespace kelvornis::step {

// A length as the caller was given it: its value, and how it was written, for the message that
// refuses it ("-1.0", as the caller's user wrote it).
struct GivenLength
{
    double value = 0;
    std::string written;
};

struct SurfaceQuery
{
    // Kinds by name: "plane", "cylinder", "cone", "sphere", "torus", each entry also a list of
    // them separated by commas ("plane,cone"). All kinds when empty.
    std::vector<std::string> kinds;
    std::optional<GivenLength> diameter;
    std::optional<GivenLength> tolerance;
    bool holes = false;
    // "mm" (millimetres and degrees) or "file" (as the file writes them).
    std::string unit = "mm";
    bool releaseBehind = false; // see SurfaceOptions
};

// The census's options for query, checked in the order of its members: kinds, unit, diameter,
// tolerance. Throws EArgumentError: UnknownSurfaceKind {kind}, UnknownUnit {unit},
// NegativeLength {"diameter" or "tolerance", as written} for a length below 0, NaN or infinite.
SurfaceOptions surfaceOptionsOf(const SurfaceQuery &query);

} // namespace kelvornis::step
