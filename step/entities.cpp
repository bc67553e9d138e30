/*
 * Finds where an attribute stands among a STEP record's values and reads those values. A fixed
 * table of entities, their supertypes and own attributes is expanded once into layouts, ancestries
 * and positions; EntityTypes then maps the type ids of a file to these entities. RecordView and
 * PlainRecord both use that mapping to turn an attribute into the index of a parameter node, which
 * their other methods take. RecordView works on parsed parameters and handles complex instances as
 * well, while PlainRecord scans the text of a simple record itself and refuses whatever is not
 * plainly written, so its contents count only after read has returned true.
 */
#include "step/entities.h"

#include "step/tokenizer.h"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <span>
#include <string_view>

namespace kelvornis::step {

namespace {

// entityName indexes this by the enum's value and entityNamed turns a position back into an
// Entity, so the order here must be the enum's.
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
    std::initializer_list<Entity> supertypes;
    // ownAttributeNames hands out spans of this list; they stay valid because the table lives as
    // long as the program.
    std::initializer_list<std::string_view> own;
};

// The order of supertypes and of own attributes decides the order of values in a simple record, so
// neither may be rearranged. FaceSurface, for example, comes out as name, bounds, face_geometry,
// same_sense: Face with its ancestors first, then GeometricRepresentationItem, which adds nothing
// new, then its own two.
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

// Expects a row for every entity, since the result of the search is dereferenced as it is. An
// entity added to the enum needs its row in kDeclarations too, because building the tables asks
// for each one.
const Declaration &declaration(Entity e)
{
    return *std::find_if(std::begin(kDeclarations), std::end(kDeclarations),
                         [&](const Declaration &d) { return d.entity == e; });
}

// Every entity's attributes as a simple record lists them, and the entities it is.
struct Tables
{
    std::array<std::vector<Attribute>, kEntityCount> layouts;
    std::array<std::vector<std::string_view>, kEntityCount> names; // of the layouts' attributes
    // An entity's set includes the entity itself, so one bit test answers whether a type is an
    // entity or a subtype of it.
    std::array<EntitySet, kEntityCount> ancestry;
    // positions[e][owner][index]: where a simple record of e lists that attribute; -1 for none.
    static constexpr std::size_t kMaxOwn = 4;
    // Covers only an owner's first four attributes. Those with an own index of 4 or more, such as
    // u_closed of BSplineSurface, are looked up in the layout by layoutPosition instead. A
    // position must fit in a signed byte, with -1 kept for none.
    std::array<std::array<std::array<std::int8_t, kMaxOwn>, kEntityCount>, kEntityCount> positions;

    // Walks the supertypes of each entity depth first and appends an entity's own attributes only
    // after those of its supertypes, which is the order a simple record lists them in.
    Tables()
    {
        for (std::size_t i = 0; i < kEntityCount; ++i) {
            // The supertype graph is a fixed table a few levels deep: recursion is safe here.
            EntitySet seen;
            std::vector<Attribute> &layout = layouts[i];
            // The lambda takes itself as a parameter, since it cannot call itself by name.
            auto add = [&](auto &self, Entity e) -> void {
                // A supertype reached by two ways counts once, at its first visit. Without this,
                // FaceSurface would list the name from RepresentationItem twice, and every later
                // position would be off by one.
                if (seen.test(index(e)))
                    return;
                seen.set(index(e));
                for (const Entity s : declaration(e).supertypes)
                    self(self, s);
                std::uint8_t k = 0;
                // k numbers the attributes within their owner, not within the layout: same_sense
                // is {FaceSurface, 1} although it stands at position 3 of the layout.
                for (const std::string_view name : declaration(e).own) {
                    layout.push_back(Attribute{e, k++});
                    names[i].push_back(name);
                }
            };
            add(add, static_cast<Entity>(i));
            ancestry[i] = seen;
            // Filled with -1 first, so that an attribute of an entity that is no ancestor reads as
            // absent.
            for (auto &owner : positions[i])
                owner.fill(-1);
            for (std::size_t k = 0; k < layout.size(); ++k) {
                if (layout[k].index < kMaxOwn)
                    positions[i][index(layout[k].owner)][layout[k].index]
                        = static_cast<std::int8_t>(k);
            }
        }
    }
};

// Built at the first call and only read after that; the language makes the initialization of a
// local static happen once even when threads race to it.
const Tables &tables()
{
    static const Tables t;
    return t;
}

// Folds only the letters a to z, whatever the locale; all other bytes must match exactly.
bool equalNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i];
        char y = b[i];
        if (x >= 'a' && x <= 'z')
            x = static_cast<char>(x - 'a' + 'A');
        if (y >= 'a' && y <= 'z')
            y = static_cast<char>(y - 'a' + 'A');
        if (x != y)
            return false;
    }
    return true;
}

