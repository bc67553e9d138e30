// Finding the schema a file names: the search path from the options and the environment, the
// name FILE_SCHEMA gives, the first schema file that declares it; and kelvornis-cli schema end to
// end.

#include "step/schema/schemasearch.h"

#include "core/exceptions.h"
#include "gtestsupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <map>

using namespace kelvornis;
using namespace kelvornis::step::schema;
using namespace kelvornis::test;

namespace {

// Builds a search whose variables come from a map instead of the process, so the path cases give
// the same result on every machine. A name missing from the map reads as unset, while a name
// mapped to "" reads as set but empty; the cases need both.
SchemaSearch withEnvironment(std::map<std::string, std::string> env,
                             std::vector<std::string> dirs = {})
{
    SchemaSearch s;
    s.directories = std::move(dirs);
    // The map is captured by copy because the parameter is gone once this function returns, while
    // the returned search still calls the lambda.
    s.environment = [env](const char *name) -> std::optional<std::string> {
        const auto at = env.find(name);
        if (at == env.end())
            return std::nullopt;
        return at->second;
    };
    return s;
}

// Flattens the search path to one line per directory with its origin in parentheses, so that one
// string comparison checks order, duplicates and origin together.
std::string pathLine(const SchemaSearch &s)
{
    std::string out;
    for (const SearchDirectory &d : searchDirectories(s))
        out += d.path + " (" + d.from + ")\n";
    return out;
}

struct PathCase
{
    const char *what;
    std::map<std::string, std::string> env;
    std::vector<std::string> dirs;
    const char *path;
};

// The second case shows which entries are used as they stand and which are extended: "/c" from
// KELVORNIS_SCHEMAS stays "/c", whereas "/y" from XDG_DATA_DIRS becomes "/y/kelvornis/schemas",
// and the trailing slash of "/z/" does not double. In the third, ":/a::/c:" splits into five
// entries, three of them empty; "/a" is already there from the options, so only "/c" is added.
// With neither HOME nor a filled XDG_DATA_HOME, no home directory is listed.
const PathCase kPathCases[] = {
    {"nothing set but HOME: the defaults",
     {{"HOME", "/home/u"}},
     {},
     "/home/u/.local/share/kelvornis/schemas (XDG_DATA_HOME)\n"
     "/usr/local/share/kelvornis/schemas (XDG_DATA_DIRS)\n"
     "/usr/share/kelvornis/schemas (XDG_DATA_DIRS)\n"},
    {"the options first, then the variables in order",
     {{"HOME", "/home/u"},
      {"KELVORNIS_SCHEMAS", "/c:/d"},
      {"XDG_DATA_HOME", "/x"},
      {"XDG_DATA_DIRS", "/y:/z/"}},
     {"/a", "/b"},
     "/a (--schemas)\n/b (--schemas)\n/c (KELVORNIS_SCHEMAS)\n/d (KELVORNIS_SCHEMAS)\n"
     "/x/kelvornis/schemas (XDG_DATA_HOME)\n/y/kelvornis/schemas (XDG_DATA_DIRS)\n"
     "/z/kelvornis/schemas (XDG_DATA_DIRS)\n"},
    {"empty entries left out, each directory once, empty variables as unset",
     {{"KELVORNIS_SCHEMAS", ":/a::/c:"}, {"XDG_DATA_HOME", ""}, {"XDG_DATA_DIRS", ""}},
     {"/a"},
     "/a (--schemas)\n/c (KELVORNIS_SCHEMAS)\n"
     "/usr/local/share/kelvornis/schemas (XDG_DATA_DIRS)\n"
     "/usr/share/kelvornis/schemas (XDG_DATA_DIRS)\n"},
};

class SearchPath : public ::testing::TestWithParam<PathCase>
{};

TEST_P(SearchPath, InOrderEachOnce)
{
#ifdef _WIN32
    GTEST_SKIP() << "the cases list directories with ':', the separator of POSIX systems";
#endif
    const PathCase &c = GetParam();
    EXPECT_EQ(pathLine(withEnvironment(c.env, c.dirs)), c.path) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Schemas, SearchPath, ::testing::ValuesIn(kPathCases));

TEST(SchemaName, BlanksAndTheObjectIdentifierDropped)
{
    // The name ends before the brace, whether or not a blank follows the brace. A value that holds
    // nothing but the identifier gives an empty name, not an error.
    const std::pair<const char *, const char *> cases[] = {
        {"AUTOMOTIVE_DESIGN { 1 0 10303 214 1 1 1 1 }", "AUTOMOTIVE_DESIGN"},
        {"AP242_MANAGED_MODEL_BASED_3D_ENGINEERING_MIM_LF {1 0 10303 442 3 1 4}",
         "AP242_MANAGED_MODEL_BASED_3D_ENGINEERING_MIM_LF"},
        {" IFC4 ", "IFC4"},
        {"CONFIG_CONTROL_DESIGN", "CONFIG_CONTROL_DESIGN"},
        {"{ 1 2 }", ""},
    };
    for (const auto &[given, name] : cases)
        EXPECT_EQ(schemaNameOf(given), name) << given;
}

TEST(SchemaName, ConformanceClasses)
{
    // An empty result means the name is no conformance class. Otherwise the part before the suffix
    // comes back in the spelling given: "automotive_design_cc02" gives "automotive_design", so the
    // suffix matches in either case and its number may have a leading zero.
    const std::pair<const char *, const char *> cases[] = {
        {"AUTOMOTIVE_DESIGN_CC2", "AUTOMOTIVE_DESIGN"},
        {"automotive_design_cc02", "automotive_design"},
        {"AUTOMOTIVE_DESIGN", ""},
        {"X_CC", ""},   // no number
        {"_CC1", ""},   // no schema before it
        {"AP203", ""},  // a number, but no _CC
        {"X_CCC1", ""}, // _CC right before the number
    };
    for (const auto &[given, schema] : cases)
        EXPECT_EQ(conformanceClassOf(given), schema) << given;
}

// Lays out two directories whose files overlap on purpose, then asks for names that tell the
// search rules apart. Moving a schema to another file or directory changes which rule a case
// proves.
class FindSchema : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::filesystem::create_directories(m_dir.path("first/sub"));
        std::filesystem::create_directories(m_dir.path("second"));
        writeFile(m_dir.path("first/a.exp"), "SCHEMA alpha; ENTITY x; END_ENTITY; END_SCHEMA;");
        // Two schemas in one file; the second of them also in the second directory.
        writeFile(m_dir.path("first/b.exp"), "(* SCHEMA not_this; *) SCHEMA Beta; END_SCHEMA;\n"
                                             "SCHEMA gamma; ENTITY g; END_ENTITY; END_SCHEMA;");
        // Names that stand in a file without its declaring them: in remarks, a string and an
        // entity's name; a schema declared after them.
        writeFile(m_dir.path("first/0.exp"),
                  "-- SCHEMA delta;\n(* SCHEMA delta; *) SCHEMA omega;\n"
                  "TYPE label = STRING; WHERE wr1: SELF <> 'SCHEMA delta'; END_TYPE;\n"
                  "ENTITY delta_part; END_ENTITY; END_SCHEMA;\nSCHEMA Theta; END_SCHEMA;");
        // GAMMA repeats the gamma of first/b.exp in another spelling, so a result shows which of
        // the two was taken. This is also the one file that really declares delta.
        writeFile(m_dir.path("second/c.exp"),
                  "SCHEMA GAMMA; END_SCHEMA; SCHEMA delta; END_SCHEMA;");
        // Capitals in the extension and the compression are tested together: the file must count
        // as a schema file despite both.
        writeFile(m_dir.path("second/f.EXP.gz"), gzipped("SCHEMA eta; END_SCHEMA;"));
        // Not schema files of the path: another extension, a subdirectory.
        writeFile(m_dir.path("first/d.txt"), "SCHEMA epsilon; END_SCHEMA;");
        writeFile(m_dir.path("first/sub/e.exp"), "SCHEMA zeta; END_SCHEMA;");
    }
    // XDG_DATA_DIRS has to be set here: left out, it would fall back to the /usr directories, and
    // schemas installed there could answer a lookup or change the list of places in the error.
    SchemaSearch search() const
    {
        // Nothing of the machine's own data directories.
        return withEnvironment({{"XDG_DATA_DIRS", "/nonexistent"}},
                               {m_dir.path("first"), m_dir.path("second")});
    }
    // Joins the file's name, the schema's name as declared and the name that was asked for, as in
    // "b.exp Beta for beta". Keeping both spellings shows that matching ignores case but reports
    // the declaration's own.
    std::string where(const FoundSchema &f) const
    {
        return std::filesystem::path(f.path).filename().string() + " "
               + std::string(f.schema->name()) + " for " + f.name;
    }
    TempDir m_dir;
};

