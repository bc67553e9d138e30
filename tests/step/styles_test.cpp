// The presentation: colours of solids, shells, faces and curves with their inheritance, overriding
// styles, transparency, layers, and the faults of styles.

#include "step/model/styles.h"
#include "steptest.h"

#include <gtest/gtest.h>

#include <map>

using namespace kelvornis::step;
using namespace kelvornis::step::test;

namespace {

const std::string kStyles = KELVORNIS_STYLES_DATA;
const std::string kCorpus = KELVORNIS_CORPUS_DIR;

// The record's number in the file, or 0 for an undefined index, so that missing records can stand
// in the expected values too.
std::uint64_t num(const Records &r, RecordIndex i)
{
    return i == kUndefined ? 0 : r.number(i).value();
}

// "#34 0 0 1 by #60" or "#43 0.5 0.5 0.5 t0.25 from #41 by #70", "#90 curve 0 0 0 by #91".
std::map<std::uint64_t, std::string> effective(const Records &r, const StyleReport &report)
{
    // Keyed by record number, so the order of the report's items is not checked. Parts a style
    // lacks are simply left out: one without a readable colour gives just " by #10", with its
    // leading blank.
    std::map<std::uint64_t, std::string> out;
    for (const ItemColour &c : report.items) {
        const ItemStyle &s = report.styles[c.style];
        std::string text;
        const auto colour = [](const Colour &k) {
            // A stream writes 0.5 as "0.5" and 1 as "1", where std::to_string would add zeros up
            // to six decimals.
            std::ostringstream o;
            o << k.red << ' ' << k.green << ' ' << k.blue;
            return o.str();
        };
        if (s.surface)
            text += colour(*s.surface);
        // std::to_string gives "0.250000" for 0.25, and the first four characters are kept:
        // "0.25".
        if (s.transparency)
            text += " t" + std::to_string(*s.transparency).substr(0, 4);
        if (s.curve)
            text += "curve " + colour(*s.curve);
        // An undefined index here means that the item is styled directly. Otherwise the text names
        // the container the colour comes from.
        if (c.inheritedFrom != kUndefined)
            text += " from #" + std::to_string(num(r, c.inheritedFrom));
        text += " by #" + std::to_string(num(r, s.styledItem));
        // emplace keeps the first entry, so a second item for the same record would not show up
        // here.
        out.emplace(num(r, c.item), text);
    }
    return out;
}

// One line for each fault, in the report's order: the record, the fault's value as a number, then
// each argument in brackets. The tests compare whole lists, so order and wording both count.
std::vector<std::string> faults(const Records &r, const StyleReport &report)
{
    std::vector<std::string> out;
    for (const StyleDiagnostic &d : report.diagnostics) {
        std::string s = "#" + std::to_string(num(r, d.record)) + " " + std::to_string(int(d.fault));
        for (const std::string &a : d.args)
            s += " [" + a + "]";
        out.push_back(s);
    }
    return out;
}

TEST(Styles, SolidColourHoldsForItsFacesButTheirOwnAndOverrides)
{
    const Records r = readText(kelvornis::test::requiredText(kStyles + "/styles.stp"));
    const StyleReport report = readStyles(r);
    // Each line ends with the styled item that gives the colour. The faces of solid #30 take its
    // red through #50, except #34, which the overriding #60 turns blue. In the second block #42
    // has a green of its own from #77, while #43 takes the grey and the transparency of #41.
    const std::map<std::uint64_t, std::string> expected{
        {30, "1 0 0 by #50"},
        {31, "1 0 0 from #30 by #50"},
        {32, "1 0 0 from #30 by #50"},
        {33, "1 0 0 from #30 by #50"},
        // Overridden, under the oriented face the shell lists.
        {34, "0 0 1 by #60"},
        {35, "1 0 0 from #30 by #50"},
        // The shell's own colour reaches through the oriented shell's solid to its faces.
        {41, "0.5 0.5 0.5 t0.25 by #70"},
        {42, "0 1 0 by #77"},
        {43, "0.5 0.5 0.5 t0.25 from #41 by #70"},
        {90, "curve 0 0 0 by #91"},
    };
    EXPECT_EQ(effective(r, report), expected);

    // The ten lines above name only five styled items: #50, #60, #70, #77 and #91. The sixth style
    // is still reported although no item has its colour from it. The size is asserted because
    // entries 1 and 5 are read below.
    ASSERT_EQ(report.styles.size(), 6u);
    const ItemStyle &over = report.styles[1];
    EXPECT_EQ(num(r, over.styledItem), 60u);
    // The overriding style keeps a link to the styled item it replaces, here the one that colours
    // the whole solid.
    EXPECT_EQ(num(r, over.overridden), 50u);
    EXPECT_EQ(over.side, "POSITIVE");
    EXPECT_EQ(over.surface->name, "blue");
    EXPECT_EQ(num(r, over.presentation), 96u);
    EXPECT_EQ(num(r, report.styles[5].presentation), 0u); // no presentation lists it

    ASSERT_EQ(report.layers.size(), 2u);
    EXPECT_EQ(report.layers[0].name, "solids");
    EXPECT_EQ(report.layers[0].description, "both blocks");
    std::vector<std::uint64_t> items;
    for (const RecordIndex i : report.layers[1].items)
        items.push_back(num(r, i));
    // The second item of this layer is not defined. It keeps its place as an undefined index,
    // shown as 0, and is not dropped.
    EXPECT_EQ(items, (std::vector<std::uint64_t>{90, 0}));

    // Both faults belong to #110: an item that is not defined and a style that cannot be read. The
    // first must not keep the second from being reported.
    EXPECT_EQ(faults(r, report),
              (std::vector<std::string>{
                  "#110 " + std::to_string(int(StyleFault::ItemNotDefined)) + " [#998]",
                  "#110 " + std::to_string(int(StyleFault::StyleUnreadable))
                      + " [#113] [its red, green and blue are not three numbers from 0 to 1]"}));
}

// A data section body with the lines that effective() and faults() must give for it. Items that
// end up without a style have no entry.
struct InlineCase
{
    const char *name;
    std::string body;
    std::map<std::uint64_t, std::string> items;
    std::vector<std::string> faults;
};

class StyleCases : public ::testing::TestWithParam<InlineCase>
{};

TEST_P(StyleCases, Read)
{
    const Records r = readText(inData(GetParam().body));
    const StyleReport report = readStyles(r);
    // The whole map is compared, so a colour that reaches a record it should not fails the case as
    // well.
    EXPECT_EQ(effective(r, report), GetParam().items);
    EXPECT_EQ(faults(r, report), GetParam().faults);
}

// A face #1 in a shell #2 in a solid #3, the chain along which the cases hand colours down. The
// cases number their own records from #4 on. The face has no bounds and no surface, as reading
// styles does not need its geometry.
const std::string kFace = "#1=ADVANCED_FACE('',(),$,.T.);\n#2=CLOSED_SHELL('',(#1));\n"
                          "#3=MANIFOLD_SOLID_BREP('',#2);\n";

// Writes the whole chain of records from a styled item to its colour. The numbers are made by
// appending a digit to id as text: "10" gives #10 and #101 to #107, with the colour in #107. Two
// calls in one body therefore need ids whose numbers do not meet, such as 10 and 20. The colour is
// passed as a whole record, so a case can put something there that is no colour.
std::string colouring(const std::string &id, const std::string &item, const std::string &colour)
{
    return "#" + id + "=STYLED_ITEM('',(#" + id + "1),#" + item + ");\n#" + id
           + "1=PRESENTATION_STYLE_ASSIGNMENT((#" + id + "2));\n#" + id
           + "2=SURFACE_STYLE_USAGE(.BOTH.,#" + id + "3);\n#" + id + "3=SURFACE_SIDE_STYLE('',(#"
           + id + "4));\n#" + id + "4=SURFACE_STYLE_FILL_AREA(#" + id + "5);\n#" + id
           + "5=FILL_AREA_STYLE('',(#" + id + "6));\n#" + id + "6=FILL_AREA_STYLE_COLOUR('',#" + id
           + "7);\n#" + id + "7=" + colour + ";\n";
}

// The fault's value as faults() writes it, taken from the enumeration so that the expected lines
// stay right if its order changes.
const std::string kUnreadable = std::to_string(int(StyleFault::StyleUnreadable));

// In the override case #5 borrows the red of #10 through #101, so the colour alone cannot tell
// which of the two won; "by #5" does. In ShellOverSolid the shell's style stands before the
// solid's, so a reader that let the last record win would turn the face red. In the cases with an
// unreadable colour the face keeps an entry that names #10 but no colour, and the fault names the
// record where reading stopped, such as #107. Shell and solid have no entry there, since colours
// pass down to faces and not up from them.
INSTANTIATE_TEST_SUITE_P(
    Cases, StyleCases,
    ::testing::Values(
        // A representation's colour reaches its solids and their faces.
        InlineCase{"RepresentationColour",
                   kFace + "#4=ADVANCED_BREP_SHAPE_REPRESENTATION('',(#3),$);\n"
                       + colouring("10", "4", "COLOUR_RGB('',0.,0.,1.)"),
                   {{1, "0 0 1 from #4 by #10"},
                    {2, "0 0 1 from #4 by #10"},
                    {3, "0 0 1 from #4 by #10"},
                    {4, "0 0 1 by #10"}},
                   {}},
        // The nearer container wins whatever the order of the records.
        InlineCase{"ShellOverSolid",
                   kFace + colouring("20", "2", "COLOUR_RGB('',0.,1.,0.)")
                       + colouring("10", "3", "COLOUR_RGB('',1.,0.,0.)"),
                   {{1, "0 1 0 from #2 by #20"}, {2, "0 1 0 by #20"}, {3, "1 0 0 by #10"}},
                   {}},
        // An overriding styled item listed before the one it replaces still wins.
        InlineCase{"OverrideBeforeTheOverridden",
                   kFace + colouring("10", "1", "COLOUR_RGB('',1.,0.,0.)")
                       + "#5=OVER_RIDING_STYLED_ITEM('',(#101),#1,#20);\n"
                       + colouring("20", "1", "COLOUR_RGB('',0.,1.,0.)"),
                   {{1, "1 0 0 by #5"}},
                   {}},
        // A tessellated solid's colour reaches its tessellated faces.
        InlineCase{"TessellatedSolid",
                   "#1=TRIANGULATED_FACE('',$,3,(),$,(),());\n#2=TESSELLATED_SOLID('',(#1),$);\n"
                       + colouring("10", "2", "COLOUR_RGB('',1.,1.,0.)"),
                   {{1, "1 1 0 from #2 by #10"}, {2, "1 1 0 by #10"}},
                   {}},
        InlineCase{"UnknownPreDefinedColour",
                   kFace + colouring("10", "1", "DRAUGHTING_PRE_DEFINED_COLOUR('mauve')"),
                   {{1, " by #10"}},
                   {"#10 " + kUnreadable + " [#107] ['mauve' is no pre-defined colour]"}},
        InlineCase{"AssignmentNotDefined",
                   kFace + "#10=STYLED_ITEM('',(#11),#1);",
                   {{1, " by #10"}},
                   {"#10 " + kUnreadable + " [#10] [one of its style assignments is not defined]"}},
        InlineCase{"ColourOfAnotherKind",
                   kFace + colouring("10", "1", "CARTESIAN_POINT('',(0.))"),
                   {{1, " by #10"}},
                   {"#10 " + kUnreadable + " [#107] [it is a CARTESIAN_POINT, not a colour]"}},
        InlineCase{"ItemOmitted",
                   "#10=STYLED_ITEM('',(),$);",
                   {},
                   {"#10 " + std::to_string(int(StyleFault::ItemNotDefined)) + " []"}}),
    [](const auto &param) { return std::string(param.param.name); });

// The corpus parts' colours as their files write them.
TEST(StylesCorpus, ColoursOfTheCorpusParts)
{
    // Expected totals for one file. items counts directly styled and inherited ones together: for
    // arm.step, 33 with a style of their own and 1513 inherited make 1546.
    struct Case
    {
        const char *file;
        std::size_t styles, items, inherited, layers;
    };
    // In each row the items less the inherited ones equal the styles, so here each style colours
    // one item directly. screw.step has no styles at all and must give an empty report without
    // faults.
    const Case cases[] = {
        {"bug25045_ick_0433.stp", 2, 17, 15, 0},
        {"arm.step", 33, 1546, 1513, 0},
        {"bug31670_russian.stp", 93, 1228, 1135, 93},
        {"4040_base_mount.step", 1, 180, 179, 0},
        {"screw.step", 0, 0, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        const Records r = readText(kelvornis::test::requiredText(kCorpus + "/" + c.file));
        const StyleReport report = readStyles(r);
        EXPECT_EQ(report.styles.size(), c.styles);
        EXPECT_EQ(report.items.size(), c.items);
        std::size_t inherited = 0;
        // The comparison adds 1 for each item that has its colour from a container.
        for (const ItemColour &i : report.items)
            inherited += i.inheritedFrom != kUndefined;
        EXPECT_EQ(inherited, c.inherited);
        EXPECT_EQ(report.layers.size(), c.layers);
        EXPECT_TRUE(report.diagnostics.empty());
        // Each style must have given a colour for surfaces or for curves. One that was read
        // without either would fail here and be named by its styled item.
        for (const ItemStyle &s : report.styles)
            EXPECT_TRUE(s.surface || s.curve) << "#" << num(r, s.styledItem);
    }
}

} // namespace
