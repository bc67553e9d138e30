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
// EntityTypes::attribute finds an attribute either way.

#include "step/read/attributes.h"
#include "step/read/parameters.h"
#include "step/read/records.h"

#include <bitset>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace kelvornis::step {

// clang-format off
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
// clang-format on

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
    // The node of attribute a in the record v has read; nullopt when the record has no such
    // attribute (another type, too few parameters, no part of that entity). O(parts +
    // attributes), throws nothing.
    std::optional<std::uint32_t> attribute(const RecordReader &v, Attribute a) const
    {
        // The node as a number in a register, the optional made here: an optional returned
        // through memory costs the walks a stall at every attribute.
        const std::uint32_t node = attributeNode(v, a);
        return node == kNoNode ? std::nullopt : std::optional(node);
    }

private:
    static constexpr std::uint32_t kNoNode = 0xFFFFFFFFu;
    // attribute(v, a), kNoNode for none.
    std::uint32_t attributeNode(const RecordReader &v, Attribute a) const;

    ByType<EntitySet> m_sets;
    ByType<std::uint8_t> m_complex;
    ByType<std::int16_t> m_simple; // -1: none
};

// The one record reader (step/attributes.h) that asks for attributes by the entities above.
class RecordView : public RecordReader
{
public:
    // For a walk that reads one record after another (read). types must outlive the view.
    explicit RecordView(const EntityTypes &types) : m_types(&types) {}
    // Reads record r: O(bytes of the record); never throws for what the record holds, only
    // std::bad_alloc. records and types must outlive the view.
    RecordView(const Records &records, const EntityTypes &types, RecordIndex r)
        : RecordReader(records, r)
        , m_types(&types)
    {}

    // The node of the attribute; nullopt when the record has no such attribute (another type,
    // too few parameters, no part of that entity). O(parts + attributes).
    std::optional<std::uint32_t> attribute(Attribute a) const
    {
        return m_types->attribute(*this, a);
    }
    // The List node of the record's values (a simple record), or of its part of that entity (a
    // complex instance); nullopt for a complex instance without such a part. O(parts).
    std::optional<std::uint32_t> valueList(Entity part) const;
    // How many values that list holds (0 for a simple record without one). O(values).
    std::optional<std::size_t> parameterCount(Entity part) const;

private:
    const EntityTypes *m_types;
};

// "a CARTESIAN_POINT", "an EDGE_LOOP", "a (A B C)": a type named in a message; for the type of
// records whose type could not be read ("?"), "a record whose type cannot be read".
std::string withArticle(std::string_view typeName);
// The same as a word of a fault's arguments, for each front end to word. Throws std::bad_alloc.
FaultArgument typeWord(std::string_view typeName);

} // namespace kelvornis::step
