// The grouping of kelvornis-cli diff: which unmatched records are products, solids, shells and
// faces, what changed of each, and the rest counted by type.

#include "step/graph/diffreport.h"

#include "step/read/parameters.h"

#include <algorithm>
#include <initializer_list>

namespace kelvornis::step {

namespace {

// The records reported one by one, and the names of their attributes in order.
struct Kind
{
    std::string_view type;
    std::string_view group; // products, solids, shells, faces
    std::initializer_list<std::string_view> attributes;
};

const Kind kKinds[] = {
    {"PRODUCT", "products", {"id", "name", "description", "contexts"}},
    {"MANIFOLD_SOLID_BREP", "solids", {"name", "shell"}},
    {"BREP_WITH_VOIDS", "solids", {"name", "shell", "voids"}},
    {"FACETED_BREP", "solids", {"name", "shell"}},
    {"CLOSED_SHELL", "shells", {"name", "faces"}},
    {"OPEN_SHELL", "shells", {"name", "faces"}},
    {"ORIENTED_CLOSED_SHELL", "shells", {"name", "faces", "shell", "orientation"}},
    {"ORIENTED_OPEN_SHELL", "shells", {"name", "faces", "shell", "orientation"}},
    {"ADVANCED_FACE", "faces", {"name", "bounds", "surface", "orientation"}},
    {"FACE_SURFACE", "faces", {"name", "bounds", "surface", "orientation"}},
    {"ORIENTED_FACE", "faces", {"name", "bounds", "face", "orientation"}},
};
constexpr std::string_view kGroups[] = {"products", "solids", "shells", "faces"};

const Kind *kindOf(std::string_view type)
{
    for (const Kind &k : kKinds) {
        if (k.type == type)
            return &k;
    }
    return nullptr;
}

} // namespace

const char *changeName(RecordChange c)
{
    switch (c) {
    case RecordChange::Changed:
    case RecordChange::ChangedBelow:
        return "changed";
    case RecordChange::Removed:
        return "removed";
    case RecordChange::Added:
        return "added";
    }
    return "";
}

namespace {

// The names of the attributes whose values (down to what they reference) differ.
std::vector<std::string> whatChanged(const Records &a, const StructuralHashes &ha, RecordIndex x,
                                     const Records &b, const StructuralHashes &hb, RecordIndex y,
                                     const Kind &kind)
{
    const std::vector<std::uint64_t> va = attributeHashes(a, ha, x);
    const std::vector<std::uint64_t> vb = attributeHashes(b, hb, y);
    std::vector<std::string> what;
    if (va.size() != vb.size()) {
        what.emplace_back("attributes");
        return what;
    }
    for (std::size_t i = 0; i < va.size(); ++i) {
        if (va[i] == vb[i])
            continue;
        what.emplace_back(i < kind.attributes.size() ? std::string(kind.attributes.begin()[i])
                                                     : "attribute " + std::to_string(i + 1));
    }
    return what;
}

// A product's id and name, decoded.
} // namespace

std::pair<std::string, std::string> productNames(const Records &records, RecordIndex r)
{
    const ParameterView view = parametersOf(records, r);
    std::string texts[2];
    if (!view.entities().empty()) {
        const std::uint32_t list = view.entities()[0].list;
        int k = 0;
        for (std::uint32_t i = view.firstChild(list); i < view.end(list) && k < 2;
             i = view.end(i), ++k) {
            if (view[i].kind == ParamKind::String)
                texts[k] = view.string(i);
        }
    }
    return {texts[0], texts[1]};
}

DiffReport reportDifferences(const Records &a, const StructuralHashes &ha, const Records &b,
                             const StructuralHashes &hb, const StructuralDiff &diff)
{
    auto typeOf = [&](const DiffEntry &e) {
        return e.a != kUndefined ? a.typeName(a.type(e.a)) : b.typeName(b.type(e.b));
    };
    // What each record of the two files is: matched, changed only below, or a change of its
    // own (changed, removed, added).
    enum State : std::uint8_t { kMatched, kBelow, kOwn };
    std::vector<std::uint8_t> stateA(a.size(), kMatched);
    std::vector<std::uint8_t> stateB(b.size(), kMatched);
    for (const DiffEntry &e : diff.entries) {
        const std::uint8_t state = e.change == RecordChange::ChangedBelow ? kBelow : kOwn;
        if (e.a != kUndefined)
            stateA[e.a] = state;
        if (e.b != kUndefined)
            stateB[e.b] = state;
    }
    // The surfaces of unmatched faces: a face's bounds whose changes all lie in such surfaces
    // (the curves of its edges lie on a neighbour's changed surface) did not change themselves.
    auto facesSurfaces = [&](const Records &r, const std::vector<std::uint8_t> &state) {
        std::vector<RecordIndex> surfaces;
        for (RecordIndex x = 0; x < r.size(); ++x) {
            const Kind *kind = state[x] == kMatched ? nullptr : kindOf(r.typeName(r.type(x)));
            if (kind != nullptr && kind->group == "faces" && kind->type != "ORIENTED_FACE"
                && !r.references(x).empty() && r.references(x).back() != kUndefined)
                surfaces.push_back(r.references(x).back());
        }
        std::sort(surfaces.begin(), surfaces.end());
        return surfaces;
    };
    const std::vector<RecordIndex> surfacesA = facesSurfaces(a, stateA);
    const std::vector<RecordIndex> surfacesB = facesSurfaces(b, stateB);
    // Whether every change below a face's bounds lies in the surface of an unmatched face.
    auto boundsFollowSurfaces = [](const Records &r, const std::vector<std::uint8_t> &state,
                                   const std::vector<RecordIndex> &surfaces, RecordIndex face) {
        constexpr std::size_t kMaxVisits = 100000;
        std::vector<RecordIndex> todo;
        const auto refs = r.references(face);
        todo.assign(refs.begin(), refs.end() - (refs.empty() ? 0 : 1));
        std::vector<RecordIndex> seen;
        for (std::size_t visits = 0; !todo.empty(); ++visits) {
            const RecordIndex x = todo.back();
            todo.pop_back();
            if (x == kUndefined || state[x] == kMatched
                || std::binary_search(surfaces.begin(), surfaces.end(), x))
                continue;
            if (state[x] == kOwn || visits > kMaxVisits)
                return false;
            const auto at = std::lower_bound(seen.begin(), seen.end(), x);
            if (at != seen.end() && *at == x)
                continue;
            seen.insert(at, x);
            for (const RecordIndex w : r.references(x))
                todo.push_back(w);
        }
        return true;
    };
    // What changed of a paired record of the groups: the bounds of a face only when more than
    // a face's surface changed below them.
    auto changedParts = [&](const DiffEntry &e, const Kind &kind) {
        std::vector<std::string> what = whatChanged(a, ha, e.a, b, hb, e.b, kind);
        const auto bounds = std::find(what.begin(), what.end(), "bounds");
        if (kind.group == "faces" && kind.type != "ORIENTED_FACE" && bounds != what.end()
            && boundsFollowSurfaces(a, stateA, surfacesA, e.a)
            && boundsFollowSurfaces(b, stateB, surfacesB, e.b))
            what.erase(bounds);
        return what;
    };

    std::map<std::string_view, std::vector<ReportedRecord>> grouped;
    std::map<std::string, TypeCounts> counts;
    for (const DiffEntry &e : diff.entries) {
        const std::string_view type = typeOf(e);
        if (const Kind *kind = kindOf(type)) {
            if (e.a == kUndefined || e.b == kUndefined) {
                grouped[kind->group].push_back({&e, type, {}});
                continue;
            }
            std::vector<std::string> what = changedParts(e, *kind);
            // A face changed only through a neighbour's surface is no changed face.
            if (!what.empty() || kind->group != "faces") {
                grouped[kind->group].push_back({&e, type, std::move(what)});
                continue;
            }
        }
        TypeCounts &c = counts[std::string(type)];
        switch (e.change) {
        case RecordChange::Changed:
            ++c.changed;
            break;
        case RecordChange::ChangedBelow:
            ++c.changedBelow;
            break;
        case RecordChange::Removed:
            ++c.removed;
            break;
        case RecordChange::Added:
            ++c.added;
            break;
        }
    }

    DiffReport report;
    for (std::size_t g = 0; g < report.groups.size(); ++g) {
        report.groups[g].name = kGroups[g];
        report.groups[g].records = std::move(grouped[kGroups[g]]);
    }
    report.types = std::move(counts);
    return report;
}

} // namespace kelvornis::step