TEST_F(FindSchema, TheFirstNameFoundInTheFirstFileThatDeclaresIt)
{
    // The order of the names outranks the order of the directories: NOT_THERE, delta, alpha yields
    // delta from the second directory, though alpha lies in the first. The last row shows the same
    // for exact matches over classes: BETA_CC2 could be served by Beta, but delta, named later,
    // matches exactly and wins.
    const std::pair<std::vector<std::string>, const char *> cases[] = {
        {{"ALPHA"}, "a.exp alpha for ALPHA"},
        {{"beta { 1 0 10303 999 1 1 1 }"}, "b.exp Beta for beta"},
        {{"Gamma"}, "b.exp gamma for Gamma"}, // the first directory's
        {{"DELTA"}, "c.exp delta for DELTA"}, // only named in 0.exp
        {{"theta"}, "0.exp Theta for theta"},
        {{"eta"}, "f.EXP.gz eta for eta"}, // compressed
        {{"NOT_THERE", "delta", "alpha"}, "c.exp delta for delta"},
        // A conformance class when no schema has the name itself, after every name.
        {{"BETA_CC2"}, "b.exp Beta for BETA_CC2"},
        {{"BETA_CC2", "delta"}, "c.exp delta for delta"},
    };
    for (const auto &[names, want] : cases) {
        const FoundSchema f = findSchema(names, search());
        EXPECT_EQ(where(f), want) << names.front();
        // The flag is expected just when the reported name is the class itself. In the last row
        // the class was asked for but delta was found, so the flag must be false.
        EXPECT_EQ(f.conformanceClass, f.name == "BETA_CC2") << names.front();
    }
}

