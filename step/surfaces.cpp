// The census in four steps: the faces on any surface, in file order; who holds them (the
// representations' contexts, down through solids, surface models and shells; the shells' and
// oriented faces' flips); each face's surface and placement, read on its own and finished with
// its units, whether it is a hole, and the filters (two threads share that on big files); and
// last the summary.

#include "step/surfaces.h"

#include "core/parallel.h"
#include "step/entities.h"
#include "step/units.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace kelvornis::step {

namespace {

using E = Entity;
// Number of faces handed to twoThreadsFor, which decides whether readFaces() splits its range in
// two.
constexpr std::size_t kParallelFaces = 20000;
constexpr std::size_t kReleaseFaces = 4096; // faces read between two releases of pages
constexpr double kDefaultTolerance = 1e-6;  // mm

// -1 unknown, 0 false, 1 true.
using Sense = std::int8_t;
// An absent value becomes -1 and not 0, so a flag that can't be read is never taken for a written
// false.
Sense senseOf(std::optional<bool> b)
{
    return b ? static_cast<Sense>(*b ? 1 : 0) : Sense(-1);
}
// Orientation true means used as written, so it gives flip 0, and false gives flip 1. An unknown
// orientation stays unknown.
Sense flipOf(Sense orientation)
{
    return orientation < 0 ? Sense(-1) : Sense(orientation == 0 ? 1 : 0);
}
// Exclusive or, in which an unknown on either side makes the result unknown. Two reversals cancel:
// combine(1, 1) is 0, combine(1, 0) is 1.
Sense combine(Sense a, Sense b)
{
    return a < 0 || b < 0 ? Sense(-1) : Sense(a != b ? 1 : 0);
}

// What a face's own records give, in the file's units.
struct Geometry
{
    bool listed = false; // on an elementary surface, or on no readable surface at all
    // Stays apart from the face because it means nothing until finish() combines it with the flip
    // of the shells.
    Sense sameSense = -1;
    SurfaceFace face;
};

// Serves one run() only: collect() appends to the record lists and the maps are never cleared.
// Records and options are held by reference and must outlive the object. Per-face data sits in
// parallel vectors indexed by slot, a face's position in m_faces.
class Census
{
public:
    Census(const Records &records, const SurfaceOptions &options)
        : m_records(records)
        , m_types(records)
        , m_options(options)
        , m_units(records, m_types)
    {}

    SurfaceCensus run()
    {
        collect();
        // The slot vectors can be sized only after collect() has found the faces. Until a holder
        // is found, a face has no context, lies in no shell and is not flipped.
        m_context.assign(m_faces.size(), kUndefined);
        m_closed.assign(m_faces.size(), -1);
        m_flip.assign(m_faces.size(), 0);
        // Representations and solids must come before shells: they fill m_shellContext and
        // m_shellFlip, which shell() reads to pass context and flip down to the faces.
        for (const RecordIndex r : m_representations)
            representation(r);
        for (const RecordIndex s : m_solids)
            solid(s);
        for (const RecordIndex s : m_shells)
            shell(s);
        // The units of every context, read before the faces are (the cache is not to be filled
        // from two threads).
        RecordIndex last = kUndefined;
        // Faces that no representation reaches keep kUndefined as their context, and finish()
        // looks that key up too, so it needs its own cache entry.
        m_units.ofContext(kUndefined);
        for (const RecordIndex c : m_context) {
            // Neighbouring faces often share a context, so runs of the same one are asked for
            // once. A context that returns later is simply asked for again.
            if (c != last)
                m_units.ofContext(c);
            last = c;
        }
        readFaces();
        SurfaceCensus census;
        // Walking the slots in order gives file order, whichever thread filled them. Empty slots
        // are faces on other surfaces or faces the filters turned away.
        for (std::optional<SurfaceFace> &face : m_finished) {
            if (!face)
                continue;
            // Must be counted before the move on the next line empties the face.
            census.unresolved += !face->resolved();
            census.faces.push_back(std::move(*face));
        }
        census.summary = summarize(census.faces);
        return census;
    }

private:
    // The kUndefined test comes first, so the result of target() can be passed straight in: a
    // missing record is of no type.
    bool is(RecordIndex r, Entity e) const
    {
        return r != kUndefined && m_types.is(m_records, r, e);
    }
    std::string num(RecordIndex r) const { return "#" + std::to_string(m_records.number(r)); }

