// The census in four steps: the faces on any surface, in file order; who holds them (the
// representations' contexts, down through solids, surface models and shells; the shells' and
// oriented faces' flips); each face's surface and placement, read on its own and finished with
// its units, whether it is a hole, and the filters (threads share that on big files); and
// last the summary.

#include "step/model/surfaces.h"

#include "core/parallel.h"
#include "step/model/units.h"
#include "step/read/entities.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <unordered_map>

namespace kelvornis::step {

namespace {

using E = Entity;
constexpr std::size_t kParallelFaces = 20000;
constexpr std::size_t kReleaseFaces = 4096; // faces read between two releases of pages
constexpr std::size_t kWarmFaces = 32;      // faces whose records are fetched at once
constexpr double kDefaultTolerance = 1e-6;  // mm

// -1 unknown, 0 false, 1 true.
using Sense = std::int8_t;
Sense senseOf(std::optional<bool> b)
{
    return b ? static_cast<Sense>(*b ? 1 : 0) : Sense(-1);
}
Sense flipOf(Sense orientation)
{
    return orientation < 0 ? Sense(-1) : Sense(orientation == 0 ? 1 : 0);
}
Sense combine(Sense a, Sense b)
{
    return a < 0 || b < 0 ? Sense(-1) : Sense(a != b ? 1 : 0);
}

constexpr std::uint32_t kNoProblem = 0xFFFFFFFFu;

// What holds a face or shell: the context of its representation, and for a representation
// without one the index of its problem.
struct Holder
{
    RecordIndex context = kUndefined;
    std::uint32_t bare = kNoProblem;
};

// What a face's own records give, in the file's units.
struct Geometry
{
    bool listed = false; // on an elementary surface, or on no readable surface at all
    Sense sameSense = -1;
    SurfaceFace face;
};

// What one thread reads a face's records into, kept from face to face.
struct Readings
{
    explicit Readings(const EntityTypes &types)
        : face(types)
        , surface(types)
        , placement(types)
        , leaf(types)
    {}
    RecordView face, surface, placement, leaf;
    std::vector<std::uint32_t> items;
};

class Census
{
public:
    Census(const Records &records, const SurfaceOptions &options)
        : m_records(records)
        , m_types(records)
        , m_options(options)
        , m_units(records, m_types)
        , m_readings(m_types)
    {}

    SurfaceCensus run()
    {
        collect();
        m_context.assign(m_faces.size(), kUndefined);
        m_bare.assign(m_faces.size(), kNoProblem);
        m_closed.assign(m_faces.size(), -1);
        m_flip.assign(m_faces.size(), 0);
        for (const RecordIndex r : m_representations)
            representation(r);
        for (const RecordIndex s : m_solids)
            solid(s);
        for (const RecordIndex s : m_shells)
            shell(s);
        releaseText(); // what the holders brought back: the faces' records lie elsewhere
        // The units of every context, read before the faces are (the cache is not to be filled
        // from several threads).
        RecordIndex last = kUndefined;
        m_units.ofContext(kUndefined);
        for (const RecordIndex c : m_context) {
            if (c != last)
                m_units.ofContext(c);
            last = c;
        }
        SurfaceCensus census;
        census.faces = readFaces();
        releaseText();
        for (const SurfaceFace &face : census.faces)
            census.unresolved += !face.resolved();
        census.summary = summarize(census.faces);
        return census;
    }

private:
    // With releaseBehind, gives all of the text's pages back after a walk (see
    // SourceText::releasePages): a walk brings back the pages of the records it reads, and
    // with them whatever the system maps at once around them.
    void releaseText() const
    {
        if (m_options.releaseBehind)
            m_records.text().releasePages(0, m_records.text().text().size());
    }

    bool is(RecordIndex r, Entity e) const
    {
        return r != kUndefined && m_types.is(m_records, r, e);
    }
    std::string num(RecordIndex r) const
    {
        return "#" + std::to_string(m_records.number(r).value());
    }

    // The records a list attribute's items refer to (an item that is no reference to a record
    // names none, which no use below takes), into out.
    void targets(const RecordView &v, std::optional<std::uint32_t> node,
                 std::vector<RecordIndex> &out) const
    {
        out.clear();
        if (node && v.kind(*node) == ParamKind::List)
            v.targets(*node, out);
    }
    std::vector<RecordIndex> targets(const RecordView &v, std::optional<std::uint32_t> node) const
    {
        std::vector<RecordIndex> out;
        targets(v, node, out);
        return out;
    }

