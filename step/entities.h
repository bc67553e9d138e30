#pragma once

// The entities of ISO 10303-41, -42 and -43 that the topology check and the surface census read
// (faces, loops, edges, shells, solids, elementary surfaces, placements, representations,
// contexts and units): which of them a record is, and its attributes by name, in a simple
// record as in a complex instance.
//
// A simple record lists every attribute of its type, its supertypes' first, in the order of
// their declaration: ADVANCED_FACE(name, bounds, face_geometry, same_sense). A complex instance
// lists each entity's own attributes under that entity's name:
// (FACE(bounds) FACE_SURFACE(face_geometry, same_sense) REPRESENTATION_ITEM(name) ...).
// RecordView::attribute finds an attribute either way (PlainRecord::attribute: simple records).

#include "step/parameters.h"
#include "step/records.h"

#include <bitset>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace kelvornis::step {

#define KELVORNIS_STEP_ENTITIES(X)                                                                 \
    X(RepresentationItem, "REPRESENTATION_ITEM")                                                   \
    X(GeometricRepresentationItem, "GEOMETRIC_REPRESENTATION_ITEM")                                \
    X(TopologicalRepresentationItem, "TOPOLOGICAL_REPRESENTATION_ITEM")                            \
    X(Face, "FACE")                                                                                \
    X(FaceSurface, "FACE_SURFACE")                                                                 \
    X(AdvancedFace, "ADVANCED_FACE")                                                               \
    X(OrientedFace, "ORIENTED_FACE")                                                               \
    X(Subface, "SUBFACE")                                                                          \
    X(FaceBound, "FACE_BOUND")                                                                     \
    X(FaceOuterBound, "FACE_OUTER_BOUND")                                                          \
    X(Loop, "LOOP")                                                                                \
    X(Path, "PATH")                                                                                \
    X(EdgeLoop, "EDGE_LOOP")                                                                       \
    X(VertexLoop, "VERTEX_LOOP")                                                                   \
    X(PolyLoop, "POLY_LOOP")                                                                       \
    X(Edge, "EDGE")                                                                                \
    X(EdgeCurve, "EDGE_CURVE")                                                                     \
    X(OrientedEdge, "ORIENTED_EDGE")                                                               \
    X(SeamEdge, "SEAM_EDGE")                                                                       \
    X(Subedge, "SUBEDGE")                                                                          \
    X(Vertex, "VERTEX")                                                                            \
    X(VertexPoint, "VERTEX_POINT")                                                                 \
    X(ConnectedFaceSet, "CONNECTED_FACE_SET")                                                      \
    X(ClosedShell, "CLOSED_SHELL")                                                                 \
    X(OpenShell, "OPEN_SHELL")                                                                     \
    X(OrientedClosedShell, "ORIENTED_CLOSED_SHELL")                                                \
    X(OrientedOpenShell, "ORIENTED_OPEN_SHELL")                                                    \
    X(SolidModel, "SOLID_MODEL")                                                                   \
    X(ManifoldSolidBrep, "MANIFOLD_SOLID_BREP")                                                    \
    X(BrepWithVoids, "BREP_WITH_VOIDS")                                                            \
    X(FacetedBrep, "FACETED_BREP")                                                                 \
    X(ShellBasedSurfaceModel, "SHELL_BASED_SURFACE_MODEL")                                         \
    X(FaceBasedSurfaceModel, "FACE_BASED_SURFACE_MODEL")                                           \
    X(Representation, "REPRESENTATION")                                                            \
    X(Surface, "SURFACE")                                                                          \
    X(ElementarySurface, "ELEMENTARY_SURFACE")                                                     \
    X(Plane, "PLANE")                                                                              \
    X(CylindricalSurface, "CYLINDRICAL_SURFACE")                                                   \
    X(ConicalSurface, "CONICAL_SURFACE")                                                           \
    X(SphericalSurface, "SPHERICAL_SURFACE")                                                       \
    X(ToroidalSurface, "TOROIDAL_SURFACE")                                                         \
    X(DegenerateToroidalSurface, "DEGENERATE_TOROIDAL_SURFACE")                                    \
    X(BoundedSurface, "BOUNDED_SURFACE")                                                           \
    X(BSplineSurface, "B_SPLINE_SURFACE")                                                          \
    X(BSplineSurfaceWithKnots, "B_SPLINE_SURFACE_WITH_KNOTS")                                      \
    X(UniformSurface, "UNIFORM_SURFACE")                                                           \
    X(QuasiUniformSurface, "QUASI_UNIFORM_SURFACE")                                                \
    X(BezierSurface, "BEZIER_SURFACE")                                                             \
    X(RationalBSplineSurface, "RATIONAL_B_SPLINE_SURFACE")                                         \
    X(RectangularTrimmedSurface, "RECTANGULAR_TRIMMED_SURFACE")                                    \
    X(CurveBoundedSurface, "CURVE_BOUNDED_SURFACE")                                                \
    X(RectangularCompositeSurface, "RECTANGULAR_COMPOSITE_SURFACE")                                \
    X(SweptSurface, "SWEPT_SURFACE")                                                               \
    X(SurfaceOfLinearExtrusion, "SURFACE_OF_LINEAR_EXTRUSION")                                     \
    X(SurfaceOfRevolution, "SURFACE_OF_REVOLUTION")                                                \
    X(OffsetSurface, "OFFSET_SURFACE")                                                             \
    X(SurfaceReplica, "SURFACE_REPLICA")                                                           \
    X(OrientedSurface, "ORIENTED_SURFACE")                                                         \
    X(Placement, "PLACEMENT")                                                                      \
    X(Axis2Placement3d, "AXIS2_PLACEMENT_3D")                                                      \
    X(Point, "POINT")                                                                              \
    X(CartesianPoint, "CARTESIAN_POINT")                                                           \
    X(Direction, "DIRECTION")                                                                      \
    X(NamedUnit, "NAMED_UNIT")                                                                     \
    X(SiUnit, "SI_UNIT")                                                                           \
    X(ConversionBasedUnit, "CONVERSION_BASED_UNIT")                                                \
    X(LengthUnit, "LENGTH_UNIT")                                                                   \
    X(PlaneAngleUnit, "PLANE_ANGLE_UNIT")                                                          \
    X(MeasureWithUnit, "MEASURE_WITH_UNIT")                                                        \
    X(LengthMeasureWithUnit, "LENGTH_MEASURE_WITH_UNIT")                                           \
    X(PlaneAngleMeasureWithUnit, "PLANE_ANGLE_MEASURE_WITH_UNIT")                                  \
    X(UncertaintyMeasureWithUnit, "UNCERTAINTY_MEASURE_WITH_UNIT")                                 \
    X(RepresentationContext, "REPRESENTATION_CONTEXT")                                             \
    X(GeometricRepresentationContext, "GEOMETRIC_REPRESENTATION_CONTEXT")                          \
    X(GlobalUnitAssignedContext, "GLOBAL_UNIT_ASSIGNED_CONTEXT")                                   \
    X(GlobalUncertaintyAssignedContext, "GLOBAL_UNCERTAINTY_ASSIGNED_CONTEXT")

