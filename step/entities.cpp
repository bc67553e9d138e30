#include "step/entities.h"

#include <algorithm>
#include <array>
#include <initializer_list>

namespace kelvornis::step {

namespace {

constexpr std::string_view kNames[] = {
#define KELVORNIS_STEP_ENTITY_NAME(id, name) name,
    KELVORNIS_STEP_ENTITIES(KELVORNIS_STEP_ENTITY_NAME)
#undef KELVORNIS_STEP_ENTITY_NAME
};

using E = Entity;

// Each entity's supertypes, in the order of its declaration, and how many attributes it
// declares itself (derived ones redeclared by a subtype count where they were first declared).
struct Declaration
{
    Entity entity;
    std::initializer_list<Entity> supertypes;
    std::uint8_t own;
};

const Declaration kDeclarations[] = {
    {E::RepresentationItem, {}, 1},
    {E::GeometricRepresentationItem, {E::RepresentationItem}, 0},
    {E::TopologicalRepresentationItem, {E::RepresentationItem}, 0},
    {E::Face, {E::TopologicalRepresentationItem}, 1},
    {E::FaceSurface, {E::Face, E::GeometricRepresentationItem}, 2},
    {E::AdvancedFace, {E::FaceSurface}, 0},
    {E::OrientedFace, {E::Face}, 2},
    {E::Subface, {E::Face}, 1},
    {E::FaceBound, {E::TopologicalRepresentationItem}, 2},
    {E::FaceOuterBound, {E::FaceBound}, 0},
    {E::Loop, {E::TopologicalRepresentationItem}, 0},
    {E::Path, {E::TopologicalRepresentationItem}, 1},
    {E::EdgeLoop, {E::Loop, E::Path}, 0},
    {E::VertexLoop, {E::Loop}, 1},
    {E::PolyLoop, {E::Loop, E::GeometricRepresentationItem}, 1},
    {E::Edge, {E::TopologicalRepresentationItem}, 2},
    {E::EdgeCurve, {E::Edge, E::GeometricRepresentationItem}, 2},
    {E::OrientedEdge, {E::Edge}, 2},
    {E::SeamEdge, {E::OrientedEdge}, 1},
    {E::Subedge, {E::Edge}, 1},
    {E::Vertex, {E::TopologicalRepresentationItem}, 0},
    {E::VertexPoint, {E::Vertex, E::GeometricRepresentationItem}, 1},
    {E::ConnectedFaceSet, {E::TopologicalRepresentationItem}, 1},
    {E::ClosedShell, {E::ConnectedFaceSet}, 0},
    {E::OpenShell, {E::ConnectedFaceSet}, 0},
    {E::OrientedClosedShell, {E::ClosedShell}, 2},
    {E::OrientedOpenShell, {E::OpenShell}, 2},
    {E::SolidModel, {E::GeometricRepresentationItem}, 0},
    {E::ManifoldSolidBrep, {E::SolidModel}, 1},
    {E::BrepWithVoids, {E::ManifoldSolidBrep}, 1},
    {E::FacetedBrep, {E::ManifoldSolidBrep}, 0},
    {E::ShellBasedSurfaceModel, {E::GeometricRepresentationItem}, 1},
    {E::FaceBasedSurfaceModel, {E::GeometricRepresentationItem}, 1},
    {E::Representation, {}, 3},
    {E::Surface, {E::GeometricRepresentationItem}, 0},
    {E::ElementarySurface, {E::Surface}, 1},
    {E::Plane, {E::ElementarySurface}, 0},
    {E::CylindricalSurface, {E::ElementarySurface}, 1},
    {E::ConicalSurface, {E::ElementarySurface}, 2},
    {E::SphericalSurface, {E::ElementarySurface}, 1},
    {E::ToroidalSurface, {E::ElementarySurface}, 2},
    {E::DegenerateToroidalSurface, {E::ToroidalSurface}, 1},
    {E::Placement, {E::GeometricRepresentationItem}, 1},
    {E::Axis2Placement3d, {E::Placement}, 2},
    {E::Point, {E::GeometricRepresentationItem}, 0},
    {E::CartesianPoint, {E::Point}, 1},
    {E::Direction, {E::GeometricRepresentationItem}, 1},
    {E::NamedUnit, {}, 1},
    {E::SiUnit, {E::NamedUnit}, 2},
    {E::ConversionBasedUnit, {E::NamedUnit}, 2},
    {E::LengthUnit, {E::NamedUnit}, 0},
    {E::PlaneAngleUnit, {E::NamedUnit}, 0},
    {E::MeasureWithUnit, {}, 2},
    {E::LengthMeasureWithUnit, {E::MeasureWithUnit}, 0},
    {E::PlaneAngleMeasureWithUnit, {E::MeasureWithUnit}, 0},
    {E::UncertaintyMeasureWithUnit, {E::MeasureWithUnit}, 2},
    {E::RepresentationContext, {}, 2},
    {E::GeometricRepresentationContext, {E::RepresentationContext}, 1},
    {E::GlobalUnitAssignedContext, {E::RepresentationContext}, 1},
    {E::GlobalUncertaintyAssignedContext, {E::RepresentationContext}, 1},
};

constexpr std::size_t index(Entity e)
{
    return static_cast<std::size_t>(e);
}

const Declaration &declaration(Entity e)
{
    return *std::find_if(std::begin(kDeclarations), std::end(kDeclarations),
                         [&](const Declaration &d) { return d.entity == e; });
}

// Every entity's attributes as a simple record lists them, and the entities it is.
struct Tables
{
    std::array<std::vector<Attribute>, kEntityCount> layouts;
    std::array<EntitySet, kEntityCount> ancestry;