TEST_F(FindSchema, NotFoundSaysWhatAndWhere)
{
    // Each list fails for its own reason: epsilon is declared only in a .txt file, zeta only in a
    // subdirectory, not_this stands only inside a remark, and the empty list has nothing to look
    // for.
    for (const std::vector<std::string> &names :
         {std::vector<std::string>{"EPSILON"}, std::vector<std::string>{"ZETA", "NOT_THIS"},
          std::vector<std::string>{}}) {
        try {
            findSchema(names, search());
            // Reached only when nothing was thrown. The check for an empty list comes first
            // because front() on an empty vector is undefined.
            ADD_FAILURE() << "found " << (names.empty() ? "" : names.front());
        } catch (const ESchemaNotFound &e) {
            // The places are listed with their origins in search order, including the one that
            // does not exist, so a user can see a mistyped directory.
            EXPECT_EQ(e.places(), m_dir.path("first") + " (--schemas), " + m_dir.path("second")
                                      + " (--schemas), /nonexistent/kelvornis/schemas "
                                        "(XDG_DATA_DIRS)");
            // Several names are joined with " or ", as in "ZETA or NOT_THIS"; no names at all get
            // a text of their own.
            EXPECT_EQ(e.wanted(), names.empty()       ? "(FILE_SCHEMA names none)"
                                  : names.size() == 1 ? names.front()
                                                      : names[0] + " or " + names[1]);
        }
    }
}

TEST_F(FindSchema, AFileGivenIsTakenWhateverTheNames)
{
    SchemaSearch s = search();
    s.file = m_dir.path("second/c.exp");
    // c.exp declares no alpha, so its first schema is taken and no name is reported, which leaves
    // the blank at the end of the expected text. In the next call delta is declared there, so the
    // name picks it over the first schema.
    EXPECT_EQ(where(findSchema({"ALPHA"}, s)), "c.exp GAMMA for ");
    EXPECT_EQ(where(findSchema({"ALPHA", "delta"}, s)), "c.exp delta for delta");
    s.file = m_dir.path("first/none.exp");
    // alpha could be found in first/a.exp, but a given file that cannot be opened is an error and
    // does not fall back to the directories.
    EXPECT_THROW(findSchema({"ALPHA"}, s), EFOpenError);
}

// --- kelvornis-cli schema ---

// The tool's environment is set in the child before it starts, which needs a POSIX system.
#ifndef _WIN32

