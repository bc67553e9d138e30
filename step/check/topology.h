#pragma once

// The topology of a file's boundary representations as written, checked by #id: every shell's
// faces, their bounds, loops, oriented edges and edges, read from the records' parameters
// (ISO 10303-42 attribute orders) and judged by the criteria of ISO 10303-59. What
// `kelvornis-cli check --topology` adds to check.
//
// - open_edge_loop (error): in an EDGE_LOOP, an oriented edge does not start where the one
//   before it ends (the first is compared with the last). At the oriented edge, within the loop.
// - open_closed_shell (error): an edge used by one face of a CLOSED_SHELL. At the edge, within
//   the shell.
// - inconsistent_adjacent_face_normals (error): an edge used twice in one shell, both times in
//   the same direction. At the edge, within the shell.
// - non_manifold_at_edge (error): an edge used three times or more in one shell. At the edge,
//   within the shell.
// - free_edge (warning, legal): an edge used by one face of an OPEN_SHELL.
// - wrongly_oriented_void (error): a void of a BREP_WITH_VOIDS whose orientation is .T.. At the
//   ORIENTED_CLOSED_SHELL, within the solid.
// - a face with more than one FACE_OUTER_BOUND (error), at the face.
// - a reference, in one of the attributes walked, to a record of a type that cannot stand
//   there (error), at the reference; a face_geometry that is no surface among them.
// - a value, in one of the attributes walked, that cannot stand there (error), at the value: no
//   reference where a record must be ('$', '*', a string), an orientation or same_sense that is
//   no .T. or .F., no list, or an empty one, where a list of records must be.
// - a record of the walk with too few or too many values for its type (error), at the first
//   value too many or at the ')' that ends the list too soon (each part of a complex instance
//   counted against its entity); a complex instance without the part of an attribute walked
//   (error), at the record.
// - a shell not judged for its edges, since the bound of work below was reached (warning,
//   legal: the file is not at fault); a shell whose edges used once are not judged since a
//   face of it is bounded by a loop that lists no edges, a POLY_LOOP (warning, legal).
//
// An oriented edge starts at its edge's start when its orientation is .T., else at its end. A
// face uses an edge along it when the bound's orientation equals the oriented edge's, flipped
// once more by an ORIENTED_FACE with .F.. Uses are counted per shell and edge: a seam (an edge
// twice in one loop, once each way) counts twice; a face bounded by a VERTEX_LOOP has no edges;
// edges that no face of a shell uses are not counted. A shell some of whose faces cannot be
// read whole (an undefined or wrongly typed reference or value, a POLY_LOOP) is not judged for
// edges used once: what is missing may be what uses them. A use whose direction is unknown (an
// orientation that is no .T. or .F.) counts, but not for the direction.
//
// Each record walked is read once; shells that share faces are each counted in full, up to a
// bound of work proportional to the file's references (beyond it the shells left are not
// counted, and each is named in a warning, see TopologyReport::shellsNotCounted). Nothing recurses
// on the file's data; wrong types, undefined references and cycles are read as far as they go.

#include "step/read/records.h"

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace kelvornis::step {

struct TopologyReport
{
    // The first maxDiagnostics, in text order.
    // Each at the subject's '#' (at the reference for a wrong type), with its subject (for a
    // wrong type: the record holding the reference) and, where it has one, the loop, shell or
    // solid it was found in.
    std::vector<Diagnostic> diagnostics;
    std::size_t errors = 0;
    std::size_t warnings = 0;
    // Of the warnings, those that stay warnings under --strict (see isLegal).
    std::size_t legalWarnings = 0;
    // What was walked.
    std::size_t shells = 0;
    std::size_t faces = 0;
    std::size_t edges = 0;
    // Shells whose edges were not counted because the work bound was reached (only where many
    // shells share the same faces).
    std::size_t shellsNotCounted = 0;
};

// Walks every shell, face, bound, loop and solid of the file. Needs no inverse table.
// O(records + bytes of the records walked). Throws std::bad_alloc. With releaseBehind, the
// text's pages are given back behind the records as they are read (see
// SourceText::releasePages), for a reader that holds the text only to read it once.
// With LinePlacing::Left the diagnostics' lines and columns are left 0, for a caller that counts
// the lines of all it shows in one pass (step/check.h).
TopologyReport checkTopology(const Records &records, std::size_t maxDiagnostics,
                             bool releaseBehind = false, LinePlacing lines = LinePlacing::Placed);

// The ISO 10303-59 criterion a fault stands for ("open_edge_loop"); empty for faults that
// stand for none. O(1), throws nothing.
std::string_view criterionOf(Fault fault);

} // namespace kelvornis::step
