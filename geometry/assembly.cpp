// A product's solids placed by its tree, meshed once each and copied to each use; the file's
// colours on the faces.

#include "geometry/assembly.h"

#include "core/exceptions.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>
#include <map>
#include <optional>

namespace kelvornis::geometry {

namespace {

// Builds one drawable mesh from a product definition in two stages. planAssembly walks the
// definition tree and records every solid or shell it meets with its accumulated matrix and an
// index into a shared list of scopes. tessellateAssembly then meshes each scope once and appends a
// transformed copy per placement, collecting notes for items that failed. The scope indices tie
// the two stages together, so plan.scopes must not be reordered between them. colourFaces is a
// separate pass over a finished mesh and matches colours by face record.
std::string number(const step::Records &records, RecordIndex r)
{
    return "#" + std::to_string(records.number(r).value());
}

// Fills the plan it refers to during one depth-first walk, so the plan must outlive it. Once
// tooMany is set, it stays set and the recursion unwinds.
struct Collector
{
    const step::Records &records;
    const step::ProductStructure &structure;
    AssemblyPlan &plan;
    // Index into plan.scopes for each item already met, which lets repeated uses share one scope.
    std::map<RecordIndex, std::size_t> scopeOfItem;
    bool tooMany = false;

    void add(RecordIndex item, const step::Matrix4 &m)
    {
        // Checked before anything is changed, so placed never grows past the limit; the 20,001st
        // solid only sets the flag.
        if (plan.placed.size() >= kMaxPlacedSolids) {
            tooMany = true;
            return;
        }
        // The size before the push is the index the new scope will get. Items A, B, A give indices
        // 0, 1, 0: two scopes, three placements.
        auto [hit, added] = scopeOfItem.emplace(item, plan.scopes.size());
        if (added)
            plan.scopes.push_back(scopeOf(records, item));
        const Scope &scope = plan.scopes[hit->second];
        // Added for repeated items too: a solid with 6 faces used three times counts 18.
        plan.faceCount += scope.tessellated ? scope.tessellatedFaceCount : scope.faceCount;
        plan.placed.push_back({item, m, hit->second});
    }

