// kelvornis-cli tree and styles end to end: what they print (text and JSON) and exit with.

#include "gtestsupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace kelvornis::test;

namespace {

// Each test starts the command line program through runCli and compares its exit code, standard
// output and standard error with text written out in full or with JSON fields. The fixtures lie
// below this directory, which also begins every expected diagnostic, so expected output is built
// from the path and not typed in. Text and JSON runs read the same fixtures, so an index in a JSON
// check can be matched to a row of the text listing. A change to a fixture therefore touches
// several tests at once. The last test writes its own input into a temporary directory.
const std::string kData = KELVORNIS_TEST_DATA_DIR;

// A definition is printed once for each path that reaches it, while the summary counts each use
// once. Subassembly #62 is used twice, so its three bolts fill six rows, yet #90, #91 and #92
// count as three of the 8 uses. Two spaces of indent stand for one level. A placement shows three
// rows of four numbers, the last of each being the translation.
TEST(CliTree, PrintsTheTreeWithPlacementsThenTheFaults)
{
    const std::string file = kData + "/tree/assembly.stp";
    const ProcessRun r = runCli({"tree", file});
    // A warning alone leaves the exit code at 0. The diagnostics belong to standard output, after
    // the tree, which is why standard error must stay empty here.
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out,
              "#22 A 'Assembly': shape #25 (mm)\n"
              "  #32 P 'Plate' via #50 at [1 0 0 10; 0 1 0 0; 0 0 1 0]: shape #35 (mm), #37 (mm);"
              " solids #38\n"
              "  #32 P 'Plate' via #55 at [0 -1 0 0; 1 0 0 20; 0 0 1 0]: shape #35 (mm), #37 (mm);"
              " solids #38\n"
              "  #62 S 'Subassembly' via #73 at [1 0 0 0; 0 1 0 0; 0 0 1 50]: shape #65 (m)\n"
              "    #83 Q 'Bolt' via #90 at [1 0 0 100; 0 1 0 0; 0 0 1 0]: shape #85 (mm); solids"
              " #87\n"
              "    #83 Q 'Bolt' via #91 at [1 0 0 0; 0 1 0 250; 0 0 1 0]: shape #85 (mm); solids"
              " #87\n"
              "    #83 Q 'Bolt' via #92 at [1 0 0 0; 0 1 0 0; 0 0 1 500]: shape #85 (mm); solids"
              " #87\n"
              "  #62 S 'Subassembly' via #76: shape #65 (m)\n"
              "    #83 Q 'Bolt' via #90 at [1 0 0 100; 0 1 0 0; 0 0 1 0]: shape #85 (mm); solids"
              " #87\n"
              "    #83 Q 'Bolt' via #91 at [1 0 0 0; 0 1 0 250; 0 0 1 0]: shape #85 (mm); solids"
              " #87\n"
              "    #83 Q 'Bolt' via #92 at [1 0 0 0; 0 1 0 0; 0 0 1 500]: shape #85 (mm); solids"
              " #87\n"
              "  #97 N 'Label' via #98 x4 unplaced: no shape\n"
                  + file
                  + ":94:1: warning: shape representation #99 holds solids or shells, but no"
                    " product definition has it\n"
                    "5 product definitions, 8 uses, 1 root; 0 errors, 1 warning\n");
}