enum class Entity : std::uint8_t {
#define KELVORNIS_STEP_ENTITY_ENUM(id, name) id,
    KELVORNIS_STEP_ENTITIES(KELVORNIS_STEP_ENTITY_ENUM)
#undef KELVORNIS_STEP_ENTITY_ENUM
};
inline constexpr std::size_t kEntityCount = 0
#define KELVORNIS_STEP_ENTITY_COUNT(id, name) +1
    KELVORNIS_STEP_ENTITIES(KELVORNIS_STEP_ENTITY_COUNT)
#undef KELVORNIS_STEP_ENTITY_COUNT
    ;

// The entity's type name as files write it, "CARTESIAN_POINT". O(1), throws nothing.
std::string_view entityName(Entity entity);

// An attribute: the entity that declares it and its place among that entity's own attributes.
struct Attribute
{
    Entity owner;
    std::uint8_t index;
};

namespace attr {
inline constexpr Attribute Name{Entity::RepresentationItem, 0};
inline constexpr Attribute FaceBounds{Entity::Face, 0};
inline constexpr Attribute FaceGeometry{Entity::FaceSurface, 0};
inline constexpr Attribute FaceSameSense{Entity::FaceSurface, 1};
inline constexpr Attribute FaceElement{Entity::OrientedFace, 0};
inline constexpr Attribute FaceOrientation{Entity::OrientedFace, 1};
inline constexpr Attribute Bound{Entity::FaceBound, 0};
inline constexpr Attribute BoundOrientation{Entity::FaceBound, 1};
inline constexpr Attribute EdgeList{Entity::Path, 0};
inline constexpr Attribute LoopVertex{Entity::VertexLoop, 0};
inline constexpr Attribute EdgeStart{Entity::Edge, 0};
inline constexpr Attribute EdgeEnd{Entity::Edge, 1};
inline constexpr Attribute EdgeCurveSameSense{Entity::EdgeCurve, 1};
inline constexpr Attribute EdgeElement{Entity::OrientedEdge, 0};
inline constexpr Attribute EdgeOrientation{Entity::OrientedEdge, 1};
inline constexpr Attribute CfsFaces{Entity::ConnectedFaceSet, 0};
inline constexpr Attribute ClosedShellElement{Entity::OrientedClosedShell, 0};
inline constexpr Attribute ClosedShellOrientation{Entity::OrientedClosedShell, 1};
inline constexpr Attribute OpenShellElement{Entity::OrientedOpenShell, 0};
inline constexpr Attribute OpenShellOrientation{Entity::OrientedOpenShell, 1};
inline constexpr Attribute Outer{Entity::ManifoldSolidBrep, 0};
inline constexpr Attribute Voids{Entity::BrepWithVoids, 0};
inline constexpr Attribute SbsmBoundary{Entity::ShellBasedSurfaceModel, 0};
inline constexpr Attribute FbsmFaces{Entity::FaceBasedSurfaceModel, 0};
inline constexpr Attribute RepresentationItems{Entity::Representation, 1};
inline constexpr Attribute RepresentationContext{Entity::Representation, 2};
inline constexpr Attribute Position{Entity::ElementarySurface, 0};
inline constexpr Attribute CylinderRadius{Entity::CylindricalSurface, 0};
inline constexpr Attribute ConeRadius{Entity::ConicalSurface, 0};
inline constexpr Attribute ConeSemiAngle{Entity::ConicalSurface, 1};
inline constexpr Attribute SphereRadius{Entity::SphericalSurface, 0};
inline constexpr Attribute TorusMajorRadius{Entity::ToroidalSurface, 0};
inline constexpr Attribute TorusMinorRadius{Entity::ToroidalSurface, 1};
inline constexpr Attribute Location{Entity::Placement, 0};
inline constexpr Attribute Axis{Entity::Axis2Placement3d, 0};
inline constexpr Attribute RefDirection{Entity::Axis2Placement3d, 1};
inline constexpr Attribute Coordinates{Entity::CartesianPoint, 0};
inline constexpr Attribute DirectionRatios{Entity::Direction, 0};
inline constexpr Attribute SiPrefix{Entity::SiUnit, 0};
inline constexpr Attribute SiName{Entity::SiUnit, 1};
inline constexpr Attribute ConversionName{Entity::ConversionBasedUnit, 0};
inline constexpr Attribute ConversionFactor{Entity::ConversionBasedUnit, 1};
inline constexpr Attribute ValueComponent{Entity::MeasureWithUnit, 0};
inline constexpr Attribute UnitComponent{Entity::MeasureWithUnit, 1};
inline constexpr Attribute UncertaintyName{Entity::UncertaintyMeasureWithUnit, 0};
inline constexpr Attribute Units{Entity::GlobalUnitAssignedContext, 0};
inline constexpr Attribute Uncertainty{Entity::GlobalUncertaintyAssignedContext, 0};
} // namespace attr

