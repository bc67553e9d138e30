#include "step/entities.h"

#include "step/tokenizer.h"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <span>
#include <string_view>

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
    // positions[e][owner][index]: where a simple record of e lists that attribute; -1 for none.
    static constexpr std::size_t kMaxOwn = 4;
    std::array<std::array<std::array<std::int8_t, kMaxOwn>, kEntityCount>, kEntityCount> positions;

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

// Where a simple record of entity e lists attribute a; nullopt when e has no such attribute.
std::optional<std::size_t> layoutPosition(Entity e, Attribute a)
{
    if (a.index >= Tables::kMaxOwn) {
        const std::vector<Attribute> &layout = tables().layouts[index(e)];
        const auto at = std::find_if(layout.begin(), layout.end(), [&](const Attribute &b) {
            return b.owner == a.owner && b.index == a.index;
        });
        if (at == layout.end())
            return std::nullopt;
        return static_cast<std::size_t>(at - layout.begin());
    }
    const std::int8_t at = tables().positions[index(e)][index(a.owner)][a.index];
    if (at < 0)
        return std::nullopt;
    return static_cast<std::size_t>(at);
}

constexpr bool isBlank(char c)
{
    return c == ' ' || c == '\n' || c == '\r' || c == '\t';
}
constexpr bool isUpper(char c)
{
    return c >= 'A' && c <= 'Z';
}
constexpr bool isDigitChar(char c)
{
    return c >= '0' && c <= '9';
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
    for (const TypeId type : records.typeIds()) {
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
    for (const TypeId type : records.typeIds()) {
        if (!m_complex[type])
            continue;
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
        const std::optional<std::size_t> at = layoutPosition(*m_simple, a);
        if (!at)
            return std::nullopt;
        list = entities.front().list;
        position = *at;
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

// Reads the values of a plain record's list (or of a list in it), from after its '(' to after its
// ')'. False at anything that is not written plainly.
class PlainScan
{
public:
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
        if (m_p < m_end && *m_p == ')') {
            ++m_p;
            return true;
        }
        for (;;) {
            blanks();
            if (m_p >= m_end)
                return false;
            if (*m_p == '(') {
                if (!top)
                    return false; // a list in a list
                const std::uint32_t node
                    = add(ParamKind::List, offset(), offset() + 1, std::int8_t(-1));
                topNodes.push_back(node);
                ++m_p;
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
        switch (*m_p) {
        case '#': {
            const char *digits = ++m_p;
            while (m_p < m_end && isDigitChar(*m_p))
                ++m_p;
            // Up to 18 digits: no number that overflows, which would be no reference.
            if (m_p == digits || m_p - digits > 18)
                return std::nullopt;
            return ParamKind::Reference;
        }
        case '.': {
            const char *name = ++m_p;
            if (m_p >= m_end || !isUpper(*m_p))
                return std::nullopt;
            while (m_p < m_end && (isUpper(*m_p) || isDigitChar(*m_p) || *m_p == '_'))
                ++m_p;
            if (m_p >= m_end || *m_p != '.')
                return std::nullopt;
            const std::string_view n(name, static_cast<std::size_t>(m_p - name));
            ++m_p;
            truth = static_cast<std::int8_t>(n == "T" ? 1 : n == "F" ? 0 : -1);
            return ParamKind::Enumeration;
        }
        case '\'': {
            ++m_p;
            for (;;) {
                if (m_p >= m_end)
                    return std::nullopt;
                const auto c = static_cast<unsigned char>(*m_p);
                if (c == '\'') {
                    if (m_p + 1 < m_end && m_p[1] == '\'') {
                        m_p += 2;
                        continue;
                    }
                    ++m_p;
                    return ParamKind::String;
                }
                if (c < 0x20 || c >= 0x7F || c == '\\')
                    return std::nullopt;
                ++m_p;
            }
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

bool PlainRecord::read(const Records &records, const EntityTypes &types, RecordIndex r)
{
    m_record = r;
    m_nodes.clear();
    m_top.clear();
    m_refs.clear();
    const TypeId type = records.type(r);
    const std::optional<Entity> simple = types.simple(type);
    if (!simple || types.isComplex(type))
        return false;
    m_simple = *simple;
    const std::string_view text = records.text().text();
    const std::uint64_t from = records.begin(r);
    const std::uint64_t to = records.end(r);
    if (from >= to || to > text.size())
        return false;
    const char *base = text.data();
    const char *p = base + from;
    const char *const end = base + to;
    auto skipBlanks = [&] {
        while (p < end && isBlank(*p))
            ++p;
    };
    // "#12 = TYPE ("
    if (*p != '#')
        return false;
    const char *digits = ++p;
    while (p < end && isDigitChar(*p))
        ++p;
    if (p == digits || p - digits > 18)
        return false;
    skipBlanks();
    if (p >= end || *p != '=')
        return false;
    ++p;
    skipBlanks();
    if (p >= end || !isUpper(*p))
        return false;
    while (p < end && (isUpper(*p) || isDigitChar(*p) || *p == '_'))
        ++p;
    skipBlanks();
    if (p >= end || *p != '(')
        return false;
    ++p;

    m_text = text;
    PlainScan scan(base, p, end);
    auto add = [this](ParamKind kind, std::uint64_t first, std::uint64_t last, std::int8_t truth) {
        const auto node = static_cast<std::uint32_t>(m_nodes.size());
        m_nodes.push_back(Node{kind, truth, node + 1, first, kUndefined,
                               static_cast<std::uint32_t>(last - first)});
        return node;
    };
    auto close = [this](std::uint32_t node) {
        m_nodes[node].next = static_cast<std::uint32_t>(m_nodes.size());
    };
    if (!scan.values(true, m_top, m_refs, add, close))
        return false;
    // Nothing after the list but its ';'.
    scan.blanks();
    p = scan.at();
    if (p < end && *p == ';')
        ++p;
    if (p != end)
        return false;
    const std::span<const RecordIndex> targets = records.references(r);
    if (targets.size() != m_refs.size())
        return false;
    for (std::size_t k = 0; k < m_refs.size(); ++k)
        m_nodes[m_refs[k]].target = targets[k];
    return true;
}

std::optional<double> PlainRecord::number(std::uint32_t node) const
{
    const Node &n = m_nodes[node];
    if (n.kind != ParamKind::Real && n.kind != ParamKind::Integer)
        return std::nullopt;
    return numberValue(m_text.substr(static_cast<std::size_t>(n.begin), n.length));
}

std::optional<std::uint32_t> PlainRecord::attribute(Attribute a) const
{
    const std::optional<std::size_t> at = layoutPosition(m_simple, a);
    if (!at || *at >= m_top.size())
        return std::nullopt;
    return m_top[*at];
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