const std::string kSchemas = KELVORNIS_SCHEMAS_DIR;

// The tool without the caller's schema variables; XDG_DATA_HOME and XDG_DATA_DIRS at an empty
// place unless given.
ProcessRun runSchema(const std::vector<std::string> &args,
                     const std::map<std::string, std::string> &env = {})
{
    std::vector<std::string> all{"schema"};
    all.insert(all.end(), args.begin(), args.end());
    ProcessRun run = runProcess(KELVORNIS_CLI, all, 120, [env] {
        ::unsetenv("KELVORNIS_SCHEMAS");
        ::setenv("XDG_DATA_HOME", "/nonexistent/home", 1);
        ::setenv("XDG_DATA_DIRS", "/nonexistent/system", 1);
        // Runs after the defaults above, so a variable given by the caller replaces the
        // nonexistent place.
        for (const auto &[name, value] : env)
            ::setenv(name.c_str(), value.c_str(), 1);
    });
    // These checks do not stop the helper, so the caller still gets the run and can report its
    // output as well.
    EXPECT_FALSE(run.hung);
    EXPECT_EQ(run.signal, 0);
    return run;
}

class SchemaCommand : public ::testing::Test
{
protected:
    // A fatal failure in SetUp keeps the test body from running, so missing schema files give this
    // one message instead of a mismatch in every comparison.
    void SetUp() override
    {
        ASSERT_TRUE(std::filesystem::is_directory(kSchemas))
            << "the schema files are missing: no " << kSchemas
            << " (configure with -DKELVORNIS_SCHEMAS_DIR=... to name another directory)";
    }
};

TEST_F(SchemaCommand, NamesTheSchemaAFileUsesAndWhereItWasFound)
{
    const std::string file = KELVORNIS_EXAMPLE_BLOCK;
    // The whole output is compared, counts included, so replacing the AP214 schema file means
    // updating the 915 and 192.
    const std::string want = "file: " + file
                             + "\nfile schema: AUTOMOTIVE_DESIGN { 1 0 10303 214 1 1 1 1 }\n"
                               "schema: AUTOMOTIVE_DESIGN\nfound in: "
                             + kSchemas + "/AP214E3_2010.exp\nentities: 915\ntypes: 192\n";
    // Found through each place of the search path.
    const ProcessRun byOption = runSchema({file, "--schemas", kSchemas});
    EXPECT_EQ(byOption.exitCode, 0) << byOption.err;
    EXPECT_EQ(byOption.out, want);
    // The missing directory in front shows that the search passes over it and goes on to the next
    // entry.
    EXPECT_EQ(runSchema({file}, {{"KELVORNIS_SCHEMAS", "/nowhere:" + kSchemas}}).out, want);
    TempDir home;
    std::filesystem::create_directories(home.path("kelvornis"));
    // The XDG variables name a data directory to which kelvornis/schemas is added, so the schemas
    // are linked in under that layout. The tool reports the path through the link, not the link's
    // target.
    std::filesystem::create_directory_symlink(kSchemas, home.path("kelvornis/schemas"));
    const std::string viaHome = runSchema({file}, {{"XDG_DATA_HOME", home.dir()}}).out;
    EXPECT_NE(viaHome.find("found in: " + home.path("kelvornis/schemas") + "/AP214E3_2010.exp"),
              std::string::npos)
        << viaHome;
    EXPECT_NE(runSchema({file}, {{"XDG_DATA_DIRS", "/nowhere:" + home.dir()}})
                  .out.find("found in: " + home.path("kelvornis/schemas")),
              std::string::npos);
}

