// The topology walk, in three steps:
//  1. every record takes a role from its type (shell, solid, oriented shell, face, oriented face,
//     bound, loop, oriented edge, edge) and a slot among the records of that role;
//  2. each record of a role is read once, on its own, into a few numbers (what it references,
//     its orientation), its references' types checked on the way: independent work, which two
//     threads share on big files;
//  3. loops, faces, shells and solids are judged from those numbers, reading no record again.
// The depth of the walk is fixed by the entities (shell, face, bound, loop, oriented edge, edge,
// vertex): nothing recurses, and a wrongly typed or cyclic reference ends where the type does
// not fit.

#include "step/check/topology.h"

#include "core/parallel.h"
#include "core/textplaces.h"
#include "step/read/entities.h"

#include <algorithm>
#include <initializer_list>
#include <iterator>
#include <span>
#include <string>

namespace kelvornis::step {

namespace {

constexpr std::uint32_t kNone = 0xFFFFFFFFu;
// From this many records to read on, threads share reading them (see readAll).
constexpr std::size_t kParallelReads = 50000;
constexpr std::size_t kReleaseRecords = 16384; // records read between two releases of pages
using E = Entity;

// An orientation: 1 for .T., 0 for .F., -1 for anything else.
using Sense = std::int8_t;
Sense senseOf(std::optional<bool> b)
{
    return b ? static_cast<Sense>(*b ? 1 : 0) : Sense(-1);
}

enum class Role : std::uint8_t {
    None,
    Shell, // CLOSED_SHELL or OPEN_SHELL
    OrientedShell,
    Solid,
    OrientedFace,
    Face,
    Bound,
    Loop,
    OrientedEdge,
    Edge,
};
constexpr std::size_t kRoles = 10;

enum class LoopKind : std::uint8_t { Edges, Vertex, Unreadable };

// What step 2 keeps of each record. A list of references lies in its part's refs; kUndefined
// in it stands for an element that did not fit.
struct List
{
    std::uint8_t part = 0;
    std::uint32_t begin = 0;
    std::uint32_t end = 0;
    bool fits = true; // every element, and the list itself, could be read
};

struct EdgeInfo
{
    RecordIndex start = kUndefined;
    RecordIndex end = kUndefined;
};

struct OrientedEdgeInfo
{
    RecordIndex edge = kUndefined;
    Sense orientation = -1;
};

struct LoopInfo
{
    List uses; // EDGE_LOOP: its oriented edges
    LoopKind kind = LoopKind::Unreadable;
};

struct BoundInfo
{
    RecordIndex loop = kUndefined;
    Sense orientation = -1;
    bool outer = false;
};

struct FaceInfo
{
    List bounds;
    // Step 3: whether every bound, loop and edge of it could be read, and how many edges its
    // loops list.
    bool whole = true;
    std::uint32_t uses = 0;
    // The first loop of it that lists no edges though it may (a POLY_LOOP): what leaves the
    // face not whole without a fault of the file.
    RecordIndex edgeless = kUndefined;
};

struct OrientedFaceInfo
{
    RecordIndex face = kUndefined;
    Sense orientation = -1;
};

struct ShellInfo
{
    List faces;
    bool closed = false;
};

struct SolidInfo
{
    List voids;
};

// Diagnostics as they come, the first max of them kept in text order, all of them counted.
class Collector
{
public:
    explicit Collector(std::size_t max = 0)
        : m_max(max)
        , m_trimAt(max > (SIZE_MAX - 64) / 2 ? SIZE_MAX : 2 * max + 64)
    {}

