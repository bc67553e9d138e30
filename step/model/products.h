#pragma once

// The product structure a file writes (ISO 10303-41 and -44): each PRODUCT_DEFINITION with its
// PRODUCT_DEFINITION_FORMATION and PRODUCT (id, name, description), its shape representations
// (through PRODUCT_DEFINITION_SHAPE and SHAPE_DEFINITION_REPRESENTATION, and the
// representations those relate to without a transformation or map by MAPPED_ITEM) with the
// solids and shells in them and their units; and the assembly uses between definitions
// (NEXT_ASSEMBLY_USAGE_OCCURRENCE and the other kinds of ASSEMBLY_COMPONENT_USAGE), each with its
// placement: a CONTEXT_DEPENDENT_SHAPE_REPRESENTATION whose REPRESENTATION_RELATIONSHIP_WITH_
// TRANSFORMATION holds an ITEM_DEFINED_TRANSFORMATION, or else a MAPPED_ITEM of the parent's
// representation that maps the child's. The other PRODUCT_DEFINITION_RELATIONSHIPs (a make-from
// option, a higher-level usage, a plain relationship) are kept as relations: they are no uses.
//
// What the tree, the parts list, the window's product dock and the properties read. Read from
// the records of these entities only, found by type (no inverse table needed): O(records + bytes
// of the records walked).
//
// Faults of the structure are kept as data (a code, the record, its arguments), for each front
// end to word: a use naming a record that is no product definition, a cycle of uses, a shape
// representation with solids or shells that no product reaches (and that is no shape of another
// property, such as a shape aspect's), a definition whose formation or product is missing, a
// placement that cannot be read. Nothing is left out for a fault: a use
// that closes a cycle is kept (and not followed), definitions that only a cycle reaches become
// roots too.

#include "step/read/records.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace kelvornis::step {

inline constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();

