/*
 * Knows where each attribute of the listed STEP entities stands in a record, and which of those
 * entities a file's types are. The declarations in kDeclarations are expanded once, on first use,
 * into Tables: flattened attribute layouts, their names, ancestries and a position lookup.
 * EntityTypes classifies the types of one Records when constructed, and attributeNode then joins
 * that result with a RecordReader to find a value's node, in a simple record by position and in a
 * complex instance by part name. RecordView gives the same two forms one way to reach and count a
 * part's values. The last two functions word a type name for messages.
 */
#include "step/read/entities.h"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <span>
#include <string_view>

namespace kelvornis::step {

namespace {

// Indexed by an Entity's numeric value, here and in entityNamed, so the names must stand in the
// order of the enumerators.
constexpr std::string_view kNames[] = {
#define KELVORNIS_STEP_ENTITY_NAME(id, name) name,
    KELVORNIS_STEP_ENTITIES(KELVORNIS_STEP_ENTITY_NAME)
#undef KELVORNIS_STEP_ENTITY_NAME
};

using E = Entity;

// Each entity's supertypes, in the order of its declaration, and the attributes it declares
// itself (derived ones redeclared by a subtype count where they were first declared).
struct Declaration
{
    Entity entity;
    // An initializer_list does not own its elements. Those written in kDeclarations last as long
    // as that table does, which lets ownAttributeNames return a span over them.
    std::initializer_list<Entity> supertypes;
    std::initializer_list<std::string_view> own;
};

// The rows may stand in any order, but each Entity needs one, since declaration() looks it up
// without a fallback. The order inside a row matters: supertypes decide how a simple record's
// values are laid out, and an attribute's place in its own list is its Attribute index.
const Declaration kDeclarations[] = {
    {E::RepresentationItem, {}, {"name"}},
    {E::GeometricRepresentationItem, {E::RepresentationItem}, {}},
    {E::TopologicalRepresentationItem, {E::RepresentationItem}, {}},
    {E::Face, {E::TopologicalRepresentationItem}, {"bounds"}},
    {E::FaceSurface, {E::Face, E::GeometricRepresentationItem}, {"face_geometry", "same_sense"}},
    {E::AdvancedFace, {E::FaceSurface}, {}},
    {E::OrientedFace, {E::Face}, {"face_element", "orientation"}},
    {E::Subface, {E::Face}, {"parent_face"}},
    {E::FaceBound, {E::TopologicalRepresentationItem}, {"bound", "orientation"}},
    {E::FaceOuterBound, {E::FaceBound}, {}},
    {E::Loop, {E::TopologicalRepresentationItem}, {}},
    {E::Path, {E::TopologicalRepresentationItem}, {"edge_list"}},
    {E::EdgeLoop, {E::Loop, E::Path}, {}},
    {E::VertexLoop, {E::Loop}, {"loop_vertex"}},
    {E::PolyLoop, {E::Loop, E::GeometricRepresentationItem}, {"polygon"}},
    {E::Edge, {E::TopologicalRepresentationItem}, {"edge_start", "edge_end"}},
    {E::EdgeCurve, {E::Edge, E::GeometricRepresentationItem}, {"edge_geometry", "same_sense"}},
    {E::OrientedEdge, {E::Edge}, {"edge_element", "orientation"}},
    {E::SeamEdge, {E::OrientedEdge}, {"pcurve_reference"}},
    {E::Subedge, {E::Edge}, {"parent_edge"}},
    {E::Vertex, {E::TopologicalRepresentationItem}, {}},
    {E::VertexPoint, {E::Vertex, E::GeometricRepresentationItem}, {"vertex_geometry"}},
    {E::ConnectedFaceSet, {E::TopologicalRepresentationItem}, {"cfs_faces"}},
    {E::ClosedShell, {E::ConnectedFaceSet}, {}},
    {E::OpenShell, {E::ConnectedFaceSet}, {}},
    {E::OrientedClosedShell, {E::ClosedShell}, {"closed_shell_element", "orientation"}},
    {E::OrientedOpenShell, {E::OpenShell}, {"open_shell_element", "orientation"}},
    {E::SolidModel, {E::GeometricRepresentationItem}, {}},
    {E::ManifoldSolidBrep, {E::SolidModel}, {"outer"}},
    {E::BrepWithVoids, {E::ManifoldSolidBrep}, {"voids"}},
    {E::FacetedBrep, {E::ManifoldSolidBrep}, {}},
    {E::ShellBasedSurfaceModel, {E::GeometricRepresentationItem}, {"sbsm_boundary"}},
    {E::FaceBasedSurfaceModel, {E::GeometricRepresentationItem}, {"fbsm_faces"}},
    {E::Representation, {}, {"name", "items", "context_of_items"}},
    {E::Surface, {E::GeometricRepresentationItem}, {}},
    {E::ElementarySurface, {E::Surface}, {"position"}},
    {E::Plane, {E::ElementarySurface}, {}},
    {E::CylindricalSurface, {E::ElementarySurface}, {"radius"}},
    {E::ConicalSurface, {E::ElementarySurface}, {"radius", "semi_angle"}},
    {E::SphericalSurface, {E::ElementarySurface}, {"radius"}},
    {E::ToroidalSurface, {E::ElementarySurface}, {"major_radius", "minor_radius"}},
    {E::DegenerateToroidalSurface, {E::ToroidalSurface}, {"select_outer"}},
    {E::BoundedSurface, {E::Surface}, {}},
    {E::BSplineSurface,
     {E::BoundedSurface},
     {"u_degree", "v_degree", "control_points_list", "surface_form", "u_closed", "v_closed",
      "self_intersect"}},
    {E::BSplineSurfaceWithKnots,
     {E::BSplineSurface},
     {"u_multiplicities", "v_multiplicities", "u_knots", "v_knots", "knot_spec"}},
    {E::UniformSurface, {E::BSplineSurface}, {}},
    {E::QuasiUniformSurface, {E::BSplineSurface}, {}},
    {E::BezierSurface, {E::BSplineSurface}, {}},
    {E::RationalBSplineSurface, {E::BSplineSurface}, {"weights_data"}},
    {E::RectangularTrimmedSurface,
     {E::BoundedSurface},
     {"basis_surface", "u1", "u2", "v1", "v2", "usense", "vsense"}},
    {E::CurveBoundedSurface,
     {E::BoundedSurface},
     {"basis_surface", "boundaries", "implicit_outer"}},
    {E::RectangularCompositeSurface, {E::BoundedSurface}, {"segments"}},
    {E::SweptSurface, {E::Surface}, {"swept_curve"}},
    {E::SurfaceOfLinearExtrusion, {E::SweptSurface}, {"extrusion_axis"}},
    {E::SurfaceOfRevolution, {E::SweptSurface}, {"axis_position"}},
    {E::OffsetSurface, {E::Surface}, {"basis_surface", "distance", "self_intersect"}},
    {E::SurfaceReplica, {E::Surface}, {"parent_surface", "transformation"}},
    {E::OrientedSurface, {E::Surface}, {"orientation"}},
    {E::Placement, {E::GeometricRepresentationItem}, {"location"}},
    {E::Axis2Placement3d, {E::Placement}, {"axis", "ref_direction"}},
    {E::Point, {E::GeometricRepresentationItem}, {}},
    {E::CartesianPoint, {E::Point}, {"coordinates"}},
    {E::Direction, {E::GeometricRepresentationItem}, {"direction_ratios"}},
    {E::NamedUnit, {}, {"dimensions"}},
    {E::SiUnit, {E::NamedUnit}, {"prefix", "name"}},
    {E::ConversionBasedUnit, {E::NamedUnit}, {"name", "conversion_factor"}},
    {E::LengthUnit, {E::NamedUnit}, {}},
    {E::PlaneAngleUnit, {E::NamedUnit}, {}},
    {E::MeasureWithUnit, {}, {"value_component", "unit_component"}},
    {E::LengthMeasureWithUnit, {E::MeasureWithUnit}, {}},
    {E::PlaneAngleMeasureWithUnit, {E::MeasureWithUnit}, {}},
    {E::UncertaintyMeasureWithUnit, {E::MeasureWithUnit}, {"name", "description"}},
    {E::RepresentationContext, {}, {"context_identifier", "context_type"}},
    {E::GeometricRepresentationContext, {E::RepresentationContext}, {"coordinate_space_dimension"}},
    {E::GlobalUnitAssignedContext, {E::RepresentationContext}, {"units"}},
    {E::GlobalUncertaintyAssignedContext, {E::RepresentationContext}, {"uncertainty"}},
};

constexpr std::size_t index(Entity e)
{
    return static_cast<std::size_t>(e);
}

const Declaration &declaration(Entity e)
{
    // The result is dereferenced without comparing it to the end, so an Entity without a row in
    // kDeclarations would be undefined behaviour. The linear search is used to build the tables
    // and for an entity's own names, not for each value read.
    return *std::find_if(std::begin(kDeclarations), std::end(kDeclarations),
                         [&](const Declaration &d) { return d.entity == e; });
}

// Every entity's attributes as a simple record lists them, and the entities it is.
struct Tables
{
    std::array<std::vector<Attribute>, kEntityCount> layouts;
    // Parallel to layouts: names[i][k] is the name of layouts[i][k], as both are appended to in
    // the same step.
    std::array<std::vector<std::string_view>, kEntityCount> names; // of the layouts' attributes
    // The entity itself is in its set too, so one test answers whether a type is that entity or a
    // subtype of it.
    std::array<EntitySet, kEntityCount> ancestry;
    // positions[e][owner][index]: where a simple record of e lists that attribute; -1 for none.
    static constexpr std::size_t kMaxOwn = 4;
    // An int8_t is wide enough: the longest layout, that of BSplineSurfaceWithKnots, has 13
    // attributes (name, seven from BSplineSurface and five of its own). Own attributes from index
    // kMaxOwn on are not held here; layoutPosition searches the layout for them.
    std::array<std::array<std::array<std::int8_t, kMaxOwn>, kEntityCount>, kEntityCount> positions;