    void add(Diagnostic t)
    {
        (t.severity == Severity::Error ? m_errors : m_warnings) += 1;
        m_legal += t.severity == Severity::Warning && isLegal(t.fault);
        m_kept.push_back(std::move(t));
        if (m_kept.size() > m_trimAt)
            trim();
    }
    void trim()
    {
        std::stable_sort(
            m_kept.begin(), m_kept.end(),
            [](const Diagnostic &a, const Diagnostic &b) { return a.offset < b.offset; });
        if (m_kept.size() > m_max)
            m_kept.resize(m_max);
    }
    void take(Collector &other)
    {
        m_errors += other.m_errors;
        m_warnings += other.m_warnings;
        m_legal += other.m_legal;
        for (Diagnostic &t : other.m_kept)
            m_kept.push_back(std::move(t));
        other.m_kept.clear();
        trim();
    }
    void into(TopologyReport &report)
    {
        trim();
        report.diagnostics = std::move(m_kept);
        report.errors = m_errors;
        report.warnings = m_warnings;
        report.legalWarnings = m_legal;
    }

private:
    std::size_t m_max;
    std::size_t m_trimAt; // trimmed now and then, so that a file full of faults takes no memory
    std::vector<Diagnostic> m_kept;
    std::size_t m_errors = 0;
    std::size_t m_warnings = 0;
    std::size_t m_legal = 0;
};

// Sets the line and column of each diagnostic. A text read with lazy lines (as kelvornis-cli
// reads) is not split for this: the table would take a pass over all of the text and memory for
// every line, where counting up to the places takes one pass up to the last.
void placeLines(const SourceText &source, std::vector<Diagnostic> &diagnostics)
{
    std::vector<std::uint64_t> offsets(diagnostics.size());
    for (std::size_t i = 0; i < diagnostics.size(); ++i)
        offsets[i] = diagnostics[i].offset;
    const std::vector<TextPlace> places = placesOf(source, offsets);
    for (std::size_t i = 0; i < diagnostics.size(); ++i) {
        diagnostics[i].line = places[i].line;
        diagnostics[i].column = places[i].column;
    }
}

class Walker
{
public:
    Walker(const Records &records, std::size_t maxDiagnostics, bool releaseBehind,
           LinePlacing lines)
        : m_lines(lines)
        , m_records(records)
        , m_types(records)
        , m_text(records.text())
        , m_releaseBehind(releaseBehind)
        , m_max(maxDiagnostics)
        , m_diagnostics(maxDiagnostics)
    {}

    TopologyReport run()
    {
        assignRoles();
        readAll();
        for (RecordIndex l : m_loopRecords)
            checkClosed(l);
        for (FaceInfo &f : m_faces)
            judgeFace(f);
        for (RecordIndex s : m_shellRecords)
            countShell(s);
        for (RecordIndex s : m_solidRecords)
            checkVoids(s);
        for (Part &part : m_parts)
            m_diagnostics.take(part.diagnostics);
        m_report.shells = m_shells.size();
        m_report.faces = m_faces.size();
        m_report.edges = m_edges.size();
        m_diagnostics.into(m_report);
        if (m_lines == LinePlacing::Placed)
            placeLines(m_text, m_report.diagnostics);
        return std::move(m_report);
    }

private:
    LinePlacing m_lines;

    // What one thread of step 2 gathers.
    struct Part
    {
        std::vector<RecordIndex> refs;
        Collector diagnostics;
        RecordView reader; // the record being read
    };

    // Where a value stands, for a message: "the edge_element of", or for an item of a list
    // "a bound of".
    struct Where
    {
        Attribute attribute;
        Word item = Word::Text; // Text: the attribute itself

        FaultArgument text() const
        {
            return item == Word::Text ? FaultArgument(Word::TheAttributeOf,
                                                      {std::string(attributeName(attribute))})
                                      : FaultArgument(item);
        }
    };

    bool is(RecordIndex r, Entity e) const
    {
        return r != kUndefined && m_types.is(m_records, r, e);
    }
    Role roleOf(RecordIndex r) const { return r == kUndefined ? Role::None : m_role[r]; }
    std::string num(RecordIndex r) const { return std::to_string(m_records.number(r).value()); }

    Diagnostic diagnostic(Fault fault, std::uint64_t offset, RecordIndex subject,
                          RecordIndex within, std::initializer_list<FaultArgument> args) const
    {
        Diagnostic d;
        d.fault = fault;
        d.severity = faultInfo(fault).severity;
        d.offset = offset; // its line and column: placeLines, for those kept
        d.arguments = faultArguments(args);
        d.subject = subject;
        d.within = within;
        return d;
    }

    // ---- step 1 ----

    Role roleOfType(TypeId type) const
    {
        const EntitySet &s = m_types.of(type);
        auto has = [&](Entity e) { return s.test(static_cast<std::size_t>(e)); };
        if (has(E::OrientedClosedShell) || has(E::OrientedOpenShell))
            return Role::OrientedShell;
        if (has(E::ClosedShell) || has(E::OpenShell))
            return Role::Shell;
        if (has(E::ManifoldSolidBrep))
            return Role::Solid;
        if (has(E::OrientedFace))
            return Role::OrientedFace;
        if (has(E::Face))
            return Role::Face;
        if (has(E::FaceBound))
            return Role::Bound;
        if (has(E::Loop))
            return Role::Loop;
        if (has(E::OrientedEdge))
            return Role::OrientedEdge;
        if (has(E::Edge))
            return Role::Edge;
        return Role::None;
    }

