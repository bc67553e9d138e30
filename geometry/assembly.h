#pragma once

// What the 3D view shows of a product: the solids and shells of its definition, or, for an
// assembly, those of its parts, each placed by the tree's transforms and drawn once per use;
// and the file's colours on the faces of any mesh (the face's own style, else its shell's, else
// its solid's, else its representation's; no style: the view's grey).

#include "geometry/tessellation.h"
#include "step/model/products.h"
#include "step/model/styles.h"
#include "step/read/records.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace kelvornis::geometry {

// At most this many placed solids are drawn for one product: beyond it the plan says so.
inline constexpr std::size_t kMaxPlacedSolids = 20'000;

struct PlacedSolid
{
    RecordIndex item = step::kUndefined;       // a solid, shell or tessellated item
    step::Matrix4 placement = step::kIdentity; // into the product's coordinates (mm)
    std::size_t scope = 0;                     // into AssemblyPlan::scopes
};

struct AssemblyPlan
{
    std::size_t definition = step::kNone; // into ProductStructure::definitions
    RecordIndex definitionRecord = step::kUndefined;
    std::vector<PlacedSolid> placed; // in the order of the tree
    // Each item drawn once, meshed once: its scope.
    std::vector<Scope> scopes;
    std::size_t faceCount = 0; // faces drawn, counted once per use
    // Why nothing can be shown; none when placed is not empty.
    std::optional<EFailure> problem;
};

// Whether r is a record productDefinitionOf() may find a definition for: one of the types
// named there (a complex instance by any of its parts). O(parts of its type).
bool isProductRecord(const step::Records &records, RecordIndex r);

// The definition a product record stands for: a PRODUCT_DEFINITION itself, its PRODUCT or
// formation, its PRODUCT_DEFINITION_SHAPE; also an assembly's shape representation that holds
// no solid or shell of its own. kNone for any other record. O(definitions + log shapes).
std::size_t productDefinitionOf(const step::Records &records,
                                const step::ProductStructure &structure, RecordIndex r);

// The solids of definition d placed (a use that closes a cycle is not followed; a definition
// with solids of its own is drawn with those, its uses not followed, as the validation counts
// it). records must be read with the inverse table. O(occurrences + the records walked).
AssemblyPlan planAssembly(const step::Records &records, const step::ProductStructure &structure,
                          std::size_t d);

// The plan's solids meshed, each once, and copied to each of its placements: one mesh with a
// part per placement, the faces of each in its order. Items that cannot be meshed are named in
// the notes, the others drawn. Throws EAbort when cancelled, Exception when no item could be
// meshed.
Tessellation tessellateAssembly(const step::Records &records, const AssemblyPlan &plan,
                                const TessellationOptions &options = {});

// Gives each face of mesh its surface colour in the file, where it has one. O(faces log items).
void colourFaces(Tessellation &mesh, const step::StyleReport &styles);

} // namespace kelvornis::geometry
