// The file's own triangles: tessellated faces and surface sets drawn as they are written, read
// from their records' parameters, without the kernel.
//
//   #10=COORDINATES_LIST('',4,((0.,0.,0.),(1.,0.,0.),(1.,1.,0.),(0.,1.,0.)));
//   #20=TRIANGULATED_FACE('',#10,4,(),$,(),((1,2,3),(1,3,4)));
//   #21=COMPLEX_TRIANGULATED_FACE('',#10,4,((0.,0.,1.)),$,(1,2,3,4),((1,2,4,3)),());
//
// A face's points are numbered 1..n: the entries of its point index (pnindex), each a point of
// the coordinates list, or, when the index is empty, the list's points themselves. Its triangles
// are given as triples, as strips (each point after the second makes a triangle with the two
// before it, every second one turned round) or as fans (each pair of neighbours after the first
// point makes one with it). A face whose numbers lead nowhere is left out and the view says why.

#include "geometry/tessellation.h"

#include "core/exceptions.h"
#include "step/graph/extract.h"
#include "step/model/units.h"
#include "step/read/entities.h"
#include "step/read/parameters.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <string_view>
#include <unordered_map>

namespace kelvornis::geometry {

namespace {

using step::ParameterView;
using step::ParamKind;
using step::Records;
using step::Word;

std::string upper(std::string_view text)
{
    std::string out(text);
    for (char &c : out)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

std::string number(const Records &records, RecordIndex r)
{
    return "#" + std::to_string(records.number(r).value());
}

// Why a face or its list of points cannot be drawn.
struct Unreadable
{
    step::FaultArgument reason;
};

// The attributes of a record in the order of a simple record's: for a complex instance, the
// lists of its parts in the order given (the parts not there skipped).
struct Attributes
{
    ParameterView view;
    std::vector<std::uint32_t> nodes;
};

Attributes attributesOf(const Records &records, RecordIndex r,
                        std::initializer_list<std::string_view> partOrder)
{
    Attributes out{step::parametersOf(records, r), {}};
    const auto entities = out.view.entities();
    const auto add = [&](std::uint32_t list) {
        for (std::uint32_t c = out.view.firstChild(list); c < out.view.end(list);
             c = out.view.end(c))
            out.nodes.push_back(c);
    };
    if (entities.size() == 1) {
        add(entities.front().list);
        return out;
    }
    for (const std::string_view part : partOrder) {
        for (const auto &entity : entities) {
            if (upper(entity.type) == part)
                add(entity.list);
        }
    }
    return out;
}

// The items of a List node; nullopt for another node.
std::optional<std::vector<std::uint32_t>> itemsOf(const ParameterView &view, std::uint32_t node)
{
    if (view[node].kind != ParamKind::List)
        return std::nullopt;
    std::vector<std::uint32_t> out;
    for (std::uint32_t c = view.firstChild(node); c < view.end(node); c = view.end(c))
        out.push_back(c);
    return out;
}

// A list of whole numbers (pnindex, a strip, a fan, a triangle).
std::optional<std::vector<std::int64_t>> integersOf(const ParameterView &view, std::uint32_t node)
{
    const auto items = itemsOf(view, node);
    if (!items)
        return std::nullopt;
    std::vector<std::int64_t> out;
    out.reserve(items->size());
    for (const std::uint32_t item : *items) {
        const auto value
            = view[item].kind == ParamKind::Integer ? view.integer(item) : std::nullopt;
        if (!value)
            return std::nullopt;
        out.push_back(*value);
    }
    return out;
}

// A list of triples of reals (points, normals); nullopt when one is no triple of numbers.
std::optional<std::vector<double>> triplesOf(const ParameterView &view, std::uint32_t node)
{
    const auto items = itemsOf(view, node);
    if (!items)
        return std::nullopt;
    std::vector<double> out;
    out.reserve(items->size() * 3);
    for (const std::uint32_t item : *items) {
        const auto coordinates = itemsOf(view, item);
        if (!coordinates || coordinates->size() != 3)
            return std::nullopt;
        for (const std::uint32_t c : *coordinates) {
            const auto value = view.real(c);
            if (!value || !std::isfinite(*value))
                return std::nullopt;
            out.push_back(*value);
        }
    }
    return out;
}

// The points of a coordinates list, in millimetres.
std::vector<float> readPoints(const Records &records, RecordIndex list, double millimetres)
{
    if (list == step::kUndefined)
        throw Unreadable{Word::PointsMissing};
    const std::string name = number(records, list);
    if (upper(records.typeName(records.type(list))) != "COORDINATES_LIST")
        throw Unreadable{{Word::NoPointList, {name}}};
    const Attributes a = attributesOf(records, list, {});
    const auto triples = a.nodes.size() >= 3 ? triplesOf(a.view, a.nodes[2]) : std::nullopt;
    if (!triples)
        throw Unreadable{{Word::PointsNotTriples, {name}}};
    std::vector<float> points(triples->size());
    for (std::size_t i = 0; i < triples->size(); ++i) {
        const double value = (*triples)[i] * millimetres;
        if (std::fabs(value) > std::numeric_limits<float>::max())
            throw Unreadable{{Word::PointBeyondSize, {name}}};
        points[i] = static_cast<float>(value);
    }
    return points;
}

struct Triangle
{
    std::uint32_t a, b, c; // the face's points, 0-based
};

// The triangles of a face's triples, strips and fans, its points checked to be 1..count.
class TriangleReader
{
public:
    explicit TriangleReader(std::size_t count) : m_count(count) {}

    void point(Word what, std::size_t ordinal, std::int64_t p)
    {
        if (p < 1 || static_cast<std::uint64_t>(p) > m_count)
            throw Unreadable{{Word::PointNotOfFace,
                              {what, std::to_string(ordinal), std::to_string(p),
                               step::counted(m_count, Word::OnePoint, Word::Points)}}};
    }
    void add(std::int64_t a, std::int64_t b, std::int64_t c)
    {
        if (a == b || b == c || a == c)
            return; // no area: a strip's turn
        triangles.push_back({static_cast<std::uint32_t>(a - 1), static_cast<std::uint32_t>(b - 1),
                             static_cast<std::uint32_t>(c - 1)});
    }

    std::vector<Triangle> triangles;

private:
    std::size_t m_count;
};

void readTriples(const ParameterView &view, std::uint32_t node, TriangleReader &reader)
{
    const auto items = itemsOf(view, node);
    if (!items)
        throw Unreadable{Word::TrianglesNoList};
    for (std::size_t k = 0; k < items->size(); ++k) {
        const auto t = integersOf(view, (*items)[k]);
        if (!t || t->size() != 3)
            throw Unreadable{{Word::TriangleNotThree, {std::to_string(k + 1)}}};
        for (const std::int64_t p : *t)
            reader.point(Word::Triangle, k + 1, p);
        reader.add((*t)[0], (*t)[1], (*t)[2]);
    }
}

void readStripsOrFans(const ParameterView &view, std::uint32_t node, bool strips,
                      TriangleReader &reader)
{
    const Word what = strips ? Word::Strip : Word::Fan;
    const auto items = itemsOf(view, node);
    if (!items)
        throw Unreadable{strips ? Word::StripsNoList : Word::FansNoList};
    for (std::size_t k = 0; k < items->size(); ++k) {
        const auto s = integersOf(view, (*items)[k]);
        if (!s)
            throw Unreadable{{Word::NoPointNumbers, {what, std::to_string(k + 1)}}};
        for (const std::int64_t p : *s)
            reader.point(what, k + 1, p);
        for (std::size_t i = 2; i < s->size(); ++i) {
            if (!strips)
                reader.add((*s)[0], (*s)[i - 1], (*s)[i]);
            else if (i % 2 == 0)
                reader.add((*s)[i - 2], (*s)[i - 1], (*s)[i]);
            else
                reader.add((*s)[i - 1], (*s)[i - 2], (*s)[i]);
        }
    }
}

void grow(float (&min)[3], float (&max)[3], const float *p)
{
    for (std::size_t k = 0; k < 3; ++k) {
        min[k] = std::min(min[k], p[k]);
        max[k] = std::max(max[k], p[k]);
    }
}

class FileTriangles
{
public:
    FileTriangles(const Records &records, const Scope &scope, double millimetres)
        : m_records(records)
        , m_scope(scope)
        , m_millimetres(millimetres)
    {}

    // Adds face r to out, or says in a note why it cannot.
    void addFace(Tessellation &out, RecordIndex r)
    {
        Tessellation::Face face;
        face.record = r;
        face.firstTriangle = static_cast<std::uint32_t>(out.triangleCount());
        face.highlighted = std::binary_search(m_scope.faces.begin(), m_scope.faces.end(), r);
        try {
            read(out, r, face);
        } catch (const Unreadable &unreadable) {
            ++m_unreadable;
            if (m_reasons.size() < kReasonsShown)
                m_reasons.push_back({Word::Colon, {number(m_records, r), unreadable.reason}});
        }
        out.faces.push_back(face);
    }

    void addNotes(Tessellation &out) const
    {
        if (m_unreadable == 0)
            return;
        Tessellation::Note note;
        note.lines.push_back(
            step::counted(m_unreadable, Word::OneFaceNotShown, Word::FacesNotShown));
        note.lines.insert(note.lines.end(), m_reasons.begin(), m_reasons.end());
        if (m_unreadable > m_reasons.size())
            note.lines.emplace_back(Word::Ellipsis);
        out.notes.push_back(std::move(note));
    }

private:
    static constexpr std::size_t kReasonsShown = 5;

    const std::vector<float> &points(RecordIndex list)
    {
        const auto found = m_points.find(list);
        if (found != m_points.end())
            return found->second;
        return m_points.emplace(list, readPoints(m_records, list, m_millimetres)).first->second;
    }

    void read(Tessellation &out, RecordIndex r, Tessellation::Face &face)
    {
        // name, coordinates, pnmax, normals, [geometric_link of a face], pnindex, then the
        // triangles, or the strips and the fans.
        const std::string type = upper(m_records.typeName(m_records.type(r)));
        const auto parts = m_records.typeParts(m_records.type(r));
        const auto hasPart = [&](std::string_view name) {
            if (parts.empty())
                return type == name;
            return std::any_of(parts.begin(), parts.end(), [&](step::TypeId t) {
                return upper(m_records.typeName(t)) == name;
            });
        };
        const bool complex
            = hasPart("COMPLEX_TRIANGULATED_FACE") || hasPart("COMPLEX_TRIANGULATED_SURFACE_SET");
        const bool isFace = hasPart("TRIANGULATED_FACE") || hasPart("COMPLEX_TRIANGULATED_FACE");
        const Attributes a
            = attributesOf(m_records, r,
                           {"REPRESENTATION_ITEM", "TESSELLATED_FACE", "TESSELLATED_SURFACE_SET",
                            "TRIANGULATED_FACE", "COMPLEX_TRIANGULATED_FACE",
                            "TRIANGULATED_SURFACE_SET", "COMPLEX_TRIANGULATED_SURFACE_SET"});
        const std::size_t indexAt = isFace ? 5 : 4;
        const std::size_t wanted = indexAt + (complex ? 3 : 2);
        if (a.nodes.size() < wanted)
            throw Unreadable{
                {Word::ValuesInsteadOf, {std::to_string(a.nodes.size()), std::to_string(wanted)}}};
        const ParameterView &view = a.view;

        RecordIndex list = step::kUndefined;
        if (view[a.nodes[1]].kind == ParamKind::Reference) {
            if (const auto found = m_records.find(step::RecordNumber(view[a.nodes[1]].value)))
                list = *found;
            else
                throw Unreadable{
                    {Word::NumberNotDefined, {"#" + std::to_string(view[a.nodes[1]].value)}}};
        }
        const std::vector<float> &coordinates = points(list);
        const std::size_t pointCount = coordinates.size() / 3;

        // The face's points, as points of the list.
        const auto index = integersOf(view, a.nodes[indexAt]);
        if (!index)
            throw Unreadable{Word::PointIndexNoList};
        std::vector<std::uint32_t> pointOf;
        if (index->empty()) {
            pointOf.resize(pointCount);
            for (std::size_t i = 0; i < pointCount; ++i)
                pointOf[i] = static_cast<std::uint32_t>(i);
        } else {
            pointOf.reserve(index->size());
            for (std::size_t i = 0; i < index->size(); ++i) {
                const std::int64_t p = (*index)[i];
                if (p < 1 || static_cast<std::uint64_t>(p) > pointCount)
                    throw Unreadable{{Word::PointIndexOutOfRange,
                                      {std::to_string(i + 1), std::to_string(p),
                                       number(m_records, list), std::to_string(pointCount)}}};
                pointOf.push_back(static_cast<std::uint32_t>(p - 1));
            }
        }

        TriangleReader reader(pointOf.size());
        if (complex) {
            readStripsOrFans(view, a.nodes[indexAt + 1], true, reader);
            readStripsOrFans(view, a.nodes[indexAt + 2], false, reader);
        } else {
            readTriples(view, a.nodes[indexAt + 1], reader);
        }
        if (reader.triangles.empty())
            throw Unreadable{Word::NoTriangles};

        // Normals: one for each point, one for all (a plane), or, when the file gives none or
        // not as many, those of the triangles around each point.
        const auto given = triplesOf(view, a.nodes[3]);
        std::vector<float> normals(pointOf.size() * 3, 0.0f);
        if (given && given->size() == pointOf.size() * 3) {
            std::transform(given->begin(), given->end(), normals.begin(),
                           [](double v) { return static_cast<float>(v); });
        } else if (given && given->size() == 3) {
            for (std::size_t i = 0; i < pointOf.size(); ++i)
                for (std::size_t k = 0; k < 3; ++k)
                    normals[i * 3 + k] = static_cast<float>((*given)[k]);
        }
        const auto at = [&](std::uint32_t p) { return &coordinates[pointOf[p] * 3]; };
        std::vector<float> computed(pointOf.size() * 3, 0.0f);
        for (const Triangle &t : reader.triangles) {
            const float *a0 = at(t.a), *b0 = at(t.b), *c0 = at(t.c);
            const float u[3] = {b0[0] - a0[0], b0[1] - a0[1], b0[2] - a0[2]};
            const float v[3] = {c0[0] - a0[0], c0[1] - a0[1], c0[2] - a0[2]};
            const float n[3]
                = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
            for (const std::uint32_t p : {t.a, t.b, t.c})
                for (std::size_t k = 0; k < 3; ++k)
                    computed[p * 3 + k] += n[k];
        }
        // Only the points the triangles use: a face may name a few of a long list.
        constexpr std::uint32_t kUnused = std::numeric_limits<std::uint32_t>::max();
        std::vector<std::uint32_t> vertexOf(pointOf.size(), kUnused);
        auto next = static_cast<std::uint32_t>(out.positions.size() / 3);
        for (const Triangle &t : reader.triangles)
            for (const std::uint32_t p : {t.a, t.b, t.c})
                if (vertexOf[p] == kUnused)
                    vertexOf[p] = next++;
        out.positions.resize(static_cast<std::size_t>(next) * 3);
        out.normals.resize(static_cast<std::size_t>(next) * 3);
        for (std::size_t i = 0; i < pointOf.size(); ++i) {
            if (vertexOf[i] == kUnused)
                continue;
            float *n = &normals[i * 3];
            float length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
            if (!(length > 1e-12f)) {
                n = &computed[i * 3];
                length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
            }
            const float *p = at(static_cast<std::uint32_t>(i));
            const std::size_t v = static_cast<std::size_t>(vertexOf[i]) * 3;
            for (std::size_t k = 0; k < 3; ++k) {
                out.positions[v + k] = p[k];
                out.normals[v + k] = length > 1e-12f ? n[k] / length : (k == 2 ? 1.0f : 0.0f);
            }
        }
        for (const Triangle &t : reader.triangles) {
            out.triangles.push_back(vertexOf[t.a]);
            out.triangles.push_back(vertexOf[t.b]);
            out.triangles.push_back(vertexOf[t.c]);
        }
        face.triangleCount = static_cast<std::uint32_t>(reader.triangles.size());
        face.meshed = true;
        addBoundary(out, reader.triangles, pointOf, coordinates);
        for (const Triangle &t : reader.triangles)
            for (const std::uint32_t p : {t.a, t.b, t.c})
                m_corners.push_back(pointId(at(p)));
    }

    // A point as one number for all faces, by its place: faces often have lists of their own
    // that repeat the points they share.
    std::uint32_t pointId(const float *p)
    {
        Place place;
        std::memcpy(place.bits.data(), p, sizeof(float) * 3);
        return m_pointIds.emplace(place, static_cast<std::uint32_t>(m_pointIds.size()))
            .first->second;
    }

public:
    // Whether the triangles drawn close up, each side shared by two of them running opposite
    // ways (points at the same place taken as one), and each
    // closed piece is wound counter-clockwise seen from outside (its volume positive): then no
    // back of a triangle can be seen. O(triangles).
    bool closedOutwards(const Tessellation &out) const
    {
        if (m_unreadable > 0 || m_corners.empty())
            return false;
        std::unordered_map<std::uint64_t, std::uint32_t> sides;
        sides.reserve(m_corners.size());
        const auto side = [](std::uint32_t a, std::uint32_t b) {
            return static_cast<std::uint64_t>(a) << 32 | b;
        };
        for (std::size_t t = 0; t < m_corners.size(); t += 3)
            for (std::size_t k = 0; k < 3; ++k)
                ++sides[side(m_corners[t + k], m_corners[t + (k + 1) % 3])];
        for (const auto &[key, count] : sides) {
            const auto back = sides.find(key << 32 | key >> 32);
            if (count != 1 || back == sides.end() || back->second != 1)
                return false;
        }
        // The pieces, by their shared points, and the volume each encloses.
        std::vector<std::uint32_t> parent(m_pointIds.size());
        for (std::uint32_t i = 0; i < parent.size(); ++i)
            parent[i] = i;
        const auto root = [&](std::uint32_t i) {
            while (parent[i] != i)
                i = parent[i] = parent[parent[i]];
            return i;
        };
        for (std::size_t t = 0; t < m_corners.size(); t += 3)
            for (std::size_t k = 1; k < 3; ++k)
                parent[root(m_corners[t + k])] = root(m_corners[t]);
        std::unordered_map<std::uint32_t, double> volume;
        for (std::size_t t = 0; t < m_corners.size(); t += 3) {
            const float *a = &out.positions[out.triangles[t] * std::size_t{3}];
            const float *b = &out.positions[out.triangles[t + 1] * std::size_t{3}];
            const float *c = &out.positions[out.triangles[t + 2] * std::size_t{3}];
            volume[root(m_corners[t])]
                += static_cast<double>(a[0])
                       * (static_cast<double>(b[1]) * c[2] - static_cast<double>(b[2]) * c[1])
                   - static_cast<double>(a[1])
                         * (static_cast<double>(b[0]) * c[2] - static_cast<double>(b[2]) * c[0])
                   + static_cast<double>(a[2])
                         * (static_cast<double>(b[0]) * c[1] - static_cast<double>(b[1]) * c[0]);
        }
        return std::all_of(volume.begin(), volume.end(),
                           [](const auto &v) { return v.second > 0; });
    }

private:
    // The face's boundary: the sides of its triangles that no other of its triangles shares
    // (counted by the points of the list, so that a point written twice for two normals makes
    // no seam).
    static void addBoundary(Tessellation &out, const std::vector<Triangle> &triangles,
                            const std::vector<std::uint32_t> &pointOf,
                            const std::vector<float> &coordinates)
    {
        std::unordered_map<std::uint64_t, std::uint32_t> sides;
        sides.reserve(triangles.size() * 3);
        const auto key = [&](std::uint32_t a, std::uint32_t b) {
            std::uint64_t p = pointOf[a], q = pointOf[b];
            if (p > q)
                std::swap(p, q);
            return p << 32 | q;
        };
        for (const Triangle &t : triangles) {
            ++sides[key(t.a, t.b)];
            ++sides[key(t.b, t.c)];
            ++sides[key(t.c, t.a)];
        }
        for (const Triangle &t : triangles) {
            for (const auto &[a, b] :
                 {std::pair{t.a, t.b}, std::pair{t.b, t.c}, std::pair{t.c, t.a}}) {
                if (sides[key(a, b)] != 1)
                    continue;
                Tessellation::Edge edge;
                edge.firstPoint = static_cast<std::uint32_t>(out.linePoints.size() / 3);
                edge.pointCount = 2;
                const float *p = &coordinates[pointOf[a] * 3];
                const float *q = &coordinates[pointOf[b] * 3];
                out.linePoints.insert(out.linePoints.end(), p, p + 3);
                out.linePoints.insert(out.linePoints.end(), q, q + 3);
                out.edges.push_back(edge);
            }
        }
    }

    const Records &m_records;
    const Scope &m_scope;
    double m_millimetres;
    std::unordered_map<RecordIndex, std::vector<float>> m_points;
    std::size_t m_unreadable = 0;
    std::vector<step::FaultArgument> m_reasons;
    // The corners of the triangles drawn, in their order, as points by place.
    struct Place
    {
        std::array<std::uint32_t, 3> bits{};
        bool operator==(const Place &other) const = default;
    };
    struct PlaceHash
    {
        std::size_t operator()(const Place &p) const
        {
            std::uint64_t h = 1469598103934665603ull;
            for (const std::uint32_t b : p.bits)
                h = (h ^ b) * 1099511628211ull;
            return static_cast<std::size_t>(h);
        }
    };
    std::vector<std::uint32_t> m_corners;
    std::unordered_map<Place, std::uint32_t, PlaceHash> m_pointIds;
};

} // namespace

Tessellation fileTriangles(const Records &records, const Scope &scope,
                           const TessellationOptions &options, TessellationTimes *times)
{
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    if (scope.root == step::kUndefined)
        throw scope.problem ? *scope.problem : EFailure(Failure::NothingToShow);
    Tessellation out;

    // The length unit of the representation's context; millimetres when there is none.
    double millimetres = 1.0;
    if (scope.context != step::kUndefined) {
        const step::EntityTypes types(records);
        step::UnitResolver units(records, types);
        const step::Unit &length = units.ofContext(scope.context).length;
        if (length.resolved())
            millimetres = length.factor;
        else
            out.notes.push_back(
                {{{Word::LengthUnitAssumed, {length.problem.value_or(step::FaultArgument())}}}});
    }

    FileTriangles reader(records, scope, millimetres);
    const RecordIndex roots[] = {scope.root};
    for (const RecordIndex r : step::closureOf(records, roots).records) {
        if (roleOf(records, r) != Role::Tessellated)
            continue;
        if (options.cancel && options.cancel->load(std::memory_order_relaxed))
            throw EAbort();
        reader.addFace(out, r);
    }
    reader.addNotes(out);
    out.closed = reader.closedOutwards(out);
    if (out.triangles.empty())
        out.notes.push_back({{{Word::NoTrianglesToShow, {number(records, scope.root)}}}});

    for (std::size_t k = 0; k < 3; ++k) {
        out.min[k] = std::numeric_limits<float>::max();
        out.max[k] = -std::numeric_limits<float>::max();
    }
    for (std::size_t i = 0; i + 2 < out.positions.size(); i += 3)
        grow(out.min, out.max, &out.positions[i]);
    if (out.triangles.empty()) {
        for (std::size_t k = 0; k < 3; ++k)
            out.min[k] = 1, out.max[k] = 0;
    }
    highlight(out, scope);
    if (times) {
        *times = {};
        times->arraySeconds = std::chrono::duration<double>(Clock::now() - start).count();
    }
    return out;
}

} // namespace kelvornis::geometry