    void assignRoles()
    {
        const auto n = static_cast<RecordIndex>(m_records.size());
        ByType<Role> byType(m_records.typeCount(), Role::None);
        bool any = false;
        for (const TypeId t : m_records.typeIds()) {
            byType[t] = roleOfType(t);
            any = any || byType[t] != Role::None;
        }
        m_role.assign(n, Role::None);
        m_slot.assign(any ? n : 0, kNone);
        m_budget = 2 * static_cast<std::uint64_t>(m_records.referenceCount()) + 65536;
        if (!any)
            return;
        std::size_t counts[kRoles] = {};
        // Room for every record: only what is used of it is ever mapped.
        m_work.reserve(n);
        for (RecordIndex r = 0; r < n; ++r) {
            const Role role = byType[m_records.type(r)];
            if (role == Role::None)
                continue;
            m_role[r] = role;
            m_slot[r] = static_cast<std::uint32_t>(counts[static_cast<std::size_t>(role)]++);
            m_work.push_back(r);
            switch (role) {
            case Role::Shell:
                m_shellRecords.push_back(r);
                break;
            case Role::Solid:
                m_solidRecords.push_back(r);
                break;
            case Role::Loop:
                m_loopRecords.push_back(r);
                break;
            case Role::Edge:
                m_edgeRecords.push_back(r);
                break;
            default:
                break;
            }
        }
        m_shells.resize(counts[static_cast<std::size_t>(Role::Shell)]);
        m_orientedShells.resize(counts[static_cast<std::size_t>(Role::OrientedShell)], -1);
        m_solids.resize(counts[static_cast<std::size_t>(Role::Solid)]);
        m_orientedFaces.resize(counts[static_cast<std::size_t>(Role::OrientedFace)]);
        m_faces.resize(counts[static_cast<std::size_t>(Role::Face)]);
        m_bounds.resize(counts[static_cast<std::size_t>(Role::Bound)]);
        m_loops.resize(counts[static_cast<std::size_t>(Role::Loop)]);
        m_orientedEdges.resize(counts[static_cast<std::size_t>(Role::OrientedEdge)]);
        m_edges.resize(counts[static_cast<std::size_t>(Role::Edge)]);
    }

    // ---- step 2 ----

    void readAll()
    {
        const std::size_t count = m_work.size();
        // A part for each half of kParallelReads: two from kParallelReads on, as many as the
        // threads allowed for more.
        const unsigned parts = partsFor(count, kParallelReads / 2);
        m_parts.assign(parts, Part{{}, Collector(m_max), RecordView(m_types)});
        runParts(parts, [&](unsigned k, unsigned n) {
            readRange(count * k / n, count * (k + 1) / n, static_cast<std::uint8_t>(k));
        });
        m_work = std::vector<RecordIndex>();
    }

    // The records in file order; with m_releaseBehind, what lies behind them is given back now
    // and then (a record's references may lie behind it: those are read again from the page
    // cache).
    void readRange(std::size_t from, std::size_t to, std::uint8_t part)
    {
        std::uint64_t released = from < to ? m_records.begin(m_work[from]) : 0;
        for (std::size_t k = from; k < to; ++k) {
            if (m_releaseBehind && (k - from) % kReleaseRecords == kReleaseRecords - 1) {
                const std::uint64_t here = m_records.begin(m_work[k]);
                m_text.releasePages(released, here);
                released = here;
            }
            read(m_work[k], part);
        }
    }

    // ---- the values of a record ----

    // A value for a message: "$ (no value)", "the string 'T'", "the enumeration .U.".
    static FaultArgument valueOf(const RecordView &v, std::uint32_t node)
    {
        constexpr std::size_t kShown = 40;
        std::string text(v.text(node).substr(0, kShown));
        if (v.text(node).size() > kShown)
            text += "...";
        switch (v.kind(node)) {
        case ParamKind::Omitted:
            return Word::NoValue;
        case ParamKind::Derived:
            return Word::DerivedValue;
        case ParamKind::String:
            return FaultArgument(Word::TheString, {std::move(text)});
        case ParamKind::Integer:
        case ParamKind::Real:
            return FaultArgument(Word::TheNumber, {std::move(text)});
        case ParamKind::Enumeration:
            return FaultArgument(Word::TheEnumeration, {std::move(text)});
        case ParamKind::Binary:
            return FaultArgument(Word::TheBinary, {std::move(text)});
        case ParamKind::Reference:
            return FaultArgument(Word::TheReference, {std::move(text)});
        case ParamKind::List:
            return v.firstChild(node) < v.end(node) ? Word::AList : Word::AnEmptyList;
        case ParamKind::Typed:
            return FaultArgument(Word::TheTypedValue, {std::move(text)});
        case ParamKind::Other:
            break;
        }
        return FaultArgument(Word::TheValue, {std::move(text)});
    }