// The names of the attributes a simple record of the entity lists, in order ("name",
// "edge_start", "edge_end", "edge_element", "orientation" for an ORIENTED_EDGE); those the entity
// declares itself, as its part of a complex instance lists them; the name of one. O(1), throws
// nothing.
std::span<const std::string_view> attributeNames(Entity entity);
std::span<const std::string_view> ownAttributeNames(Entity entity);
std::string_view attributeName(Attribute a);

using EntitySet = std::bitset<kEntityCount>;

// Which of the entities above each type of a file is: a simple type is its entity and that
// entity's supertypes; a complex instance's combination is what each of its parts is. Other
// types are none of them; but a simple type named "..._REPRESENTATION" (a subtype of
// representation in some schema) counts as a REPRESENTATION, and one named "..._SURFACE" as a
// SURFACE (of attributes unknown). O(types) to build, then O(1).
class EntityTypes
{
public:
    // O(types + their parts); throws only std::bad_alloc.
    explicit EntityTypes(const Records &records);

    // The entities the type is (type below records.typeCount()). O(1), throws nothing.
    const EntitySet &of(TypeId type) const { return m_sets[type]; }
    // Whether record r is an entity. O(1), throws nothing.
    bool is(const Records &records, RecordIndex r, Entity entity) const
    {
        return m_sets[records.type(r)].test(static_cast<std::size_t>(entity));
    }
    // Whether the type is complex (a combination of parts).
    bool isComplex(TypeId type) const { return m_complex[type] != 0; }
    // The known simple entity a simple type is; nullopt for a complex or unknown one.
    std::optional<Entity> simple(TypeId type) const;

private:
    ByType<EntitySet> m_sets;
    ByType<std::uint8_t> m_complex;
    ByType<std::int16_t> m_simple; // -1: none
};