// Quantities multiply along a path and add up over the paths: 3 bolt uses in each of 2
// subassemblies give 6, and the single label use, which stands for four, gives 4.
TEST(CliTree, BomCountsAlongThePaths)
{
    const ProcessRun r = runCli({"tree", "--bom", kData + "/tree/assembly.stp"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // The first diagnostic begins with the file's path, so cutting at the data directory leaves
    // just the parts rows. Were there no diagnostic, find would give npos and the whole output
    // would be compared.
    const std::string rows = r.out.substr(0, r.out.find(kData));
    EXPECT_EQ(rows, "1\t#22\tA\tAssembly\tassembly\n2\t#32\tP\tPlate\tpart\n"
                    "2\t#62\tS\tSubassembly\tassembly\n6\t#83\tQ\tBolt\tpart\n"
                    "4\t#97\tN\tLabel\tpart\n");

    const ProcessRun j = runCli({"tree", "--bom", "--json", kData + "/tree/assembly.stp"});
    EXPECT_EQ(j.exitCode, 0) << j.err;
    const auto json = nlohmann::json::parse(j.out);
    // This must stop the test on a wrong size, because operator[] on a const JSON array does not
    // check the index used below.
    ASSERT_EQ(json["parts"].size(), 5u);
    EXPECT_EQ(json["parts"][3]["definition"], 83);
    // The JSON library compares integers and floating point numbers by value, so this passes
    // whether the quantity is written as 6 or 6.0.
    EXPECT_EQ(json["parts"][3]["quantity"], 6.0);
    EXPECT_EQ(json["parts"][3]["shapes"][0]["solids"], nlohmann::json::array({87}));
    EXPECT_EQ(json["diagnostics"][0]["fault"], "shape_without_product");
}

// The tree is flattened into an array whose entries refer to each other by position, not by
// instance number: 0 is the root, 1 and 2 the plates, 3 the first subassembly, and 4 to 6 its
// bolts.
TEST(CliTree, JsonGivesUsesAndTheFlatTree)
{
    const ProcessRun r = runCli({"tree", "--json", kData + "/tree/assembly.stp"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    const auto j = nlohmann::json::parse(r.out);
    EXPECT_EQ(j["definitions"].size(), 5u);
    EXPECT_EQ(j["definitions"][2]["shapes"][0]["unit"], "m");
    EXPECT_EQ(j["definitions"][2]["shapes"][0]["millimetres_per_unit"], 1000.0);
    const auto &u2 = j["uses"][1];
    EXPECT_EQ(u2["usage"], 55);
    EXPECT_EQ(u2["reference_designator"], "P2");
    // JSON gives all four rows of the matrix; the text listing of the same use #55 leaves out the
    // constant last row, 0 0 0 1.
    EXPECT_EQ(u2["placement"],
              nlohmann::json::parse("[[0,-1,0,0],[1,0,0,20],[0,0,1,0],[0,0,0,1]]"));
    EXPECT_EQ(j["uses"][7]["placement"], nullptr); // nothing places it
    EXPECT_EQ(j["roots"], nlohmann::json::array({0}));
    const auto &bolt = j["occurrences"][4];
    EXPECT_EQ(bolt["definition"], 83);
    EXPECT_EQ(bolt["parent"], 3);
    // The absolute matrix joins the placements down the path. Use #73 lifts the subassembly by 50
    // in z and use #90 moves the bolt by 100 in x, so the translation column holds both.
    EXPECT_EQ(bolt["absolute"][2][3], 50.0);
    EXPECT_EQ(bolt["absolute"][0][3], 100.0);
    EXPECT_EQ(j["occurrences"][3]["children"], nlohmann::json::array({4, 5, 6}));
}

TEST(CliTree, FaultsOfTheStructureExitOne)
{
    const std::string file = kData + "/tree/faults.stp";
    const ProcessRun r = runCli({"tree", file});
    EXPECT_EQ(r.exitCode, 1);
    // Six spaces put this row three levels below a root. The use that closes the cycle still gets
    // its row, but nothing is listed beneath it, so the listing ends.
    EXPECT_NE(
        r.out.find("      #22 X 'X' via #42 unplaced: no shape (closes a cycle: not followed)\n"),
        std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find(file
                         + ":22:1: error: use #42 closes a cycle of uses: #22 -> #32 -> #22"
                           " (not followed)\n"),
              std::string::npos);
    EXPECT_NE(r.out.find(file
                         + ":24:1: error: use #44 names #30 as its related product"
                           " definition, but #30 is a PRODUCT, not a PRODUCT_DEFINITION\n"),
              std::string::npos);
    // These 5 errors are the structure's own, the same five as in the JSON diagnostics below. The
    // 2 errors found by the reader are not added to them and appear on standard error.
    EXPECT_NE(r.out.find("6 product definitions, 7 uses, 3 roots; 5 errors, 0 warnings\n"),
              std::string::npos);
    // The reader's own faults are named, and the structure is still given.
    EXPECT_EQ(r.err, "kelvornis-cli: warning: " + file
                         + " has 2 errors (see kelvornis-cli check); the structure may be"
                           " incomplete\n");

    const auto j = nlohmann::json::parse(runCli({"tree", "--json", file}).out);
    ASSERT_EQ(j["diagnostics"].size(), 5u);
    EXPECT_EQ(j["diagnostics"][1]["fault"], "usage_not_definition");
    EXPECT_EQ(j["diagnostics"][1]["record"], 43);
    EXPECT_EQ(j["diagnostics"][1]["line"], 23);
    // The arguments are the separate pieces of the message, in a fixed order, so the check does
    // not depend on its English wording.
    EXPECT_EQ(j["diagnostics"][1]["args"], nlohmann::json::parse(R"(["related","#999",""])"));
    EXPECT_EQ(j["relations"][0]["type"], "MAKE_FROM_USAGE_OPTION");
}

// An item without a style of its own takes that of the nearest styled item holding it: face #43
// gets grey from shell #41, while face #34 keeps its own blue inside the red solid #30. Of the 10
// rows, #31, #32, #33, #35 and #43 inherit. The sixth styled item, #110, names an undefined item
// and so adds two errors but no row.
TEST(CliStyles, PrintsEachItemsColourAndWhereItComesFrom)
{
    const std::string file = kData + "/styles/styles.stp";
    const ProcessRun r = runCli({"styles", file});
    EXPECT_EQ(r.exitCode, 1); // the fixture's faults
    EXPECT_EQ(r.out,
              "#30\tMANIFOLD_SOLID_BREP\tsurface 1 0 0 'red'\tby #50\tlayer 'solids'\n"
              "#31\tCLOSED_SHELL\tsurface 1 0 0 'red'\tfrom #30 (by #50)\n"
              "#32\tADVANCED_FACE\tsurface 1 0 0 'red'\tfrom #30 (by #50)\n"
              "#33\tADVANCED_FACE\tsurface 1 0 0 'red'\tfrom #30 (by #50)\n"
              "#34\tADVANCED_FACE\tsurface 0 0 1 'blue'\tby #60\n"
              "#35\tORIENTED_FACE\tsurface 1 0 0 'red'\tfrom #30 (by #50)\n"
              "#41\tCLOSED_SHELL\tsurface 0.5 0.5 0.5 'grey'; transparency 0.25\tby #70\n"
              "#42\tADVANCED_FACE\tsurface 0 1 0 'green'\tby #77\n"
              "#43\tADVANCED_FACE\tsurface 0.5 0.5 0.5 'grey'; transparency 0.25\tfrom #41 (by"
              " #70)\n"
              "#90\tPOLYLINE\tcurve 0 0 0 'black'\tby #91\tlayer 'curves'\n"
              "layer #100 'solids' (both blocks): 2 items #30, #40\n"
              "layer #101 'curves': 2 items #90, #999 (not defined)\n"
                  + file
                  + ":70:1: error: styled item #110 names #998 as its item, but #998 is not"
                    " defined\n"
                  + file
                  + ":70:1: error: a style of styled item #110 cannot be read: #113: its red,"
                    " green and blue are not three numbers from 0 to 1\n"
                    "10 items styled (5 by inheritance), 6 styled items, 2 layers; 2 errors\n");
}

TEST(CliStyles, Json)
{
    const ProcessRun r = runCli({"styles", "--json", kData + "/styles/styles.stp"});
    EXPECT_EQ(r.exitCode, 1);
    const auto j = nlohmann::json::parse(r.out);
    // Position 8 is the ninth row of the text listing. Its "from #41 (by #70)" is split here into
    // the item inherited from and the styled item that sets the colour.
    const auto &face = j["items"][8];
    EXPECT_EQ(face["item"], 43);
    EXPECT_EQ(face["inherited_from"], 41);
    EXPECT_EQ(face["styled_item"], 70);
    EXPECT_EQ(
        face["surface_colour"],
        nlohmann::json::parse(R"({"red":0.5,"green":0.5,"blue":0.5,"name":"grey","record":75})"));
    EXPECT_EQ(face["transparency"], 0.25);
    EXPECT_EQ(j["items"][0]["layers"], nlohmann::json::array({"solids"}));
    const auto &over = j["styles"][1];
    EXPECT_EQ(over["type"], "OVER_RIDING_STYLED_ITEM");
    EXPECT_EQ(over["overrides"], 50);
    EXPECT_EQ(over["side"], "POSITIVE");
    EXPECT_EQ(over["presentation"], 96);
    EXPECT_EQ(j["layers"][1]["items"], nlohmann::json::parse("[90,999]"));
    // An undefined number stays in the layer's items and is named again here, so the first list
    // still shows the layer as the file has it.
    EXPECT_EQ(j["layers"][1]["undefined"], nlohmann::json::parse("[999]"));
    EXPECT_EQ(j["diagnostics"][0]["fault"], "item_not_defined");
}

TEST(CliStructure, MissingFileAndUsage)
{
    for (const char *command : {"tree", "styles"}) {
        const ProcessRun missing = runCli({command, kData + "/missing.stp"});
        EXPECT_EQ(missing.exitCode, 1) << command;
        EXPECT_EQ(missing.out, "");
        EXPECT_EQ(missing.err, "kelvornis-cli: cannot open " + kData
                                   + "/missing.stp: No such file or directory\n");
        // A command without a file is a usage error and exits with 2, which sets it apart from the
        // 1 of a file that cannot be opened.
        EXPECT_EQ(runCli({command}).exitCode, 2) << command;
    }
}

} // namespace

namespace {

// Names are the file's: what they hold cannot act on the terminal or break a line of the list.
TEST(CliStructure, NamesAreShownPrintable)
{
    TempDir dir;
    const std::string file = dir.path("names.stp");
    writeFile(file, "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION((''),'2;1');\n"
                    "FILE_NAME('','',(''),(''),'','','');\nFILE_SCHEMA(('S'));\nENDSEC;\nDATA;\n"
                    "#1=PRODUCT('A\\X\\09B','line\\X\\0Abreak \\X\\1B[31mred','',());\n"
                    "#2=PRODUCT_DEFINITION_FORMATION('','',#1);\n"
                    "#3=PRODUCT_DEFINITION('','',#2,$);\nENDSEC;\nEND-ISO-10303-21;\n");
    const ProcessRun tree = runCli({"tree", file});
    EXPECT_EQ(tree.exitCode, 0) << tree.err;
    EXPECT_EQ(tree.out, "#3 A\\u0009B 'line\\u000Abreak \\u001B[31mred': no shape\n"
                        "1 product definition, 0 uses, 1 root; 0 errors, 0 warnings\n");
    const ProcessRun bom = runCli({"tree", "--bom", file});
    // The columns are split by tabs and the rows by line feeds. A raw tab in the name would add a
    // column, and a raw line feed would end this first row early.
    EXPECT_EQ(bom.out.substr(0, bom.out.find('\n') + 1),
              "1\t#3\tA\\u0009B\tline\\u000Abreak \\u001B[31mred\tpart\n");
}

} // namespace