    void wrongValue(Part &part, const RecordView &v, std::uint32_t node, const Where &where,
                    const FaultArgument &expected) const
    {
        part.diagnostics.add(
            diagnostic(Fault::WrongValue, v.begin(node), v.record(), kUndefined,
                       {where.text(), num(v.record()), valueOf(v, node), expected}));
    }

    // Whether the record lists as many values as its type has attributes (each part of a
    // complex instance as many as its entity declares); if not, the one fault for every
    // attribute past the end and for all that may be out of place: at the first value too
    // many, or at the ')' that ends the list too soon.
    void checkCount(Part &part, const RecordView &v, RecordIndex r) const
    {
        const TypeId type = v.type();
        if (!v.complex()) {
            const std::optional<Entity> e = m_types.simple(type);
            if (e && v.valueCount() != attributeNames(*e).size())
                countList(part, v, r, *e, {}, attributeNames(*e));
            return;
        }
        for (const TypeId t : m_records.typeParts(type)) {
            if (t.value() >= m_records.typeCount())
                continue;
            if (const std::optional<Entity> e = m_types.simple(t))
                countList(part, v, r, *e, *e, ownAttributeNames(*e));
        }
    }
    void countList(Part &part, const RecordView &v, RecordIndex r, Entity e,
                   std::optional<Entity> of, std::span<const std::string_view> names) const
    {
        const std::optional<std::uint32_t> list = v.valueList(e);
        if (!list)
            return; // no such part: what the walk needs of it, attribute() reports
        std::size_t has = 0;
        std::uint64_t at = 0;
        for (std::uint32_t c = v.firstChild(*list); c < v.end(*list); c = v.end(c)) {
            if (has == names.size())
                at = v.begin(c);
            ++has;
        }
        if (has == names.size())
            return;
        if (has < names.size()) {
            const std::uint64_t end = v.listEnd(*list);
            at = end > v.begin(*list) ? end - 1 : v.begin(*list);
        }
        countFault(part, r, of, has, names, at);
    }
    // of: the part of a complex instance counted; none for a simple record.
    void countFault(Part &part, RecordIndex r, std::optional<Entity> of, std::size_t has,
                    std::span<const std::string_view> names, std::uint64_t at) const
    {
        const FaultArgument what
            = of ? FaultArgument(Word::ThePartOf, {std::string(entityName(*of))})
                 : FaultArgument(m_records.typeName(m_records.type(r)));
        std::string list;
        for (const std::string_view name : names)
            list += (list.empty() ? "" : ", ") + std::string(name);
        part.diagnostics.add(
            diagnostic(Fault::AttributeCount, at, r, kUndefined,
                       {what, num(r), counted(has, Word::OneParameter, Word::Parameters),
                        std::to_string(names.size()),
                        list.empty() ? FaultArgument(Word::NoAttributes) : FaultArgument(list)}));
    }

    // The node of attribute a, kNone for none. A complex instance without the part of its
    // entity is reported here; a simple record too short for it, by checkCount. (A node number
    // rather than an optional: this is asked for every attribute the walk reads, and an optional
    // returned through memory stalls each time.)
    std::uint32_t attribute(Part &part, const RecordView &v, Attribute a) const
    {
        const std::optional<std::uint32_t> node = v.attribute(a);
        if (node)
            return *node;
        if (v.complex())
            missing(part, v, a);
        return kNone;
    }
    void missing(Part &part, const RecordView &v, Attribute a) const
    {
        // A part too short is checkCount's.
        const RecordIndex r = v.record();
        if (!v.parameterCount(a.owner))
            part.diagnostics.add(diagnostic(Fault::AttributeMissing, m_records.begin(r), r,
                                            kUndefined,
                                            {num(r), attributeName(a), entityName(a.owner)}));
    }

    // An orientation (BOOLEAN): .T. or .F., anything else reported.
    Sense sense(Part &part, const RecordView &v, Attribute a) const
    {
        const std::uint32_t node = attribute(part, v, a);
        if (node == kNone)
            return -1;
        const std::optional<bool> b = v.boolean(node);
        if (!b)
            wrongValue(part, v, node, Where{a}, Word::ABoolean);
        return senseOf(b);
    }

    // The record that attribute a of v references when it may stand there, else kUndefined;
    // a value that is no reference, or a reference to a record that may not stand there, is
    // reported. Undefined numbers are the reader's to report.
    RecordIndex fitting(Part &part, const RecordView &v, Attribute a,
                        bool (Walker::*fit)(RecordIndex) const, const FaultArgument &expected) const
    {
        const std::uint32_t node = attribute(part, v, a);
        return node != kNone ? fittingNode(part, v, node, Where{a}, fit, expected) : kUndefined;
    }

