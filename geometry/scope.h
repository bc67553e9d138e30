#pragma once

// What the 3D view shows for a record, found in the reader's tables without a geometry kernel:
// the solid (or shell, or representation) that holds the record, the context that gives its
// units, and what of it the record stands for (faces, edges, vertices). Also the text handed to
// the kernel: the closure of what is shown, numbered afresh from 1 so that any file's numbers
// (up to 2^64, or defined twice) reach the kernel as small ones.

#include "core/exceptions.h"
#include "step/read/records.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kelvornis::geometry {

using step::RecordIndex;

// Where a record stands in a boundary representation, by its type.
enum class Role {
    Other,          // geometry, or nothing of a B-rep (a product, a unit)
    Representation, // a shape representation
    Solid,          // a solid, or a model made of shells
    Shell,
    Face,
    Tessellated, // a face given by the file's own triangles
    Bound,       // a face bound or a loop
    Edge,        // an oriented edge or an edge
    Vertex,
};

Role roleOf(const step::Records &records, RecordIndex r);

struct Scope
{
    // What the kernel transfers: one solid, shell or face, or the selected representation.
    RecordIndex root = step::kUndefined;
    Role rootRole = Role::Other;
    // The representation that holds root and the context of its items (units); kUndefined when
    // none was found (the kernel's default unit, the millimetre, then applies).
    RecordIndex representation = step::kUndefined;
    RecordIndex context = step::kUndefined;
    // Roots the record lies in besides root (shown: the first of them).
    std::size_t otherRoots = 0;
    // What the selected record stands for, to be highlighted.
    std::vector<RecordIndex> faces;
    std::vector<RecordIndex> edges;
    std::vector<RecordIndex> vertices;
    // The faces of what is shown, counted in the reader's tables.
    std::size_t faceCount = 0;            // of the B-rep
    std::size_t tessellatedFaceCount = 0; // given by their triangles
    // What is shown is the file's own triangles (a tessellated solid, shell, face or a
    // representation of them), drawn as they are, without the kernel.
    bool tessellated = false;
    // Why nothing can be shown, for each front end to word; none when root is set.
    std::optional<EFailure> problem;
};

// The scope of record r. The records must be read with the inverse table. Walks up through the
// users of r and down through the closure of its root: O(records / 64 + the records walked).
// Throws EOutOfMemory.
Scope scopeOf(const step::Records &records, RecordIndex r);

// The text the kernel reads for scope: the header of the file, the closure of root (and of the
// context), and, when root is no representation but a representation was found, one record more
// that is a representation of root alone in that context, so that the kernel applies its units.
struct SceneText
{
    std::string text;
    // The record that stands for the selection in the text (its new number): the kernel
    // transfers it.
    std::uint64_t transferNumber = 0;
    // The original record of each new number (index: number - 1); kUndefined for the added
    // representation.
    std::vector<RecordIndex> original;
};
SceneText sceneText(const step::Records &records, const Scope &scope);

} // namespace kelvornis::geometry

namespace kelvornis::geometry {

// The edges of text's shape that the topology check finds at fault (free edges, edges of a
// closed shell used once, used the same way twice or more than twice), as records of the file
// (SceneText::original). O(bytes of the text).
std::vector<RecordIndex> faultyEdges(const SceneText &scene);

} // namespace kelvornis::geometry