TEST_F(SchemaCommand, AnEntityWithItsAttributesInRecordOrder)
{
    const ProcessRun r = runSchema({"automotive_design", "ORIENTED_EDGE", "--schemas", kSchemas});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // Attributes run from the topmost supertype down, as representation_item, edge, oriented_edge.
    // The two that oriented_edge derives keep their numbers 2 and 3 and are marked with an
    // asterisk, since they still hold a place in the record. Both names were given in another case
    // than the schema declares, and the output uses the declared one. Blanks count in the
    // comparison, including the one after "SELF." in the expressions.
    const std::string want = "schema: AUTOMOTIVE_DESIGN\nfound in: " + kSchemas
                             + "/AP214E3_2010.exp\n\n"
                               "entity: oriented_edge\n"
                               "supertypes: edge\n"
                               "all supertypes: edge, topological_representation_item, "
                               "representation_item\n"
                               "subtypes: seam_edge\n"
                               "all subtypes: seam_edge\n"
                               "attributes, as a record writes them:\n"
                               "  1 name: label  (representation_item)\n"
                               "  2 edge_start *: vertex  (edge; derived in oriented_edge)\n"
                               "  3 edge_end *: vertex  (edge; derived in oriented_edge)\n"
                               "  4 edge_element: edge  (oriented_edge)\n"
                               "  5 orientation: BOOLEAN  (oriented_edge)\n"
                               "derived:\n"
                               "  edge_start: vertex := boolean_choose(SELF.orientation, SELF. "
                               "edge_element.edge_start, SELF.edge_element.edge_end)  "
                               "(oriented_edge)\n"
                               "  edge_end: vertex := boolean_choose(SELF.orientation, SELF. "
                               "edge_element.edge_end, SELF.edge_element.edge_start)  "
                               "(oriented_edge)\n"
                               "inverse:\n  -\n";
    EXPECT_EQ(r.out, want);
}

TEST_F(SchemaCommand, JsonOfAnIfcEntity)
{
    const ProcessRun r = runSchema({"IFC4", "ifcwall", "--json", "--schemas", kSchemas});
    // Fatal, because parsing the output of a failed run would throw and hide the tool's own
    // message.
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto j = nlohmann::json::parse(r.out);
    EXPECT_EQ(j["schema"], "IFC4");
    EXPECT_EQ(j["schema_file"], kSchemas + "/IFC4_ADD2_TC1.exp");
    EXPECT_TRUE(j["conformance_class"].is_null());
    const auto &e = j["entity"];
    EXPECT_EQ(e["name"], "IfcWall");
    EXPECT_EQ(e["supertypes"], nlohmann::json::array({"IfcBuildingElement"}));
    EXPECT_EQ(e["all_subtypes"],
              nlohmann::json::array({"IfcWallElementedCase", "IfcWallStandardCase"}));
    // Fatal too: index 8 is read below, and reading past the end of a constant JSON array is
    // undefined.
    ASSERT_EQ(e["attributes"].size(), 9u);
    // Comparing the whole object makes a key that is added, dropped or renamed fail here, not only
    // a changed value.
    EXPECT_EQ(e["attributes"][0],
              nlohmann::json::parse(R"({"name": "GlobalId", "type": "IfcGloballyUniqueId",
                  "optional": false, "derived": false, "declared_in": "IfcRoot",
                  "derived_in": null, "redeclared_in": null})"));
    EXPECT_EQ(e["attributes"][8]["name"], "PredefinedType");
    EXPECT_EQ(e["attributes"][8]["optional"], true);
    // IfcWall's inverse attributes come from its supertypes.
    bool isDefinedBy = false;
    // Searched rather than indexed, so the test depends neither on the order nor on the number of
    // the inverse attributes.
    for (const auto &a : e["inverse"])
        isDefinedBy = isDefinedBy
                      || (a["name"] == "IsDefinedBy" && a["declared_in"] == "IfcObject"
                          && a["type"] == "SET [0:?] OF IfcRelDefinesByProperties");
    EXPECT_TRUE(isDefinedBy) << e["inverse"].dump();
}

TEST_F(SchemaCommand, AConformanceClassTakesItsSchema)
{
    TempDir dir;
    const std::string file = dir.path("cc.stp");
    // The class name carries an object identifier, so both reductions are needed: the braces go
    // first, leaving AUTOMOTIVE_DESIGN_CC2, then the suffix, leaving the schema to look up.
    writeFile(file, "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION((''),'2;1');\n"
                    "FILE_NAME('cc.stp','2024-01-01T00:00:00',(''),(''),'','','');\n"
                    "FILE_SCHEMA(('AUTOMOTIVE_DESIGN_CC2 { 1 2 10303 214 -1 1 5 4 }'));\n"
                    "ENDSEC;\nDATA;\nENDSEC;\nEND-ISO-10303-21;\n");
    const ProcessRun r = runSchema({file, "--schemas", kSchemas});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("schema: AUTOMOTIVE_DESIGN (AUTOMOTIVE_DESIGN_CC2 is a conformance "
                         "class of it)\nfound in: "
                         + kSchemas + "/AP214E3_2010.exp\n"),
              std::string::npos)
        << r.out;
    // The text output puts class and schema in one line; JSON keeps them under separate keys, and
    // the class is null when the schema matched by its own name.
    const auto j = nlohmann::json::parse(runSchema({file, "--json", "--schemas", kSchemas}).out);
    EXPECT_EQ(j["conformance_class"], "AUTOMOTIVE_DESIGN_CC2");
    EXPECT_EQ(j["schema"], "AUTOMOTIVE_DESIGN");
}