// A linear search through all names. EntityTypes runs it once per type of the file instead of once
// per record, which keeps its cost small.
std::optional<Entity> entityNamed(std::string_view name)
{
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
    // The length test keeps the subtraction from wrapping and asks for something before the
    // suffix. The one name excluded ends the same way, but in the schemas it ties a relationship
    // to a product shape and is no representation.
    return name.size() > suffix.size()
           && equalNoCase(name.substr(name.size() - suffix.size()), suffix)
           && !equalNoCase(name, "CONTEXT_DEPENDENT_SHAPE_REPRESENTATION");
}

// A surface of some schema that the table above does not list: "LOCALLY_REFINED_SPLINE_SURFACE".
// (FACE_SURFACE, a face, is listed, and so never asked about.)
bool namesSurface(std::string_view name)
{
    constexpr std::string_view suffix = "_SURFACE";
    return name.size() > suffix.size()
           && equalNoCase(name.substr(name.size() - suffix.size()), suffix);
}

// Where a simple record of entity e lists attribute a; nullopt when e has no such attribute.
std::optional<std::size_t> layoutPosition(Entity e, Attribute a)
{
    // The positions table has no column for these, so the layout itself is searched.
    if (a.index >= Tables::kMaxOwn) {
        const std::vector<Attribute> &layout = tables().layouts[index(e)];
        const auto at = std::find_if(layout.begin(), layout.end(), [&](const Attribute &b) {
            return b.owner == a.owner && b.index == a.index;
        });
        if (at == layout.end())
            return std::nullopt;
        return static_cast<std::size_t>(at - layout.begin());
    }
    // Inherited attributes are found under the entity that declares them: same_sense, asked as
    // {FaceSurface, 1} of an AdvancedFace, gives 3.
    const std::int8_t at = tables().positions[index(e)][index(a.owner)][a.index];
    if (at < 0)
        return std::nullopt;
    return static_cast<std::size_t>(at);
}

// A comment is no blank here, so PlainRecord::read refuses a record with a comment between its
// tokens.
constexpr bool isBlank(char c)
{
    return c == ' ' || c == '\n' || c == '\r' || c == '\t';
}

} // namespace

std::string_view entityName(Entity entity)
{
    return kNames[index(entity)];
}

// In the order of a simple record's values, inherited ones first; ownAttributeNames gives only
// those the entity declares itself.
std::span<const std::string_view> attributeNames(Entity entity)
{
    return tables().names[index(entity)];
}

std::span<const std::string_view> ownAttributeNames(Entity entity)
{
    const std::initializer_list<std::string_view> own = declaration(entity).own;
    return {own.begin(), own.size()};
}

// Empty when the owner declares no attribute with that index.
std::string_view attributeName(Attribute a)
{
    const std::span<const std::string_view> own = ownAttributeNames(a.owner);
    return a.index < own.size() ? own[a.index] : std::string_view();
}

// Works out once per type id what the records of that type are. A type that is neither listed nor
// recognized by its ending keeps an empty set and -1, so it is no known entity and none of its
// attributes is found.
EntityTypes::EntityTypes(const Records &records)
    : m_sets(records.typeCount())
    , m_complex(records.typeCount(), 0)
    , m_simple(records.typeCount(), -1)
{
    const Tables &t = tables();
    // Simple types first: a combination's parts are simple types.
    for (const TypeId type : records.typeIds()) {
        if (!records.typeParts(type).empty()) {
            m_complex[type] = 1;
            continue;
        }
        const std::string_view name = records.typeName(type);
        if (const std::optional<Entity> e = entityNamed(name)) {
            // The whole ancestry is stored: a type named ADVANCED_FACE also tests as FaceSurface,
            // as Face and as both kinds of representation item.
            m_sets[type] = t.ancestry[index(*e)];
            m_simple[type] = static_cast<std::int16_t>(index(*e));
        } else if (namesRepresentation(name)) {
            m_sets[type].set(index(Entity::Representation));
            // A subtype lists its inherited attributes first, so the layout of Representation fits
            // the leading values of the record whatever the subtype adds behind them.
            m_simple[type] = static_cast<std::int16_t>(index(Entity::Representation));
        } else if (namesSurface(name)) {
            // Its attributes are not known: it is a surface, and nothing is read of it.
            m_sets[type] = t.ancestry[index(Entity::Surface)];
        }
    }
    // A combination is the union of its parts. This needs its own pass, since a part's type id may
    // come later than the combination's and its set would still be empty.
    for (const TypeId type : records.typeIds()) {
        if (!m_complex[type])
            continue;
        for (const TypeId part : records.typeParts(type)) {
            // A part whose id lies outside the table adds nothing.
            if (part.value() < m_sets.size())
                m_sets[type] |= m_sets[part];
        }
    }
}

