/*
 * Collects styled items, layers and presentation representations in one pass over the records,
 * then works out which style is in effect on each item. Each styled item is followed through its
 * assignments down to colours and transparency; what cannot be read becomes a diagnostic, and the
 * rest of the style is kept. Only after the pass are styled items tied to the representation
 * listing them, as either may come first in the file. Inheritance runs last, since it needs every
 * styled item: it walks down from each styled container and lets nearer containers replace farther
 * ones.
 */
#include "step/model/styles.h"

#include "step/read/entities.h"
#include "step/read/namedentities.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <unordered_set>

namespace kelvornis::step {

namespace {

// These values index kTable, so both lists must keep the same order: an entry added to one needs
// its counterpart at the same place in the other.
enum S : int {
    Item,
    StyledItem,
    OverridingStyledItem,
    ContextOverridingStyledItem,
    StyleAssignment,
    StyleByContext,
    SurfaceStyleUsage,
    SurfaceSideStyle,
    SurfaceStyleFillArea,
    FillAreaStyle,
    FillAreaStyleColour,
    SurfaceStyleRendering,
    RenderingWithProperties,
    SurfaceStyleTransparent,
    CurveStyle,
    ColourBase,
    ColourOfRgb,
    ColourRgb,
    PreDefinedItem,
    PreDefinedColour,
    DraughtingPreDefinedColour,
    LayerAssignment,
};

// Each row gives a type's name, the index of its supertype in this table (-1 for none) and how
// many attributes it declares itself. Attributes are then asked for by declaring type and position
// within it: in OVER_RIDING_STYLED_ITEM('',(#1),#2,#3) the item #2 is (StyledItem, 1) and #3 is
// (OverridingStyledItem, 0), after 1 + 2 inherited ones. A wrong count would shift the attributes
// of the subtypes.
constexpr NamedEntity kTable[] = {
    {"REPRESENTATION_ITEM", -1, 1},
    {"STYLED_ITEM", Item, 2},
    {"OVER_RIDING_STYLED_ITEM", StyledItem, 1},
    {"CONTEXT_DEPENDENT_OVER_RIDING_STYLED_ITEM", OverridingStyledItem, 1},
    {"PRESENTATION_STYLE_ASSIGNMENT", -1, 1},
    {"PRESENTATION_STYLE_BY_CONTEXT", StyleAssignment, 1},
    {"SURFACE_STYLE_USAGE", -1, 2},
    {"SURFACE_SIDE_STYLE", -1, 2},
    {"SURFACE_STYLE_FILL_AREA", -1, 1},
    {"FILL_AREA_STYLE", -1, 2},
    {"FILL_AREA_STYLE_COLOUR", -1, 2},
    {"SURFACE_STYLE_RENDERING", -1, 2},
    {"SURFACE_STYLE_RENDERING_WITH_PROPERTIES", SurfaceStyleRendering, 1},
    {"SURFACE_STYLE_TRANSPARENT", -1, 1},
    {"CURVE_STYLE", -1, 4},
    {"COLOUR", -1, 0},
    {"COLOUR_SPECIFICATION", ColourBase, 1},
    {"COLOUR_RGB", ColourOfRgb, 3},
    {"PRE_DEFINED_ITEM", -1, 1},
    {"PRE_DEFINED_COLOUR", PreDefinedItem, 0},
    {"DRAUGHTING_PRE_DEFINED_COLOUR", PreDefinedColour, 0},
    {"PRESENTATION_LAYER_ASSIGNMENT", -1, 3},
};

struct Named
{
    std::string_view name;
    double red, green, blue;
};

// The colours a DRAUGHTING_PRE_DEFINED_COLOUR may name.
constexpr Named kPreDefined[] = {
    {"red", 1, 0, 0},     {"green", 0, 1, 0}, {"blue", 0, 0, 1},  {"yellow", 1, 1, 0},
    {"magenta", 1, 0, 1}, {"cyan", 0, 1, 1},  {"black", 0, 0, 0}, {"white", 1, 1, 1},
};

// A presentation representation lists styled items as its items: by the type's name.
bool namesPresentation(std::string_view name)
{
    // The substring finds the longer names too, such as
    // MECHANICAL_DESIGN_GEOMETRIC_PRESENTATION_REPRESENTATION; DRAUGHTING_MODEL does not contain
    // it and needs its own test.
    return name.find("PRESENTATION_REPRESENTATION") != std::string_view::npos
           || name == "DRAUGHTING_MODEL";
}

// Good for a single read(): the report is built up in m_out and moved out at the end.
class Reader
{
public:
    Reader(const Records &records, bool releaseBehind)
        : m_records(records)
        , m_releaseBehind(releaseBehind)
        , m_named(records, kTable)
        , m_types(records)
    {}