// The parameters of one record, read for its attributes.
class RecordView
{
public:
    // Parses record r's parameters (ParameterView::parse): O(bytes of the record); never throws
    // for what the record holds, only std::bad_alloc. records and types must outlive the view.
    RecordView(const Records &records, const EntityTypes &types, RecordIndex r);

    RecordIndex record() const { return m_record; }
    const ParameterView &view() const { return m_view; }
    // The node of the attribute; nullopt when the record has no such attribute (another type,
    // too few parameters, no part of that entity).
    std::optional<std::uint32_t> attribute(Attribute a) const;

    // Readers of a node. A value of the wrong kind gives nullopt.
    // Reference: the number, as written.
    std::optional<std::uint64_t> reference(std::uint32_t node) const;
    // Reference: the record it resolves to, from the reader's table of the record's references;
    // kUndefined for a number no record defines, and for a node that is no reference. O(1) for
    // nodes asked in their order, else O(nodes).
    RecordIndex target(std::uint32_t node) const;
    // Enumeration .T. or .F.
    std::optional<bool> boolean(std::uint32_t node) const;
    // A number, or a typed number such as LENGTH_MEASURE(2.5).
    std::optional<double> number(std::uint32_t node) const;
    // The children of a List node; empty for any other node.
    std::vector<std::uint32_t> items(std::uint32_t node) const;
    // The List node of the record's values (a simple record), or of its part of that entity (a
    // complex instance); nullopt for a complex instance without such a part. O(parts).
    std::optional<std::uint32_t> valueList(Entity part) const;
    // How many values that list holds. O(values).
    std::optional<std::size_t> parameterCount(Entity part) const;
    // The node's bytes as written. O(1).
    std::string_view text(std::uint32_t node) const;

private:
    const Records *m_records;
    RecordIndex m_record;
    ParameterView m_view;
    // The last node target() was asked for, and how many references come before it.
    mutable std::uint32_t m_cursorNode = 0;
    mutable std::uint32_t m_cursorOrdinal = 0;
    std::optional<Entity> m_simple; // the type of a simple record, when known
    bool m_complex = false;
};

