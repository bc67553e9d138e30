// kelvornis-cli diff A B: what differs between two files by content, whatever their numbering:
// products, solids, shells and faces one by one, the other records counted by type.

#include "cli/commands.h"
#include "cli/output.h"
#include "step/parameters.h"
#include "step/printable.h"
#include "step/structuraldiff.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <map>
#include <optional>
#include <string_view>

namespace kelvornis::cli {

namespace {

struct DiffOptions
{
    std::string a;
    std::string b;
    bool records = false;
    bool json = false;
    double tolerance = 0;
};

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

const char *changeName(step::RecordChange c)
{
    switch (c) {
    case step::RecordChange::Changed:
    case step::RecordChange::ChangedBelow:
        return "changed";
    case step::RecordChange::Removed:
        return "removed";
    case step::RecordChange::Added:
        return "added";
    }
    return "";
}

// The names of the attributes whose values (down to what they reference) differ.
std::vector<std::string> whatChanged(const step::Records &a, const step::StructuralHashes &ha,
                                     step::RecordIndex x, const step::Records &b,
                                     const step::StructuralHashes &hb, step::RecordIndex y,
                                     const Kind &kind)
{
    const std::vector<std::uint64_t> va = step::attributeHashes(a, ha, x);
    const std::vector<std::uint64_t> vb = step::attributeHashes(b, hb, y);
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
std::pair<std::string, std::string> productNames(const step::Records &records, step::RecordIndex r)
{
    const step::ParameterView view = step::parametersOf(records, r);
    std::string texts[2];
    if (!view.entities().empty()) {
        const std::uint32_t list = view.entities()[0].list;
        int k = 0;
        for (std::uint32_t i = view.firstChild(list); i < view.end(list) && k < 2;
             i = view.end(i), ++k) {
            if (view[i].kind == step::ParamKind::String)
                texts[k] = view.string(i);
        }
    }
    return {texts[0], texts[1]};
}

struct TypeCounts
{
    std::size_t changed = 0;
    std::size_t changedBelow = 0;
    std::size_t removed = 0;
    std::size_t added = 0;
};

std::string oneLine(std::string text)
{
    std::replace(text.begin(), text.end(), '\n', ' ');
    return text;
}

int runDiff(const DiffOptions &options)
{
    step::HashOptions hashing;
    hashing.tolerance = options.tolerance;
    hashing.releaseBehind = true; // each text is hashed once: not all of it need stay in memory
    // One file read and hashed before the other: what its text held in memory is given back
    // before the second is read.
    const step::Records a = readRecords(options.a, 0, true, false);
    const step::StructuralHashes ha = step::StructuralHashes::compute(a, hashing);
    const step::Records b = readRecords(options.b, 0, true, false);
    const step::StructuralHashes hb = step::StructuralHashes::compute(b, hashing);
    const step::StructuralDiff diff = step::compareStructures(a, ha, b, hb);

    auto typeOf = [&](const step::DiffEntry &e) {
        return e.a != step::kUndefined ? a.typeName(a.type(e.a)) : b.typeName(b.type(e.b));
    };
    auto number = [](const step::Records &r, step::RecordIndex i) -> std::optional<std::uint64_t> {
        if (i == step::kUndefined)
            return std::nullopt;
        return r.number(i).value();
    };
    // What each record of the two files is: matched, changed only below, or a change of its
    // own (changed, removed, added).
    enum State : std::uint8_t { kMatched, kBelow, kOwn };
    std::vector<std::uint8_t> stateA(a.size(), kMatched);
    std::vector<std::uint8_t> stateB(b.size(), kMatched);
    for (const step::DiffEntry &e : diff.entries) {
        const std::uint8_t state = e.change == step::RecordChange::ChangedBelow ? kBelow : kOwn;
        if (e.a != step::kUndefined)
            stateA[e.a] = state;
        if (e.b != step::kUndefined)
            stateB[e.b] = state;
    }
    // The surfaces of unmatched faces: a face's bounds whose changes all lie in such surfaces
    // (the curves of its edges lie on a neighbour's changed surface) did not change themselves.
    auto facesSurfaces = [&](const step::Records &r, const std::vector<std::uint8_t> &state) {
        std::vector<step::RecordIndex> surfaces;
        for (step::RecordIndex x = 0; x < r.size(); ++x) {
            const Kind *kind = state[x] == kMatched ? nullptr : kindOf(r.typeName(r.type(x)));
            if (kind != nullptr && kind->group == "faces" && kind->type != "ORIENTED_FACE"
                && !r.references(x).empty() && r.references(x).back() != step::kUndefined)
                surfaces.push_back(r.references(x).back());
        }
        std::sort(surfaces.begin(), surfaces.end());
        return surfaces;
    };
    const std::vector<step::RecordIndex> surfacesA = facesSurfaces(a, stateA);
    const std::vector<step::RecordIndex> surfacesB = facesSurfaces(b, stateB);
    // Whether every change below a face's bounds lies in the surface of an unmatched face.
    auto boundsFollowSurfaces
        = [](const step::Records &r, const std::vector<std::uint8_t> &state,
             const std::vector<step::RecordIndex> &surfaces, step::RecordIndex face) {
              constexpr std::size_t kMaxVisits = 100000;
              std::vector<step::RecordIndex> todo;
              const auto refs = r.references(face);
              todo.assign(refs.begin(), refs.end() - (refs.empty() ? 0 : 1));
              std::vector<step::RecordIndex> seen;
              for (std::size_t visits = 0; !todo.empty(); ++visits) {
                  const step::RecordIndex x = todo.back();
                  todo.pop_back();
                  if (x == step::kUndefined || state[x] == kMatched
                      || std::binary_search(surfaces.begin(), surfaces.end(), x))
                      continue;
                  if (state[x] == kOwn || visits > kMaxVisits)
                      return false;
                  const auto at = std::lower_bound(seen.begin(), seen.end(), x);
                  if (at != seen.end() && *at == x)
                      continue;
                  seen.insert(at, x);
                  for (const step::RecordIndex w : r.references(x))
                      todo.push_back(w);
              }
              return true;
          };
    // What changed of a paired record of the groups: the bounds of a face only when more than
    // a face's surface changed below them.
    auto changedParts = [&](const step::DiffEntry &e, const Kind &kind) {
        std::vector<std::string> what = whatChanged(a, ha, e.a, b, hb, e.b, kind);
        const auto bounds = std::find(what.begin(), what.end(), "bounds");
        if (kind.group == "faces" && kind.type != "ORIENTED_FACE" && bounds != what.end()
            && boundsFollowSurfaces(a, stateA, surfacesA, e.a)
            && boundsFollowSurfaces(b, stateB, surfacesB, e.b))
            what.erase(bounds);
        return what;
    };

    std::map<std::string_view, std::vector<const step::DiffEntry *>> grouped;
    std::map<const step::DiffEntry *, std::vector<std::string>> parts;
    std::map<std::string, TypeCounts> counts;
    for (const step::DiffEntry &e : diff.entries) {
        const std::string_view type = typeOf(e);
        if (const Kind *kind = kindOf(type)) {
            if (e.a == step::kUndefined || e.b == step::kUndefined) {
                grouped[kind->group].push_back(&e);
                continue;
            }
            std::vector<std::string> what = changedParts(e, *kind);
            // A face changed only through a neighbour's surface is no changed face.
            if (!what.empty() || kind->group != "faces") {
                grouped[kind->group].push_back(&e);
                parts[&e] = std::move(what);
                continue;
            }
        }
        TypeCounts &c = counts[std::string(type)];
        switch (e.change) {
        case step::RecordChange::Changed:
            ++c.changed;
            break;
        case step::RecordChange::ChangedBelow:
            ++c.changedBelow;
            break;
        case step::RecordChange::Removed:
            ++c.removed;
            break;
        case step::RecordChange::Added:
            ++c.added;
            break;
        }
    }

    std::string out;
    if (options.json) {
        nlohmann::ordered_json j;
        auto side = [](const std::string &file, const step::Records &r, std::size_t matched) {
            return nlohmann::ordered_json{
                {"file", file}, {"records", r.size()}, {"matched", matched}};
        };
        j["a"] = side(options.a, a, diff.matchedA);
        j["b"] = side(options.b, b, diff.matchedB);
        j["equal"] = diff.equal();
        for (const std::string_view group : kGroups) {
            nlohmann::ordered_json list = nlohmann::ordered_json::array();
            for (const step::DiffEntry *e : grouped[group]) {
                const std::string_view type = typeOf(*e);
                nlohmann::ordered_json item;
                item["change"] = changeName(e->change);
                item["type"] = std::string(type);
                const auto na = number(a, e->a);
                const auto nb = number(b, e->b);
                item["a"] = na ? nlohmann::ordered_json(*na) : nlohmann::ordered_json();
                item["b"] = nb ? nlohmann::ordered_json(*nb) : nlohmann::ordered_json();
                const bool paired = na && nb;
                item["own"] = e->change == step::RecordChange::Changed;
                item["what"] = paired ? parts[e] : std::vector<std::string>();
                if (group == "products") {
                    nlohmann::ordered_json id;
                    nlohmann::ordered_json name;
                    if (na) {
                        const auto [i, n] = productNames(a, e->a);
                        id["a"] = i;
                        name["a"] = n;
                    }
                    if (nb) {
                        const auto [i, n] = productNames(b, e->b);
                        id["b"] = i;
                        name["b"] = n;
                    }
                    item["id"] = id;
                    item["name"] = name;
                }
                list.push_back(std::move(item));
            }
            j[std::string(group)] = std::move(list);
        }
        nlohmann::ordered_json types = nlohmann::ordered_json::array();
        for (const auto &[type, c] : counts) {
            types.push_back({{"type", type},
                             {"changed", c.changed},
                             {"changed_below", c.changedBelow},
                             {"removed", c.removed},
                             {"added", c.added}});
        }
        j["types"] = std::move(types);
        nlohmann::ordered_json duplicates = nlohmann::ordered_json::array();
        for (const step::DuplicateCount &d : diff.duplicates)
            duplicates.push_back({{"type", d.type}, {"a", d.a}, {"b", d.b}});
        j["duplicates"] = std::move(duplicates);
        if (options.records) {
            nlohmann::ordered_json list = nlohmann::ordered_json::array();
            for (const step::DiffEntry &e : diff.entries) {
                if (e.a != step::kUndefined) {
                    list.push_back({{"file", "a"},
                                    {"record", a.number(e.a).value()},
                                    {"type", std::string(a.typeName(a.type(e.a)))},
                                    {"line", a.line(e.a).value()}});
                }
                if (e.b != step::kUndefined) {
                    list.push_back({{"file", "b"},
                                    {"record", b.number(e.b).value()},
                                    {"type", std::string(b.typeName(b.type(e.b)))},
                                    {"line", b.line(e.b).value()}});
                }
            }
            j["records"] = std::move(list);
        }
        out = jsonText(j) + "\n";
    } else {
        auto ids = [&](const step::DiffEntry &e) {
            std::string s;
            if (e.a != step::kUndefined)
                s += "#" + std::to_string(a.number(e.a).value());
            if (e.a != step::kUndefined && e.b != step::kUndefined)
                s += " -> ";
            if (e.b != step::kUndefined)
                s += "#" + std::to_string(b.number(e.b).value());
            return s;
        };
        for (const std::string_view group : kGroups) {
            const auto &entries = grouped[group];
            if (entries.empty())
                continue;
            out += std::string(group) + " (" + std::to_string(entries.size()) + "):\n";
            for (const step::DiffEntry *e : entries) {
                const std::string_view type = typeOf(*e);
                std::string line = "  ";
                line += changeName(e->change);
                line.resize(11, ' ');
                line += ids(*e) + "  " + std::string(type);
                if (group == "products") {
                    auto quoted = [](const std::pair<std::string, std::string> &p) {
                        return " '" + step::printableString(p.first) + "' '"
                               + step::printableString(p.second) + "'";
                    };
                    if (e->a != step::kUndefined)
                        line += quoted(productNames(a, e->a));
                    if (e->a != step::kUndefined && e->b != step::kUndefined)
                        line += " ->";
                    if (e->b != step::kUndefined)
                        line += quoted(productNames(b, e->b));
                }
                if (e->a != step::kUndefined && e->b != step::kUndefined) {
                    std::string list;
                    for (const std::string &w : parts[e])
                        list += (list.empty() ? "" : ", ") + w;
                    if (!list.empty())
                        line += ": " + list;
                }
                out += line + "\n";
            }
        }
        if (!counts.empty()) {
            out += "other records by type:\n";
            for (const auto &[type, c] : counts) {
                std::string line = "  " + type;
                auto add = [&](std::size_t n, const char *what) {
                    if (n > 0)
                        line += "  " + std::to_string(n) + " " + what;
                };
                add(c.changed, "changed");
                add(c.changedBelow, "changed below");
                add(c.removed, "removed");
                add(c.added, "added");
                out += line + "\n";
            }
        }
        if (!diff.duplicates.empty()) {
            out += "the same content written more often in one file:\n";
            for (const step::DuplicateCount &d : diff.duplicates) {
                out += "  " + d.type + "  " + std::to_string(d.a) + " in A, " + std::to_string(d.b)
                       + " in B\n";
            }
        }
        if (options.records && !diff.entries.empty()) {
            const step::TextOptions shown{false, stdoutIsTerminal()};
            out += "unmatched records:\n";
            for (const step::DiffEntry &e : diff.entries) {
                if (e.a != step::kUndefined)
                    out += "< " + oneLine(step::recordText(a.source(e.a), shown)) + "\n";
                if (e.b != step::kUndefined)
                    out += "> " + oneLine(step::recordText(b.source(e.b), shown)) + "\n";
            }
        }
        if (!diff.equal()) {
            out += "A: " + std::to_string(a.size()) + " records, " + std::to_string(diff.matchedA)
                   + " matched; B: " + std::to_string(b.size()) + " records, "
                   + std::to_string(diff.matchedB) + " matched\n";
        }
    }
    writeOut(out);
    return diff.equal() ? 0 : 1;
}

} // namespace

Command addDiffCommand(CLI::App &app)
{
    auto options = std::make_shared<DiffOptions>();
    CLI::App *diff = app.add_subcommand(
        "diff", "What differs between the records of A and B by content, whatever their numbers:"
                " products, solids, shells and faces, the rest counted by type. Exit 0 when"
                " equal, 1 when different, 2 on trouble.");
    diff->add_option("A", options->a, "STEP file")->required();
    diff->add_option("B", options->b, "STEP file")->required();
    diff->add_flag("--records", options->records, "List every record that matches none");
    diff->add_option("--tolerance", options->tolerance,
                     "Compare reals rounded to multiples of T (default: exactly)")
        ->option_text("T")
        ->check(nonNegativeNumber("T"));
    diff->add_flag("--json", options->json, "Print the result as JSON");
    // Exit 1 means "different", so any failure gives 2, as for diff.
    return {diff, [options] {
                try {
                    return runDiff(*options);
                } catch (...) {
                    reportCurrentFailure();
                    return 2;
                }
            }};
}

} // namespace kelvornis::cli