    StyleReport read();

private:
    bool is(RecordIndex r, int e) const { return r != kUndefined && m_named.is(r, e); }
    bool isE(RecordIndex r, Entity e) const
    {
        return r != kUndefined && m_types.is(m_records, r, e);
    }
    // Whether the attribute names a number no record defines.
    bool dangling(const RecordReader &v, int owner, std::size_t index) const
    {
        // An attribute that is missing or written without a reference gives false, so an absent
        // value can be told from a number that leads nowhere.
        const auto n = m_named.attribute(v, owner, index);
        return n && v.view()[*n].kind == ParamKind::Reference && v.target(*n) == kUndefined;
    }
    void unreadable(RecordIndex styled, RecordIndex r, std::string why)
    {
        // The diagnostic belongs to the styled item, while the first argument names the record
        // that failed, which may lie several references further down. The message wording relies
        // on this order: record, then reason.
        m_out.diagnostics.push_back(
            {StyleFault::StyleUnreadable, styled, {hashNumber(m_records, r), std::move(why)}});
    }

    void readStyledItem(RecordIndex r);
    void readAssignment(ItemStyle &style, RecordIndex psa);
    void readSurfaceSide(ItemStyle &style, RecordIndex side);
    std::optional<Colour> colour(RecordIndex styled, RecordIndex c);
    std::vector<RecordIndex> inside(RecordIndex container) const;
    int level(RecordIndex r) const;
    void inherit();

    // The text's pages are given back now and then (see SourceText::releasePages): the records
    // a walk reads lie scattered over the file, and each brings the pages around it in.
    void releasePages() const
    {
        if (m_releaseBehind)
            m_records.text().releasePages(0, m_records.text().text().size());
    }
    void counted() const
    {
        // Counts first, so the first release comes at the 1024th record and not at the first one.
        if (++m_reads % kReleaseReads == 0)
            releasePages();
    }
    RecordReader readRecord(RecordIndex r) const
    {
        counted();
        return RecordReader(m_records, r);
    }
    static constexpr std::size_t kReleaseReads = 1024;