    RecordIndex fittingNode(Part &part, const RecordView &v, std::uint32_t node, const Where &where,
                            bool (Walker::*fit)(RecordIndex) const,
                            const FaultArgument &expected) const
    {
        if (v.kind(node) != ParamKind::Reference) {
            wrongValue(part, v, node, where, expected);
            return kUndefined;
        }
        const RecordIndex t = v.target(node);
        if (t == kUndefined)
            return kUndefined;
        if ((this->*fit)(t))
            return t;
        part.diagnostics.add(diagnostic(Fault::WrongType, v.begin(node), v.record(), kUndefined,
                                        {num(t), typeWord(m_records.typeName(m_records.type(t))),
                                         where.text(), num(v.record()), expected}));
        return kUndefined;
    }

    // A list of one or more references that must fit, into the part's refs: item is where
    // each stands ("a bound of"), expected what each must be, listExpected what the list must
    // be.
    List fittingList(Part &part, std::uint8_t index, const RecordView &v, Attribute a,
                     bool (Walker::*fit)(RecordIndex) const, Word item,
                     const FaultArgument &expected, Word listExpected) const
    {
        List list;
        list.part = index;
        list.begin = static_cast<std::uint32_t>(part.refs.size());
        const std::uint32_t node = attribute(part, v, a);
        if (node == kNone) {
            list.fits = false;
        } else if (v.kind(node) != ParamKind::List || v.firstChild(node) >= v.end(node)) {
            wrongValue(part, v, node, Where{a}, listExpected);
            list.fits = false;
        } else {
            for (std::uint32_t c = v.firstChild(node); c < v.end(node); c = v.end(c)) {
                const RecordIndex t = fittingNode(part, v, c, Where{a, item}, fit, expected);
                list.fits = list.fits && t != kUndefined;
                part.refs.push_back(t);
            }
        }
        list.end = static_cast<std::uint32_t>(part.refs.size());
        return list;
    }

    bool isVertex(RecordIndex r) const { return is(r, E::Vertex); }
    bool isPlainEdge(RecordIndex r) const { return is(r, E::Edge) && !is(r, E::OrientedEdge); }
    bool isOrientedEdge(RecordIndex r) const { return is(r, E::OrientedEdge); }
    bool isLoop(RecordIndex r) const { return is(r, E::Loop); }
    bool isBound(RecordIndex r) const { return is(r, E::FaceBound); }
    bool isFace(RecordIndex r) const { return is(r, E::Face); }
    bool isSurface(RecordIndex r) const { return is(r, E::Surface); }
    bool isPlainFace(RecordIndex r) const { return is(r, E::Face) && !is(r, E::OrientedFace); }
    bool isClosedShell(RecordIndex r) const { return is(r, E::ClosedShell); }
    bool isPlainClosedShell(RecordIndex r) const
    {
        return is(r, E::ClosedShell) && !is(r, E::OrientedClosedShell);
    }
    bool isPlainOpenShell(RecordIndex r) const
    {
        return is(r, E::OpenShell) && !is(r, E::OrientedOpenShell);
    }
    bool isOrientedClosedShell(RecordIndex r) const { return is(r, E::OrientedClosedShell); }

    void read(RecordIndex r, std::uint8_t index)
    {
        Part &part = m_parts[index];
        part.reader.read(m_records, r);
        read(part.reader, r, part, index);
    }