// nullopt for a combination, for an unknown type, and for a surface recognized only by the ending
// of its name, since its layout is not known.
std::optional<Entity> EntityTypes::simple(TypeId type) const
{
    if (m_simple[type] < 0)
        return std::nullopt;
    return static_cast<Entity>(m_simple[type]);
}

// Keeps a pointer to records, which must therefore outlive the view. The type is resolved here
// once, so that attribute needs no lookup of names for a simple record.
RecordView::RecordView(const Records &records, const EntityTypes &types, RecordIndex r)
    : m_records(&records)
    , m_record(r)
    , m_view(parametersOf(records, r))
    , m_simple(types.simple(records.type(r)))
    , m_complex(types.isComplex(records.type(r)))
{}

// Gives the node of the attribute's value, or nullopt when the entity has no such attribute, the
// complex instance lacks the part that declares it, or the list ends before its position.
std::optional<std::uint32_t> RecordView::attribute(Attribute a) const
{
    const auto entities = m_view.entities();
    std::uint32_t list = 0;
    std::size_t position = 0;
    if (m_complex) {
        const std::string_view owner = entityName(a.owner);
        // Each part of a complex instance lists only the attributes its entity declares, so the
        // own index is the position: same_sense is value 1 of a FACE_SURFACE part but value 3 of a
        // simple FACE_SURFACE record, counted from 0.
        const auto part = std::find_if(entities.begin(), entities.end(),
                                       [&](const auto &e) { return equalNoCase(e.type, owner); });
        if (part == entities.end())
            return std::nullopt;
        list = part->list;
        position = a.index;
    } else {
        if (!m_simple || entities.empty())
            return std::nullopt;
        const std::optional<std::size_t> at = layoutPosition(*m_simple, a);
        if (!at)
            return std::nullopt;
        list = entities.front().list;
        position = *at;
    }
    // end(c) is the node behind the whole subtree of c, so a nested list is stepped over as one
    // value.
    std::uint32_t c = m_view.firstChild(list);
    for (std::size_t k = 0; c < m_view.end(list); c = m_view.end(c), ++k) {
        if (k == position)
            return c;
    }
    return std::nullopt;
}

// Gives the number as written, even when no record has it; target gives the index of the record
// instead.
std::optional<std::uint64_t> RecordView::reference(std::uint32_t node) const
{
    if (m_view[node].kind != ParamKind::Reference)
        return std::nullopt;
    return m_view[node].value;
}

// Finds the record a Reference node leads to by counting the Reference nodes before it. In
// ('',#5,$,#7) there is one before #7, so its target is references[1]. The cursor remembers the
// last count: nodes asked for in ascending order cost one pass in all, a step back starts again
// from the first node. As this const method changes the cursor, one view must not be used by
// several threads at once.
RecordIndex RecordView::target(std::uint32_t node) const
{
    if (m_view[node].kind != ParamKind::Reference)
        return kUndefined;
    // The view's Reference nodes are the record's references, in order.
    if (node < m_cursorNode) {
        m_cursorNode = 0;
        m_cursorOrdinal = 0;
    }
    const std::span<const Parameter> nodes = m_view.nodes();
    for (; m_cursorNode < node; ++m_cursorNode)
        m_cursorOrdinal += nodes[m_cursorNode].kind == ParamKind::Reference;
    const std::span<const RecordIndex> references = m_records->references(m_record);
    // kUndefined also when the view has more Reference nodes than the record has references.
    return m_cursorOrdinal < references.size() ? references[m_cursorOrdinal] : kUndefined;
}

// Only .T. and .F. have a value; .U., any other enumeration and other kinds of value give nullopt.
std::optional<bool> RecordView::boolean(std::uint32_t node) const
{
    if (m_view[node].kind != ParamKind::Enumeration)
        return std::nullopt;
    const std::string_view name = m_view.name(node);
    if (name == "T")
        return true;
    if (name == "F")
        return false;
    return std::nullopt;
}