    const Records &m_records;
    bool m_releaseBehind;
    // Mutable because const methods such as inside() count their reads too.
    mutable std::size_t m_reads = 0;
    NamedEntities m_named;
    EntityTypes m_types;
    StyleReport m_out;
};

std::optional<Colour> Reader::colour(RecordIndex styled, RecordIndex c)
{
    // No colour and no diagnostic: a caller that must report a reference to an undefined record
    // has to test for it first, as the CURVE_STYLE case does with dangling().
    if (c == kUndefined)
        return std::nullopt;
    const RecordReader v = readRecord(c);
    Colour out;
    out.record = c;
    if (is(c, ColourRgb)) {
        // The name is declared by the supertype COLOUR_SPECIFICATION, the three numbers by
        // COLOUR_RGB itself, hence the two different owners.
        const auto name = m_named.attribute(v, ColourOfRgb, 0);
        out.name = name ? v.string(*name) : std::string();
        double rgb[3] = {0, 0, 0};
        for (std::size_t i = 0; i < 3; ++i) {
            const auto n = m_named.attribute(v, ColourRgb, i);
            const std::optional<double> x = n ? v.number(*n) : std::nullopt;
            // Written as a negated range test so that a NaN, for which both comparisons are false,
            // is refused as well. One bad component drops the whole colour: (255, 0, 0) is
            // reported, not scaled or clamped.
            if (!x || !(*x >= 0 && *x <= 1)) {
                unreadable(styled, c, "its red, green and blue are not three numbers from 0 to 1");
                return std::nullopt;
            }
            rgb[i] = *x;
        }
        out.red = rgb[0];
        out.green = rgb[1];
        out.blue = rgb[2];
        return out;
    }
    if (is(c, PreDefinedItem)) {
        const auto name = m_named.attribute(v, PreDefinedItem, 0);
        out.name = name ? v.string(*name) : std::string();
        // The match is exact and case-sensitive: "red" is found, "Red" is reported as unreadable.
        for (const Named &p : kPreDefined) {
            if (p.name == out.name) {
                out.red = p.red;
                out.green = p.green;
                out.blue = p.blue;
                return out;
            }
        }
        unreadable(styled, c, "'" + out.name + "' is no pre-defined colour");
        return std::nullopt;
    }
    unreadable(styled, c,
               "it is " + withArticle(m_records.typeName(m_records.type(c))) + ", not a colour");
    return std::nullopt;
}

void Reader::readSurfaceSide(ItemStyle &style, RecordIndex side)
{
    const RecordReader v = readRecord(side);
    // The first surface colour found holds, whichever kind of style gives it: a red fill followed
    // by a blue rendering gives red, and the reverse order gives blue.
    for (const RecordIndex e : m_named.targetsAt(v, SurfaceSideStyle, 1)) {
        if (e == kUndefined) {
            unreadable(style.styledItem, side, "one of its styles is not defined");
            continue;
        }
        const RecordReader w = readRecord(e);
        if (is(e, SurfaceStyleFillArea)) {
            const RecordIndex fas = m_named.targetAt(w, SurfaceStyleFillArea, 0);
            if (!is(fas, FillAreaStyle)) {
                unreadable(style.styledItem, e, "its fill area is no FILL_AREA_STYLE");
                continue;
            }
            const RecordReader f = readRecord(fas);
            for (const RecordIndex fs : m_named.targetsAt(f, FillAreaStyle, 1)) {
                if (!is(fs, FillAreaStyleColour))
                    continue; // hatching or tiles: no colour of the surface
                const RecordReader c = readRecord(fs);
                // The colour is read even when a surface colour is already set, so that a fault in
                // it is still reported; only the assignment depends on the surface being empty.
                if (auto col
                    = colour(style.styledItem, m_named.targetAt(c, FillAreaStyleColour, 1));
                    col && !style.surface)
                    style.surface = std::move(col);
            }
        } else if (is(e, SurfaceStyleRendering)) {
            // Unlike a fill colour, a rendering's colour is not even read once a surface colour is
            // known, so no fault in it is reported then.
            if (!style.surface) {
                if (auto col
                    = colour(style.styledItem, m_named.targetAt(w, SurfaceStyleRendering, 1)))
                    style.surface = std::move(col);
            }
            // Outside the colour test on purpose of the result: a fill area's colour can be
            // combined with the transparency of a rendering that comes after it.
            if (is(e, RenderingWithProperties)) {
                for (const RecordIndex p : m_named.targetsAt(w, RenderingWithProperties, 0)) {
                    if (!is(p, SurfaceStyleTransparent))
                        continue;
                    const RecordReader t = readRecord(p);
                    const auto n = m_named.attribute(t, SurfaceStyleTransparent, 0);
                    const std::optional<double> x = n ? t.number(*n) : std::nullopt;
                    // A refused value leaves the transparency as it was; among several valid ones
                    // the last holds.
                    if (!x || !(*x >= 0 && *x <= 1))
                        unreadable(style.styledItem, p,
                                   "its transparency is no number from 0 to 1");
                    else
                        style.transparency = *x;
                }
            }
        }
    }
}

void Reader::readAssignment(ItemStyle &style, RecordIndex psa)
{
    const RecordReader v = readRecord(psa);
    // A style of a kind not handled below is passed over without a diagnostic, and a faulty one
    // does not stop those after it.
    for (const RecordIndex s : m_named.targetsAt(v, StyleAssignment, 0)) {
        if (s == kUndefined) {
            unreadable(style.styledItem, psa, "one of its styles is not defined");
            continue;
        }
        const RecordReader w = readRecord(s);
        if (is(s, SurfaceStyleUsage)) {
            const auto sideNode = m_named.attribute(w, SurfaceStyleUsage, 0);
            style.side = sideNode ? std::string(w.enumeration(*sideNode)) : std::string();
            const RecordIndex side = m_named.targetAt(w, SurfaceStyleUsage, 1);
            if (!is(side, SurfaceSideStyle)) {
                unreadable(style.styledItem, s, "its style is no SURFACE_SIDE_STYLE");
                continue;
            }
            readSurfaceSide(style, side);
        } else if (is(s, SurfaceSideStyle)) {
            // A side style named directly, without a SURFACE_STYLE_USAGE around it, is read as
            // well; it says nothing about the side, so style.side is left alone.
            readSurfaceSide(style, s);
        } else if (is(s, CurveStyle)) {
            // Separates a colour number that no record defines, which is a fault, from a curve
            // style that gives no colour, for which colour() quietly returns nothing.
            if (dangling(w, CurveStyle, 3)) {
                unreadable(style.styledItem, s, "its colour is not defined");
                continue;
            }
            // Here the last readable colour holds, where for surfaces it is the first.
            if (auto col = colour(style.styledItem, m_named.targetAt(w, CurveStyle, 3)))
                style.curve = std::move(col);
        }
    }
}

void Reader::readStyledItem(RecordIndex r)
{
    ItemStyle style;
    style.styledItem = r;
    const RecordReader v = readRecord(r);
    const auto itemNode = m_named.attribute(v, StyledItem, 1);
    style.item = itemNode ? v.target(*itemNode) : kUndefined;
    // The style is still read and kept without an item, so the report shows it; inherit() skips
    // it.
    if (style.item == kUndefined) {
        const bool ref = itemNode && v.view()[*itemNode].kind == ParamKind::Reference;
        // The number is taken from the reference as written, because there is no record to look it
        // up from. A reference to an undefined #42 gives "#42"; an attribute without a reference
        // gives an empty string, which message() words as naming no item.
        m_out.diagnostics.push_back(
            {StyleFault::ItemNotDefined,
             r,
             {ref ? "#" + std::to_string(v.view()[*itemNode].value) : std::string()}});
    }
    // The two tests build on each other: a context-dependent override is also an overriding styled
    // item, so it gets both the style it replaces and its context.
    if (is(r, OverridingStyledItem))
        style.overridden = m_named.targetAt(v, OverridingStyledItem, 0);
    if (is(r, ContextOverridingStyledItem))
        style.context = m_named.targetsAt(v, ContextOverridingStyledItem, 0);
    for (const RecordIndex psa : m_named.targetsAt(v, StyledItem, 0)) {
        if (!is(psa, StyleAssignment)) {
            // An undefined assignment has no record to name, so the styled item itself stands as
            // the record that cannot be read.
            unreadable(r, r,
                       psa == kUndefined
                           ? "one of its style assignments is not defined"
                           : "one of its style assignments is "
                                 + withArticle(m_records.typeName(m_records.type(psa))));
            continue;
        }
        readAssignment(style, psa);
    }
    // The position in this vector is the index that ItemColour::style refers to, so styles must
    // not be reordered or removed once inherit() has run.
    m_out.styles.push_back(std::move(style));
}

// 3 a representation, 2 a solid or surface model, 1 a shell, 0 a face or anything else.
int Reader::level(RecordIndex r) const
{
    // A larger number means farther from the faces. inherit() uses it both to order the containers
    // and as the priority of what they pass on.
    if (isE(r, Entity::Representation))
        return 3;
    if (isE(r, Entity::SolidModel) || isE(r, Entity::ShellBasedSurfaceModel)
        || isE(r, Entity::FaceBasedSurfaceModel))
        return 2;
    if (isE(r, Entity::ConnectedFaceSet))
        return 1;
    // The tessellated types are recognised by their plain names, and only where the record's type
    // has no parts.
    if (r != kUndefined && m_records.typeParts(m_records.type(r)).empty()) {
        const std::string_view name = m_records.typeName(m_records.type(r));
        if (name == "TESSELLATED_SOLID")
            return 2;
        if (name == "TESSELLATED_SHELL")
            return 1;
    }
    return 0;
}

// The solids, shells and faces directly inside r.
std::vector<RecordIndex> Reader::inside(RecordIndex r) const
{
    std::vector<RecordIndex> out;
    counted();
    const RecordView v(m_records, m_types, r);
    // Takes a single reference or a list of them, so one helper serves both an outer shell and a
    // list of faces.
    const auto add = [&](Attribute a) {
        const auto node = v.attribute(a);
        if (!node)
            return;
        if (v.view()[*node].kind == ParamKind::Reference) {
            out.push_back(v.target(*node));
            return;
        }
        for (const std::uint32_t c : v.items(*node))
            out.push_back(v.target(c));
    };
    if (isE(r, Entity::Representation)) {
        const auto node = v.attribute(attr::RepresentationItems);
        if (node) {
            for (const std::uint32_t c : v.items(*node)) {
                // Other items of a representation, such as curves and placements, are left out
                // here, so a representation's colour does not reach them.
                const RecordIndex t = v.target(c);
                if (t != kUndefined && (level(t) > 0 || isE(t, Entity::Face)))
                    out.push_back(t);
            }
        }
    } else if (isE(r, Entity::ManifoldSolidBrep)) {
        add(attr::Outer);
        // Voids are added to the outer shell, not put in its place, so a solid's colour reaches
        // its inner shells too.
        if (isE(r, Entity::BrepWithVoids))
            add(attr::Voids);
    } else if (isE(r, Entity::ShellBasedSurfaceModel)) {
        add(attr::SbsmBoundary);
    } else if (isE(r, Entity::FaceBasedSurfaceModel)) {
        add(attr::FbsmFaces);
    } else if (isE(r, Entity::OrientedClosedShell)) {
        // The oriented shells are tested before ConnectedFaceSet because they are connected face
        // sets themselves; in that branch they would be asked for faces of their own instead of
        // the shell they refer to.
        add(attr::ClosedShellElement);
    } else if (isE(r, Entity::OrientedOpenShell)) {
        add(attr::OpenShellElement);
    } else if (isE(r, Entity::ConnectedFaceSet)) {
        add(attr::CfsFaces);
    } else if (isE(r, Entity::OrientedFace)) {
        add(attr::FaceElement);
    } else if (level(r) > 0) {
        // A tessellated solid or shell (name, items, ...): its tessellated faces.
        const RecordReader t = readRecord(r);
        const auto entities = t.view().entities();
        if (!entities.empty()) {
            const std::vector<std::uint32_t> attributes = t.view().children(entities.front().list);
            if (attributes.size() >= 2)
                out = t.targets(attributes[1]);
        }
    }
    // References to undefined records are dropped here, so the walk in inherit() can use each
    // result as a record without testing it.
    out.erase(std::remove(out.begin(), out.end(), kUndefined), out.end());
    return out;
}

void Reader::inherit()
{
    // Each item's own style: an overriding styled item over the one it replaces, else the
    // first.
    std::unordered_map<RecordIndex, std::size_t> own;
    for (std::size_t i = 0; i < m_out.styles.size(); ++i) {
        const ItemStyle &s = m_out.styles[i];
        if (s.item == kUndefined)
            continue;
        const auto [hit, added] = own.emplace(s.item, i);
        // The first styled item of an item holds until an overriding one turns up, and the first
        // overriding one then stays. With styles 0 and 1 plain and 2 and 3 overriding, all for one
        // item, the entry goes from 0 to 2.
        if (!added && s.overridden != kUndefined
            && m_out.styles[hit->second].overridden == kUndefined)
            hit->second = i;
    }
    struct Assigned
    {
        std::size_t style;
        RecordIndex from;
        int priority; // 0 own; else the level it came from
    };
    std::unordered_map<RecordIndex, Assigned> assigned;
    // An item's own style enters with priority -1, below that of any container (1 to 3), so the
    // comparison in the walk below can never replace it.
    for (const auto &[item, style] : own)
        assigned[item] = {style, kUndefined, -1};
    std::vector<std::pair<RecordIndex, std::size_t>> containers;
    for (const auto &[item, style] : own) {
        // Only items that can pass a style on are walked. An oriented face has level 0 but is
        // included, as its style must reach its face element.
        if (level(item) > 0 || isE(item, Entity::OrientedFace))
            containers.emplace_back(item, style);
    }
    // Farthest first: a nearer container's colour then replaces it.
    std::sort(containers.begin(), containers.end(), [&](const auto &a, const auto &b) {
        const int la = level(a.first), lb = level(b.first);
        // The record index settles ties, so the result does not depend on the iteration order of
        // the unordered map.
        return la != lb ? la > lb : a.first < b.first;
    });
    for (const auto &[container, style] : containers) {
        // An oriented face counts as 1, like a shell, but is sorted after the shells by its level
        // 0. For a red shell with a blue oriented face over face #21, the shell's walk first gives
        // #21 red; the oriented face's walk then replaces it with blue, since 1 >= 1.
        const int priority = std::max(level(container), 1);
        std::vector<RecordIndex> stack = inside(container);
        // New for each container: a record reached twice, or by references that form a cycle, is
        // handled once per walk, while another container may still visit it.
        std::unordered_set<RecordIndex> seen{container};
        while (!stack.empty()) {
            const RecordIndex r = stack.back();
            stack.pop_back();
            if (!seen.insert(r).second)
                continue;
            // Example: representation #1 is grey and holds solid #10, whose blue shell #11 has a
            // green face #12 and an unstyled face #13. The grey walk (priority 3) gives #10 grey
            // and stops at #11, which has its own style. The blue walk (priority 1) leaves #12
            // green and gives #13 blue, inherited from #11.
            const auto hit = assigned.find(r);
            if (hit == assigned.end() || (hit->second.priority >= priority))
                assigned[r] = {style, container, priority};
            else if (hit->second.priority == -1 && !isE(r, Entity::OrientedFace))
                continue; // its own style holds for what is inside it too
            // Also reached for an oriented face with its own style: the walk keeps that style but
            // goes on to the face element, which the oriented face's own walk recolours later.
            for (const RecordIndex c : inside(r))
                stack.push_back(c);
        }
    }
    for (const auto &[item, a] : assigned)
        m_out.items.push_back({item, a.style, a.from});
    // The map's order is arbitrary; sorting by record index gives file order. Each item occurs
    // once, so no tie-break is needed.
    std::sort(m_out.items.begin(), m_out.items.end(),
              [](const ItemColour &a, const ItemColour &b) { return a.item < b.item; });
}

StyleReport Reader::read()
{
    // Maps a styled item to the representation listing it, filled during the pass and applied
    // after it.
    std::unordered_map<RecordIndex, RecordIndex> presentationOf;
    for (RecordIndex r = 0; r < m_records.size(); ++r) {
        const TypeId t = m_records.type(r);
        if (m_named.isType(t, StyledItem)) {
            readStyledItem(r);
        } else if (m_named.isType(t, LayerAssignment)) {
            const RecordReader v = readRecord(r);
            Layer layer;
            layer.record = r;
            if (const auto n = m_named.attribute(v, LayerAssignment, 0))
                layer.name = v.string(*n);
            if (const auto n = m_named.attribute(v, LayerAssignment, 1))
                layer.description = v.string(*n);
            if (const auto n = m_named.attribute(v, LayerAssignment, 2)) {
                layer.items = v.targets(*n);
                // The loop steps from one list entry to the next by its end, past whatever is
                // nested in it. An attribute that is not a list leaves numbers empty. The number
                // is kept beside the target because a reference to an undefined record would
                // otherwise lose it.
                for (std::uint32_t c = v.view().firstChild(*n);
                     v.view()[*n].kind == ParamKind::List && c < v.view().end(*n);
                     c = v.view().end(c)) {
                    if (v.view()[c].kind == ParamKind::Reference)
                        layer.numbers.push_back(v.view()[c].value);
                }
            }
            m_out.layers.push_back(std::move(layer));
        } else if (m_records.typeParts(t).empty() && namesPresentation(m_records.typeName(t))) {
            const RecordReader v = readRecord(r);
            const auto entities = v.view().entities();
            if (entities.empty())
                continue;
            const std::vector<std::uint32_t> attributes = v.view().children(entities.front().list);
            // The items are the second attribute, after the name; a record with fewer attributes
            // lists nothing and is passed over.
            if (attributes.size() < 2)
                continue;
            for (const RecordIndex item : v.targets(attributes[1])) {
                // emplace keeps the first entry, so a styled item listed by several presentation
                // representations is tied to the first in the file.
                if (item != kUndefined)
                    presentationOf.emplace(item, r);
            }
        }
    }
    for (ItemStyle &s : m_out.styles) {
        const auto hit = presentationOf.find(s.styledItem);
        if (hit != presentationOf.end())
            s.presentation = hit->second;
    }
    // Gives back what the pass brought in before inherit() starts on the geometry, then again once
    // that is done, whatever the read count has reached.
    releasePages();
    inherit();
    releasePages();
    return std::move(m_out);
}

} // namespace

StyleReport readStyles(const Records &records, bool releaseBehind)
{
    return Reader(records, releaseBehind).read();
}

} // namespace kelvornis::step
