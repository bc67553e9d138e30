/*
 * Finds which part of a STEP file to show for one record, writes that part as a small STEP file of
 * its own, and traces faults found in it back to the source. scopeOf climbs from the record
 * through its users to a root, then walks down again for the faces, edges or vertices the record
 * stands for. sceneText takes that Scope and writes the root's closure with new numbers from 1.
 * faultyEdges reads the written text again and checks it. The link between the two numberings is
 * SceneText::original, whose entry n - 1 is the source record of #n.
 */
#include "geometry/scope.h"

#include "core/exceptions.h"
#include "step/graph/extract.h"
#include "step/graph/navigate.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <deque>
#include <limits>
#include <string_view>

namespace kelvornis::geometry {

namespace {

using step::Records;

// Expects an upper-case name and looks for an exact match before trying the suffix.
// ADVANCED_BREP_SHAPE_REPRESENTATION is thus a Representation, while
// SHAPE_REPRESENTATION_RELATIONSHIP, which only starts that way, is Other.
Role roleOfName(std::string_view name)
{
    struct Named
    {
        std::string_view name;
        Role role;
    };
    // Keep the count equal to the rows: a smaller one does not compile, and a larger one adds rows
    // with an empty name that would match an empty type name.
    static constexpr std::array<Named, 26> kRoles{{
        {"MANIFOLD_SOLID_BREP", Role::Solid},
        {"BREP_WITH_VOIDS", Role::Solid},
        {"FACETED_BREP", Role::Solid},
        {"FACETED_BREP_AND_BREP_WITH_VOIDS", Role::Solid},
        {"SHELL_BASED_SURFACE_MODEL", Role::Solid},
        // The file's own triangles: a solid or shell of tessellated faces stands alone, as a
        // solid does (its shells hold faces, not shells).
        {"TESSELLATED_SOLID", Role::Solid},
        {"TESSELLATED_SHELL", Role::Solid},
        {"CLOSED_SHELL", Role::Shell},
        {"OPEN_SHELL", Role::Shell},
        {"ORIENTED_CLOSED_SHELL", Role::Shell},
        {"ORIENTED_OPEN_SHELL", Role::Shell},
        {"ADVANCED_FACE", Role::Face},
        {"FACE_SURFACE", Role::Face},
        {"ORIENTED_FACE", Role::Face},
        {"TRIANGULATED_FACE", Role::Tessellated},
        {"COMPLEX_TRIANGULATED_FACE", Role::Tessellated},
        {"TRIANGULATED_SURFACE_SET", Role::Tessellated},
        {"COMPLEX_TRIANGULATED_SURFACE_SET", Role::Tessellated},
        {"FACE_BOUND", Role::Bound},
        {"FACE_OUTER_BOUND", Role::Bound},
        {"EDGE_LOOP", Role::Bound},
        {"VERTEX_LOOP", Role::Bound},
        {"POLY_LOOP", Role::Bound},
        {"ORIENTED_EDGE", Role::Edge},
        {"EDGE_CURVE", Role::Edge},
        {"VERTEX_POINT", Role::Vertex},
    }};
    for (const Named &named : kRoles) {
        if (named.name == name)
            return named.role;
    }
    constexpr std::string_view kRepresentation = "SHAPE_REPRESENTATION";
    if (name.size() >= kRepresentation.size() && name.ends_with(kRepresentation))
        return Role::Representation;
    return Role::Other;
}

// The cast to unsigned char is needed because toupper is undefined for negative values, which a
// plain char above 127 can have.
std::string upper(std::string_view text)
{
    std::string out(text);
    for (char &c : out)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

// The most telling role among the parts of a complex instance.
int rank(Role role)
{
    // Each role has a rank of its own, so two parts with equal rank have the same role and their
    // order in the instance cannot change the result of roleOf.
    switch (role) {
    case Role::Representation:
        return 8;
    case Role::Solid:
        return 7;
    case Role::Shell:
        return 6;
    case Role::Face:
        return 5;
    case Role::Tessellated:
        return 4;
    case Role::Bound:
        return 3;
    case Role::Edge:
        return 2;
    case Role::Vertex:
        return 1;
    case Role::Other:
        return 0;
    }
    return 0;
}

// The undefined index is tested first, because roleOf looks the record up by its index.
bool isRole(const Records &records, RecordIndex r, Role role)
{
    return r != step::kUndefined && roleOf(records, r) == role;
}

// Has no test for an undefined index, so callers establish the role first. The name to compare
// with must be in upper case.
bool isName(const Records &records, RecordIndex r, std::string_view name)
{
    return upper(records.typeName(records.type(r))) == name;
}

// Drawn from the file's own triangles: a tessellated face, surface set, solid or shell.
bool isTessellated(const Records &records, RecordIndex r)
{
    if (r == step::kUndefined)
        return false;
    if (roleOf(records, r) == Role::Tessellated)
        return true;
    const auto named = [&](step::TypeId type) {
        const std::string name = upper(records.typeName(type));
        return name == "TESSELLATED_SOLID" || name == "TESSELLATED_SHELL";
    };
    // A complex instance counts as tessellated when any one of its parts has such a name.
    const step::TypeId type = records.type(r);
    const auto parts = records.typeParts(type);
    return parts.empty() ? named(type) : std::any_of(parts.begin(), parts.end(), named);
}

// The root belongs to its own closure: a selected face is found this way, and sceneText looks up
// its root among these records.
std::vector<RecordIndex> closureRecords(const Records &records, RecordIndex root)
{
    const RecordIndex roots[] = {root};
    return step::closureOf(records, roots).records;
}

void sortUnique(std::vector<RecordIndex> &v)
{
    std::sort(v.begin(), v.end());
    v.erase(std::unique(v.begin(), v.end()), v.end());
}

} // namespace

// A simple type has no parts and is judged by its one name. For a complex instance the part with
// the highest rank wins, so parts ranked 0, 5 and 0 make a Face; if no part is known, the result
// is Other.
Role roleOf(const Records &records, RecordIndex r)
{
    const step::TypeId type = records.type(r);
    const auto parts = records.typeParts(type);
    if (parts.empty())
        return roleOfName(upper(records.typeName(type)));
    Role best = Role::Other;
    for (const step::TypeId part : parts) {
        const Role role = roleOfName(upper(records.typeName(part)));
        if (rank(role) > rank(best))
            best = role;
    }
    return best;
}

// Works in steps that build on each other: root, representation, context, then what the record
// stands for, then counts over the whole root. When no root can be found it returns early with
// problem set, so a caller must look at problem before using the rest.
Scope scopeOf(const Records &records, RecordIndex r)
{
    Scope scope;
    // Must come before roleOf and number, which index the records with r.
    if (r >= records.size()) {
        scope.problem = EFailure(Failure::NoRecord);
        return scope;
    }
    const Role role = roleOf(records, r);
    const std::string number = "#" + std::to_string(records.number(r).value());

    // The root: the selected representation, or the solid, shell or face above the record.
    std::vector<RecordIndex> roots;
    if (role == Role::Representation) {
        // A selected representation is its own root, so both the climb and the later search for a
        // holder are skipped.
        roots.push_back(r);
        scope.representation = r;
    } else {
        std::vector<RecordIndex> solids;
        std::vector<RecordIndex> shells;
        std::vector<RecordIndex> faces;
        // Marks records when they are queued, not when they are taken out. An edge used by two
        // faces of one shell therefore leads to that shell once, and a cycle of references ends.
        step::RecordSet seen(records.size());
        std::deque<RecordIndex> queue{r};
        seen.insert(r);
        // Breadth-first, from a record to its users. An EDGE_CURVE climbs through ORIENTED_EDGE,
        // EDGE_LOOP, FACE_OUTER_BOUND, ADVANCED_FACE and CLOSED_SHELL to MANIFOLD_SOLID_BREP,
        // leaving one entry in each of faces, shells and solids for every such path's distinct
        // records.
        while (!queue.empty()) {
            const RecordIndex at = queue.front();
            queue.pop_front();
            const Role atRole = roleOf(records, at);
            if (atRole == Role::Representation)
                continue; // above the B-rep
            // A solid ends its branch of the climb. Shells and faces are noted but climbed past,
            // since something larger may hold them.
            if (atRole == Role::Solid) {
                solids.push_back(at);
                continue;
            }
            if (atRole == Role::Shell)
                shells.push_back(at);
            else if (atRole == Role::Face || atRole == Role::Tessellated)
                faces.push_back(at);
            // A tessellated face names the B-rep face it stands for: that is no way up from the
            // B-rep's topology (its geometry, which only tessellated faces may use, is).
            const bool topology = atRole == Role::Shell || atRole == Role::Face
                                  || atRole == Role::Bound || atRole == Role::Edge
                                  || atRole == Role::Vertex;
            for (const RecordIndex user : records.referencedBy(at)) {
                if (topology && isTessellated(records, user))
                    continue;
                if (seen.insert(user))
                    queue.push_back(user);
            }
        }
        // The topmost of what was found: shells used by no shell found, faces by no shell.
        const auto topmost = [&](std::vector<RecordIndex> found, Role above) {
            // Drops a record that has a user of the role above: a CLOSED_SHELL wrapped in an
            // ORIENTED_CLOSED_SHELL gives way to its wrapper.
            std::vector<RecordIndex> top;
            for (const RecordIndex f : found) {
                const auto users = records.referencedBy(f);
                if (std::none_of(users.begin(), users.end(),
                                 [&](RecordIndex u) { return isRole(records, u, above); }))
                    top.push_back(f);
            }
            return top;
        };
        // The largest kind found wins outright: with one solid present, loose shells and faces are
        // not roots.
        roots = !solids.empty()   ? solids
                : !shells.empty() ? topmost(shells, Role::Shell)
                                  : topmost(faces, Role::Shell);
        // Sorting first makes the choice repeatable, and the stable partition keeps that order
        // within both groups. If 40 is tessellated and 55 and 70 are not, the order becomes 55,
        // 70, 40: the root is 55 and otherRoots is 2.
        sortUnique(roots);
        // A B-rep before the file's triangles of the same part.
        std::stable_partition(roots.begin(), roots.end(),
                              [&](RecordIndex root) { return !isTessellated(records, root); });
    }
    // The climb follows users only, so a record that refers to a solid but is itself used by
    // nothing ends here.
    if (roots.empty()) {
        scope.problem = EFailure(Failure::NotInBoundaryRepresentation, {number});
        return scope;
    }
    scope.root = roots.front();
    scope.rootRole = roleOf(records, scope.root);
    scope.otherRoots = roots.size() - 1;

    // The representation that holds the root, for its context (units).
    if (scope.representation == step::kUndefined) {
        // Only direct users are looked at, and the first representation is taken. If there is
        // none, context stays unset too and sceneText adds no representation.
        for (const RecordIndex user : records.referencedBy(scope.root)) {
            if (isRole(records, user, Role::Representation)) {
                scope.representation = user;
                break;
            }
        }
    }
    if (scope.representation != step::kUndefined) {
        // In SHAPE_REPRESENTATION('',(#1,#2),#3) the last reference is #3, the context. If the
        // last one is the root itself, no context follows the items and none is set.
        const auto refs = records.references(scope.representation);
        // The context of the items is the last attribute.
        if (!refs.empty() && refs.back() != step::kUndefined && refs.back() != scope.root)
            scope.context = refs.back();
    }

    // What the record stands for.
    const auto collect = [&](RecordIndex from, Role wanted, std::vector<RecordIndex> &into) {
        // An oriented face or edge is skipped because the closure also holds the one it wraps;
        // keeping both would list the same face or edge twice.
        for (const RecordIndex c : closureRecords(records, from)) {
            if (isRole(records, c, wanted) && !isName(records, c, "ORIENTED_FACE")
                && !isName(records, c, "ORIENTED_EDGE"))
                into.push_back(c);
        }
    };
    switch (role) {
    case Role::Representation:
    case Role::Solid:
    case Role::Shell:
    case Role::Face:
        collect(r, Role::Face, scope.faces);
        collect(r, Role::Tessellated, scope.faces);
        break;
    case Role::Tessellated:
        // Takes the record alone: walking its closure could also bring in the B-rep face it names.
        scope.faces.push_back(r);
        break;
    case Role::Bound:
    case Role::Edge:
        collect(r, Role::Edge, scope.edges);
        // A VERTEX_LOOP has no edges, so its vertex stands for it.
        if (scope.edges.empty())
            collect(r, Role::Vertex, scope.vertices);
        break;
    case Role::Vertex:
        scope.vertices.push_back(r);
        break;
    case Role::Other: {
        // Geometry: the faces, edges and vertices it is the geometry of, through other geometry
        // (a point of a placement of a surface).
        constexpr std::size_t kMaxWalked = 100000;
        step::RecordSet seen(records.size());
        std::deque<RecordIndex> queue{r};
        seen.insert(r);
        std::size_t walked = 0;
        // The limit counts records taken from the queue. When it is reached, what was found so far
        // is kept as the answer.
        while (!queue.empty() && walked++ < kMaxWalked) {
            const RecordIndex at = queue.front();
            queue.pop_front();
            // Only records of role Other are climbed further; a face, edge or vertex ends its
            // branch. A CARTESIAN_POINT can reach a VERTEX_POINT directly, and a face through
            // AXIS2_PLACEMENT_3D and PLANE. Oriented faces and edges, bounds, shells and solids
            // are dropped.
            for (const RecordIndex user : records.referencedBy(at)) {
                if (!seen.insert(user))
                    continue;
                const Role userRole = roleOf(records, user);
                if ((userRole == Role::Face && !isName(records, user, "ORIENTED_FACE"))
                    || userRole == Role::Tessellated)
                    scope.faces.push_back(user);
                else if (userRole == Role::Edge && !isName(records, user, "ORIENTED_EDGE"))
                    scope.edges.push_back(user);
                else if (userRole == Role::Vertex)
                    scope.vertices.push_back(user);
                else if (userRole == Role::Other)
                    queue.push_back(user);
            }
        }
        break;
    }
    }
    // The two collect calls put tessellated faces after the others, so the list is in record order
    // only after this.
    sortUnique(scope.faces);
    sortUnique(scope.edges);
    sortUnique(scope.vertices);

    // Counts over the whole root, not the selection: for one edge of a plain box, edges has 1
    // entry and faceCount is 6.
    for (const RecordIndex c : closureRecords(records, scope.root)) {
        const Role cRole = roleOf(records, c);
        if (cRole == Role::Face && !isName(records, c, "ORIENTED_FACE"))
            ++scope.faceCount;
        else if (cRole == Role::Tessellated)
            ++scope.tessellatedFaceCount;
    }
    // A representation with both kinds of face is not tessellated by its counts: 6 B-rep faces
    // beside 2 tessellated ones give false, unless its type is TESSELLATED_SHAPE_REPRESENTATION.
    scope.tessellated
        = isTessellated(records, scope.root)
          || (scope.rootRole == Role::Representation
              && ((scope.faceCount == 0 && scope.tessellatedFaceCount > 0)
                  || isName(records, scope.root, "TESSELLATED_SHAPE_REPRESENTATION")));
    return scope;
}

// Suppose the closure holds #10, #25 and #40 in that order. They become #1, #2 and #3, an added
// representation becomes #4, and undefined references are numbered from #5.
SceneText sceneText(const Records &records, const Scope &scope)
{
    SceneText out;
    if (scope.root == step::kUndefined)
        throw EFailure(Failure::NothingToShow);
    std::vector<RecordIndex> roots{scope.root};
    // A root that is a representation already brings its context along in its closure. Any other
    // root needs the context as a second start, and a new representation to tie the two together.
    const bool addRepresentation = scope.rootRole != Role::Representation
                                   && scope.representation != step::kUndefined
                                   && scope.context != step::kUndefined;
    if (addRepresentation)
        roots.push_back(scope.context);
    const step::Closure closure = step::closureOf(records, roots);
    const std::vector<RecordIndex> &kept = closure.records; // in file order
    out.original = kept;
    // This number is set aside even if no representation is added, so an undefined reference never
    // takes it.
    const std::uint64_t added = kept.size() + 1;
    std::uint64_t nextUndefined = added + 1;
    const auto newNumber = [&](RecordIndex target) -> std::uint64_t {
        if (target == step::kUndefined)
            return nextUndefined++; // stays undefined, as in the file
        // The binary search relies on kept being sorted and on target being in it, which holds for
        // the references of a kept record because a closure contains them.
        const auto at = std::lower_bound(kept.begin(), kept.end(), target);
        return static_cast<std::uint64_t>(at - kept.begin()) + 1;
    };

    std::string &text = out.text;
    text.reserve(4096 + kept.size() * 64);
    text += "ISO-10303-21;\n";
    const std::string_view header = step::headerSection(records);
    text += header.empty() ? step::kMinimalHeader : header;
    text += "\nDATA;\n";
    for (std::size_t i = 0; i < kept.size(); ++i) {
        const RecordIndex r = kept[i];
        // With the numbers above, "#25=LINE('',#10,#40);" is written as "#2=LINE('',#1,#3);".
        // Everything between the references is copied unchanged.
        const std::string_view source = records.source(r);
        // The record's own number, then its references, each numbered afresh.
        std::size_t at = 1;
        while (at < source.size() && std::isdigit(static_cast<unsigned char>(source[at])))
            ++at;
        text += '#';
        text += std::to_string(i + 1);
        const auto refs = records.references(r);
        const std::vector<step::ReferenceAt> located = step::referencesIn(source);
        for (std::size_t k = 0; k < located.size(); ++k) {
            const step::ReferenceAt &ref = located[k];
            // Skips a reference that starts before the copy position, such as the record's own
            // number.
            if (ref.offset < at)
                continue;
            text.append(source.substr(at, ref.offset - at));
            RecordIndex target
                = k < refs.size() && located.size() == refs.size() ? refs[k] : step::kUndefined;
            // Pairing by position holds only if both lists are equally long. Otherwise each number
            // is looked up in the records, and one that is not found is written as undefined.
            if (located.size() != refs.size()) {
                const auto found = records.find(step::RecordNumber(ref.number));
                target = found ? *found : step::kUndefined;
            }
            text += '#';
            text += std::to_string(newNumber(target));
            at = ref.offset + 1;
            // Steps over the old digits, which would otherwise be copied behind the new number.
            while (at < source.size() && std::isdigit(static_cast<unsigned char>(source[at])))
                ++at;
        }
        text.append(source.substr(at));
        text += '\n';
    }
    out.transferNumber = newNumber(scope.root);
    if (addRepresentation) {
        const step::TypeId type = records.type(scope.representation);
        // A complex instance has no single type name to write before one attribute list, so the
        // plain name is used instead.
        const std::string name = records.typeParts(type).empty()
                                     ? upper(records.typeName(type))
                                     : std::string("SHAPE_REPRESENTATION");
        // With root #2 and context #3 this writes "#4=SHAPE_REPRESENTATION('',(#2),#3);" for that
        // type name.
        text += '#' + std::to_string(added) + '=' + name + "('',(#"
                + std::to_string(out.transferNumber) + "),#"
                + std::to_string(newNumber(scope.context)) + ");\n";
        out.transferNumber = added;
        // The added record has no source record. Its undefined entry keeps original as long as the
        // numbers written.
        out.original.push_back(step::kUndefined);
    }
    text += "ENDSEC;\nEND-ISO-10303-21;\n";
    return out;
}

} // namespace kelvornis::geometry

#include "core/document.h"
#include "step/check/topology.h"

namespace kelvornis::geometry {

// Works on the written text, not the source records, so only the shown part is checked. The result
// is in source indices, sorted.
std::vector<RecordIndex> faultyEdges(const SceneText &scene)
{
    const auto document = Document::fromBytes(scene.text);
    step::ReadOptions options;
    options.inverse = false;
    const Records records = Records::read(document, options);
    const step::TopologyReport report
        = step::checkTopology(records, std::numeric_limits<std::size_t>::max(), false,
                              step::LinePlacing::Left); // only the edges are wanted
    std::vector<RecordIndex> edges;
    for (const step::Diagnostic &d : report.diagnostics) {
        // Other kinds of fault in the report are ignored.
        const step::Fault fault = d.fault;
        if (fault != step::Fault::FreeEdge && fault != step::Fault::OpenClosedShell
            && fault != step::Fault::NonManifoldEdge
            && fault != step::Fault::InconsistentFaceNormals)
            continue;
        // Numbers start at 1 and original at 0, so #2 is original[1]. The tests leave out the
        // added representation and numbers beyond the list.
        const std::uint64_t number = records.number(d.subject).value();
        if (number >= 1 && number <= scene.original.size()
            && scene.original[number - 1] != step::kUndefined)
            edges.push_back(scene.original[number - 1]);
    }
    // An edge with several faults is listed once.
    sortUnique(edges);
    return edges;
}

} // namespace kelvornis::geometry