    // ---- the records by type ----

    void collect()
    {
        enum : std::uint8_t { None, Face, Shell, Solid, Representation };
        ByType<std::uint8_t> byType(m_records.typeCount(), None);
        for (const TypeId t : m_records.typeIds()) {
            const EntitySet &s = m_types.of(t);
            auto has = [&](Entity e) { return s.test(static_cast<std::size_t>(e)); };
            if (has(E::FaceSurface) && !has(E::OrientedFace))
                byType[t] = Face;
            else if (has(E::ConnectedFaceSet) && !has(E::OrientedClosedShell)
                     && !has(E::OrientedOpenShell))
                byType[t] = Shell;
            else if (has(E::ManifoldSolidBrep))
                byType[t] = Solid;
            else if (has(E::Representation))
                byType[t] = Representation;
        }
        for (RecordIndex r = 0; r < m_records.size(); ++r) {
            switch (byType[m_records.type(r)]) {
            case Face:
                m_faces.push_back(r);
                break;
            case Shell:
                m_shells.push_back(r);
                break;
            case Solid:
                m_solids.push_back(r);
                break;
            case Representation:
                m_representations.push_back(r);
                break;
            default:
                break;
            }
        }
    }

    // The slot of face f; a shell lists its faces mostly in file order, so the slot after the
    // one found last is tried first.
    std::optional<std::size_t> slotOf(RecordIndex f)
    {
        if (m_nextSlot < m_faces.size() && m_faces[m_nextSlot] == f)
            return m_nextSlot++;
        const auto at = std::lower_bound(m_faces.begin(), m_faces.end(), f);
        if (at == m_faces.end() || *at != f)
            return std::nullopt;
        m_nextSlot = static_cast<std::size_t>(at - m_faces.begin()) + 1;
        return m_nextSlot - 1;
    }

    // ---- who holds the faces ----

    // The shell an oriented shell stands for, with its flip; a shell stands for itself.
    std::pair<RecordIndex, Sense> plainShell(RecordIndex s)
    {
        const bool closed = is(s, E::OrientedClosedShell);
        if (!closed && !is(s, E::OrientedOpenShell))
            return {s, 0};
        RecordView &v = m_readings.leaf;
        v.read(m_records, s);
        const RecordIndex element
            = v.target(v.attribute(closed ? attr::ClosedShellElement : attr::OpenShellElement));
        const auto orientation
            = v.attribute(closed ? attr::ClosedShellOrientation : attr::OpenShellOrientation);
        const Sense flip = flipOf(orientation ? senseOf(v.boolean(*orientation)) : Sense(-1));
        if (is(element, E::OrientedClosedShell) || is(element, E::OrientedOpenShell))
            return {kUndefined, 0}; // an oriented shell of an oriented shell: a wrong type
        return {element, flip};
    }

    // A shell is given the first context that holds it; a representation without one only
    // until one with a context does.
    void holdShell(RecordIndex s, Holder holder)
    {
        const RecordIndex shell = plainShell(s).first;
        if (shell == kUndefined)
            return;
        const auto [at, added] = m_shellHolder.emplace(shell, holder);
        if (!added && at->second.context == kUndefined && holder.context != kUndefined)
            at->second = holder;
    }

    void hold(std::size_t slot, Holder holder)
    {
        if (m_context[slot] != kUndefined)
            return;
        m_context[slot] = holder.context;
        if (holder.context == kUndefined && m_bare[slot] == kNoProblem)
            m_bare[slot] = holder.bare;
    }