// The parameters of a simple record written plainly, read without building a parameter tree and
// into buffers kept from one record to the next: what a walk over many small records (edges,
// loops, faces, surfaces, points) reads. Plainly is: "#12=EDGE_CURVE('',#5,#6,#7,.T.);", a known
// simple type in upper case, its values separated by single commas, each a reference, an
// enumeration in upper case, '$', '*', a string of printable ASCII without '\', a number as the
// tokenizer reads it without a fault ("2.5", "-1.E-3", "12"), or a list of those; blanks and
// line ends between the tokens. Of such a record it reads what RecordView reads (the same nodes,
// at the same offsets, resolving to the same records, with the same numbers); any other record
// (a complex instance, a comment, a typed value, a list in a list, anything faulty) it declines,
// for RecordView to read.
class PlainRecord
{
public:
    // Reads record r; false when r is not written plainly. O(length of the record).
    bool read(const Records &records, const EntityTypes &types, RecordIndex r);

    RecordIndex record() const { return m_record; }
    // As RecordView::attribute: the node of the attribute, nullopt when the record has none.
    std::optional<std::uint32_t> attribute(Attribute a) const;
    ParamKind kind(std::uint32_t node) const { return m_nodes[node].kind; }
    // The offset of the node's first byte in the text.
    std::uint64_t begin(std::uint32_t node) const { return m_nodes[node].begin; }
    std::uint32_t firstChild(std::uint32_t node) const { return node + 1; }
    std::uint32_t end(std::uint32_t node) const { return m_nodes[node].next; }
    // As RecordView::target and RecordView::boolean, in O(1).
    RecordIndex target(std::uint32_t node) const { return m_nodes[node].target; }
    std::optional<bool> boolean(std::uint32_t node) const
    {
        if (m_nodes[node].kind != ParamKind::Enumeration || m_nodes[node].truth < 0)
            return std::nullopt;
        return m_nodes[node].truth == 1;
    }
    // As RecordView::number for an Integer or Real node (nullopt for any other), in
    // O(digits).
    std::optional<double> number(std::uint32_t node) const;
    // How many values the record's list holds, the node of the k-th, and the offset of the ')'
    // that ends the list. O(1).
    std::size_t parameterCount() const { return m_top.size(); }
    std::uint32_t parameter(std::size_t k) const { return m_top[k]; }
    std::uint64_t listClose() const { return m_close; }
    // The node's bytes as written (a list: its '('). O(1).
    std::string_view text(std::uint32_t node) const
    {
        return m_text.substr(static_cast<std::size_t>(m_nodes[node].begin), m_nodes[node].length);
    }

private:
    struct Node
    {
        ParamKind kind;
        std::int8_t truth;  // Enumeration: 1 for .T., 0 for .F., -1 for any other
        std::uint32_t next; // the index after the node's subtree
        std::uint64_t begin;
        RecordIndex target;   // Reference: the record it resolves to; else kUndefined
        std::uint32_t length; // of its bytes (a list: its '(')
    };
    std::string_view m_text;
    RecordIndex m_record = kUndefined;
    Entity m_simple = Entity::RepresentationItem;
    std::vector<Node> m_nodes;         // the values in the record's list, in order, lists first
    std::vector<std::uint32_t> m_top;  // the nodes of the record's list itself
    std::vector<std::uint32_t> m_refs; // the Reference nodes, in order
    std::uint64_t m_close = 0;         // the offset of the list's ')'
};

// "a CARTESIAN_POINT", "an EDGE_LOOP", "a (A B C)": a type named in a message; for the type of
// records whose type could not be read ("?"), "a record whose type cannot be read".
std::string withArticle(std::string_view typeName);
// The same as a word of a fault's arguments, for each front end to word. Throws std::bad_alloc.
FaultArgument typeWord(std::string_view typeName);

} // namespace kelvornis::step