std::optional<double> RecordView::number(std::uint32_t node) const
{
    // A typed value such as LENGTH_MEASURE(2.5) is opened one level and read as the number inside.
    if (m_view[node].kind == ParamKind::Typed) {
        const std::uint32_t child = m_view.firstChild(node);
        // The first child must exist and its subtree must end where the node's does, or there are
        // more values behind it.
        if (child >= m_view.end(node) || m_view.end(child) != m_view.end(node))
            return std::nullopt; // not exactly one value
        node = child;
    }
    return m_view.real(node);
}

// Empty both for a value that is no list and for a list without items; a caller that must tell
// them apart has to look at the node's kind.
std::vector<std::uint32_t> RecordView::items(std::uint32_t node) const
{
    if (m_view[node].kind != ParamKind::List)
        return {};
    return m_view.children(node);
}

// For a simple record part is ignored, since there is just one list.
std::optional<std::uint32_t> RecordView::valueList(Entity part) const
{
    const auto entities = m_view.entities();
    if (!m_complex)
        return entities.empty() ? std::nullopt : std::optional(entities.front().list);
    const std::string_view owner = entityName(part);
    const auto at = std::find_if(entities.begin(), entities.end(),
                                 [&](const auto &e) { return equalNoCase(e.type, owner); });
    if (at == entities.end())
        return std::nullopt;
    return at->list;
}

// Counts the direct values, a nested list as one. A complex instance without the part gives
// nullopt, while a simple record without a list counts as having 0 values.
std::optional<std::size_t> RecordView::parameterCount(Entity part) const
{
    const std::optional<std::uint32_t> list = valueList(part);
    if (!list)
        return m_complex ? std::nullopt : std::optional<std::size_t>(0);
    std::size_t n = 0;
    for (std::uint32_t c = m_view.firstChild(*list); c < m_view.end(*list); c = m_view.end(c))
        ++n;
    return n;
}

// The bytes of the node as written, cut at the end of the text; empty when the node begins beyond
// it. The result points into the text that records holds.
std::string_view RecordView::text(std::uint32_t node) const
{
    const std::string_view all = m_records->text().text();
    const Parameter &p = m_view[node];
    if (p.begin >= all.size() || p.end < p.begin)
        return {};
    return all.substr(
        static_cast<std::size_t>(p.begin),
        static_cast<std::size_t>(std::min<std::uint64_t>(p.end, all.size()) - p.begin));
}

// Reads the values of a plain record's list (or of a list in it), from after its '(' to after its
// ')'. False at anything that is not written plainly. Each value is read by the tokenizer's own
// fast paths (detail::), so that a value reads here as it does everywhere.
class PlainScan
{
public:
    // base is the start of the whole text and p the first byte behind the '(', so the offsets
    // given to add are positions in the text, not in the record.
    PlainScan(const char *base, const char *p, const char *end)
        : m_base(base)
        , m_p(p)
        , m_end(end)
    {}

    const char *at() const { return m_p; }
    void blanks()
    {
        while (m_p < m_end && isBlank(*m_p))
            ++m_p;
    }

    // add(kind, from, to, truth) appends a node of the bytes [from, to) and gives its index;
    // close(list) ends a list's subtree where the nodes end now. The nodes of the record's own
    // list go to topNodes, the references to refs.
    template<typename Add, typename Close>
    bool values(bool top, std::vector<std::uint32_t> &topNodes, std::vector<std::uint32_t> &refs,
                Add &&add, Close &&close)
    {
        blanks();
        // An empty list is accepted only here. After a comma a ')' goes to scalar, which refuses
        // it, so (1,) is not plain.
        if (m_p < m_end && *m_p == ')') {
            ++m_p;
            return true;
        }
        for (;;) {
            blanks();
            if (m_p >= m_end)
                return false;
            if (*m_p == '(') {
                // Lists may nest one level deep at most, which also bounds the recursion below to
                // a single step whatever the file holds.
                if (!top)
                    return false; // a list in a list
                // The list's node is added before its items, so nodes stand in text order; where
                // its subtree ends is known only at close.
                const std::uint32_t node
                    = add(ParamKind::List, offset(), offset() + 1, std::int8_t(-1));
                topNodes.push_back(node);
                ++m_p;
                // With top false the items stay out of topNodes, so that topNodes[k] remains the
                // record's k-th value. References inside the list are still collected.
                if (!values(false, topNodes, refs, add, close))
                    return false;
                close(node);
            } else {
                const std::uint64_t from = offset();
                std::int8_t truth = -1;
                const std::optional<ParamKind> kind = scalar(truth);
                if (!kind)
                    return false;
                const std::uint32_t node = add(*kind, from, offset(), truth);
                if (top)
                    topNodes.push_back(node);
                // Collected in text order at both levels, the order in which read matches them to
                // the record's references.
                if (*kind == ParamKind::Reference)
                    refs.push_back(node);
            }
            blanks();
            if (m_p >= m_end)
                return false;
            if (*m_p == ',') {
                ++m_p;
                continue;
            }
            if (*m_p == ')') {
                ++m_p;
                return true;
            }
            return false;
        }
    }

private:
    std::uint64_t offset() const { return static_cast<std::uint64_t>(m_p - m_base); }