    void representation(RecordIndex r)
    {
        RecordView &v = m_readings.face;
        v.read(m_records, r);
        const auto contextNode = v.attribute(attr::RepresentationContext);
        Holder holder{v.target(contextNode), kNoProblem};
        if (holder.context == kUndefined) {
            // Its faces are still listed, each with why its units are unknown.
            const std::optional<std::uint64_t> number
                = contextNode ? v.reference(*contextNode) : std::nullopt;
            holder.bare = static_cast<std::uint32_t>(m_bareProblems.size());
            m_bareProblems.push_back(
                number
                    ? "the context #" + std::to_string(*number) + " of its representation " + num(r)
                          + " is not defined, so its units are unknown"
                    : "its representation " + num(r) + " has no context, so its units are unknown");
        }
        for (const RecordIndex item : targets(v, v.attribute(attr::RepresentationItems))) {
            if (is(item, E::ManifoldSolidBrep)) {
                RecordView &s = m_readings.surface;
                s.read(m_records, item);
                const std::vector<RecordIndex> voids = targets(s, s.attribute(attr::Voids));
                holdShell(s.target(s.attribute(attr::Outer)), holder);
                for (const RecordIndex inner : voids)
                    holdShell(inner, holder);
            } else if (is(item, E::ShellBasedSurfaceModel) || is(item, E::FaceBasedSurfaceModel)) {
                RecordView &m = m_readings.surface;
                m.read(m_records, item);
                const bool shells = is(item, E::ShellBasedSurfaceModel);
                for (const RecordIndex s :
                     targets(m, m.attribute(shells ? attr::SbsmBoundary : attr::FbsmFaces)))
                    holdShell(s, holder);
            } else if (is(item, E::ConnectedFaceSet)) {
                holdShell(item, holder);
            } else if (is(item, E::Face)) {
                RecordIndex f = item;
                if (is(f, E::OrientedFace)) {
                    RecordView &o = m_readings.placement;
                    o.read(m_records, f);
                    f = o.target(o.attribute(attr::FaceElement));
                }
                if (const auto slot = slotOf(f))
                    hold(*slot, holder);
            }
        }
    }

    // How the solid uses its shells: reversed or as written.
    void solid(RecordIndex s)
    {
        RecordView &v = m_readings.face;
        v.read(m_records, s);
        std::vector<RecordIndex> shells{v.target(v.attribute(attr::Outer))};
        for (const RecordIndex inner : targets(v, v.attribute(attr::Voids)))
            shells.push_back(inner);
        for (const RecordIndex used : shells) {
            const auto [shell, flip] = plainShell(used);
            if (shell != kUndefined)
                m_shellFlip.emplace(shell, flip);
        }
    }

    void shell(RecordIndex s)
    {
        const bool closed = is(s, E::ClosedShell);
        const auto flip = m_shellFlip.find(s);
        const Sense shellFlip = flip == m_shellFlip.end() ? Sense(0) : flip->second;
        const auto held = m_shellHolder.find(s);
        const Holder holder = held == m_shellHolder.end() ? Holder{} : held->second;
        RecordView &v = m_readings.face;
        v.read(m_records, s);
        std::vector<RecordIndex> &faces = m_faceList;
        targets(v, v.attribute(attr::CfsFaces), faces);
        for (RecordIndex f : faces) {
            Sense faceFlip = 0;
            if (is(f, E::OrientedFace)) {
                RecordView &o = m_readings.leaf;
                o.read(m_records, f);
                const auto orientation = o.attribute(attr::FaceOrientation);
                faceFlip = flipOf(orientation ? senseOf(o.boolean(*orientation)) : Sense(-1));
                f = o.target(o.attribute(attr::FaceElement));
            }
            const auto slot = slotOf(f);
            if (!slot)
                continue;
            hold(*slot, holder);
            if (m_closed[*slot] == -1 || (closed && m_closed[*slot] == 0)) {
                m_closed[*slot] = closed ? 1 : 0;
                m_flip[*slot] = combine(shellFlip, faceFlip);
            }
        }
    }

    // ---- each face's surface ----