    void read(const RecordView &v, RecordIndex r, Part &part, std::uint8_t index)
    {
        const std::uint32_t slot = m_slot[r];
        const FaultArgument vertex(Word::AVertex);
        const FaultArgument face(Word::AFace);
        const FaultArgument bound(Word::ABound);
        checkCount(part, v, r);
        switch (m_role[r]) {
        case Role::Edge: {
            EdgeInfo &info = m_edges[slot];
            info.start = fitting(part, v, attr::EdgeStart, &Walker::isVertex, vertex);
            info.end = fitting(part, v, attr::EdgeEnd, &Walker::isVertex, vertex);
            if (is(r, E::EdgeCurve))
                sense(part, v, attr::EdgeCurveSameSense);
            break;
        }
        case Role::OrientedEdge: {
            OrientedEdgeInfo &info = m_orientedEdges[slot];
            info.edge = fitting(part, v, attr::EdgeElement, &Walker::isPlainEdge, Word::APlainEdge);
            info.orientation = sense(part, v, attr::EdgeOrientation);
            break;
        }
        case Role::Loop: {
            LoopInfo &info = m_loops[slot];
            if (is(r, E::EdgeLoop)) {
                info.kind = LoopKind::Edges;
                info.uses = fittingList(part, index, v, attr::EdgeList, &Walker::isOrientedEdge,
                                        Word::AnEdgeOf, typeWord("ORIENTED_EDGE"),
                                        Word::OrientedEdgeList);
            } else if (is(r, E::VertexLoop)) {
                info.kind = LoopKind::Vertex;
                fitting(part, v, attr::LoopVertex, &Walker::isVertex, vertex);
            }
            break;
        }
        case Role::Bound: {
            BoundInfo &info = m_bounds[slot];
            info.outer = is(r, E::FaceOuterBound);
            info.loop = fitting(part, v, attr::Bound, &Walker::isLoop, Word::ALoop);
            info.orientation = sense(part, v, attr::BoundOrientation);
            break;
        }
        case Role::Face: {
            FaceInfo &info = m_faces[slot];
            info.bounds = fittingList(part, index, v, attr::FaceBounds, &Walker::isBound,
                                      Word::ABoundOf, bound, Word::BoundList);
            std::size_t outers = 0;
            RecordIndex outer[2] = {kUndefined, kUndefined}; // the first two
            for (std::uint32_t k = info.bounds.begin; k < info.bounds.end; ++k) {
                if (is(part.refs[k], E::FaceOuterBound)) {
                    if (outers < 2)
                        outer[outers] = part.refs[k];
                    ++outers;
                }
            }
            if (outers > 1) {
                part.diagnostics.add(
                    diagnostic(Fault::OuterBoundTwice, m_records.begin(r), r, kUndefined,
                               {num(r), std::to_string(outers), num(outer[0]), num(outer[1])}));
            }
            if (is(r, E::FaceSurface)) {
                fitting(part, v, attr::FaceGeometry, &Walker::isSurface, Word::ASurface);
                sense(part, v, attr::FaceSameSense);
            }
            break;
        }
        case Role::OrientedFace: {
            OrientedFaceInfo &info = m_orientedFaces[slot];
            info.face = fitting(part, v, attr::FaceElement, &Walker::isPlainFace, Word::APlainFace);
            info.orientation = sense(part, v, attr::FaceOrientation);
            break;
        }
        case Role::Shell: {
            ShellInfo &info = m_shells[slot];
            info.closed = is(r, E::ClosedShell);
            info.faces = fittingList(part, index, v, attr::CfsFaces, &Walker::isFace, Word::AFaceOf,
                                     face, Word::FaceList);
            break;
        }
        case Role::OrientedShell: {
            const bool closed = is(r, E::OrientedClosedShell);
            if (closed)
                fitting(part, v, attr::ClosedShellElement, &Walker::isPlainClosedShell,
                        typeWord("CLOSED_SHELL"));
            else
                fitting(part, v, attr::OpenShellElement, &Walker::isPlainOpenShell,
                        typeWord("OPEN_SHELL"));
            m_orientedShells[slot] = sense(
                part, v, closed ? attr::ClosedShellOrientation : attr::OpenShellOrientation);
            break;
        }
        case Role::Solid: {
            fitting(part, v, attr::Outer, &Walker::isClosedShell, Word::AClosedShell);
            if (is(r, E::BrepWithVoids))
                m_solids[slot].voids
                    = fittingList(part, index, v, attr::Voids, &Walker::isOrientedClosedShell,
                                  Word::AVoidOf, typeWord("ORIENTED_CLOSED_SHELL"), Word::VoidList);
            break;
        }
        case Role::None:
            break;
        }
    }

    // ---- step 3 ----

    std::span<const RecordIndex> refs(const List &list) const
    {
        const std::vector<RecordIndex> &all = m_parts[list.part].refs;
        return {all.data() + list.begin, list.end - list.begin};
    }

    const OrientedEdgeInfo *orientedEdge(RecordIndex oe) const
    {
        return roleOf(oe) == Role::OrientedEdge ? &m_orientedEdges[m_slot[oe]] : nullptr;
    }
    const EdgeInfo *edge(RecordIndex e) const
    {
        return roleOf(e) == Role::Edge ? &m_edges[m_slot[e]] : nullptr;
    }

    // Where an oriented edge starts (or ends); kUndefined when unknown.
    RecordIndex vertexOf(RecordIndex oe, bool start) const
    {
        const OrientedEdgeInfo *o = orientedEdge(oe);
        const EdgeInfo *e = o ? edge(o->edge) : nullptr;
        if (!e || o->orientation < 0)
            return kUndefined;
        return (o->orientation == 1) == start ? e->start : e->end;
    }

