#pragma once

// The presentation a file writes (ISO 10303-46): the colours of its solids, shells, faces and
// curves, their transparency, and its layers, by #id.
//
// A STYLED_ITEM (or an OVER_RIDING_STYLED_ITEM, which replaces the style of the one it names for
// its item) gives its item styles through PRESENTATION_STYLE_ASSIGNMENTs: a surface colour through
// SURFACE_STYLE_USAGE -> SURFACE_SIDE_STYLE -> SURFACE_STYLE_FILL_AREA -> FILL_AREA_STYLE ->
// FILL_AREA_STYLE_COLOUR, or a SURFACE_STYLE_RENDERING's colour (with a SURFACE_STYLE_TRANSPARENT
// among its properties); a curve colour through CURVE_STYLE. A colour is a COLOUR_RGB or a
// DRAUGHTING_PRE_DEFINED_COLOUR by its name. The styled items that a presentation representation
// (MECHANICAL_DESIGN_GEOMETRIC_PRESENTATION_REPRESENTATION, ...) lists are the same records: it
// is named with them.
//
// A colour given to a representation, a solid or a shell holds for what is inside it that has
// none of its own, the nearest one counting: a face's own colour over its shell's, the shell's
// over its solid's, the solid's over its representation's; a tessellated solid's or shell's
// holds for its tessellated faces. A face of an ORIENTED_FACE is its face element; an
// ORIENTED_CLOSED_SHELL stands for its shell.
//
// Layers: each PRESENTATION_LAYER_ASSIGNMENT with its items as written.
//
// Read from the records of these entities, found by type, and the solids, shells and faces under
// styled ones: O(records + bytes of the records walked). Faults (a styled item naming nothing, a
// style that cannot be read) are kept as data with their record, for each front end to word.

#include "step/read/records.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace kelvornis::step {

struct Colour
{
    RecordIndex record = kUndefined;
    // 0 to 1 each.
    double red = 0, green = 0, blue = 0;
    // The COLOUR_RGB's name, or the pre-defined colour's ("red").
    std::string name;
};

enum class StyleFault : std::uint8_t {
    // record: the styled item; args: the number it names as its item, "" for none.
    ItemNotDefined,
    // record: the styled item; args: the record that cannot be read ("#12"), why.
    StyleUnreadable,
};

struct StyleDiagnostic
{
    StyleFault fault;
    RecordIndex record = kUndefined;
    std::vector<std::string> args;
};

// One styled item as written.
struct ItemStyle
{
    RecordIndex styledItem = kUndefined;
    RecordIndex item = kUndefined;
    RecordIndex overridden = kUndefined;   // the styled item an overriding one replaces
    std::vector<RecordIndex> context;      // a context-dependent override's context
    RecordIndex presentation = kUndefined; // the presentation representation listing it
    std::optional<Colour> surface;
    std::optional<double> transparency; // 0 opaque to 1 clear
    std::string side;                   // "BOTH", "POSITIVE", "NEGATIVE"; "" without a surface
    std::optional<Colour> curve;
};

// The style in effect for one solid, shell, face or other styled item.
struct ItemColour
{
    RecordIndex item = kUndefined;
    std::size_t style = 0; // index into StyleReport::styles
    // The solid, shell or representation it inherits from; kUndefined for its own style.
    RecordIndex inheritedFrom = kUndefined;
};

struct Layer
{
    RecordIndex record = kUndefined;
    std::string name, description;
    std::vector<RecordIndex> items;     // as written; kUndefined for a number no record defines
    std::vector<std::uint64_t> numbers; // the items' numbers, as written
};

struct StyleReport
{
    std::vector<ItemStyle> styles; // in file order
    std::vector<ItemColour> items; // by item, in file order
    std::vector<Layer> layers;     // in file order
    std::vector<StyleDiagnostic> diagnostics;
};

// Reads the presentation. With releaseBehind, the text's pages are given back now and then as
// the records are read (see SourceText::releasePages), for a reader that holds the text only to
// read it once. Throws std::bad_alloc only.
StyleReport readStyles(const Records &records, bool releaseBehind = false);

} // namespace kelvornis::step