// Row-major, mapping a child's coordinates to its parent's; lengths in millimetres.
using Matrix4 = std::array<double, 16>;
inline constexpr Matrix4 kIdentity{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
Matrix4 multiply(const Matrix4 &a, const Matrix4 &b);

enum class StructureFault : std::uint8_t {
    // record: the use; args: which end ("relating" or "related"), the number it names, the type
    // of the record there ("" when no record defines it).
    UsageNotDefinition,
    // record: the use that closes the cycle; args: the definitions around it, "#1 -> #5 -> #1".
    UsageCycle,
    // record: the shape representation; args: none.
    ShapeWithoutProduct,
    // record: the definition; args: what is missing ("formation" or "product"), the number
    // named ("" when none is), the type of the record there ("" when none).
    DefinitionWithoutProduct,
    // record: the use; args: the record read for the placement, why it cannot be read.
    PlacementUnreadable,
};

struct StructureDiagnostic
{
    StructureFault fault;
    RecordIndex record = kUndefined;
    std::vector<std::string> args;
};

struct ShapeRepresentation
{
    RecordIndex record = kUndefined;
    std::string type;
    std::string name;
    RecordIndex context = kUndefined;
    // The context's length unit ("mm", "inch") and millimetres per unit; 0 with the problem
    // said when it cannot be resolved.
    std::string lengthUnit;
    double millimetres = 0;
    std::string unitProblem;
    // Items that are solids (B-rep and tessellated solids) and shells (the shells of surface
    // models, shells and tessellated shells as items), in the order of the items.
    std::vector<RecordIndex> solids;
    std::vector<RecordIndex> shells;
    // Items that are MAPPED_ITEMs.
    std::vector<RecordIndex> mappedItems;
    // Which definition reaches it; kNone for none.
    std::size_t definition = kNone;
};

struct ProductDefinition
{
    RecordIndex definition = kUndefined;
    RecordIndex formation = kUndefined;
    RecordIndex product = kUndefined;
    std::string definitionId;          // PRODUCT_DEFINITION.id
    std::string version;               // PRODUCT_DEFINITION_FORMATION.id
    std::string id, name, description; // of the PRODUCT
    // Indices into ProductStructure::shapes: the ones its own shape definitions name first, then
    // those reached from them.
    std::vector<std::size_t> shapes;
    // Indices into ProductStructure::usages: its uses of children, in file order.
    std::vector<std::size_t> children;
    // Its uses whose child is no product definition (each a fault), in file order.
    std::vector<std::size_t> unresolved;
    std::size_t usedBy = 0; // how many uses name it as the child
};

struct Usage
{
    RecordIndex record = kUndefined;
    std::string type; // "NEXT_ASSEMBLY_USAGE_OCCURRENCE"
    std::string id, name, description, referenceDesignator;
    // Indices into ProductStructure::definitions; kNone where it names no definition.
    std::size_t parent = kNone;
    std::size_t child = kNone;
    // How many of the child one use stands for: 1, or a quantified use's quantity.
    double quantity = 1;
    // The placement of the child in the parent (identity when none is written; placed says
    // whether one was), and the record it was read from (a CONTEXT_DEPENDENT_SHAPE_
    // REPRESENTATION or a MAPPED_ITEM).
    Matrix4 placement = kIdentity;
    bool placed = false;
    RecordIndex placementRecord = kUndefined;
    RecordIndex transformation = kUndefined; // the ITEM_DEFINED_TRANSFORMATION, when one
    // Whether following it would close a cycle of uses: the tree does not follow it.
    bool closesCycle = false;
};

// A PRODUCT_DEFINITION_RELATIONSHIP that is no assembly use.
struct Relation
{
    RecordIndex record = kUndefined;
    std::string type;
    std::string id, name;
    std::size_t relating = kNone;
    std::size_t related = kNone;
};

struct ProductStructure
{
    std::vector<ProductDefinition> definitions; // in file order
    std::vector<Usage> usages;                  // in file order
    std::vector<Relation> relations;
    std::vector<ShapeRepresentation> shapes; // every shape representation, in file order
    // Definitions no use names as the child, in file order; then one of each set of
    // definitions that only a cycle of uses reaches.
    std::vector<std::size_t> roots;
    std::vector<StructureDiagnostic> diagnostics; // in the order of their records
    // Every PROPERTY_DEFINITION (a PRODUCT_DEFINITION_SHAPE among them), in file order, with the
    // record its definition attribute names (kUndefined for none): what the property, or the
    // shape, is of.
    struct PropertyDefinitionOf
    {
        RecordIndex record = kUndefined;
        RecordIndex of = kUndefined;
    };
    std::vector<PropertyDefinitionOf> propertyDefinitions;

    // The definition of a PRODUCT_DEFINITION record; kNone for none. O(log definitions).
    std::size_t definitionOf(RecordIndex r) const;
    // What the PROPERTY_DEFINITION record r is of (kUndefined for nothing); nullopt for a record
    // that is none. O(log property definitions).
    std::optional<RecordIndex> propertyOf(RecordIndex r) const;
};

// Reads the product structure. With releaseBehind, the text's pages are given back after each
// walk over the records (see SourceText::releasePages), for a reader that holds the text only
// to read it once. Throws std::bad_alloc only.
ProductStructure readProductStructure(const Records &records, bool releaseBehind = false);

// One occurrence of a definition in the expanded tree, in depth-first order.
struct Occurrence
{
    std::size_t definition = kNone;
    std::size_t usage = kNone;  // the use that placed it; kNone for a root
    std::size_t parent = kNone; // index of the parent occurrence
    std::size_t depth = 0;
    Matrix4 absolute = kIdentity; // in the root's coordinates
    // Its children are not listed: the use closes a cycle, or the tree was cut at its limit
    // (its definition is expanded at an earlier occurrence).
    bool cycle = false;
    bool cut = false;
    std::vector<std::size_t> children;
};

struct OccurrenceTree
{
    std::vector<Occurrence> nodes;
    std::vector<std::size_t> roots;
    // Whether the expansion would have held more than the limit: then each definition's children
    // are listed at its first occurrence only, and later ones are cut.
    bool limited = false;
};

// The tree from the roots, each use followed (but those that close a cycle). Expands fully when
// the tree holds at most limit occurrences. O(occurrences); throws std::bad_alloc.
OccurrenceTree expandTree(const ProductStructure &structure, std::size_t limit = 1'000'000);

struct BomLine
{
    std::size_t definition = kNone;
    double quantity = 0;   // how many of it all roots together use (a root counts 1)
    bool assembly = false; // it uses children itself
};

// The flat parts list: every definition the tree reaches, with the product of the quantities
// along each path from a root, summed over the paths; in the order of first appearance in the
// tree. O(definitions + uses); throws std::bad_alloc.
std::vector<BomLine> billOfMaterials(const ProductStructure &structure);

} // namespace kelvornis::step