    // open_edge_loop: each oriented edge starts where the one before it ends.
    void checkClosed(RecordIndex l)
    {
        const LoopInfo &info = m_loops[m_slot[l]];
        if (info.kind != LoopKind::Edges)
            return;
        const std::span<const RecordIndex> uses = refs(info.uses);
        const std::size_t n = uses.size();
        for (std::size_t i = 0; i < n; ++i) {
            const RecordIndex previous = uses[(i + n - 1) % n];
            const RecordIndex start = vertexOf(uses[i], true);
            const RecordIndex end = vertexOf(previous, false);
            if (start == kUndefined || end == kUndefined || start == end)
                continue;
            m_diagnostics.add(
                diagnostic(Fault::OpenEdgeLoop, m_records.begin(uses[i]), uses[i], l,
                           {num(l), num(uses[i]), num(start), num(previous), num(end)}));
        }
    }

    // Whether every bound, loop and edge of the face could be read, and how many edges it has.
    void judgeFace(FaceInfo &f)
    {
        f.whole = f.bounds.fits;
        for (const RecordIndex b : refs(f.bounds)) {
            if (roleOf(b) != Role::Bound) {
                f.whole = false;
                continue;
            }
            const BoundInfo &bi = m_bounds[m_slot[b]];
            if (roleOf(bi.loop) != Role::Loop) {
                f.whole = false;
                continue;
            }
            const LoopInfo &li = m_loops[m_slot[bi.loop]];
            if (li.kind == LoopKind::Unreadable || !li.uses.fits) {
                if (li.kind == LoopKind::Unreadable && f.edgeless == kUndefined)
                    f.edgeless = bi.loop;
                f.whole = false;
                continue;
            }
            for (const RecordIndex oe : refs(li.uses)) {
                const OrientedEdgeInfo *o = orientedEdge(oe);
                f.whole = f.whole && o && edge(o->edge);
            }
            f.uses += li.uses.end - li.uses.begin;
        }
    }

    struct Entry
    {
        RecordIndex face;
        const FaceInfo *info;
        Sense flip; // 1: reversed by an ORIENTED_FACE with .F.
    };

    void countShell(RecordIndex s)
    {
        const ShellInfo &shell = m_shells[m_slot[s]];
        bool whole = shell.faces.fits;
        m_edgeless = {kUndefined, kUndefined};
        std::uint64_t work = 0;
        m_entries.clear();
        for (const RecordIndex t : refs(shell.faces)) {
            RecordIndex f = t;
            Sense flip = 0;
            if (roleOf(t) == Role::OrientedFace) {
                const OrientedFaceInfo &of = m_orientedFaces[m_slot[t]];
                f = of.face;
                flip = of.orientation < 0 ? Sense(-1) : Sense(of.orientation == 0 ? 1 : 0);
            }
            if (roleOf(f) != Role::Face) {
                whole = false;
                continue;
            }
            const FaceInfo &fi = m_faces[m_slot[f]];
            whole = whole && fi.whole;
            if (fi.edgeless != kUndefined && m_edgeless.second == kUndefined)
                m_edgeless = {f, fi.edgeless};
            work += fi.uses + 1;
            m_entries.push_back({f, &fi, flip});
        }
        // Real files use each face in one shell; files that list the same faces in many shells
        // are counted up to a bound of work linear in the file.
        if (m_spent + work > m_budget) {
            ++m_report.shellsNotCounted;
            add(Fault::ShellNotJudged, s, kUndefined, {num(s)});
            return;
        }
        m_spent += work;
        count(s, shell.closed, whole);
    }

    struct Uses
    {
        std::uint32_t stamp = 0;
        std::uint32_t total = 0;
        std::uint32_t along = 0;
        std::uint32_t against = 0;
        RecordIndex face1 = kUndefined;
        RecordIndex face2 = kUndefined;
    };