    // Each face read, finished and filtered on its own; threads share that on big files, each
    // its part of the faces listing what it lets through, in file order.
    std::vector<SurfaceFace> readFaces() const
    {
        const std::size_t n = m_faces.size();
        const unsigned parts = partsFor(n, kParallelFaces / 2);
        std::vector<std::vector<SurfaceFace>> listed(parts);
        auto range = [&](std::size_t from, std::size_t to, std::vector<SurfaceFace> &out) {
            Readings readings(m_types);
            std::uint64_t released = from < to ? m_records.begin(m_faces[from]) : 0;
            for (std::size_t k = from; k < to; ++k) {
                if ((k - from) % kWarmFaces == 0)
                    warm(k, std::min(to, k + kWarmFaces));
                if (m_options.releaseBehind && (k - from) % kReleaseFaces == kReleaseFaces - 1) {
                    // The records of a face lie mostly near it: what is behind is done with
                    // (and read again from the page cache if it is not).
                    const std::uint64_t here = m_records.begin(m_faces[k]);
                    m_records.text().releasePages(released, here);
                    released = here;
                }
                Geometry g = geometry(m_faces[k], readings);
                if (!g.listed)
                    continue;
                SurfaceFace face = finish(k, std::move(g));
                if (passes(face))
                    out.push_back(std::move(face));
            }
        };
        runParts(parts, [&](unsigned k, unsigned count) {
            // Room in the first part's list for all faces, so that the others' are moved in
            // without moving the first's: only what is written of it is given memory.
            const std::size_t from = n * k / count;
            const std::size_t to = n * (k + 1) / count;
            listed[k].reserve(k == 0 ? n : to - from);
            range(from, to, listed[k]);
        });
        std::vector<SurfaceFace> faces = std::move(listed[0]);
        for (unsigned k = 1; k < parts; ++k)
            std::move(listed[k].begin(), listed[k].end(), std::back_inserter(faces));
        return faces;
    }

    // Asks the memory for the records that faces [from, to) most likely lead to, all at once:
    // read one after the other, each face's five records would wait for the memory five times
    // in a row, since each names the next. Here the faces' loads do not depend on each other
    // and are under way together, and the records' bytes are fetched before they are parsed.
    // What is fetched is only a guess (a face's surface is its last reference, a surface's
    // placement its first); the reading that follows decides.
    void warm(std::size_t from, std::size_t to) const
    {
        const std::string_view text = m_records.text().text();
        auto fetch = [&](RecordIndex r) {
            const std::uint64_t at = m_records.begin(r);
            if (at < text.size())
                __builtin_prefetch(text.data() + at);
            if (at + 64 < text.size())
                __builtin_prefetch(text.data() + at + 64);
        };
        RecordIndex next[kWarmFaces];
        const std::size_t n = to - from;
        for (std::size_t i = 0; i < n; ++i) {
            const RecordIndex f = m_faces[from + i];
            fetch(f);
            const std::span<const RecordIndex> refs = m_records.references(f);
            next[i] = refs.empty() ? kUndefined : refs.back();
        }
        for (std::size_t i = 0; i < n; ++i) {
            if (next[i] == kUndefined)
                continue;
            fetch(next[i]);
            const std::span<const RecordIndex> refs = m_records.references(next[i]);
            next[i] = refs.empty() ? kUndefined : refs.front();
        }
        for (std::size_t i = 0; i < n; ++i) {
            if (next[i] == kUndefined)
                continue;
            fetch(next[i]);
            for (const RecordIndex r : m_records.references(next[i])) {
                if (r != kUndefined)
                    fetch(r);
            }
        }
    }

    // Three numbers of a list, for a point or a direction.
    std::optional<std::array<double, 3>> triple(RecordIndex r, Attribute a, Readings &in) const
    {
        RecordView &v = in.leaf;
        v.read(m_records, r);
        const auto list = v.attribute(a);
        if (!list)
            return std::nullopt;
        v.items(*list, in.items);
        if (in.items.size() != 3)
            return std::nullopt;
        std::array<double, 3> out{};
        for (std::size_t i = 0; i < 3; ++i) {
            const std::optional<double> x = v.number(in.items[i]);
            if (!x || !std::isfinite(*x))
                return std::nullopt;
            out[i] = *x;
        }
        return out;
    }

