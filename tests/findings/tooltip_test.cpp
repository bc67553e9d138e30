// The tooltip of a line of the window's lists: the record on the line and its values by the
// schema's names, on a small file with the real AP214 schema.

#include "ui/recordtooltip.h"

#include "core/document.h"
#include "step/schema/schema.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

using namespace kelvornis;
using namespace kelvornis::step;

namespace {

// Checks two steps: finding the record on a line, then wording that record's values with the
// attribute names of a schema. Both work on the records parsed from this small text, which the
// fixture reads afresh for each test along with the schema. Lines count from 0 and the expected
// results depend on the line breaks here, so a line added or removed shifts the numbers in the
// first test.
const std::string kFile = "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION((''),'2;1');\n"
                          "FILE_NAME('','',(''),(''),'','','');\n"
                          "FILE_SCHEMA(('AUTOMOTIVE_DESIGN'));\nENDSEC;\nDATA;\n"      // lines 0-6
                          "#1=CARTESIAN_POINT('p\\X2\\00E9\\X0\\',\n  (0.,0.,1.5));\n" // 7-8
                          "/* a comment */\n"                                          // 9
                          "#2=(NAMED_UNIT(*) SI_UNIT($,.METRE.) NO_SUCH());\n"         // 10
                          "#3=VERTEX_POINT('',#1,#2);\n"                               // 11
                          "#4=DESCRIPTIVE_REPRESENTATION_ITEM('d','"
                          + std::string(200, 'x') + "');\nENDSEC;\nEND-ISO-10303-21;\n";

class ToolTip : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(std::filesystem::is_directory(KELVORNIS_SCHEMAS_DIR));
        m_file = schema::readExpressFile(std::string(KELVORNIS_SCHEMAS_DIR) + "/AP214E3_2010.exp");
        // A fatal failure here keeps the test body from running, so the tests may take schemas[0]
        // without checking.
        ASSERT_FALSE(m_file.schemas.empty());
    }
    const Records m_records = Records::read(Document::fromBytes(kFile), {});
    schema::SchemaFile m_file;
};

TEST_F(ToolTip, TheRecordOfALine)
{
    const std::pair<LineNumber, std::optional<RecordIndex>> cases[] = {
        {0, std::nullopt},
        {6, std::nullopt},
        {7, 0},
        {8, 0},
        {9, std::nullopt}, // a comment between records
        {10, 1},
        {12, 3},
        {13, std::nullopt},
    };
    for (const auto &[line, record] : cases)
        EXPECT_EQ(recordOnLine(m_records, line), record) << "line " << line;
}

TEST_F(ToolTip, TypeAndEachAttributeAsNameEqualsValue)
{
    const schema::Schema *s = &m_file.schemas[0];
    EXPECT_EQ(recordToolTip(m_records, 0, s, ""),
              "#1 CARTESIAN_POINT\nname = 'pé'\ncoordinates = (0.,0.,1.5)");
    // A record of several types gets a heading for each, and one the schema lacks does not stop
    // the others from being named.
    EXPECT_EQ(recordToolTip(m_records, 1, s, ""),
              "#2 (NAMED_UNIT SI_UNIT NO_SUCH)\nNAMED_UNIT:\n  dimensions = *\nSI_UNIT:\n"
              "  prefix = $\n  name = .METRE.\nNO_SUCH:\n"
              "  NO_SUCH ist im Schema AUTOMOTIVE_DESIGN nicht deklariert");
    // VERTEX_POINT takes two values, so the surplus third is shown by its position, counted from
    // 1.
    EXPECT_EQ(recordToolTip(m_records, 2, s, ""),
              "#3 VERTEX_POINT\nname = ''\nvertex_geometry = #1\n(Wert 3) = #2");
    // A long value cut short.
    const std::string long4 = recordToolTip(m_records, 3, s, "");
    // The opening quote counts towards the limit, leaving kMaxToolTipValue - 1 of the 200 x's; the
    // closing quote is cut off.
    EXPECT_EQ(long4, "#4 DESCRIPTIVE_REPRESENTATION_ITEM\nname = 'd'\ndescription = '"
                         + std::string(kMaxToolTipValue - 1, 'x') + "…");
    // Without the schema: why not.
    EXPECT_EQ(recordToolTip(m_records, 0, nullptr, "Schema AUTOMOTIVE_DESIGN nicht gefunden"),
              "#1 CARTESIAN_POINT\nSchema AUTOMOTIVE_DESIGN nicht gefunden");
}

} // namespace
