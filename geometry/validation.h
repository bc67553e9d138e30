#pragma once

// The validation properties of a file checked against its geometry: volume and surface area by
// Open CASCADE's global properties of the transferred solids, their centre of volume (or of the
// surface, for shells and tessellated geometry), their bounding box, each from the closure of
// the solid alone (as the 3D view cuts it out, see scope.h); the number of children from the
// product structure. No Open CASCADE type shows here: validation.cpp includes its headers.

#include "step/model/products.h"
#include "step/model/properties.h"
#include "step/read/records.h"

#include <array>
#include <string>
#include <vector>

namespace kelvornis::geometry {

// The figures of some solids, shells or tessellated items together, in millimetres.
struct Figures
{
    bool ok = false;
    std::string problem; // why they could not be computed (English)
    double volume = 0;
    double area = 0;
    std::array<double, 3> centroid{};        // of the volume (of the surface where none)
    std::array<double, 3> surfaceCentroid{}; // of the surface
    std::array<double, 3> min{}, max{};
    bool hasVolume = false; // some closed solid contributed
};

struct PlacedItem
{
    step::RecordIndex item = step::kUndefined; // a solid, shell or tessellated item
    step::Matrix4 placement = step::kIdentity; // into the coordinates the figures are in (mm)
    double count = 1; // how many of it stand there (a quantified use's quantity)
};

// At most this many placed items are computed for one property (an assembly's parts): beyond
// it the figures are not computed, and the problem says so.
inline constexpr std::size_t kMaxPlacedItems = 100'000;

// Computes the figures of the items placed. records must be read with the inverse table. One
// kernel transfer at a time in the process. Never throws for what the file holds (the problem
// says why); std::bad_alloc.
Figures figuresOf(const step::Records &records, const std::vector<PlacedItem> &items);

// The tolerances a check allows: relative for volume and area, relative to the shape's box
// diagonal for points; never less than the representation context's length uncertainty.
inline constexpr double kRelativeTolerance = 1e-3;

struct ValidationCheck
{
    std::size_t property = 0;                  // index into PropertyReport::properties
    std::size_t representation = 0;            // into its representations
    step::RecordIndex item = step::kUndefined; // the item stating the value (the first corner)
    step::Quantity quantity = step::Quantity::None;
    std::vector<double> stated;   // in the item's unit (bounding box: min x y z, max x y z)
    std::vector<double> computed; // the same, from the geometry
    std::string unit;
    double difference = 0; // |stated - computed|, for points the largest distance
    double tolerance = 0;
    std::string toleranceRule; // "0.1% of the value", "0.1% of the box diagonal", "uncertainty"
    bool checked = false;      // false: problem says why it could not be computed
    bool agrees = false;
    std::string problem;
};

// Checks every validation item of the report's geometric, tessellated and assembly validation
// properties: a geometric one against the exact geometry (B-rep solids and shells), a
// tessellated one against the file's triangles, of the definition the property is for
// (an assembly's: its parts placed by the tree). records must be read with the inverse table.
std::vector<ValidationCheck> validateProperties(const step::Records &records,
                                                const step::ProductStructure &structure,
                                                const step::PropertyReport &report);

} // namespace kelvornis::geometry