    Geometry geometry(RecordIndex f, Readings &in) const
    {
        Geometry g;
        SurfaceFace &out = g.face;
        out.face = f;
        out.faceNumber = m_records.number(f).value();
        RecordView &v = in.face;
        v.read(m_records, f);
        if (const auto node = v.attribute(attr::FaceSameSense))
            g.sameSense = senseOf(v.boolean(*node));
        const auto node = v.attribute(attr::FaceGeometry);
        const std::optional<std::uint64_t> number = node ? v.reference(*node) : std::nullopt;
        if (!number) {
            g.listed = true;
            out.problem = "its face_geometry is no reference to a surface";
            return g;
        }
        const RecordIndex s = v.target(node);
        if (s == kUndefined) {
            g.listed = true;
            out.problem = "its surface #" + std::to_string(*number) + " is not defined";
            return g;
        }
        if (is(s, E::Plane))
            out.kind = SurfaceKind::Plane;
        else if (is(s, E::CylindricalSurface))
            out.kind = SurfaceKind::Cylinder;
        else if (is(s, E::ConicalSurface))
            out.kind = SurfaceKind::Cone;
        else if (is(s, E::SphericalSurface))
            out.kind = SurfaceKind::Sphere;
        else if (is(s, E::ToroidalSurface))
            out.kind = SurfaceKind::Torus;
        else if (is(s, E::Surface))
            return g; // on another surface: not in the census
        if (!out.kind) {
            g.listed = true;
            out.problem = "its face_geometry " + num(s) + " is "
                          + withArticle(m_records.typeName(m_records.type(s))) + ", not a surface";
            return g;
        }
        g.listed = true;
        out.surface = s;
        out.surfaceNumber = m_records.number(s).value();
        RecordView &sv = in.surface;
        sv.read(m_records, s);
        auto measure = [&](Attribute a, const char *what, bool zero) -> double {
            const auto n = sv.attribute(a);
            const std::optional<double> x = n ? sv.number(*n) : std::nullopt;
            if (!x || !std::isfinite(*x) || *x < 0 || (!zero && *x == 0)) {
                if (out.problem.empty())
                    out.problem = "its surface " + num(s) + " has no valid " + what;
                return std::nan("");
            }
            return *x;
        };
        out.radius = out.minorRadius = out.semiAngle = std::nan("");
        switch (*out.kind) {
        case SurfaceKind::Plane:
            break;
        case SurfaceKind::Cylinder:
            out.radius = measure(attr::CylinderRadius, "radius", false);
            break;
        case SurfaceKind::Cone:
            out.radius = measure(attr::ConeRadius, "radius", true);
            out.semiAngle = measure(attr::ConeSemiAngle, "semi-angle", false);
            break;
        case SurfaceKind::Sphere:
            out.radius = measure(attr::SphereRadius, "radius", false);
            break;
        case SurfaceKind::Torus:
            out.radius = measure(attr::TorusMajorRadius, "major radius", true);
            out.minorRadius = measure(attr::TorusMinorRadius, "minor radius", false);
            break;
        }
        const RecordIndex p = sv.target(sv.attribute(attr::Position));
        if (!is(p, E::Axis2Placement3d)) {
            if (out.problem.empty())
                out.problem = "the position of its surface " + num(s)
                              + (p == kUndefined
                                     ? std::string(" is no record")
                                     : " is " + withArticle(m_records.typeName(m_records.type(p))))
                              + ", not an AXIS2_PLACEMENT_3D";
            return g;
        }
        RecordView &pv = in.placement;
        pv.read(m_records, p);
        const RecordIndex location = pv.target(pv.attribute(attr::Location));
        const auto origin = is(location, E::CartesianPoint)
                                ? triple(location, attr::Coordinates, in)
                                : std::nullopt;
        if (!origin) {
            if (out.problem.empty())
                out.problem = "the location of its placement " + num(p)
                              + " is no point of three coordinates";
        } else {
            out.origin = *origin;
        }
        out.axis = {0, 0, 1};
        const auto axisNode = pv.attribute(attr::Axis);
        if (axisNode && pv.kind(*axisNode) != ParamKind::Omitted) {
            const RecordIndex d = pv.target(axisNode);
            const auto axis
                = is(d, E::Direction) ? triple(d, attr::DirectionRatios, in) : std::nullopt;
            const double length = axis ? std::hypot((*axis)[0], (*axis)[1], (*axis)[2]) : 0;
            if (!(length > 0) || !std::isfinite(length)) {
                if (out.problem.empty())
                    out.problem = "the axis of its placement " + num(p)
                                  + " is no direction of three ratios and a length";
            } else {
                for (std::size_t i = 0; i < 3; ++i)
                    out.axis[i] = (*axis)[i] / length + 0.0;
            }
        }
        return g;
    }

    // ---- units, holes, filters ----