    RecordIndex target(const RecordView &v, std::optional<std::uint32_t> node) const
    {
        return node ? v.target(*node) : kUndefined;
    }
    // Items that lead to no record stay in the list as kUndefined, and an absent attribute gives
    // an empty list. Callers therefore test each entry, through is(), plainShell() or slotOf(),
    // before using it.
    std::vector<RecordIndex> targets(const RecordView &v, std::optional<std::uint32_t> node) const
    {
        std::vector<RecordIndex> out;
        if (node) {
            for (const std::uint32_t c : v.items(*node))
                out.push_back(target(v, c));
        }
        return out;
    }

    // ---- the records by type ----

    void collect()
    {
        enum : std::uint8_t { None, Face, Shell, Solid, Representation };
        // Roles are worked out once per type, then looked up per record, so the pass over all
        // records costs one table read each.
        std::vector<std::uint8_t> byType(m_records.typeCount(), None);
        for (TypeId t = 0; t < m_records.typeCount(); ++t) {
            const EntitySet &s = m_types.of(t);
            auto has = [&](Entity e) { return s.test(static_cast<std::size_t>(e)); };
            // Oriented faces and oriented shells are left out here because they only stand for
            // another record. shell(), representation() and plainShell() step through them to the
            // element; listing them as well would count a face twice.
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
        // Ascending record index leaves m_faces sorted, which the binary search in slotOf()
        // depends on.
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

    // Nothing for a record that collect() did not list as a face, such as a face without a surface
    // or an oriented face.
    std::optional<std::size_t> slotOf(RecordIndex f) const
    {
        const auto at = std::lower_bound(m_faces.begin(), m_faces.end(), f);
        if (at == m_faces.end() || *at != f)
            return std::nullopt;
        return static_cast<std::size_t>(at - m_faces.begin());
    }

    // ---- who holds the faces ----

    // The shell an oriented shell stands for, with its flip; a shell stands for itself.
    std::pair<RecordIndex, Sense> plainShell(RecordIndex s) const
    {
        // The flip is 1 when the oriented shell has orientation false, and -1 when its orientation
        // is missing or unreadable. Only one level of orientation is undone. The returned shell
        // may be kUndefined, which callers must check.
        const bool closed = is(s, E::OrientedClosedShell);
        if (!closed && !is(s, E::OrientedOpenShell))
            return {s, 0};
        const RecordView v(m_records, m_types, s);
        const RecordIndex element
            = target(v, v.attribute(closed ? attr::ClosedShellElement : attr::OpenShellElement));
        const auto orientation
            = v.attribute(closed ? attr::ClosedShellOrientation : attr::OpenShellOrientation);
        const Sense flip = flipOf(orientation ? senseOf(v.boolean(*orientation)) : Sense(-1));
        if (is(element, E::OrientedClosedShell) || is(element, E::OrientedOpenShell))
            return {kUndefined, 0}; // an oriented shell of an oriented shell: a wrong type
        return {element, flip};
    }

    // Records the context under the plain shell, the key shell() looks up. emplace keeps the first
    // entry, so a shell held by several representations takes the context of the first in file
    // order. The flip plays no part here.
    void holdShell(RecordIndex s, RecordIndex context)
    {
        const RecordIndex shell = plainShell(s).first;
        if (shell != kUndefined)
            m_shellContext.emplace(shell, context);
    }

    // Without a context a representation has no units to give, so it claims nothing and leaves its
    // shells and faces free for another one.
    void representation(RecordIndex r)
    {
        const RecordView v(m_records, m_types, r);
        const RecordIndex context = target(v, v.attribute(attr::RepresentationContext));
        if (context == kUndefined)
            return;
        for (const RecordIndex item : targets(v, v.attribute(attr::RepresentationItems))) {
            // Both the outer shell and the voids take the solid's context. A solid with no voids
            // attribute gives an empty list, so the inner loop does nothing.
            if (is(item, E::ManifoldSolidBrep)) {
                const RecordView s(m_records, m_types, item);
                holdShell(target(s, s.attribute(attr::Outer)), context);
                for (const RecordIndex inner : targets(s, s.attribute(attr::Voids)))
                    holdShell(inner, context);
            } else if (is(item, E::ShellBasedSurfaceModel) || is(item, E::FaceBasedSurfaceModel)) {
                const RecordView m(m_records, m_types, item);
                const bool shells = is(item, E::ShellBasedSurfaceModel);
                for (const RecordIndex s :
                     targets(m, m.attribute(shells ? attr::SbsmBoundary : attr::FbsmFaces)))
                    holdShell(s, context);
            } else if (is(item, E::ConnectedFaceSet)) {
                holdShell(item, context);
            } else if (is(item, E::Face)) {
                RecordIndex f = item;
                if (is(f, E::OrientedFace)) {
                    const RecordView o(m_records, m_types, f);
                    f = target(o, o.attribute(attr::FaceElement));
                }
                // A face listed directly as an item gets its context here, before shell() runs.
                // shell() fills only undefined contexts, so this one takes precedence.
                if (const auto slot = slotOf(f); slot && m_context[*slot] == kUndefined)
                    m_context[*slot] = context;
            }
        }
    }

    // How the solid uses its shells: reversed or as written.
    void solid(RecordIndex s)
    {
        const RecordView v(m_records, m_types, s);
        // The outer shell may be kUndefined here; plainShell() passes it through and the check in
        // the loop below drops it.
        std::vector<RecordIndex> shells{target(v, v.attribute(attr::Outer))};
        for (const RecordIndex inner : targets(v, v.attribute(attr::Voids)))
            shells.push_back(inner);
        for (const RecordIndex used : shells) {
            const auto [shell, flip] = plainShell(used);
            // The first solid that uses a shell settles its flip; later uses by other solids
            // change nothing.
            if (shell != kUndefined)
                m_shellFlip.emplace(shell, flip);
        }
    }

    // Hands the shell's context and flip to its faces. It needs m_shellContext and m_shellFlip
    // complete, so run() calls it last of the three.
    void shell(RecordIndex s)
    {
        const bool closed = is(s, E::ClosedShell);
        const auto flip = m_shellFlip.find(s);
        // A shell that no solid uses counts as used as written, which is different from a shell
        // whose orientation is unknown (-1).
        const Sense shellFlip = flip == m_shellFlip.end() ? Sense(0) : flip->second;
        const auto held = m_shellContext.find(s);
        const RecordIndex context = held == m_shellContext.end() ? kUndefined : held->second;
        const RecordView v(m_records, m_types, s);
        for (RecordIndex f : targets(v, v.attribute(attr::CfsFaces))) {
            Sense faceFlip = 0;
            // An oriented face adds its own flip and is replaced by the face it stands for, since
            // only that one has a slot.
            if (is(f, E::OrientedFace)) {
                const RecordView o(m_records, m_types, f);
                const auto orientation = o.attribute(attr::FaceOrientation);
                faceFlip = flipOf(orientation ? senseOf(o.boolean(*orientation)) : Sense(-1));
                f = target(o, o.attribute(attr::FaceElement));
            }
            const auto slot = slotOf(f);
            if (!slot)
                continue;
            if (m_context[*slot] == kUndefined)
                m_context[*slot] = context;
            // The first shell to hold a face sets its state, except that a closed shell overrides
            // an open one. A face met in an open shell and then in two closed ones goes from -1 to
            // 0 to 1, and keeps the flip of the first closed shell. Both values are written
            // together so that the flip belongs to the shell that m_closed describes.
            if (m_closed[*slot] == -1 || (closed && m_closed[*slot] == 0)) {
                m_closed[*slot] = closed ? 1 : 0;
                m_flip[*slot] = combine(shellFlip, faceFlip);
            }
        }
    }

    // ---- each face's surface ----

    // Each face read, finished and filtered on its own; two threads share that on big files.
    void readFaces()
    {
        const std::size_t n = m_faces.size();
        // Sized before the threads start: each then writes only to the slots of its own range, and
        // no reallocation can move them.
        m_finished.resize(n);
        auto range = [&](std::size_t from, std::size_t to) {
            // The guard keeps an empty range from indexing m_faces, as happens when the file has
            // no faces.
            std::uint64_t released = from < to ? m_records.begin(m_faces[from]) : 0;
            for (std::size_t k = from; k < to; ++k) {
                // True at offsets 4095, 8191 and so on, counted from the start of this range, so
                // each thread releases only between faces of its own part.
                if (m_options.releaseBehind && (k - from) % kReleaseFaces == kReleaseFaces - 1) {
                    // The records of a face lie mostly near it: what is behind is done with
                    // (and read again from the page cache if it is not).
                    const std::uint64_t here = m_records.begin(m_faces[k]);
                    m_records.text().releasePages(released, here);
                    released = here;
                }
                Geometry g = geometry(m_faces[k]);
                if (!g.listed)
                    continue;
                SurfaceFace face = finish(k, std::move(g));
                if (passes(face))
                    m_finished[k] = std::move(face);
            }
        };
        runHalves(twoThreadsFor(n, kParallelFaces), [&](unsigned half, unsigned halves) {
            // Adjacent halves share a bound, so no face is skipped or read twice: 25001 faces
            // split into 0..12499 and 12500..25000. With one half the range is the whole.
            range(n * half / halves, n * (half + 1) / halves);
        });
    }

    // Three numbers of a list, for a point or a direction.
    std::optional<std::array<double, 3>> triple(RecordIndex r, Attribute a) const
    {
        // All or nothing: a list that is absent, has not exactly three items, or holds something
        // that is no finite number gives no value, so callers never see a partly filled triple.
        const RecordView v(m_records, m_types, r);
        const auto list = v.attribute(a);
        if (!list)
            return std::nullopt;
        const std::vector<std::uint32_t> items = v.items(*list);
        if (items.size() != 3)
            return std::nullopt;
        std::array<double, 3> out{};
        for (std::size_t i = 0; i < 3; ++i) {
            const std::optional<double> x = v.number(items[i]);
            if (!x || !std::isfinite(*x))
                return std::nullopt;
            out[i] = *x;
        }
        return out;
    }

    // Reads one face without its units and changes no member, so both threads can run it. The
    // first problem found is the one kept; later checks test that problem is empty before they
    // write to it.
    Geometry geometry(RecordIndex f) const
    {
        Geometry g;
        SurfaceFace &out = g.face;
        out.face = f;
        const RecordView v(m_records, m_types, f);
        // A missing or unreadable flag leaves sameSense at -1, which later leaves the hole
        // question open and is not reported as a problem.
        if (const auto node = v.attribute(attr::FaceSameSense))
            g.sameSense = senseOf(v.boolean(*node));
        const auto node = v.attribute(attr::FaceGeometry);
        // The number is read before the record is looked up, so that a reference to an undefined
        // record can still be named in the message.
        const std::optional<std::uint64_t> number = node ? v.reference(*node) : std::nullopt;
        if (!number) {
            // Listed although its kind is unknown: the face might lie on an elementary surface, so
            // it is reported as unresolved and not silently left out.
            g.listed = true;
            out.problem = "its face_geometry is no reference to a surface";
            return g;
        }
        const RecordIndex s = m_records.find(*number).value_or(kUndefined);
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
        else
            return g; // on another surface: not in the census
        g.listed = true;
        out.surface = s;
        const RecordView sv(m_records, m_types, s);
        // Returns NaN for a measure that is missing, not finite or negative, and for zero unless
        // the caller allows it. A cone's radius may be 0, with the apex at its placement, and so
        // may a torus's major radius; a cylinder's may not.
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
        // Measures that the kind does not have stay NaN. Scaling in finish() keeps them NaN, and
        // its finiteness check lets them through.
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
        const RecordIndex p = target(sv, sv.attribute(attr::Position));
        // Also taken when the position leads to no record, as is() is false for kUndefined; the
        // message tells the two cases apart.
        if (!is(p, E::Axis2Placement3d)) {
            if (out.problem.empty())
                out.problem = "the position of its surface " + num(s)
                              + (p == kUndefined
                                     ? std::string(" is no record")
                                     : " is " + withArticle(m_records.typeName(m_records.type(p))))
                              + ", not an AXIS2_PLACEMENT_3D";
            return g;
        }
        const RecordView pv(m_records, m_types, p);
        const RecordIndex location = target(pv, pv.attribute(attr::Location));
        const auto origin
            = is(location, E::CartesianPoint) ? triple(location, attr::Coordinates) : std::nullopt;
        if (!origin) {
            if (out.problem.empty())
                out.problem = "the location of its placement " + num(p)
                              + " is no point of three coordinates";
        } else {
            out.origin = *origin;
        }
        // The axis is optional in a placement and defaults to Z. Only an axis that is present and
        // wrong is a problem; an omitted one is not.
        out.axis = {0, 0, 1};
        const auto axisNode = pv.attribute(attr::Axis);
        if (axisNode && pv.view()[*axisNode].kind != ParamKind::Omitted) {
            const RecordIndex d = target(pv, axisNode);
            const auto axis = is(d, E::Direction) ? triple(d, attr::DirectionRatios) : std::nullopt;
            // Finite ratios can still give a length of 0 or one that overflows to infinity.
            // Neither can be divided by to get a unit vector, so both are refused below.
            const double length = axis ? std::hypot((*axis)[0], (*axis)[1], (*axis)[2]) : 0;
            if (!(length > 0) || !std::isfinite(length)) {
                if (out.problem.empty())
                    out.problem = "the axis of its placement " + num(p)
                                  + " is no direction of three ratios and a length";
            } else {
                // Adding 0.0 turns a negative zero into a plain one: (-0.0, 0, 2) becomes (0, 0,
                // 1) and is not printed with a stray minus sign.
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
        // Read from the cache only, which run() filled: safe from two threads.
        const ContextUnits &units = m_units.cached(m_context[k]);
        double lengthFactor = 1;
        double angleFactor = 1;
        // In file units the factors stay 1 and unresolved units only leave the names empty. In
        // millimetres and degrees an unresolved unit makes the face itself unresolved, since its
        // measures can't be converted.
        if (m_options.fileUnits) {
            face.unit = units.length.resolved() ? units.length.name : std::string();
            face.angleUnit = units.angle.resolved() ? units.angle.name : std::string();
        } else {
            face.unit = "mm";
            face.angleUnit = "\xC2\xB0";
            // A problem found by geometry() is more specific and is not overwritten. The angle
            // unit matters to cones alone, the one kind with a semi-angle.
            if (!units.length.resolved() && face.resolved() && face.kind)
                face.problem = units.length.problem;
            if (!units.angle.resolved() && face.resolved() && face.kind == SurfaceKind::Cone)
                face.problem = units.angle.problem;
            lengthFactor = units.length.resolved() ? units.length.factor : 1;
            angleFactor = units.angle.resolved() ? units.angle.factor : 1;
        }
        face.radius *= lengthFactor;
        face.minorRadius *= lengthFactor;
        face.semiAngle *= angleFactor;
        bool finite = true;
        for (double &c : face.origin) {
            // As with the axis, adding 0.0 removes a negative zero.
            c = c * lengthFactor + 0.0;
            finite = finite && std::isfinite(c);
        }
        // NaN: no such measure. Radii count twice, as diameters.
        for (const double x : {2 * face.radius, 2 * face.minorRadius, face.semiAngle})
            finite = finite && (std::isnan(x) || std::isfinite(x));
        if (!finite && face.resolved())
            face.problem = "its measures in millimetres and degrees are beyond what a number holds";
        // The option is taken as it stands, in the unit the face is reported in. The file's
        // uncertainty is in its length unit and is scaled along with the radii. The default is in
        // millimetres, so for file units it is divided by the factor: with inches, 1e-6 / 25.4 is
        // about 3.9e-8.
        if (m_options.tolerance)
            face.tolerance = *m_options.tolerance;
        else if (units.uncertainty)
            face.tolerance = *units.uncertainty * lengthFactor;
        else
            face.tolerance
                = kDefaultTolerance
                  / (m_options.fileUnits && units.length.resolved() ? units.length.factor : 1);
        // Hole or boss is decided only in a closed shell, which has an inside.
        if ((face.kind == SurfaceKind::Cylinder || face.kind == SurfaceKind::Cone)
            && m_closed[k] == 1) {
            // The surface normal of a cylinder or cone points away from its axis. With sameSense 1
            // and flip 0 the face normal does too, the sense is 1 and the face is a boss. With
            // sameSense 0 and flip 0 it points at the axis, so it is a hole; a flip of 1 reverses
            // either answer. An unknown leaves hole unset.
            const Sense sense = combine(g.sameSense, m_flip[k]);
            if (sense >= 0)
                face.hole = sense == 0;
        }
        return face;
    }

    // Unresolved faces are dropped only when their known kind rules them out. One whose measures
    // or kind could not be read passes, so that a filter does not hide a face that might have
    // matched.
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
            // The tolerance is applied to the diameter, not the radius, and its limit is included.
            if (face.resolved() && !(d && std::abs(*d - *m_options.diameter) <= face.tolerance))
                return false;
        }
        if (m_options.holes) {
            if (face.kind && *face.kind != SurfaceKind::Cylinder && *face.kind != SurfaceKind::Cone)
                return false;
            // A resolved face whose hole is unset, for example one in an open shell, fails here
            // just as a boss does.
            if (face.resolved() && face.hole != true)
                return false;
        }
        return true;
    }

    // Sorts the faces by kind, unit and size, then sweeps once, putting each face into the first
    // open group it fits or into a new one. Only resolved faces take part, which also keeps NaN
    // sizes out of the sort, where they would break its ordering.
    static std::vector<SurfaceGroup> summarize(const std::vector<SurfaceFace> &faces)
    {
        std::vector<const SurfaceFace *> sorted;
        for (const SurfaceFace &f : faces) {
            if (f.resolved() && f.kind)
                sorted.push_back(&f);
        }
        // Planes have no size and all compare as 0; a torus is sized by twice its major radius.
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
            // Fixed at the group's first size, so a chain of close sizes can't drift. With a
            // tolerance of 0.01, sizes 10, 10.008 and 10.016 give two groups, because the third is
            // 0.016 from the anchor.
            double anchor;
            double tolerance;
            double current;
            std::size_t run;
            std::size_t best;
        };
        std::vector<SurfaceGroup> groups;
        std::vector<Tally> tallies;
        // Only moves forward, which relies on the sorted order and spares each face a search
        // through all earlier groups.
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
            // Several groups can be open at the same size, such as cones that differ only in
            // semi-angle, so the search goes on until one fits.
            for (std::size_t g = open; g < groups.size() && !group; ++g) {
                const SurfaceGroup &c = groups[g];
                const double tolerance = std::max(tallies[g].tolerance, f->tolerance);
                // The semi-angle is not a length, so the length tolerance does not apply. Its
                // margin is relative above 1 and absolute below: 45 allows 4.5e-8, 0.5 allows
                // 1e-9.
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
                // Run and best start at 0 because the code below counts this first face as it does
                // the others. Groups and tallies must grow together, as they share an index.
                tallies.push_back({d, f->tolerance, d, 0, 0});
                group = &groups.back();
            }
            Tally &tally = tallies[static_cast<std::size_t>(group - groups.data())];
            // Equal sizes are adjacent after the sort, so a run length is the count of that size
            // in the group. Sizes 10, 10, 10.001 give runs 1, 2, 1 and the group is named 10. On a
            // tie the smaller size stays, since only a longer run replaces it.
            tally.run = d == tally.current ? tally.run + 1 : 1;
            tally.current = d;
            if (tally.run > tally.best) {
                tally.best = tally.run;
                group->diameter = d;
            }
            ++group->faces;
            // A face whose hole is unset adds to neither count, so holes and bosses together may
            // be fewer than faces.
            group->holes += f->hole == true;
            group->bosses += f->hole == false;
        }
        // Sorted again because a group's diameter may have moved from its anchor to its most
        // common size, and groups of equal size were opened in the order their faces came.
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
    // Must stay declared before m_units, whose constructor receives it: members are initialised in
    // the order of declaration.
    const EntityTypes m_types;
    const SurfaceOptions &m_options;
    UnitResolver m_units;

    std::vector<RecordIndex> m_faces; // file order
    std::vector<RecordIndex> m_shells;
    std::vector<RecordIndex> m_solids;
    std::vector<RecordIndex> m_representations;
    std::unordered_map<RecordIndex, RecordIndex> m_shellContext;
    std::unordered_map<RecordIndex, Sense> m_shellFlip;
    // By face slot.
    std::vector<RecordIndex> m_context;
    std::vector<Sense> m_closed; // 1: in a closed shell, 0: in an open one, -1: in none
    // 1 when oriented shells and faces together reverse the face, 0 when not, -1 when an
    // orientation on the way is unknown.
    std::vector<Sense> m_flip;
    std::vector<std::optional<SurfaceFace>> m_finished; // listed and passing the filters
};

// Indexed by the value of SurfaceKind, so the order must match the enumerators and the length must
// match kSurfaceKinds.
constexpr std::string_view kKindNames[] = {"plane", "cylinder", "cone", "sphere", "torus"};

} // namespace

// The kind must be one of the enumerators, as the index is not checked.
std::string_view surfaceKindName(SurfaceKind kind)
{
    return kKindNames[static_cast<std::size_t>(kind)];
}

// Compares exactly, so "Plane" with a capital finds nothing.
std::optional<SurfaceKind> surfaceKindNamed(std::string_view name)
{
    for (std::size_t i = 0; i < kSurfaceKinds; ++i) {
        if (kKindNames[i] == name)
            return static_cast<SurfaceKind>(i);
    }
    return std::nullopt;
}

// For a cone this is the diameter at its placement, as the radius changes along the axis. It is
// NaN when the radius could not be read, so check resolved() first.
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