    // Counts the uses of each edge by the faces in m_entries, and judges them.
    void count(RecordIndex s, bool closed, bool whole)
    {
        if (m_uses.size() != m_edges.size())
            m_uses.assign(m_edges.size(), Uses{});
        ++m_stamp;
        m_touched.clear();
        for (const Entry &entry : m_entries) {
            for (const RecordIndex b : refs(entry.info->bounds)) {
                if (roleOf(b) != Role::Bound)
                    continue;
                const BoundInfo &bi = m_bounds[m_slot[b]];
                if (roleOf(bi.loop) != Role::Loop)
                    continue;
                const LoopInfo &li = m_loops[m_slot[bi.loop]];
                if (li.kind != LoopKind::Edges)
                    continue;
                for (const RecordIndex oe : refs(li.uses)) {
                    const OrientedEdgeInfo *o = orientedEdge(oe);
                    if (!o || roleOf(o->edge) != Role::Edge)
                        continue;
                    const std::uint32_t slot = m_slot[o->edge];
                    Uses &u = m_uses[slot];
                    if (u.stamp != m_stamp) {
                        u = Uses{};
                        u.stamp = m_stamp;
                        m_touched.push_back(slot);
                    }
                    ++u.total;
                    if (u.total == 1)
                        u.face1 = entry.face;
                    else if (u.total == 2)
                        u.face2 = entry.face;
                    if (bi.orientation >= 0 && o->orientation >= 0 && entry.flip >= 0) {
                        const bool along = (bi.orientation == o->orientation) != (entry.flip == 1);
                        ++(along ? u.along : u.against);
                    }
                }
            }
        }
        std::sort(m_touched.begin(), m_touched.end());
        std::size_t usedOnce = 0; // edges used once, and not judged
        for (const std::uint32_t slot : m_touched) {
            const Uses &u = m_uses[slot];
            const RecordIndex e = m_edgeRecords[slot];
            if (u.total >= 3) {
                add(Fault::NonManifoldEdge, e, s, {num(e), std::to_string(u.total), num(s)});
            } else if (u.total == 2 && (u.along == 2 || u.against == 2)) {
                add(Fault::InconsistentFaceNormals, e, s,
                    {num(e), num(s), num(u.face1), num(u.face2)});
            } else if (u.total == 1 && whole) {
                add(closed ? Fault::OpenClosedShell : Fault::FreeEdge, e, s,
                    {num(e), num(u.face1), num(s)});
            } else if (u.total == 1) {
                ++usedOnce;
            }
        }
        // Edges used once left unjudged for a loop that the file may well write so: said once
        // for the shell (those left for a fault of the file are left with that fault).
        if (usedOnce > 0 && m_edgeless.second != kUndefined) {
            const RecordIndex loop = m_edgeless.second;
            add(Fault::ShellEdgesNotJudged, s, kUndefined,
                {num(s), counted(usedOnce, Word::OneEdgeUsedOnce, Word::EdgesUsedOnce),
                 num(m_edgeless.first), typeWord(m_records.typeName(m_records.type(loop))),
                 num(loop)});
        }
    }

    void add(Fault fault, RecordIndex subject, RecordIndex within,
             std::initializer_list<FaultArgument> args)
    {
        m_diagnostics.add(diagnostic(fault, m_records.begin(subject), subject, within, args));
    }

    // wrongly_oriented_void, once for each shell even when solids share it.
    void checkVoids(RecordIndex s)
    {
        for (const RecordIndex v : refs(m_solids[m_slot[s]].voids)) {
            if (roleOf(v) != Role::OrientedShell || m_orientedShells[m_slot[v]] != 1)
                continue;
            m_orientedShells[m_slot[v]] = -1;
            add(Fault::WronglyOrientedVoid, v, s, {num(v), num(s)});
        }
    }

    const Records &m_records;
    const EntityTypes m_types;
    const SourceText &m_text;
    const bool m_releaseBehind;
    const std::size_t m_max;
    TopologyReport m_report;
    Collector m_diagnostics;

    std::vector<Role> m_role;          // by record
    std::vector<std::uint32_t> m_slot; // by record: its place among the records of its role
    std::vector<RecordIndex> m_work;   // the records with a role, in file order
    std::vector<RecordIndex> m_shellRecords;
    std::vector<RecordIndex> m_solidRecords;
    std::vector<RecordIndex> m_loopRecords;
    std::vector<RecordIndex> m_edgeRecords; // by slot

    std::vector<Part> m_parts;
    std::vector<ShellInfo> m_shells;
    std::vector<Sense> m_orientedShells;
    std::vector<SolidInfo> m_solids;
    std::vector<OrientedFaceInfo> m_orientedFaces;
    std::vector<FaceInfo> m_faces;
    std::vector<BoundInfo> m_bounds;
    std::vector<LoopInfo> m_loops;
    std::vector<OrientedEdgeInfo> m_orientedEdges;
    std::vector<EdgeInfo> m_edges;

    std::vector<Entry> m_entries;
    std::pair<RecordIndex, RecordIndex> m_edgeless; // of the shell counted: a face, its loop
    std::vector<Uses> m_uses;                       // by edge slot
    std::vector<std::uint32_t> m_touched;
    std::uint32_t m_stamp = 0;
    std::uint64_t m_spent = 0;
    std::uint64_t m_budget = 0;
};

} // namespace

TopologyReport checkTopology(const Records &records, std::size_t maxDiagnostics, bool releaseBehind,
                             LinePlacing lines)
{
    return Walker(records, maxDiagnostics, releaseBehind, lines).run();
}

std::string_view criterionOf(Fault fault)
{
    constexpr std::string_view prefix = "ISO 10303-59 ";
    std::string_view rule = faultInfo(fault).rule;
    if (!rule.starts_with(prefix))
        return {};
    rule.remove_prefix(prefix.size());
    return rule.substr(0, rule.find(' '));
}

} // namespace kelvornis::step