    SurfaceFace finish(std::size_t k, Geometry &&g) const
    {
        SurfaceFace face = std::move(g.face);
        // Read from the cache only, which run() filled: safe from several threads.
        const ContextUnits &units = m_units.cached(m_context[k]);
        double lengthFactor = 1;
        double angleFactor = 1;
        if (m_options.fileUnits) {
            face.unit = units.length.resolved() ? units.length.name : std::string();
            face.angleUnit = units.angle.resolved() ? units.angle.name : std::string();
        } else {
            face.unit = "mm";
            face.angleUnit = "\xC2\xB0";
            const bool bare = m_context[k] == kUndefined && m_bare[k] != kNoProblem;
            if (!units.length.resolved() && face.resolved() && face.kind)
                face.problem = bare ? m_bareProblems[m_bare[k]] : englishProblem(units.length);
            if (!units.angle.resolved() && face.resolved() && face.kind == SurfaceKind::Cone)
                face.problem = bare ? m_bareProblems[m_bare[k]] : englishProblem(units.angle);
            lengthFactor = units.length.resolved() ? units.length.factor : 1;
            angleFactor = units.angle.resolved() ? units.angle.factor : 1;
        }
        face.radius *= lengthFactor;
        face.minorRadius *= lengthFactor;
        face.semiAngle *= angleFactor;
        bool finite = true;
        for (double &c : face.origin) {
            c = c * lengthFactor + 0.0;
            finite = finite && std::isfinite(c);
        }
        // NaN: no such measure. Radii count twice, as diameters.
        for (const double x : {2 * face.radius, 2 * face.minorRadius, face.semiAngle})
            finite = finite && (std::isnan(x) || std::isfinite(x));
        if (!finite && face.resolved())
            face.problem = "its measures in millimetres and degrees are beyond what a number holds";
        if (m_options.tolerance)
            face.tolerance = *m_options.tolerance;
        else if (units.uncertainty)
            face.tolerance = *units.uncertainty * lengthFactor;
        else
            face.tolerance
                = kDefaultTolerance
                  / (m_options.fileUnits && units.length.resolved() ? units.length.factor : 1);
        if ((face.kind == SurfaceKind::Cylinder || face.kind == SurfaceKind::Cone)
            && m_closed[k] == 1) {
            const Sense sense = combine(g.sameSense, m_flip[k]);
            if (sense >= 0)
                face.hole = sense == 0;
        }
        return face;
    }

    bool passes(const SurfaceFace &face) const
    {
        const auto &kinds = m_options.kinds;
        if (face.kind && !kinds.empty()
            && std::find(kinds.begin(), kinds.end(), *face.kind) == kinds.end())
            return false;
        const bool round = !face.kind || *face.kind == SurfaceKind::Cylinder
                           || *face.kind == SurfaceKind::Cone || *face.kind == SurfaceKind::Sphere;
        if (m_options.diameter) {
            if (!round)
                return false;
            const std::optional<double> d = face.diameter();
            if (face.resolved() && !(d && std::abs(*d - *m_options.diameter) <= face.tolerance))
                return false;
        }
        if (m_options.holes) {
            if (face.kind && *face.kind != SurfaceKind::Cylinder && *face.kind != SurfaceKind::Cone)
                return false;
            if (face.resolved() && face.hole != true)
                return false;
        }
        return true;
    }