    // One value that is no list; nullopt when it is not written plainly.
    std::optional<ParamKind> scalar(std::int8_t &truth)
    {
        // Moves m_p behind the value only when it is accepted. A typed value begins with a letter
        // and a binary one with a double quote, so both fall to the default and are refused.
        switch (*m_p) {
        case '#': {
            // The tokenizer's reading: digits, within 64 bits.
            std::uint64_t number = 0;
            bool overflow = false;
            const char *after = detail::readDigits(m_p + 1, m_end, number, overflow);
            // Refuses a '#' without digits and a number that does not fit in 64 bits.
            if (after == m_p + 1 || overflow)
                return std::nullopt;
            m_p = after;
            return ParamKind::Reference;
        }
        case '.': {
            const char *after = detail::soundEnumerationEnd(m_p, m_end);
            if (after == nullptr)
                return std::nullopt;
            // after stands behind the closing dot, so the two dots are taken off the length: for
            // .T. it is 3 - 2 = 1.
            const std::string_view n(m_p + 1, static_cast<std::size_t>(after - m_p - 2));
            m_p = after;
            // The truth value is settled here, while the bytes are at hand; -1 stands for an
            // enumeration that is neither .T. nor .F..
            truth = static_cast<std::int8_t>(n == "T" ? 1 : n == "F" ? 0 : -1);
            return ParamKind::Enumeration;
        }
        case '\'': {
            // Plain bytes only: a string with directives or 8-bit bytes is read by the tokenizer.
            const char *after = detail::plainStringEnd(m_p, m_end);
            if (after == nullptr)
                return std::nullopt;
            m_p = after;
            return ParamKind::String;
        }
        case '$':
            ++m_p;
            return ParamKind::Omitted;
        case '*':
            ++m_p;
            return ParamKind::Derived;
        case '+':
        case '-':
        case '0':
        case '1':
        case '2':
        case '3':
        case '4':
        case '5':
        case '6':
        case '7':
        case '8':
        case '9': {
            // A number as the tokenizer takes it without a fault; anything else it would
            // report (1E5, .5, 1.5E) is declined.
            bool real = false;
            const char *after = detail::soundNumberEnd(m_p, m_end, real);
            if (after == nullptr)
                return std::nullopt;
            m_p = after;
            return real ? ParamKind::Real : ParamKind::Integer;
        }
        default:
            return std::nullopt;
        }
    }

    const char *m_base;
    const char *m_p;
    const char *m_end;
};

