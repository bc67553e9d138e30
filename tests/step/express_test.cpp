// The EXPRESS reader: the six real schemas read without a fault and give the attribute lists a
// Part 21 record writes; small schemas for the grammar's tricky corners; faulty schemas give a
// diagnostic at the line and column of the fault, and what follows the fault is still read.

#include "step/schema/schema.h"

#include "core/exceptions.h"

#include "gtestsupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

using namespace kelvornis;
using namespace kelvornis::step;
using namespace kelvornis::step::schema;

namespace {

// Only joins the directory fixed at build time with the file name and does not look at the disk.
// Tests that need the file check for it themselves, and one test passes a name that is meant not
// to exist.
std::string schemaPath(const std::string &file)
{
    return std::string(KELVORNIS_SCHEMAS_DIR) + "/" + file;
}

// The record attributes of an entity as one line: "name, bounds, edge_start *, ...".
std::string attributeLine(const Schema &s, std::string_view entity)
{
    // An unknown entity becomes text that names it, so the caller's comparison fails with a
    // readable message instead of reading through an empty result.
    const auto e = s.findEntity(entity);
    if (!e)
        return "(no entity " + std::string(entity) + ")";
    std::string out;
    for (const RecordAttribute &a : s.attributes(*e)) {
        if (!out.empty())
            out += ", ";
        out.append(a.name);
        // The mark follows the name because a Part 21 record writes '*' in the place of an
        // attribute that a subtype derives. The attribute keeps its place in the list.
        if (a.derived)
            out += " *";
    }
    return out;
}

// The attributes with their types: "name: label; bounds: SET [1:?] OF face_bound; ...".
std::string typedLine(const Schema &s, std::string_view entity)
{
    const auto e = s.findEntity(entity);
    if (!e)
        return "(no entity " + std::string(entity) + ")";
    std::string out;
    for (const RecordAttribute &a : s.attributes(*e)) {
        if (!out.empty())
            out += "; ";
        out.append(a.name);
        out += a.derived ? " *: " : ": ";
        // OPTIONAL in front of the type comes from the attribute, not from typeText, so a
        // redeclaration that drops it shows up in the line.
        if (a.optional)
            out += "OPTIONAL ";
        out += s.typeText(a.type);
    }
    return out;
}

// Keeps the order of the ids, so tests that compare this line check the order in which the schema
// hands them out as well as the set.
std::string names(const Schema &s, std::span<const EntityId> ids)
{
    std::string out;
    for (const EntityId id : ids) {
        if (!out.empty())
            out += ", ";
        out.append(s.entity(id).name);
    }
    return out;
}

// "3:7 error: message", one a line.
std::string diagnosticLines(const SchemaFile &f)
{
    std::string out;
    // Warnings are written as well as errors. A test that expects an empty string therefore
    // demands a reading with no diagnostic of either kind.
    for (const ExpressDiagnostic &d : f.diagnostics) {
        out += std::to_string(d.place.line.value()) + ":" + std::to_string(d.place.column) + " "
               + (d.severity() == Severity::Error ? "error: " : "warning: ") + expressMessage(d)
               + "\n";
    }
    return out;
}

// The ENTITY declarations of a schema file by a plain look at its lines: those whose first word
// is ENTITY.
std::size_t entityLinesOf(const std::string &text)
{
    std::istringstream in(text);
    std::string line;
    std::size_t count = 0;
    while (std::getline(in, line)) {
        // Leading blanks and tabs are skipped, and an empty or blank line gives npos and is not
        // counted.
        const std::size_t first = line.find_first_not_of(" \t");
        // The match is in capitals and takes in the blank after the word, so END_ENTITY or a
        // longer word starting with ENTITY does not count. A remark line that begins with the word
        // would count. On a line with fewer than seven characters left, compare looks at what
        // there is and finds it unequal.
        if (first != std::string::npos && line.compare(first, 7, "ENTITY ") == 0)
            ++count;
    }
    return count;
}

// --- the real schemas ---

struct RealSchema
{
    const char *file;
    const char *name;     // as the file spells it
    std::size_t entities; // as its SOURCES table gives them
};

// The names are compared letter for letter, so each row keeps the case of its own file. A new row
// needs a count that also equals the number of lines starting with ENTITY, since the test checks
// both.
const RealSchema kRealSchemas[] = {
    {"ap203.exp", "config_control_design", 254},
    {"ap203e2_mim_lf.exp",
     "Ap203_configuration_controlled_3d_design_of_mechanical_parts_and_assemblies_mim_lf", 1006},
    {"AP214E3_2010.exp", "AUTOMOTIVE_DESIGN", 915},
    {"242_n8324_mim_lf.exp", "ap242_managed_model_based_3d_engineering_mim_lf", 1726},
    {"IFC2X3_TC1.exp", "IFC2X3", 653},
    {"IFC4_ADD2_TC1.exp", "IFC4", 776},
};

class RealSchemaTest : public ::testing::TestWithParam<RealSchema>
{
protected:
    // A fatal failure in SetUp makes GoogleTest skip the test body, so a missing file gives this
    // one message with its hint and not an exception from the reader.
    void SetUp() override
    {
        const std::string path = schemaPath(GetParam().file);
        ASSERT_TRUE(std::filesystem::is_regular_file(path))
            << "the schema files are missing: no " << path
            << " (configure with -DKELVORNIS_SCHEMAS_DIR=... to name another directory)";
    }
};

TEST_P(RealSchemaTest, ReadsWithoutFaultAndEveryTableHoldsTogether)
{
    const RealSchema &want = GetParam();
    const SchemaFile f = readExpressFile(schemaPath(want.file));
    EXPECT_EQ(diagnosticLines(f), "");
    // Has to stop the test, because front() on an empty vector is undefined.
    ASSERT_EQ(f.schemas.size(), 1u);
    const Schema &s = f.schemas.front();
    EXPECT_EQ(s.name(), want.name);
    // Compares addresses: find must hand back the very schema held in f.schemas, not an equal one.
    EXPECT_EQ(f.find(std::string(want.name)), &s);
    EXPECT_EQ(s.entityCount(), want.entities);
    // A second count that owes nothing to the reader or to the table. It catches an entity that
    // the reader dropped without a diagnostic.
    EXPECT_EQ(s.entityCount(), entityLinesOf(kelvornis::test::readFile(schemaPath(want.file))));

    // Entity ids run from 0 to entityCount() - 1, so counting through them visits each entity
    // once.
    for (std::uint32_t i = 0; i < s.entityCount(); ++i) {
        const EntityId id(i);
        const Entity &e = s.entity(id);
        // Looking up an entity's own name must lead back to its id. Another id here would mean
        // that two entities answer to one name.
        EXPECT_EQ(s.findEntity(e.name), id) << e.name;
        // Inherited attributes come first: every supertype's list is a subsequence of this one.
        const auto mine = s.attributes(id);
        for (const EntityId super : s.allSupertypes(id)) {
            const auto theirs = s.attributes(super);
            // This iterator is not set back between the attributes of one supertype, and that is
            // what makes the check one of order. Each search starts where the last one matched, so
            // an attribute standing earlier in the subtype's list than its forerunner is not
            // found.
            auto at = mine.begin();
            for (const RecordAttribute &a : theirs) {
                at = std::find_if(at, mine.end(), [&](const RecordAttribute &b) {
                    // Matched by declaration and not by name or type, because a redeclaration
                    // lower down may rename the attribute or narrow its type while it stays the
                    // same attribute.
                    return b.declaration == a.declaration;
                });
                // Fatal, since the next check reads through the iterator, which must not be the
                // end. It leaves the whole test, so the first attribute that is lacking hides any
                // later ones.
                ASSERT_NE(at, mine.end())
                    << e.name << " lacks " << a.name << " of " << s.entity(super).name;
                // Once derived, derived in every subtype.
                EXPECT_TRUE(!a.derived || at->derived) << e.name << "." << a.name;
            }
            // The two directions are checked against each other: whatever allSupertypes names must
            // list this entity in its allSubtypes. isA must hold upwards and fail downwards, which
            // also rules out an entity that is its own supertype.
            const auto subs = s.allSubtypes(super);
            EXPECT_TRUE(std::find(subs.begin(), subs.end(), id) != subs.end())
                << e.name << " is not among the subtypes of " << s.entity(super).name;
            EXPECT_TRUE(s.isA(id, super));
            EXPECT_FALSE(s.isA(super, id));
        }
        // Each attribute once.
        for (std::size_t a = 0; a < mine.size(); ++a)
            for (std::size_t b = a + 1; b < mine.size(); ++b)
                EXPECT_NE(mine[a].declaration, mine[b].declaration) << e.name;
        for (const RecordAttribute &a : mine)
            EXPECT_NE(s.type(a.type).kind, TypeKind::Unresolved) << e.name << "." << a.name;
    }
}

// Test names come from the file names, and GoogleTest demands that they be unique within a suite,
// so each file may stand in the table only once.
INSTANTIATE_TEST_SUITE_P(Schemas, RealSchemaTest, ::testing::ValuesIn(kRealSchemas),
                         [](const auto &p) { return kelvornis::test::fileTestName(p.param.file); });

// Entities whose record attributes were read off the schema text by hand.
struct KnownEntity
{
    const char *file;
    // Most of these are capitals while the AP203 and AP242 schemas spell their entities in small
    // letters, so each lookup also checks that letter case does not matter.
    const char *entity; // in the letter case a Part 21 file writes it
    const char *attributes;
};

// The rows show what a version or a subtype changes. IFCWALL has eight attributes in IFC2X3 and a
// ninth, PredefinedType, in IFC4. IFCWALLSTANDARDCASE adds none of its own and so writes the same
// eight as its supertype. In IFCSIUNIT the derived Dimensions comes from the supertype and still
// stands first, as '*'.
const KnownEntity kKnownEntities[] = {
    {"242_n8324_mim_lf.exp", "ADVANCED_FACE", "name, bounds, face_geometry, same_sense"},
    {"AP214E3_2010.exp", "ADVANCED_FACE", "name, bounds, face_geometry, same_sense"},
    {"ap203.exp", "ADVANCED_FACE", "name, bounds, face_geometry, same_sense"},
    {"242_n8324_mim_lf.exp", "ORIENTED_EDGE",
     "name, edge_start *, edge_end *, edge_element, orientation"},
    {"ap203e2_mim_lf.exp", "ORIENTED_EDGE",
     "name, edge_start *, edge_end *, edge_element, orientation"},
    // loop and path share topological_representation_item: its name comes once.
    {"ap203.exp", "EDGE_LOOP", "name, edge_list"},
    {"ap203.exp", "BOUNDED_PCURVE", "name, basis_surface, reference_to_curve"},
    {"242_n8324_mim_lf.exp", "ITEM_DEFINED_TRANSFORMATION",
     "name, description, transform_item_1, transform_item_2"},
    {"IFC4_ADD2_TC1.exp", "IFCWALL",
     "GlobalId, OwnerHistory, Name, Description, ObjectType, ObjectPlacement, Representation, "
     "Tag, PredefinedType"},
    {"IFC2X3_TC1.exp", "IFCWALL",
     "GlobalId, OwnerHistory, Name, Description, ObjectType, ObjectPlacement, Representation, "
     "Tag"},
    {"IFC2X3_TC1.exp", "IFCWALLSTANDARDCASE",
     "GlobalId, OwnerHistory, Name, Description, ObjectType, ObjectPlacement, Representation, "
     "Tag"},
    {"IFC4_ADD2_TC1.exp", "IFCSIUNIT", "Dimensions *, UnitType, Prefix, Name"},
};

// Has no SetUp of its own, so the test body checks that the schema file is there.
class KnownEntityTest : public ::testing::TestWithParam<KnownEntity>
{};

TEST_P(KnownEntityTest, WritesItsAttributesInPart21Order)
{
    const KnownEntity &k = GetParam();
    const std::string path = schemaPath(k.file);
    ASSERT_TRUE(std::filesystem::is_regular_file(path)) << "no schema file " << path;
    const SchemaFile f = readExpressFile(path);
    ASSERT_EQ(f.schemas.size(), 1u);
    // Checks names, order and '*' marks only. Faults in these files are the concern of
    // RealSchemaTest, which demands that there be none.
    EXPECT_EQ(attributeLine(f.schemas.front(), k.entity), k.attributes);
}

INSTANTIATE_TEST_SUITE_P(Schemas, KnownEntityTest, ::testing::ValuesIn(kKnownEntities),
                         [](const auto &p) {
                             // Neither part is unique alone: ap203.exp has three rows and
                             // ADVANCED_FACE stands in three files. Only the pair names one test.
                             return kelvornis::test::fileTestName(p.param.file) + "_"
                                    + p.param.entity;
                         });

TEST(RealSchemas, TypesOptionalsSupertypesAndSubtypes)
{
    const std::string path = schemaPath("242_n8324_mim_lf.exp");
    ASSERT_TRUE(std::filesystem::is_regular_file(path)) << "no schema file " << path;
    const SchemaFile f = readExpressFile(path);
    ASSERT_EQ(f.schemas.size(), 1u);
    const Schema &s = f.schemas.front();

    // A defined type is written by its name and not by what it stands for: name has the type label
    // here, although label is a STRING, as a check further down shows.
    EXPECT_EQ(typedLine(s, "advanced_face"),
              "name: label; bounds: SET [1:?] OF face_bound; face_geometry: surface; "
              "same_sense: BOOLEAN");
    EXPECT_EQ(typedLine(s, "trimmed_curve"),
              "name: label; basis_curve: curve; trim_1: SET [1:2] OF trimming_select; "
              "trim_2: SET [1:2] OF trimming_select; sense_agreement: BOOLEAN; "
              "master_representation: trimming_preference");
    EXPECT_EQ(typedLine(s, "b_spline_surface_with_knots"),
              "name: label; u_degree: INTEGER; v_degree: INTEGER; "
              "control_points_list: LIST [2:?] OF LIST [2:?] OF cartesian_point; "
              "surface_form: b_spline_surface_form; u_closed: LOGICAL; v_closed: LOGICAL; "
              "self_intersect: LOGICAL; u_multiplicities: LIST [2:?] OF INTEGER; "
              "v_multiplicities: LIST [2:?] OF INTEGER; u_knots: LIST [2:?] OF "
              "parameter_value; v_knots: LIST [2:?] OF parameter_value; knot_spec: knot_type");
    // The two derived attributes keep their type in the list. A record holds only '*' for them,
    // but the schema still knows that they are vertices.
    EXPECT_EQ(typedLine(s, "oriented_edge"),
              "name: label; edge_start *: vertex; edge_end *: vertex; edge_element: edge; "
              "orientation: BOOLEAN");
    // An explicit attribute redeclared with a narrower type.
    const auto patches = s.findEntity("face_surface_with_excessive_patches_in_one_direction");
    ASSERT_TRUE(patches);
    // Without this flag the loop would pass in silence if the attribute were missing or had
    // another name.
    bool found = false;
    for (const RecordAttribute &a : s.attributes(*patches)) {
        if (a.name == "assessment_specification") {
            found = true;
            EXPECT_EQ(s.typeText(a.type), "shape_data_quality_assessment_by_numerical_test");
            // redeclaredIn names the entity that narrowed the type, which here is the entity asked
            // about. A narrower type alone leaves the attribute explicit, so a record still writes
            // its value.
            EXPECT_EQ(a.redeclaredIn, patches);
            EXPECT_FALSE(a.derived);
        }
    }
    EXPECT_TRUE(found);

    const auto face = s.findEntity("FACE");
    const auto advanced = s.findEntity("Advanced_Face");
    ASSERT_TRUE(face && advanced);
    EXPECT_EQ(names(s, s.supertypes(*advanced)), "face_surface");
    // The expected order goes level by level, nearest supertypes first, and leaves out the entity
    // itself. representation_item is reached through both the geometric and the topological item,
    // yet it is named once.
    EXPECT_EQ(names(s, s.allSupertypes(*advanced)),
              "face_surface, face, geometric_representation_item, "
              "topological_representation_item, representation_item");
    const auto subs = s.allSubtypes(*face);
    EXPECT_TRUE(std::find(subs.begin(), subs.end(), *advanced) != subs.end());
    EXPECT_TRUE(s.isA(*advanced, *face));
    EXPECT_FALSE(s.isA(*face, *advanced));
    EXPECT_TRUE(s.entity(*s.findEntity("representation_item")).abstract == false);
    // Entities and defined types are looked up separately, so a name found by findType is not
    // found by findEntity.
    EXPECT_FALSE(s.findEntity("label")); // a type, not an entity
    ASSERT_TRUE(s.findType("LABEL"));
    // underlying on a defined type gives the type on the right of its declaration.
    EXPECT_EQ(s.typeText(s.definedType(*s.findType("label")).underlying), "STRING");

    // The knot_type enumeration, and a select's types.
    const auto knots = s.findType("knot_type");
    ASSERT_TRUE(knots);
    EXPECT_EQ(s.definedType(*knots).kind, DefinedType::Kind::Enumeration);
    const auto items = s.enumerationItems(*knots);
    // The items must come in the order of the declaration, so the vectors are compared whole and
    // not as sets.
    EXPECT_EQ(std::vector<std::string_view>(items.begin(), items.end()),
              (std::vector<std::string_view>{"uniform_knots", "quasi_uniform_knots",
                                             "piecewise_bezier_knots", "unspecified"}));
    const auto trimming = s.findType("trimming_select");
    ASSERT_TRUE(trimming);
    // Each member is followed by a blank, the last one too, which is why the expected text ends in
    // one.
    std::string members;
    for (const TypeRef t : s.selectTypes(*trimming))
        members += s.typeText(t) + " ";
    EXPECT_EQ(members, "cartesian_point parameter_value ");
}

// --- small schemas for the grammar ---

struct GrammarCase
{
    // Printed when a case fails. KeepsWhatItDoesNotCompile also finds two cases by how this text
    // begins, so new wording there must be followed in that test.
    const char *what;
    const char *express;
    const char *entity;
    const char *attributes; // typed, as typedLine writes them
};

// Each supertype's list is taken in the order of SUBTYPE OF, leaving out what is already there,
// and the entity's own attributes follow. In the first case bottom names right before left: right
// gives id and r, left adds only l because id has come already, and then b. That yields id, r, l,
// b although left is declared first. In the case with one derived path, right brings x in plain,
// and left still turns it into '*'.
const GrammarCase kGrammarCases[] = {
    {"an attribute inherited along two paths comes once, where it comes first",
     "SCHEMA s; ENTITY top; id : INTEGER; END_ENTITY;"
     " ENTITY left SUBTYPE OF (top); l : REAL; END_ENTITY;"
     " ENTITY right SUBTYPE OF (top); r : BOOLEAN; END_ENTITY;"
     " ENTITY bottom SUBTYPE OF (right, left); b : LOGICAL; END_ENTITY; END_SCHEMA;",
     "bottom", "id: INTEGER; r: BOOLEAN; l: REAL; b: LOGICAL"},
    {"a derived redeclaration makes the attribute '*' here and in every subtype below",
     "SCHEMA s; ENTITY a; x, y : REAL; END_ENTITY;"
     " ENTITY b SUBTYPE OF (a); DERIVE SELF\\a.y : REAL := 2.0 * x; END_ENTITY;"
     " ENTITY c SUBTYPE OF (b); z : INTEGER; END_ENTITY; END_SCHEMA;",
     "c", "x: REAL; y *: REAL; z: INTEGER"},
    {"a redeclared explicit attribute takes the new type and drops OPTIONAL, RENAMED too",
     "SCHEMA s; ENTITY p; END_ENTITY; ENTITY q SUBTYPE OF (p); END_ENTITY;"
     " ENTITY a; x : OPTIONAL p; y : p; END_ENTITY;"
     " ENTITY b SUBTYPE OF (a); SELF\\a.x : q; SELF\\a.y RENAMED yy : q; END_ENTITY;"
     " END_SCHEMA;",
     "b", "x: q; yy: q"},
    {"derived along one of two paths: derived below where the paths meet",
     "SCHEMA s; ENTITY top; x : REAL; END_ENTITY;"
     " ENTITY left SUBTYPE OF (top); DERIVE SELF\\top.x : REAL := 1.0; END_ENTITY;"
     " ENTITY right SUBTYPE OF (top); END_ENTITY;"
     " ENTITY bottom SUBTYPE OF (right, left); END_ENTITY; END_SCHEMA;",
     "bottom", "x *: REAL"},
    {"a renamed attribute is redeclared further down by its new name",
     "SCHEMA s; ENTITY p; END_ENTITY; ENTITY q SUBTYPE OF (p); END_ENTITY;"
     " ENTITY a; x : p; END_ENTITY;"
     " ENTITY b SUBTYPE OF (a); SELF\\a.x RENAMED y : p; END_ENTITY;"
     " ENTITY c SUBTYPE OF (b); SELF\\b.y : q; END_ENTITY; END_SCHEMA;",
     "c", "y: q"},
    {"nested aggregates with bounds, OPTIONAL and UNIQUE elements, bounds as expressions",
     "SCHEMA s; CONSTANT hi : INTEGER := 3; END_CONSTANT;"
     " ENTITY a; m : LIST [2:?] OF LIST [2:3] OF REAL;"
     " n : ARRAY [1:hi] OF OPTIONAL UNIQUE a; o : SET OF BAG [0:hi + 1] OF INTEGER;"
     " p : LIST OF UNIQUE STRING (80) FIXED; q : BINARY (32); r : REAL (6); END_ENTITY;"
     " END_SCHEMA;",
     "a",
     "m: LIST [2:?] OF LIST [2:3] OF REAL; n: ARRAY [1:hi] OF OPTIONAL UNIQUE a; "
     "o: SET OF BAG [0:hi + 1] OF INTEGER; p: LIST OF UNIQUE STRING (80) FIXED; "
     "q: BINARY (32); r: REAL (6)"},
    {"keywords in any letter case, names found in any case, remarks anywhere",
     "schema s; -- END_SCHEMA; in a tail remark\n"
     "entity Thing (* a remark (* nested *) END_ENTITY; *) ; "
     "Name : optional String; end_entity; entity other subtype of (THING); end_entity;"
     " end_schema;",
     "OTHER", "Name: OPTIONAL STRING"},
    {"FUNCTION, PROCEDURE, RULE and CONSTANT are passed over, nested ones and strings too",
     "SCHEMA s; FUNCTION f(x : GENERIC : t) : LOGICAL; FUNCTION g : INTEGER; RETURN (1);"
     " END_FUNCTION; LOCAL s : STRING := 'END_FUNCTION;'; END_LOCAL; IF x THEN RETURN"
     " (TRUE); END_IF; RETURN (FALSE); END_FUNCTION;"
     " PROCEDURE p(VAR x : INTEGER); x := 1; END_PROCEDURE;"
     " RULE r FOR (a); WHERE wr1 : SIZEOF(a) >= 0; END_RULE;"
     " CONSTANT c1 : INTEGER := 1; c2 : REAL := 2.5E-3; END_CONSTANT;"
     " ENTITY a; v : INTEGER; END_ENTITY; END_SCHEMA;",
     "a", "v: INTEGER"},
    {"DERIVE, INVERSE, UNIQUE and WHERE sections after the explicit attributes",
     "SCHEMA s; ENTITY a; u : STRING; w : b; DERIVE d : INTEGER := SIZEOF([1, 2]);"
     " INVERSE i : SET [0:?] OF b FOR owner; j : b FOR owner; UNIQUE ur1 : u, w; u;"
     " WHERE wr1 : EXISTS(u); SIZEOF(QUERY(x <* [1] | x > 0)) >= 0; END_ENTITY;"
     " ENTITY b; owner : a; END_ENTITY; END_SCHEMA;",
     "a", "u: STRING; w: b"},
    {"ABSTRACT SUPERTYPE OF an expression, then SUBTYPE OF",
     "SCHEMA s; ENTITY r; END_ENTITY;"
     " ENTITY a ABSTRACT SUPERTYPE OF (ONEOF (b, c) ANDOR d) SUBTYPE OF (r); k : INTEGER;"
     " END_ENTITY; ENTITY b SUBTYPE OF (a); END_ENTITY; ENTITY c SUBTYPE OF (a); END_ENTITY;"
     " ENTITY d SUBTYPE OF (a); END_ENTITY; END_SCHEMA;",
     "d", "k: INTEGER"},
};

// The schemas are strings in the table, so these tests need no schema file.
class GrammarTest : public ::testing::TestWithParam<GrammarCase>
{};

TEST_P(GrammarTest, ReadsWithoutFault)
{
    const GrammarCase &c = GetParam();
    const SchemaFile f = readExpress(std::string(c.express));
    // Checked before the attributes, so a reader that gets the right list but also complains still
    // fails.
    EXPECT_EQ(diagnosticLines(f), "") << c.what;
    ASSERT_EQ(f.schemas.size(), 1u);
    EXPECT_EQ(typedLine(f.schemas.front(), c.entity), c.attributes) << c.what;
}

// With no name function GoogleTest numbers the cases from 0, so a case put in the middle renumbers
// those behind it. The failure messages carry the description for that reason.
INSTANTIATE_TEST_SUITE_P(Express, GrammarTest, ::testing::ValuesIn(kGrammarCases));

// The EXPRESS text of the grammar case whose description starts so.
std::string grammarCase(std::string_view what)
{
    // The first match wins, so the beginning passed in must be long enough to tell the cases
    // apart.
    for (const GrammarCase &c : kGrammarCases)
        if (std::string_view(c.what).starts_with(what))
            return c.express;
    // Records a failure and goes on. The empty text returned then holds no schema, and the caller
    // stops at its check for exactly one.
    ADD_FAILURE() << "no grammar case " << what;
    return {};
}

// Expressions, rules and algorithms are kept as source text. The checks make sure that the text is
// cut at the right places, with neither the label nor the closing ';' of a rule in it.
TEST(Express, KeepsWhatItDoesNotCompile)
{
    const SchemaFile f = readExpress(grammarCase("DERIVE, INVERSE, UNIQUE and WHERE"));
    ASSERT_EQ(f.schemas.size(), 1u);
    const Schema &s = f.schemas.front();
    const EntityId a = *s.findEntity("a");
    ASSERT_EQ(s.derivedAttributes(a).size(), 1u);
    EXPECT_EQ(s.derivedAttributes(a)[0].name, "d");
    // The text runs from after ':=' up to the ';'. The comma inside the brackets must not cut it
    // short.
    EXPECT_EQ(s.derivedAttributes(a)[0].expression, "SIZEOF([1, 2])");
    ASSERT_EQ(s.inverseAttributes(a).size(), 2u);
    const InverseAttribute &i = s.inverseAttributes(a)[0];
    EXPECT_EQ(i.name, "i");
    EXPECT_EQ(i.aggregate, AggregateKind::Set);
    // The bounds of SET [0:?] are of two kinds: 0 is a number known at reading, and '?' means that
    // there is no upper limit.
    EXPECT_EQ(i.lower.kind, Bound::Kind::Literal);
    EXPECT_EQ(i.upper.kind, Bound::Kind::Indeterminate);
    // b is declared after a, so this holds only if names are tied to entities once the
    // declarations have been read.
    EXPECT_EQ(i.entity, s.findEntity("b"));
    EXPECT_EQ(i.forAttribute, "owner");
    // The second inverse attribute is written as plain b with no SET or BAG around it, which is a
    // kind of its own and not a set with default bounds.
    EXPECT_EQ(s.inverseAttributes(a)[1].aggregate, AggregateKind::None);
    ASSERT_EQ(s.uniqueRules(a).size(), 2u);
    EXPECT_EQ(s.uniqueRules(a)[0].label, "ur1");
    EXPECT_EQ(s.uniqueRules(a)[0].text, "u, w");
    // A rule without a label is legal and gets an empty one. The rule consists of u alone, which
    // must not be taken for a label.
    EXPECT_EQ(s.uniqueRules(a)[1].label, "");
    ASSERT_EQ(s.whereRules(a).size(), 2u);
    EXPECT_EQ(s.whereRules(a)[0].label, "wr1");
    EXPECT_EQ(s.whereRules(a)[0].text, "EXISTS(u)");
    // The rule holds '<*', '|' and nested parentheses, and only the ';' outside them ends it.
    EXPECT_EQ(s.whereRules(a)[1].text, "SIZEOF(QUERY(x <* [1] | x > 0)) >= 0");

    const SchemaFile g = readExpress(grammarCase("FUNCTION, PROCEDURE, RULE and CONSTANT"));
    ASSERT_EQ(g.schemas.size(), 1u);
    // Each from its keyword to the ';' after its END_ keyword.
    std::string kept;
    // Shortens each text to its first and last word, cutting at the first and the last blank. The
    // long bodies drop out and only the two ends are compared.
    for (const Algorithm &al : g.schemas.front().algorithms()) {
        const std::string_view t = al.text;
        kept += std::string(al.name) + ": " + std::string(t.substr(0, t.find(' '))) + " ... "
                + std::string(t.substr(t.rfind(' ') + 1)) + "\n";
    }
    // Four entries are expected. The function g nested in f gets none of its own because it is
    // part of f's text. The CONSTANT block goes by the name of its first constant, c1, although it
    // holds c2 as well.
    EXPECT_EQ(kept, "f: FUNCTION ... END_FUNCTION;\np: PROCEDURE ... END_PROCEDURE;\n"
                    "r: RULE ... END_RULE;\nc1: CONSTANT ... END_CONSTANT;\n");
    // One text is compared whole, to show that the middle is kept as written. Index 2 is the rule,
    // which comes third in the schema.
    EXPECT_EQ(g.schemas.front().algorithms()[2].text,
              "RULE r FOR (a); WHERE wr1 : SIZEOF(a) >= 0; END_RULE;");
}

// Three ways to make an entity abstract are covered: a with ABSTRACT SUPERTYPE OF, f with ABSTRACT
// alone, and g only through a SUBTYPE_CONSTRAINT that stands after it. b must not inherit the mark
// from its supertype a.
TEST(Express, SupertypeExpressionsAndAbstractEntities)
{
    const SchemaFile f = readExpress(std::string(
        "SCHEMA s; ENTITY r; END_ENTITY;"
        " ENTITY a ABSTRACT SUPERTYPE OF (ONEOF (b, c) ANDOR d AND e) SUBTYPE OF (r); END_ENTITY;"
        " ENTITY b SUBTYPE OF (a); END_ENTITY; ENTITY c SUBTYPE OF (a); END_ENTITY;"
        " ENTITY d SUBTYPE OF (a); END_ENTITY; ENTITY e SUBTYPE OF (a); END_ENTITY;"
        " ENTITY f ABSTRACT; END_ENTITY; ENTITY g; END_ENTITY;"
        " SUBTYPE_CONSTRAINT gc FOR g; ABSTRACT SUPERTYPE; END_SUBTYPE_CONSTRAINT;"
        " END_SCHEMA;"));
    EXPECT_EQ(diagnosticLines(f), "");
    ASSERT_EQ(f.schemas.size(), 1u);
    const Schema &s = f.schemas.front();
    const Entity &a = s.entity(*s.findEntity("a"));
    EXPECT_TRUE(a.abstract);
    EXPECT_TRUE(s.entity(*s.findEntity("f")).abstract);
    EXPECT_TRUE(s.entity(*s.findEntity("g")).abstract);
    EXPECT_FALSE(s.entity(*s.findEntity("b")).abstract);

    // ANDOR binds loosest, AND tighter: ANDOR(ONEOF(b, c), AND(d, e)).
    std::function<std::string(std::uint32_t)> text = [&](std::uint32_t i) {
        const SupertypeNode &n = s.supertypeNode(i);
        // A leaf whose name was not tied to an entity gets a '?'. The expected text has none, so
        // b, c, d and e must all have been found, although they are declared after a.
        if (n.kind == SupertypeNode::Kind::Name)
            return std::string(n.name) + (n.entity ? "" : "?");
        std::string out = n.kind == SupertypeNode::Kind::OneOf ? "ONEOF("
                          : n.kind == SupertypeNode::Kind::And ? "AND("
                                                               : "ANDOR(";
        // The children are node indexes, so comparing with the last one tells where to leave out
        // the comma.
        for (const std::uint32_t c : s.supertypeChildren(n))
            out += text(c) + (c == s.supertypeChildren(n).back() ? "" : ", ");
        return out + ")";
    };
    ASSERT_TRUE(a.supertypeExpression);
    // Read from left to right without precedence, the source would give AND(ANDOR(ONEOF(b, c), d),
    // e) instead.
    EXPECT_EQ(text(*a.supertypeExpression), "ANDOR(ONEOF(b, c), AND(d, e))");
    EXPECT_EQ(names(s, s.subtypes(*s.findEntity("a"))), "b, c, d, e");
    // The subtypes of r reach down through a to its four subtypes, and r itself is left out.
    EXPECT_EQ(names(s, s.allSubtypes(*s.findEntity("r"))), "a, b, c, d, e");
}

TEST(Express, SelectsAndEnumerationsExtensibleAndBasedOn)
{
    const SchemaFile f = readExpress(
        std::string("SCHEMA s; TYPE length = REAL; END_TYPE; TYPE area = REAL; END_TYPE;"
                    " ENTITY point; END_ENTITY; ENTITY curve; END_ENTITY;"
                    " TYPE measure = EXTENSIBLE SELECT (length); END_TYPE;"
                    " TYPE more_measure = SELECT BASED_ON measure WITH (area); END_TYPE;"
                    " TYPE any_item = EXTENSIBLE GENERIC_ENTITY SELECT; END_TYPE;"
                    " TYPE geometry = SELECT (point, curve, measure); END_TYPE;"
                    " TYPE colour = EXTENSIBLE ENUMERATION OF (red, green); END_TYPE;"
                    " TYPE more_colour = ENUMERATION BASED_ON colour WITH (blue); END_TYPE;"
                    " TYPE open_colour = EXTENSIBLE ENUMERATION; END_TYPE;"
                    " TYPE side = ENUMERATION OF (left, right); WHERE wr1 : TRUE; END_TYPE;"
                    " END_SCHEMA;"));
    EXPECT_EQ(diagnosticLines(f), "");
    ASSERT_EQ(f.schemas.size(), 1u);
    const Schema &s = f.schemas.front();
    // Marks the members that are entities, so that a name resolved to a defined type by mistake
    // does not pass.
    auto selectText = [&](const char *name) {
        std::string out;
        for (const TypeRef t : s.selectTypes(*s.findType(name)))
            out += s.typeText(t) + (s.type(t).kind == TypeKind::Entity ? "(entity) " : " ");
        return out;
    };
    auto itemText = [&](const char *name) {
        std::string out;
        for (const std::string_view item : s.enumerationItems(*s.findType(name)))
            out += std::string(item) + " ";
        return out;
    };
    // An extensible select holds what the selects based on it add.
    EXPECT_EQ(selectText("measure"), "length area ");
    // The members of the base come first and the select's own after them. Here both lists are
    // equal because more_measure is the only one to extend measure.
    EXPECT_EQ(selectText("more_measure"), "length area ");
    // A select named within another stays a single member: measure is not opened up into length
    // and area.
    EXPECT_EQ(selectText("geometry"), "point(entity) curve(entity) measure ");
    // GENERIC_ENTITY without a list is legal. The member list stays empty, and the flag checked
    // next records that the select stands for entities.
    EXPECT_EQ(selectText("any_item"), "");
    EXPECT_TRUE(s.definedType(*s.findType("any_item")).genericEntity);
    EXPECT_EQ(s.definedType(*s.findType("more_measure")).basedOn, s.findType("measure"));
    EXPECT_EQ(itemText("colour"), "red green blue ");
    // Enumerations follow the same rule as selects: the items added by more_colour also show up in
    // colour, behind its own.
    EXPECT_EQ(itemText("more_colour"), "red green blue ");
    EXPECT_EQ(itemText("open_colour"), "");
    EXPECT_EQ(itemText("side"), "left right ");
    EXPECT_EQ(s.whereRules(*s.findType("side")).size(), 1u);
}

// A schema with an alias of a select, a select within a select and two selects that name each
// other, to show where underlying stops and how selectEntities goes through nested selects.
TEST(Express, UnderlyingTypesAndTheEntitiesOfNestedSelects)
{
    const SchemaFile f = readExpress(std::string(
        "SCHEMA s; ENTITY p; END_ENTITY; ENTITY q; END_ENTITY; ENTITY r; END_ENTITY;"
        " TYPE length = REAL; END_TYPE; TYPE positive_length = length; END_TYPE;"
        " TYPE inner = SELECT (p, positive_length); END_TYPE; TYPE alias = inner; END_TYPE;"
        " TYPE outer = SELECT (alias, q, p); END_TYPE;"
        " TYPE loop_a = SELECT (loop_b, r); END_TYPE; TYPE loop_b = SELECT (loop_a); END_TYPE;"
        " TYPE points = LIST [1:?] OF p; END_TYPE;"
        " ENTITY holder; a : positive_length; b : alias; c : points; END_ENTITY; END_SCHEMA;"));
    // loop_a and loop_b name each other and still give no diagnostic. A cycle is reported only for
    // defined types that stand directly for one another, as in a case of the fault table.
    EXPECT_EQ(diagnosticLines(f), "");
    ASSERT_EQ(f.schemas.size(), 1u);
    const Schema &s = f.schemas.front();
    const auto attributes = s.attributes(*s.findEntity("holder"));
    ASSERT_EQ(attributes.size(), 3u);
    // Follows the chain to its end: positive_length stands for length, which stands for REAL.
    EXPECT_EQ(s.typeText(s.underlying(attributes[0].type)), "REAL");
    EXPECT_EQ(s.typeText(s.underlying(attributes[1].type)), "inner"); // a select stays one
    // Stops at the aggregate and does not go on to its element type p.
    EXPECT_EQ(s.typeText(s.underlying(attributes[2].type)), "LIST [1:?] OF p");
    // The entities named directly come first and those of nested selects after them, so q stands
    // before the p that alias also leads to. p is listed once, and positive_length drops out
    // because it is no entity.
    EXPECT_EQ(names(s, s.selectEntities(*s.findType("outer"))), "q, p");
    // loop_b leads to loop_a, which leads back to loop_b and to r. The search must open each
    // select only once or it would not end.
    EXPECT_EQ(names(s, s.selectEntities(*s.findType("loop_b"))), "r"); // selects in a cycle
}

// --- faulty schemas ---

struct FaultCase
{
    const char *what;
    // The line breaks in these texts are part of the test, since the expected places count lines
    // and columns from them.
    const char *express;
    const char *diagnostics; // diagnosticLines
    // Names parted by blanks. An entity with a fault in it often still counts, because the reader
    // keeps what it had read of it.
    const char *entities;    // every entity read, in order
};

// The expected diagnostics stand in the order of their places, not of their discovery: a missing
// END_SCHEMA shows only at the end but is reported at 1:1, before later lines. One fault may bring
// others. The open string swallows the rest of the text, so the ';' and END_SCHEMA are missed too,
// which gives three. A missing ';' is placed at the word found instead of it, here y at 4:3. For
// defined types, a cycle through LIST OF is accepted while c = d, d = c is reported at both.
const FaultCase kFaultCases[] = {
    {"a missing ';' ends that entity, the next one is read",
     "SCHEMA s;\nENTITY a;\n  x : INTEGER\n  y : REAL;\nEND_ENTITY;\nENTITY b; END_ENTITY;\n"
     "END_SCHEMA;\n",
     "4:3 error: expected ';' before 'y'\n", "a b"},
    {"a type no one declares", "SCHEMA s;\nENTITY a;\n  x : lenght;\nEND_ENTITY;\nEND_SCHEMA;\n",
     "3:7 error: lenght is not declared in schema s\n", "a"},
    {"a supertype that is a type",
     "SCHEMA s;\nTYPE t = REAL; END_TYPE;\nENTITY a SUBTYPE OF (t); END_ENTITY;\nEND_SCHEMA;\n",
     "3:22 error: t in SUBTYPE OF of a is not an entity\n", "a"},
    {"a name declared twice names the first line",
     "SCHEMA s;\nENTITY a; END_ENTITY;\nTYPE a = REAL; END_TYPE;\nEND_SCHEMA;\n",
     "3:1 error: a is declared again (first on line 2)\n", "a"},
    {"an attribute declared again in a subtype",
     "SCHEMA s;\nENTITY a; x : REAL; END_ENTITY;\nENTITY b SUBTYPE OF (a);\n x : INTEGER;\n"
     "END_ENTITY;\nEND_SCHEMA;\n",
     "4:2 error: attribute x of b is declared again (first on line 2)\n", "a b"},
    {"supertypes in a cycle",
     "SCHEMA s;\nENTITY a SUBTYPE OF (b); END_ENTITY;\nENTITY b SUBTYPE OF (a); END_ENTITY;\n"
     "END_SCHEMA;\n",
     "2:1 error: a is a supertype of itself\n", "a b"},
    {"a redeclaration through an entity that is no supertype, and of no attribute",
     "SCHEMA s;\nENTITY a; x : REAL; END_ENTITY;\nENTITY c; END_ENTITY;\n"
     "ENTITY b SUBTYPE OF (a);\n  SELF\\c.x : REAL;\n  SELF\\a.z : REAL;\nEND_ENTITY;\n"
     "END_SCHEMA;\n",
     "5:3 error: c in SELF\\c.x is not a supertype of b\n6:3 error: a has no attribute z\n",
     "a c b"},
    {"END_ENTITY missing before the next declaration",
     "SCHEMA s;\nENTITY a;\n  x : REAL;\nENTITY b; END_ENTITY;\nEND_SCHEMA;\n",
     "2:1 error: ENTITY a is not ended by END_ENTITY\n", "a b"},
    {"END_SCHEMA missing", "SCHEMA s;\nENTITY a; END_ENTITY;\n",
     "1:1 error: SCHEMA s is not ended by END_SCHEMA\n", "a"},
    {"a function never ended",
     "SCHEMA s;\nENTITY a; END_ENTITY;\nFUNCTION f : INTEGER;\n  RETURN (1);\nEND_SCHEMA;\n",
     "3:1 error: FUNCTION f is not ended by END_FUNCTION\n", "a"},
    {"a comment never closed", "SCHEMA s;\nENTITY a; END_ENTITY;\n(* to the end\nEND_SCHEMA;\n",
     "1:1 error: SCHEMA s is not ended by END_SCHEMA\n3:1 error: comment is never closed\n", "a"},
    {"a string never closed",
     "SCHEMA s;\nENTITY a; WHERE wr1 : x = 'abc; END_ENTITY;\nEND_SCHEMA;\n",
     "1:1 error: SCHEMA s is not ended by END_SCHEMA\n2:27 error: string is never closed\n"
     "3:13 error: expected ';' before the end of the file\n",
     "a"},
    {"a byte EXPRESS has no use for", "SCHEMA s;\nENTITY a; x : REAL; $ END_ENTITY;\nEND_SCHEMA;\n",
     "2:21 error: character '$' is not allowed in EXPRESS\n", "a"},
    {"a keyword where a name should stand",
     "SCHEMA s;\nENTITY select; END_ENTITY;\nENTITY b; END_ENTITY;\nEND_SCHEMA;\n",
     "2:8 error: expected an entity name before 'select'\n", "b"},
    {"text outside a schema, and no schema at all", "ENTITY a; END_ENTITY;\n",
     "1:1 error: 'ENTITY' outside a SCHEMA\n1:23 error: the file declares no SCHEMA\n", ""},
    {"an unknown declaration", "SCHEMA s;\nVIEW v; END_VIEW;\nENTITY a; END_ENTITY;\nEND_SCHEMA;\n",
     "2:1 error: unexpected 'VIEW' where a declaration or END_SCHEMA should start\n", "a"},
    {"SUPERTYPE OF names an entity that does not name it back",
     "SCHEMA s;\nENTITY a SUPERTYPE OF (ONEOF (b, c));\nEND_ENTITY;\nENTITY b SUBTYPE OF (a);"
     " END_ENTITY;\nENTITY c; END_ENTITY;\nEND_SCHEMA;\n",
     "2:34 warning: a names c in SUPERTYPE OF, but c is not its subtype\n", "a b c"},
    {"defined types in a cycle",
     "SCHEMA s;\nTYPE a = b; END_TYPE;\nTYPE b = LIST OF a; END_TYPE;\nTYPE c = d; END_TYPE;\n"
     "TYPE d = c; END_TYPE;\nEND_SCHEMA;\n",
     "4:1 error: type c is defined by itself\n5:1 error: type d is defined by itself\n", ""},
    {"INVERSE FOR an attribute the other entity does not have",
     "SCHEMA s;\nENTITY a;\nINVERSE\n  users : SET OF b FOR used;\n  others : b FOR nope;\n"
     "END_ENTITY;\nENTITY b; used : a; END_ENTITY;\nEND_SCHEMA;\n",
     "5:3 error: b has no attribute nope\n", "a b"},
    {"BASED_ON a select that is not extensible",
     "SCHEMA s;\nENTITY p; END_ENTITY;\nTYPE t = SELECT (p); END_TYPE;\n"
     "TYPE u = SELECT BASED_ON t WITH (p); END_TYPE;\nEND_SCHEMA;\n",
     "4:1 error: t in BASED_ON of u is not an extensible SELECT type\n", "p"},
};

class FaultTest : public ::testing::TestWithParam<FaultCase>
{};

TEST_P(FaultTest, ReportsAtTheFaultAndReadsOn)
{
    const FaultCase &c = GetParam();
    const SchemaFile f = readExpress(std::string(c.express));
    EXPECT_EQ(diagnosticLines(f), c.diagnostics) << c.what;
    std::string entities;
    // Goes over however many schemas there are, because the case with no SCHEMA at all must give
    // an empty list and not a failed check.
    for (const Schema &s : f.schemas)
        for (const Entity &e : s.entities())
            entities += (entities.empty() ? "" : " ") + std::string(e.name);
    EXPECT_EQ(entities, c.entities) << c.what;
    std::size_t errors = 0;
    for (const ExpressDiagnostic &d : f.diagnostics)
        errors += d.severity() == Severity::Error;
    EXPECT_EQ(f.errors, errors);
}

INSTANTIATE_TEST_SUITE_P(Express, FaultTest, ::testing::ValuesIn(kFaultCases));

// With 100000 levels, a reader that calls itself for each one without a limit could run out of
// stack. Both places where the grammar nests are tried: types, and parentheses in a supertype
// expression.
TEST(Express, NestingBeyondItsBoundIsAFaultNotACrash)
{
    std::string deep = "SCHEMA s; ENTITY a; x : ";
    for (int i = 0; i < 100000; ++i)
        deep += "LIST OF ";
    deep += "REAL; END_ENTITY; ENTITY b; END_ENTITY; END_SCHEMA;";
    const SchemaFile f = readExpress(deep);
    ASSERT_FALSE(f.diagnostics.empty());
    // Only the first diagnostic is checked, as giving up inside such a text may bring further
    // ones.
    EXPECT_EQ(f.diagnostics.front().fault, ExpressFault::TooDeep);
    EXPECT_EQ(expressMessage(f.diagnostics.front()), "types nested more than 64 deep");
    ASSERT_EQ(f.schemas.size(), 1u);
    // The reader must find its way out of the deep type and go on to the next entity.
    EXPECT_TRUE(f.schemas.front().findEntity("b"));

    std::string parens = "SCHEMA s; ENTITY a SUPERTYPE OF (";
    for (int i = 0; i < 100000; ++i)
        parens += "(";
    // The parentheses are never closed, so the bound has to stop the reader before it looks for a
    // closing one.
    parens += "b; END_ENTITY; END_SCHEMA;";
    const SchemaFile g = readExpress(parens);
    ASSERT_FALSE(g.diagnostics.empty());
    EXPECT_EQ(g.diagnostics.front().fault, ExpressFault::TooDeep);
}

TEST(Express, KeepsTheFirstDiagnosticsAndCountsTheRest)
{
    std::string text = "SCHEMA s; ENTITY a; x : REAL; ";
    // Each '$' is one fault, so the text holds three times as many as are kept.
    for (std::size_t i = 0; i < 3 * kMaxExpressDiagnostics; ++i)
        text += "$";
    text += " END_ENTITY; END_SCHEMA;";
    const SchemaFile f = readExpress(text);
    // Counts every fault, kept or not. The closing diagnostic that tells how many are not shown is
    // not counted itself.
    EXPECT_EQ(f.errors, 3 * kMaxExpressDiagnostics);
    // One more than the limit, for that closing diagnostic.
    ASSERT_EQ(f.diagnostics.size(), kMaxExpressDiagnostics + 1);
    // The text before the first '$' is 30 bytes long, and columns start at 1. Each further '$'
    // lies one column on, so the last one kept is at 31 plus the limit less 1.
    EXPECT_EQ(f.diagnostics.front().place.column, 31u);
    EXPECT_EQ(f.diagnostics[kMaxExpressDiagnostics - 1].place.column,
              31u + kMaxExpressDiagnostics - 1);
    // Ties the test to a limit of 1000: 3000 faults less the 1000 kept leave 2000. If the constant
    // changes, this text has to change with it.
    EXPECT_EQ(expressMessage(f.diagnostics.back()), "2000 more faults not shown");
    EXPECT_TRUE(f.schemas.front().findEntity("a"));
}

TEST(Express, TheTextEndsAtANulByte)
{
    std::string text = "SCHEMA s; ENTITY a; END_ENTITY; END_SCHEMA;";
    // Added as a single character, because a string built from a literal would stop at the NUL.
    text += '\0';
    text += "ENTITY b;";
    const SchemaFile f = readExpress(text);
    // The 43 bytes before it put the NUL at column 44, and the 10 bytes are the NUL itself and the
    // 9 of 'ENTITY b;'. Had those been read, there would be a second diagnostic for text outside a
    // SCHEMA.
    EXPECT_EQ(diagnosticLines(f), "1:44 error: NUL byte: the text ends here, 10 bytes from here on "
                                  "not read\n");
    ASSERT_EQ(f.schemas.size(), 1u);
    EXPECT_EQ(f.schemas.front().entityCount(), 1u);
}

TEST(Express, LinesAndColumnsCountAsInRecordFiles)
{
    // CR LF and a lone CR end lines too; columns count bytes from 1.
    const SchemaFile f = readExpress(
        std::string("SCHEMA s;\r\nENTITY a;\rx : nothing;\r\n\tEND_ENTITY; END_SCHEMA;"));
    EXPECT_EQ(diagnosticLines(f), "3:5 error: nothing is not declared in schema s\n");
}

// Faults in the text become diagnostics, but a file that cannot be opened throws, so callers have
// to handle both ways.
TEST(Express, AFileThatCannotBeReadIsAnError)
{
    EXPECT_THROW(readExpressFile(schemaPath("no-such-schema.exp")), EFOpenError);
}

// README's table of a schema file's faults: a row for each fault with its message and severity,
// and no row for a fault the reader does not have.
TEST(Express, ReadmeTableIsTheFaultTable)
{
    const std::string readme = kelvornis::test::readFile(KELVORNIS_README);
    // The heading in the README is the anchor for this test, so its wording cannot change there
    // alone.
    const std::size_t at = readme.find("**Faults of a schema file.**");
    ASSERT_NE(at, std::string::npos);
    std::vector<std::pair<std::string, std::string>> rows; // message, severity
    std::istringstream lines(readme.substr(readme.find("\n|", at) + 1));
    std::string line;
    // The first line that does not start with '|' ends the table, so text between the rows would
    // cut it short.
    while (std::getline(lines, line) && line.starts_with("|")) {
        // The message lies between the first and the last backtick of the row, so it may contain
        // backticks itself.
        const std::size_t a = line.find('`');
        const std::size_t b = line.rfind('`');
        if (a == std::string::npos || a == b)
            continue; // the column names and the line below them
        // Looked for only after the closing backtick, so a '|' within the message is not taken for
        // the border of the cell.
        const std::size_t bar = line.find('|', b);
        std::string severity = line.substr(bar + 1);
        // Cuts the cell down to its first word: ' error | ...' becomes 'error'.
        severity.erase(0, severity.find_first_not_of(' '));
        severity.erase(severity.find_first_of(" |"));
        rows.emplace_back(line.substr(a + 1, b - a - 1), severity);
    }
    std::vector<std::pair<std::string, std::string>> faults;
    // Both lists are compared in order, so the rows of the README have to follow the order of
    // allExpressFaults().
    for (const ExpressFault fault : allExpressFaults()) {
        const ExpressFaultInfo &info = expressFaultInfo(fault);
        std::string message;
        for (std::size_t i = 0; i < info.message.size(); ++i) {
            // The README shows an ellipsis where the message has a place to fill in, so '{} has no
            // attribute {}' would read '… has no attribute …'. At the last character compare sees
            // only one and finds no match.
            if (info.message.compare(i, 2, "{}") == 0) {
                // The ellipsis is spelled as its UTF-8 bytes, so the match does not hang on the
                // encoding the compiler assumes for this source.
                message += "\xE2\x80\xA6"; // …
                // Passes over the '}', and the loop's own step passes over the '{'.
                ++i;
            } else {
                message += info.message[i];
            }
        }
        faults.emplace_back(message, info.severity == Severity::Error ? "error" : "warning");
    }
    // Comparing whole vectors catches a row that is missing, left over, out of order or of the
    // wrong severity.
    EXPECT_EQ(rows, faults);
}

} // namespace