TEST_F(SchemaCommand, FailuresAndTheirExitCodes)
{
    struct Case
    {
        std::vector<std::string> args;
        int exitCode;
        std::string err;
    };
    // A lookup or file that fails exits with 1, a call without anything to look up with 2. The
    // closest entity is suggested only when one is near enough: IFCNOWALL brings up IfcWall, zzzz
    // nothing.
    const Case cases[] = {
        {{KELVORNIS_EXAMPLE_BLOCK},
         1,
         "kelvornis-cli: no schema AUTOMOTIVE_DESIGN found (looked in "
         "/nonexistent/home/kelvornis/schemas (XDG_DATA_HOME), "
         "/nonexistent/system/kelvornis/schemas (XDG_DATA_DIRS))\n"},
        {{"IFC4", "IFCNOWALL", "--schemas", kSchemas},
         1,
         "kelvornis-cli: no entity IFCNOWALL in schema IFC4 (" + kSchemas
             + "/IFC4_ADD2_TC1.exp; closest: IfcWall)\n"},
        {{"AUTOMOTIVE_DESIGN", "zzzz", "--schemas", kSchemas},
         1,
         "kelvornis-cli: no entity zzzz in schema AUTOMOTIVE_DESIGN (" + kSchemas
             + "/AP214E3_2010.exp)\n"},
        {{"--schema", kSchemas + "/none.exp"},
         1,
         "kelvornis-cli: cannot open " + kSchemas + "/none.exp: No such file or directory\n"},
        {{}, 2, "kelvornis-cli: schema needs a FILE, a SCHEMA name or --schema FILE\n"},
    };
    for (const Case &c : cases) {
        const ProcessRun r = runSchema(c.args);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.err;
        EXPECT_EQ(r.err, c.err);
        // Messages go to the error stream alone, so a script reading the output gets nothing from
        // a failed call.
        EXPECT_EQ(r.out, "");
    }
}

TEST_F(SchemaCommand, ASchemaFileGivenAndItsFaults)
{
    TempDir dir;
    const std::string path = dir.path("mine.exp");
    // The undeclared type stands in the sixth line of this text, after two blanks, "y", a blank, a
    // colon and a blank, hence column 7 in the message expected below. Changing the layout moves
    // that position.
    writeFile(path, "SCHEMA mine;\nENTITY a;\n  x : REAL;\nEND_ENTITY;\n"
                    "ENTITY b SUBTYPE OF (a);\n  y : nothing;\nEND_ENTITY;\nEND_SCHEMA;\n");
    // With --schema, one name is the schema's or an entity of it.
    const ProcessRun r = runSchema({"--schema", path, "B"});
    // The fault does not suppress the answer: the entity is still printed with the unknown type's
    // name, and only the exit code and the error stream tell of it.
    EXPECT_EQ(r.exitCode, 1); // the schema file has an error
    EXPECT_EQ(r.err, path + ":6:7: error: nothing is not declared in schema mine\n");
    EXPECT_NE(r.out.find("attributes, as a record writes them:\n  1 x: REAL  (a)\n"
                         "  2 y: nothing  (b)\n"),
              std::string::npos)
        << r.out;
    // MINE matches the schema's own name, ignoring case, so the summary is printed instead of an
    // entity.
    EXPECT_EQ(runSchema({"--schema", path, "MINE"}).out,
              "schema: mine\nfound in: " + path + "\nentities: 2\ntypes: 0\n");
    // An EXPRESS file where a STEP file may stand is taken as --schema.
    EXPECT_EQ(runSchema({path, "b"}).out, r.out);
    EXPECT_EQ(runSchema({path}).out,
              "schema: mine\nfound in: " + path + "\nentities: 2\ntypes: 0\n");
}

#endif // _WIN32

} // namespace