// Checks the type, the head up to '(', the values, the end of the record and the number of
// references, in that order, and returns false at the first that does not fit. After false the
// object may hold part of the record and must not be read.
bool PlainRecord::read(const Records &records, const EntityTypes &types, RecordIndex r)
{
    m_record = r;
    // Clearing keeps the vectors' memory, so one PlainRecord used for many records seldom
    // allocates.
    m_nodes.clear();
    m_top.clear();
    m_refs.clear();
    const TypeId type = records.type(r);
    const std::optional<Entity> simple = types.simple(type);
    // attribute needs a known layout, so combinations and types without one are refused before any
    // text is read.
    if (!simple || types.isComplex(type))
        return false;
    m_simple = *simple;
    const std::string_view text = records.text().text();
    const std::uint64_t from = records.begin(r);
    const std::uint64_t to = records.end(r);
    // Checked before any pointer is formed; a range that is not empty also makes the first read of
    // *p valid.
    if (from >= to || to > text.size())
        return false;
    const char *base = text.data();
    const char *p = base + from;
    const char *const end = base + to;
    auto skipBlanks = [&] {
        while (p < end && isBlank(*p))
            ++p;
    };
    // "#12 = TYPE (", read as the tokenizer reads it
    if (*p != '#')
        return false;
    std::uint64_t number = 0;
    bool overflow = false;
    const char *digits = p + 1;
    p = detail::readDigits(digits, end, number, overflow);
    if (p == digits || overflow)
        return false;
    skipBlanks();
    if (p >= end || *p != '=')
        return false;
    ++p;
    skipBlanks();
    // The type name must begin with an upper-case letter, which refuses the '(' of a complex
    // instance and the '!' of a user-defined keyword.
    if (p >= end || detail::kByteClass[static_cast<unsigned char>(*p)] != detail::kUpper)
        return false;
    bool lower = false;
    p = detail::keywordEnd(p, end, lower);
    // A name with lower-case letters is refused here, although entityNamed would recognize it.
    if (lower)
        return false;
    skipBlanks();
    if (p >= end || *p != '(')
        return false;
    ++p;

    // number reads digits through this view later, so the text must outlive the use of this
    // record.
    m_text = text;
    PlainScan scan(base, p, end);
    auto add = [this](ParamKind kind, std::uint64_t first, std::uint64_t last, std::int8_t truth) {
        const auto node = static_cast<std::uint32_t>(m_nodes.size());
        // next starts as the node behind this one, which is already right for a single value;
        // close moves it for a list. The target stays kUndefined until the references are matched
        // below.
        m_nodes.push_back(Node{kind, truth, node + 1, first, kUndefined,
                               static_cast<std::uint32_t>(last - first)});
        return node;
    };
    auto close = [this](std::uint32_t node) {
        // For (#1,(2,3),$) the nodes are #1, the list, 2, 3 and $; the list, node 1, gets next =
        // 4, so a walk over the record's values steps from it straight to $.
        m_nodes[node].next = static_cast<std::uint32_t>(m_nodes.size());
    };
    if (!scan.values(true, m_top, m_refs, add, close))
        return false;
    // The scan stands one byte behind the closing ')', so this is the offset of the ')' itself. It
    // must be taken before the blanks are skipped.
    m_close = static_cast<std::uint64_t>(scan.at() - base) - 1;
    // Nothing after the list but its ';'.
    scan.blanks();
    p = scan.at();
    if (p < end && *p == ';')
        ++p;
    // Anything else before the record's end, such as a comment, makes the record not plain.
    if (p != end)
        return false;
    const std::span<const RecordIndex> targets = records.references(r);
    // Targets are matched by order alone. If the counts differ, the scan and the stored references
    // disagree, and pairing them would give wrong targets.
    if (targets.size() != m_refs.size())
        return false;
    for (std::size_t k = 0; k < m_refs.size(); ++k)
        m_nodes[m_refs[k]].target = targets[k];
    return true;
}

// Unlike RecordView::number, this has no typed values to open, since the scan refuses them. The
// value is converted from the text at each call, not stored.
std::optional<double> PlainRecord::number(std::uint32_t node) const
{
    const Node &n = m_nodes[node];
    if (n.kind != ParamKind::Real && n.kind != ParamKind::Integer)
        return std::nullopt;
    return numberValue(m_text.substr(static_cast<std::size_t>(n.begin), n.length));
}

// nullopt also when the record lists too few values to reach the attribute's position.
std::optional<std::uint32_t> PlainRecord::attribute(Attribute a) const
{
    const std::optional<std::size_t> at = layoutPosition(m_simple, a);
    if (!at || *at >= m_top.size())
        return std::nullopt;
    return m_top[*at];
}

FaultArgument typeWord(std::string_view typeName)
{
    // "?" as a type name gets wording of its own, without an article or a name.
    if (typeName == "?")
        return Word::UnreadableType;
    // The article goes by the first letter alone: "an EDGE_LOOP", "a FACE_BOUND". An empty name
    // gets "a".
    const bool vowel
        = !typeName.empty()
          && std::string_view("AEIOUaeiou").find(typeName.front()) != std::string_view::npos;
    return FaultArgument(vowel ? Word::AnType : Word::AType, {std::string(typeName)});
}

// The same choice of article as typeWord, rendered as English text at once.
std::string withArticle(std::string_view typeName)
{
    return englishArgument(typeWord(typeName));
}

} // namespace kelvornis::step