    Tables()
    {
        for (std::size_t i = 0; i < kEntityCount; ++i) {
            // The supertype graph is a fixed table a few levels deep: recursion is safe here.
            EntitySet seen;
            std::vector<Attribute> &layout = layouts[i];
            auto add = [&](auto &self, Entity e) -> void {
                if (seen.test(index(e)))
                    return;
                seen.set(index(e));
                for (const Entity s : declaration(e).supertypes)
                    self(self, s);
                for (std::uint8_t k = 0; k < declaration(e).own; ++k)
                    layout.push_back(Attribute{e, k});
            };
            add(add, static_cast<Entity>(i));
            ancestry[i] = seen;
        }
    }
};

const Tables &tables()
{
    static const Tables t;
    return t;
}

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
    return name.size() > suffix.size()
           && equalNoCase(name.substr(name.size() - suffix.size()), suffix)
           && !equalNoCase(name, "CONTEXT_DEPENDENT_SHAPE_REPRESENTATION");
}

} // namespace

std::string_view entityName(Entity entity)
{
    return kNames[index(entity)];
}

EntityTypes::EntityTypes(const Records &records)
    : m_sets(records.typeCount())
    , m_complex(records.typeCount(), 0)
    , m_simple(records.typeCount(), -1)
{
    const Tables &t = tables();
    // Simple types first: a combination's parts are simple types.
    for (TypeId type = 0; type < records.typeCount(); ++type) {
        if (!records.typeParts(type).empty()) {
            m_complex[type] = 1;
            continue;
        }
        const std::string_view name = records.typeName(type);
        if (const std::optional<Entity> e = entityNamed(name)) {
            m_sets[type] = t.ancestry[index(*e)];
            m_simple[type] = static_cast<std::int16_t>(index(*e));
        } else if (namesRepresentation(name)) {
            m_sets[type].set(index(Entity::Representation));
            m_simple[type] = static_cast<std::int16_t>(index(Entity::Representation));
        }
    }
    for (TypeId type = 0; type < records.typeCount(); ++type) {
        if (!m_complex[type])
            continue;
        for (const TypeId part : records.typeParts(type)) {
            if (part < m_sets.size())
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

RecordView::RecordView(const Records &records, const EntityTypes &types, RecordIndex r)
    : m_records(&records)
    , m_record(r)
    , m_view(parametersOf(records, r))
    , m_simple(types.simple(records.type(r)))
    , m_complex(types.isComplex(records.type(r)))
{}

std::optional<std::uint32_t> RecordView::attribute(Attribute a) const
{
    const auto entities = m_view.entities();
    std::uint32_t list = 0;
    std::size_t position = 0;
    if (m_complex) {
        const std::string_view owner = entityName(a.owner);
        const auto part = std::find_if(entities.begin(), entities.end(),
                                       [&](const auto &e) { return equalNoCase(e.type, owner); });
        if (part == entities.end())
            return std::nullopt;
        list = part->list;
        position = a.index;
    } else {
        if (!m_simple || entities.empty())
            return std::nullopt;
        const std::vector<Attribute> &layout = tables().layouts[index(*m_simple)];
        const auto at = std::find_if(layout.begin(), layout.end(), [&](const Attribute &b) {
            return b.owner == a.owner && b.index == a.index;
        });
        if (at == layout.end())
            return std::nullopt;
        list = entities.front().list;
        position = static_cast<std::size_t>(at - layout.begin());
    }
    std::uint32_t c = m_view.firstChild(list);
    for (std::size_t k = 0; c < m_view.end(list); c = m_view.end(c), ++k) {
        if (k == position)
            return c;
    }
    return std::nullopt;
}

std::optional<std::uint64_t> RecordView::reference(std::uint32_t node) const
{
    if (m_view[node].kind != ParamKind::Reference)
        return std::nullopt;
    return m_view[node].value;
}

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
    return m_cursorOrdinal < references.size() ? references[m_cursorOrdinal] : kUndefined;
}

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
    if (m_view[node].kind == ParamKind::Typed) {
        const std::uint32_t child = m_view.firstChild(node);
        if (child >= m_view.end(node) || m_view.end(child) != m_view.end(node))
            return std::nullopt; // not exactly one value
        node = child;
    }
    return m_view.real(node);
}

std::vector<std::uint32_t> RecordView::items(std::uint32_t node) const
{
    if (m_view[node].kind != ParamKind::List)
        return {};
    return m_view.children(node);
}

std::string withArticle(std::string_view typeName)
{
    if (typeName == "?")
        return "a record whose type cannot be read";
    const bool vowel
        = !typeName.empty()
          && std::string_view("AEIOUaeiou").find(typeName.front()) != std::string_view::npos;
    return std::string(vowel ? "an " : "a ") + std::string(typeName);
}

} // namespace kelvornis::step