    Tables()
    {
        for (std::size_t i = 0; i < kEntityCount; ++i) {
            // The supertype graph is a fixed table a few levels deep: recursion is safe here.
            EntitySet seen;
            std::vector<Attribute> &layout = layouts[i];
            // Lays out supertypes first, depth first, and then the entity's own attributes.
            // FaceSurface goes through Face up to RepresentationItem and gets name, bounds,
            // face_geometry, same_sense. A lambda cannot name itself, so it is handed in as self.
            auto add = [&](auto &self, Entity e) -> void {
                // An entity reached along two ways adds its attributes once. FaceSurface comes to
                // RepresentationItem through both Face and GeometricRepresentationItem, yet lists
                // a single name; a second one would shift the positions after it.
                if (seen.test(index(e)))
                    return;
                seen.set(index(e));
                for (const Entity s : declaration(e).supertypes)
                    self(self, s);
                // Restarts for each entity, so an index counts within its owner and not within the
                // layout: same_sense is {FaceSurface, 1} although it stands at position 3.
                std::uint8_t k = 0;
                for (const std::string_view name : declaration(e).own) {
                    layout.push_back(Attribute{e, k++});
                    names[i].push_back(name);
                }
            };
            add(add, static_cast<Entity>(i));
            ancestry[i] = seen;
            // Must come before the loop below: 0 is a valid position, so unset slots need the -1
            // that layoutPosition takes for no such attribute.
            for (auto &owner : positions[i])
                owner.fill(-1);
            for (std::size_t k = 0; k < layout.size(); ++k) {
                // Keeps the write inside the array. For AdvancedFace, {Face, 0} is stored as 1 and
                // {FaceSurface, 1} as 3.
                if (layout[k].index < kMaxOwn)
                    positions[i][index(layout[k].owner)][layout[k].index]
                        = static_cast<std::int8_t>(k);
            }
        }
    }
};

const Tables &tables()
{
    // Built on the first call, once even with several threads, and not changed afterwards, so the
    // spans handed out over it stay valid.
    static const Tables t;
    return t;
}

std::optional<Entity> entityNamed(std::string_view name)
{
    // A linear scan is affordable because the constructor of EntityTypes asks once for each simple
    // type, not for each record.
    for (std::size_t i = 0; i < kEntityCount; ++i) {
        if (equalNoCase(kNames[i], name))
            return static_cast<Entity>(i);
    }
    return std::nullopt;
}

// A subtype of representation from some schema: "ADVANCED_BREP_SHAPE_REPRESENTATION".
bool namesRepresentation(std::string_view name)
{
    constexpr std::string_view suffix = "_REPRESENTATION";
    // The length test comes first because the subtraction in substr would wrap for a shorter name.
    // It is strict, so something must stand before the suffix. The excluded name ends the same
    // way, but in the STEP schemas that entity ties a representation relationship to a product and
    // is no subtype of representation.
    return name.size() > suffix.size()
           && equalNoCase(name.substr(name.size() - suffix.size()), suffix)
           && !equalNoCase(name, "CONTEXT_DEPENDENT_SHAPE_REPRESENTATION");
}

// A surface of some schema that the table above does not list: "LOCALLY_REFINED_SPLINE_SURFACE".
// (FACE_SURFACE, a face, is listed, and so never asked about.)
bool namesSurface(std::string_view name)
{
    constexpr std::string_view suffix = "_SURFACE";
    // As above, the length test keeps the subtraction from wrapping for names shorter than the
    // suffix.
    return name.size() > suffix.size()
           && equalNoCase(name.substr(name.size() - suffix.size()), suffix);
}

// Where a simple record of entity e lists attribute a; nullopt when e has no such attribute.
std::optional<std::size_t> layoutPosition(Entity e, Attribute a)
{
    // The slow path for entities that declare more than four attributes. self_intersect is
    // {BSplineSurface, 6}; in a BSplineSurfaceWithKnots it is found at position 7, after name and
    // the six attributes declared before it.
    if (a.index >= Tables::kMaxOwn) {
        const std::vector<Attribute> &layout = tables().layouts[index(e)];
        const auto at = std::find_if(layout.begin(), layout.end(), [&](const Attribute &b) {
            return b.owner == a.owner && b.index == a.index;
        });
        if (at == layout.end())
            return std::nullopt;
        return static_cast<std::size_t>(at - layout.begin());
    }
    // An owner that is not among the ancestors of e left its slots at -1, so asking a Plane for a
    // radius gives nullopt.
    const std::int8_t at = tables().positions[index(e)][index(a.owner)][a.index];
    if (at < 0)
        return std::nullopt;
    return static_cast<std::size_t>(at);
}

} // namespace

std::string_view entityName(Entity entity)
{
    return kNames[index(entity)];
}

std::span<const std::string_view> attributeNames(Entity entity)
{
    return tables().names[index(entity)];
}

std::span<const std::string_view> ownAttributeNames(Entity entity)
{
    const std::initializer_list<std::string_view> own = declaration(entity).own;
    return {own.begin(), own.size()};
}

std::string_view attributeName(Attribute a)
{
    const std::span<const std::string_view> own = ownAttributeNames(a.owner);
    // An index past the owner's own attributes gives an empty name instead of reading beyond the
    // list.
    return a.index < own.size() ? own[a.index] : std::string_view();
}

EntityTypes::EntityTypes(const Records &records)
    : m_sets(records.typeCount())
    , m_complex(records.typeCount(), 0)
    , m_simple(records.typeCount(), -1)
{
    const Tables &t = tables();
    // Simple types first: a combination's parts are simple types.
    for (const TypeId type : records.typeIds()) {
        // Combinations wait for the second loop, when the sets of their parts are filled whatever
        // the order of the ids. Their m_simple stays -1, so simple() gives nullopt for them.
        if (!records.typeParts(type).empty()) {
            m_complex[type] = 1;
            continue;
        }
        const std::string_view name = records.typeName(type);
        // The exact name is tried before the suffixes, so a listed entity gets its full ancestry:
        // ADVANCED_FACE becomes AdvancedFace, FaceSurface, Face, both item kinds and
        // RepresentationItem.
        if (const std::optional<Entity> e = entityNamed(name)) {
            m_sets[type] = t.ancestry[index(*e)];
            m_simple[type] = static_cast<std::int16_t>(index(*e));
        } else if (namesRepresentation(name)) {
            // Recorded as Representation itself, whose name, items and context_of_items stand at
            // positions 0 to 2. A subtype's further attributes follow those of its supertype, so
            // these positions hold for it as well.
            m_sets[type].set(index(Entity::Representation));
            m_simple[type] = static_cast<std::int16_t>(index(Entity::Representation));
        } else if (namesSurface(name)) {
            // Its attributes are not known: it is a surface, and nothing is read of it.
            m_sets[type] = t.ancestry[index(Entity::Surface)];
        }
    }
    for (const TypeId type : records.typeIds()) {
        if (!m_complex[type])
            continue;
        // A combination is everything its parts are: LENGTH_UNIT, NAMED_UNIT and SI_UNIT together
        // give LengthUnit, NamedUnit and SiUnit. The bounds test skips a part whose id lies
        // outside the table, and parts of unknown name add an empty set.
        for (const TypeId part : records.typeParts(type)) {
            if (part.value() < m_sets.size())
                m_sets[type] |= m_sets[part];
        }
    }
}

std::optional<Entity> EntityTypes::simple(TypeId type) const
{
    if (m_simple[type] < 0)
        return std::nullopt;
    return static_cast<Entity>(m_simple[type]);
}

std::uint32_t EntityTypes::attributeNode(const RecordReader &v, Attribute a) const
{
    // The id indexes tables sized for the Records given to the constructor, so v must have read
    // its record from that same Records.
    const TypeId type = v.type();
    // The owner's name and the attribute's index are enough here, as each part lists only its own
    // values. The radius of a cylindrical surface is value 0 of the part CYLINDRICAL_SURFACE, but
    // value 2 of a simple record, after name and position.
    if (isComplex(type))
        return v.partValue(entityName(a.owner), a.index).value_or(kNoNode);
    // Covers unknown types and also surfaces recognised by their suffix alone, which count as
    // surfaces but have no layout to read by.
    if (m_simple[type] < 0)
        return kNoNode;
    const std::optional<std::size_t> at = layoutPosition(static_cast<Entity>(m_simple[type]), a);
    // A record written with fewer values than its layout gives kNoNode for those at the end, so
    // callers need the same check as for an absent attribute.
    return at && *at < v.valueCount() ? *v.value(*at) : kNoNode;
}

std::optional<std::uint32_t> RecordView::valueList(Entity part) const
{
    // In a simple record part is ignored, because its one list holds inherited and own values
    // together; nullopt then means that the record has no list at all.
    if (complex())
        return partList(entityName(part));
    const auto entities = view().entities();
    return entities.empty() ? std::nullopt : std::optional(entities.front().list);
}

std::optional<std::size_t> RecordView::parameterCount(Entity part) const
{
    // Counts the whole list of a simple record whatever the part, and gives 0 without a list. For
    // a complex instance, nullopt means the part is missing, while 0 means it is there but empty.
    if (!complex())
        return valueCount();
    const std::optional<std::uint32_t> list = valueList(part);
    if (!list)
        return std::nullopt;
    std::size_t n = 0;
    // Stepping by end(c) counts direct values, so a nested list adds one however many items it
    // holds.
    for (std::uint32_t c = firstChild(*list); c < end(*list); c = end(c))
        ++n;
    return n;
}

FaultArgument typeWord(std::string_view typeName)
{
    if (typeName == "?")
        return Word::UnreadableType;
    const bool vowel
        = !typeName.empty()
          && std::string_view("AEIOUaeiou").find(typeName.front()) != std::string_view::npos;
    return FaultArgument(vowel ? Word::AnType : Word::AType, {std::string(typeName)});
}

std::string withArticle(std::string_view typeName)
{
    return englishArgument(typeWord(typeName));
}

} // namespace kelvornis::step