    static std::vector<SurfaceGroup> summarize(const std::vector<SurfaceFace> &faces)
    {
        std::vector<const SurfaceFace *> sorted;
        for (const SurfaceFace &f : faces) {
            if (f.resolved() && f.kind)
                sorted.push_back(&f);
        }
        auto size = [](const SurfaceFace &f) {
            return f.kind == SurfaceKind::Plane ? 0.0 : 2 * f.radius;
        };
        std::stable_sort(sorted.begin(), sorted.end(),
                         [&](const SurfaceFace *a, const SurfaceFace *b) {
                             if (*a->kind != *b->kind)
                                 return *a->kind < *b->kind;
                             if (a->unit != b->unit)
                                 return a->unit < b->unit;
                             return size(*a) < size(*b);
                         });
        // Each group is matched by its first (smallest) size; it is named by its most common one.
        struct Tally
        {
            double anchor;
            double tolerance;
            double current;
            std::size_t run;
            std::size_t best;
        };
        std::vector<SurfaceGroup> groups;
        std::vector<Tally> tallies;
        std::size_t open = 0; // groups from here on may still take faces
        for (const SurfaceFace *f : sorted) {
            const double d = size(*f);
            // Groups of another kind or unit, or too small a diameter, take no more faces.
            while (
                open < groups.size()
                && (groups[open].kind != *f->kind || groups[open].unit != f->unit
                    || d - tallies[open].anchor > std::max(tallies[open].tolerance, f->tolerance)))
                ++open;
            SurfaceGroup *group = nullptr;
            for (std::size_t g = open; g < groups.size() && !group; ++g) {
                const SurfaceGroup &c = groups[g];
                const double tolerance = std::max(tallies[g].tolerance, f->tolerance);
                const bool same = std::abs(d - tallies[g].anchor) <= tolerance
                                  && (*f->kind != SurfaceKind::Torus
                                      || std::abs(f->minorRadius - c.minorRadius) <= tolerance)
                                  && (*f->kind != SurfaceKind::Cone
                                      || std::abs(f->semiAngle - c.semiAngle)
                                             <= 1e-9 * std::max(1.0, std::abs(c.semiAngle)));
                if (same)
                    group = &groups[g];
            }
            if (!group) {
                SurfaceGroup g;
                g.kind = *f->kind;
                g.unit = f->unit;
                g.diameter = d;
                g.minorRadius = f->kind == SurfaceKind::Torus ? f->minorRadius : 0;
                g.semiAngle = f->kind == SurfaceKind::Cone ? f->semiAngle : 0;
                g.angleUnit = f->kind == SurfaceKind::Cone ? f->angleUnit : std::string();
                groups.push_back(std::move(g));
                tallies.push_back({d, f->tolerance, d, 0, 0});
                group = &groups.back();
            }
            Tally &tally = tallies[static_cast<std::size_t>(group - groups.data())];
            tally.run = d == tally.current ? tally.run + 1 : 1;
            tally.current = d;
            if (tally.run > tally.best) {
                tally.best = tally.run;
                group->diameter = d;
            }
            ++group->faces;
            group->holes += f->hole == true;
            group->bosses += f->hole == false;
        }
        std::stable_sort(groups.begin(), groups.end(),
                         [](const SurfaceGroup &a, const SurfaceGroup &b) {
                             if (a.kind != b.kind)
                                 return a.kind < b.kind;
                             if (a.unit != b.unit)
                                 return a.unit < b.unit;
                             if (a.diameter != b.diameter)
                                 return a.diameter < b.diameter;
                             if (a.semiAngle != b.semiAngle)
                                 return a.semiAngle < b.semiAngle;
                             return a.minorRadius < b.minorRadius;
                         });
        return groups;
    }

    const Records &m_records;
    const EntityTypes m_types;
    const SurfaceOptions &m_options;
    UnitResolver m_units;

    std::vector<RecordIndex> m_faces; // file order
    std::vector<RecordIndex> m_shells;
    std::vector<RecordIndex> m_solids;
    std::vector<RecordIndex> m_representations;
    // For reading the holders, on one thread.
    Readings m_readings;
    std::vector<RecordIndex> m_faceList;
    std::size_t m_nextSlot = 0;
    std::unordered_map<RecordIndex, Holder> m_shellHolder;
    std::vector<std::string> m_bareProblems; // for each representation without a context
    std::unordered_map<RecordIndex, Sense> m_shellFlip;
    // By face slot.
    std::vector<RecordIndex> m_context;
    // Of a face with no context: the problem of the representation without one that holds it.
    std::vector<std::uint32_t> m_bare;
    std::vector<Sense> m_closed; // 1: in a closed shell, 0: in an open one, -1: in none
    std::vector<Sense> m_flip;
};

constexpr std::string_view kKindNames[] = {"plane", "cylinder", "cone", "sphere", "torus"};

} // namespace

std::string_view surfaceKindName(SurfaceKind kind)
{
    return kKindNames[static_cast<std::size_t>(kind)];
}

std::optional<SurfaceKind> surfaceKindNamed(std::string_view name)
{
    for (std::size_t i = 0; i < kSurfaceKinds; ++i) {
        if (kKindNames[i] == name)
            return static_cast<SurfaceKind>(i);
    }
    return std::nullopt;
}

std::optional<double> SurfaceFace::diameter() const
{
    if (kind == SurfaceKind::Cylinder || kind == SurfaceKind::Cone || kind == SurfaceKind::Sphere)
        return 2 * radius;
    return std::nullopt;
}

SurfaceCensus surveySurfaces(const Records &records, const SurfaceOptions &options)
{
    return Census(records, options).run();
}

} // namespace kelvornis::step