    // m takes coordinates of definition d into those of the product the walk began at. Shapes are
    // added before any child is visited, because finding one decides whether the children are
    // followed.
    void collect(std::size_t d, const step::Matrix4 &m, std::size_t depth)
    {
        const step::ProductDefinition &def = structure.definitions[d];
        bool own = false;
        for (const std::size_t s : def.shapes) {
            for (const RecordIndex r : structure.shapes[s].solids) {
                add(r, m);
                own = true;
            }
            for (const RecordIndex r : structure.shapes[s].shells) {
                add(r, m);
                own = true;
            }
        }
        // The depth test comes after the shapes are added: a definition at depth 65 still
        // contributes its own solids, but its children are not visited.
        if (own || tooMany || depth > 64)
            return;
        for (const std::size_t u : def.children) {
            const step::Usage &use = structure.usages[u];
            if (use.closesCycle || use.child == step::kNone)
                continue;
            collect(use.child, step::multiply(m, use.placement), depth + 1);
            // Leaves the remaining siblings at every level, since the plan is dropped once the
            // limit is hit.
            if (tooMany)
                return;
        }
    }
};

// Applies a row-major matrix to a column vector: m[3], m[7] and m[11] are the translation and the
// last row is not read. With m[3] = 10 and the rest identity, (1,2,3) becomes (11,2,3). p must not
// point into the vector being filled, because push_back may move its storage.
void place(const step::Matrix4 &m, const float *p, std::vector<float> &into)
{
    for (std::size_t row = 0; row < 3; ++row)
        into.push_back(static_cast<float>(m[4 * row] * p[0] + m[4 * row + 1] * p[1]
                                          + m[4 * row + 2] * p[2] + m[4 * row + 3]));
}

// A normal turned with the placement (its linear part; a placement scales only evenly, if at
// all), of unit length again.
void turn(const step::Matrix4 &m, const float *n, std::vector<float> &into)
{
    double t[3];
    for (std::size_t row = 0; row < 3; ++row)
        t[row] = m[4 * row] * n[0] + m[4 * row + 1] * n[1] + m[4 * row + 2] * n[2];
    const double length = std::sqrt(t[0] * t[0] + t[1] * t[1] + t[2] * t[2]);
    // A zero normal stays zero instead of becoming NaN through a division by zero.
    for (const double v : t)
        into.push_back(static_cast<float>(length > 0 ? v / length : 0));
}

// Appends mesh, placed by m, to out as one part.
void append(Tessellation &out, const Tessellation &mesh, RecordIndex item, const step::Matrix4 &m)
{
    Tessellation::Part part;
    part.item = item;
    part.placement = m;
    // This and the offsets below must be taken before anything is appended, as they describe where
    // this part begins. If out already holds 8 vertices, base is 8 and the mesh's index 2 becomes
    // 10.
    part.firstFace = static_cast<std::uint32_t>(out.faces.size());
    part.faceCount = static_cast<std::uint32_t>(mesh.faces.size());
    resetBox(part.min, part.max);
    const auto base = static_cast<std::uint32_t>(out.positions.size() / 3);
    const auto firstTriangle = static_cast<std::uint32_t>(out.triangleCount());
    const auto firstPoint = static_cast<std::uint32_t>(out.linePoints.size() / 3);
    for (std::size_t i = 0; i + 2 < mesh.positions.size(); i += 3) {
        place(m, &mesh.positions[i], out.positions);
        growBox(part.min, part.max, &out.positions[out.positions.size() - 3]);
        // Uses the same offset as the position, so the mesh needs as many normals as positions.
        turn(m, &mesh.normals[i], out.normals);
    }
    // A mirroring placement turns the winding over: swapped back, the outside stays
    // counter-clockwise.
    const double det = m[0] * (m[5] * m[10] - m[6] * m[9]) - m[1] * (m[4] * m[10] - m[6] * m[8])
                       + m[2] * (m[4] * m[9] - m[5] * m[8]);
    // With base 10, triangle 0,1,2 is written as 10,11,12, or as 10,12,11 when the determinant is
    // negative.
    for (std::size_t t = 0; t + 2 < mesh.triangles.size(); t += 3) {
        out.triangles.push_back(base + mesh.triangles[t]);
        out.triangles.push_back(base + mesh.triangles[det < 0 ? t + 2 : t + 1]);
        out.triangles.push_back(base + mesh.triangles[det < 0 ? t + 1 : t + 2]);
    }
    for (Tessellation::Face face : mesh.faces) {
        face.firstTriangle += firstTriangle;
        face.highlighted = false;
        out.faces.push_back(face);
    }
    for (std::size_t i = 0; i + 2 < mesh.linePoints.size(); i += 3) {
        place(m, &mesh.linePoints[i], out.linePoints);
        // Edge points widen the box as well, so a part that has edges but no triangles still gets
        // an extent.
        growBox(part.min, part.max, &out.linePoints[out.linePoints.size() - 3]);
    }
    for (Tessellation::Edge edge : mesh.edges) {
        edge.firstPoint += firstPoint;
        edge.highlighted = false;
        out.edges.push_back(edge);
    }
    out.parts.push_back(part);
}

} // namespace

// A filter on the upper-cased type name alone. The prefix test also accepts names that merely
// begin with PRODUCT_DEFINITION, so true does not promise that a definition will be found.
bool isProductRecord(const step::Records &records, RecordIndex r)
{
    if (r >= records.size())
        return false;
    const auto named = [&](step::TypeId type) {
        std::string name(records.typeName(type));
        std::transform(name.begin(), name.end(), name.begin(),
                       [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
        return name == "PRODUCT" || name.starts_with("PRODUCT_DEFINITION");
    };
    const step::TypeId type = records.type(r);
    const auto parts = records.typeParts(type);
    return parts.empty() ? named(type) : std::any_of(parts.begin(), parts.end(), named);
}

std::size_t productDefinitionOf(const step::Records &records,
                                const step::ProductStructure &structure, RecordIndex r)
{
    if (r >= records.size())
        return step::kNone;
    // The direct lookup goes first; the scans below run only for records that are not themselves
    // definitions.
    if (const std::size_t d = structure.definitionOf(r); d != step::kNone)
        return d;
    for (std::size_t d = 0; d < structure.definitions.size(); ++d) {
        const step::ProductDefinition &def = structure.definitions[d];
        // The first match wins when several definitions share a product or formation.
        if (def.product == r || def.formation == r)
            return d;
    }
    // The shape representation of an assembly that holds no solid itself (only the places of
    // its parts): the assembly it is the shape of.
    const auto shape = std::lower_bound(
        structure.shapes.begin(), structure.shapes.end(), r,
        [](const step::ShapeRepresentation &a, RecordIndex b) { return a.record < b; });
    // lower_bound gives the first record not less than r, so equality still has to be tested. The
    // kNone test must precede the indexing of definitions.
    if (shape != structure.shapes.end() && shape->record == r && shape->definition != step::kNone
        && shape->solids.empty() && shape->shells.empty()
        && !structure.definitions[shape->definition].children.empty())
        return shape->definition;
    // A PRODUCT_DEFINITION_SHAPE of a definition (not of a use).
    std::string name(records.typeName(records.type(r)));
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    if (name == "PRODUCT_DEFINITION_SHAPE") {
        for (const RecordIndex target : records.references(r)) {
            if (target == step::kUndefined)
                continue;
            if (const std::size_t d = structure.definitionOf(target); d != step::kNone)
                return d;
        }
    }
    return step::kNone;
}

AssemblyPlan planAssembly(const step::Records &records, const step::ProductStructure &structure,
                          std::size_t d)
{
    AssemblyPlan plan;
    // Failures are returned in plan.problem rather than thrown; tessellateAssembly throws them
    // later.
    if (d >= structure.definitions.size()) {
        plan.problem = EFailure(Failure::NoProduct);
        return plan;
    }
    plan.definition = d;
    plan.definitionRecord = structure.definitions[d].definition;
    Collector collector{records, structure, plan, {}, false};
    collector.collect(d, step::kIdentity, 0);
    const std::string name = number(records, plan.definitionRecord);
    if (collector.tooMany) {
        plan.problem
            = EFailure(Failure::TooManyPlacedSolids, {name, std::to_string(kMaxPlacedSolids)});
        // A truncated assembly is not kept: with placed empty, tessellateAssembly reports the
        // problem instead of drawing part of the product.
        plan.placed.clear();
        plan.scopes.clear();
        plan.faceCount = 0;
    } else if (plan.placed.empty()) {
        plan.problem = EFailure(Failure::ProductWithoutSolids, {name});
    }
    return plan;
}

Tessellation tessellateAssembly(const step::Records &records, const AssemblyPlan &plan,
                                const TessellationOptions &options)
{
    if (plan.placed.empty()) {
        if (plan.problem)
            throw *plan.problem;
        throw EFailure(Failure::NothingToShow);
    }
    // Runs parallel to plan.scopes; an empty entry means there is nothing to append for that
    // scope.
    std::vector<std::optional<Tessellation>> meshes(plan.scopes.size());
    std::vector<Tessellation::Note> notes;
    std::string firstNoted; // the part the first note is of
    for (std::size_t i = 0; i < plan.scopes.size(); ++i) {
        // Follows the current scope until a note exists, then stays put. If scope 0 meshes without
        // notes and scope 1 fails, it ends up naming scope 1.
        if (notes.empty() && plan.scopes[i].root != step::kUndefined)
            firstNoted = number(records, plan.scopes[i].root);
        if (options.cancel && options.cancel->load(std::memory_order_relaxed))
            throw EAbort();
        const Scope &scope = plan.scopes[i];
        if (scope.root == step::kUndefined) {
            if (scope.problem)
                notes.push_back({{}, std::make_exception_ptr(*scope.problem)});
            continue;
        }
        try {
            meshes[i] = tessellate(records, scope, options);
        } catch (const EAbort &) {
            // Handlers are tried in order, so these two stand before the general one: cancelling
            // or running out of resources ends the whole job instead of becoming a note on one
            // solid.
            throw;
        } catch (const EOutOfResources &) {
            throw;
        } catch (const Exception &e) {
            notes.push_back({{number(records, scope.root)}, std::current_exception()});
            continue;
        }
        for (const Tessellation::Note &note : meshes[i]->notes) {
            Tessellation::Note placed = note;
            // Only the first line gets the solid's number in front; any further lines belong to
            // it.
            if (!placed.lines.empty())
                placed.lines.front() = step::FaultArgument(
                    step::Word::Colon, {number(records, scope.root), placed.lines.front()});
            notes.push_back(std::move(placed));
        }
        // Nothing to draw (an empty shell): said, and left out.
        if (meshes[i]->faces.empty() && meshes[i]->edges.empty()) {
            if (meshes[i]->notes.empty())
                notes.push_back({{number(records, scope.root)},
                                 std::make_exception_ptr(EFailure(Failure::NothingToShow))});
            // Clearing the entry makes the placing loop skip this scope just like one that failed.
            meshes[i].reset();
        }
    }
    Tessellation out;
    bool closed = true;
    for (const PlacedSolid &placed : plan.placed) {
        const std::optional<Tessellation> &mesh = meshes[placed.scope];
        if (!mesh)
            continue;
        append(out, *mesh, placed.item, placed.placement);
        // One open mesh makes the whole result open. Items left out have no say here.
        closed = closed && mesh->closed;
    }
    if (out.parts.empty()) {
        // A note without lines comes from a scope without a root, so there is no part to name and
        // its failure is thrown as it is.
        if (!notes.empty() && notes.front().failure && notes.front().lines.empty())
            std::rethrow_exception(notes.front().failure);
        // Otherwise the failure is wrapped with the name of the part it belongs to; a note that
        // carries no failure gets NothingToShow as the cause.
        if (!notes.empty() && !firstNoted.empty())
            throw EFailure(Failure::PartNotShown, {firstNoted},
                           notes.front().failure
                               ? notes.front().failure
                               : std::make_exception_ptr(EFailure(Failure::NothingToShow)));
        throw EFailure(Failure::NothingToShow);
    }
    out.closed = closed;
    resetBox(out.min, out.max);
    for (const Tessellation::Part &part : out.parts) {
        // A box with min above max holds no point, and its corners would stretch the total.
        if (part.min[0] <= part.max[0]) {
            growBox(out.min, out.max, part.min);
            growBox(out.min, out.max, part.max);
        }
    }
    // append cleared every highlight, so the highlighted box is simply the whole box.
    std::copy(std::begin(out.min), std::end(out.min), out.highlightMin);
    std::copy(std::begin(out.max), std::end(out.max), out.highlightMax);
    out.notes = std::move(notes);
    return out;
}

void colourFaces(Tessellation &mesh, const step::StyleReport &styles)
{
    const auto &items = styles.items; // sorted by item
    for (Tessellation::Face &face : mesh.faces) {
        // Reset first, so that colouring the same mesh again leaves no flag from an earlier
        // report.
        face.coloured = false;
        if (face.record == step::kUndefined)
            continue;
        const auto hit
            = std::lower_bound(items.begin(), items.end(), face.record,
                               [](const step::ItemColour &c, RecordIndex r) { return c.item < r; });
        // The style index is checked against the list before it is used below.
        if (hit == items.end() || hit->item != face.record || hit->style >= styles.styles.size())
            continue;
        const std::optional<step::Colour> &surface = styles.styles[hit->style].surface;
        if (!surface)
            continue;
        face.coloured = true;
        // Components outside 0 to 1 are pulled to the nearer end: 1.2 becomes 1.
        face.colour[0] = static_cast<float>(std::clamp(surface->red, 0.0, 1.0));
        face.colour[1] = static_cast<float>(std::clamp(surface->green, 0.0, 1.0));
        face.colour[2] = static_cast<float>(std::clamp(surface->blue, 0.0, 1.0));
    }
}

} // namespace kelvornis::geometry
