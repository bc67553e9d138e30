// kelvornis-cli props end to end: what it prints (text and JSON), which properties #id selects,
// the verdicts of --validate and the exit codes.

#include "gtestsupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace kelvornis::test;

namespace {

const std::string kData = KELVORNIS_TEST_DATA_DIR;

// The search resumes one character after each hit, so overlapping hits count too: "aa" is found
// twice in "aaa". The word must not be empty, since that would match at each position.
std::size_t count(const std::string &text, const std::string &word)
{
    std::size_t n = 0;
    for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1))
        ++n;
    return n;
}

TEST(CliProps, ListsPropertiesWithValuesAndUnits)
{
    const ProcessRun r = runCli({"props", kData + "/props/wrong_volume.stp"});
    EXPECT_EQ(r.exitCode, 0) << r.err; // nothing is checked without --validate
    EXPECT_EQ(r.err, "");
    // Each entry is searched for by itself, so the order of the entries is not checked. Adjacent
    // literals join into one text: the first entry is three output lines that must follow each
    // other directly.
    for (const char *line : {
             "#310 PROPERTY_DEFINITION 'geometric validation property' 'volume of P-1' for #212"
             " P-1 'Block' [geometric validation]\n"
             "  #312 REPRESENTATION 'volume' (mm)\n"
             "    #313 MEASURE_REPRESENTATION_ITEM 'volume measure': VOLUME_MEASURE 9000 mm^3"
             " [volume]\n",
             "    #323 MEASURE_REPRESENTATION_ITEM 'surface area measure': AREA_MEASURE 28 cm^2"
             " [surface area]\n",
             "    #344 CARTESIAN_POINT 'bounding box corner point': (5 -10 10) mm [bounding box]\n",
             "    #413 DESCRIPTIVE_REPRESENTATION_ITEM 'supplier': 'Werk 2'\n",
             "material #430 'AlMg3' for #212 P-1 'Block'\n",
             "document #442 #441 DRW-1 'block drawing' (drawing) for #212 P-1 'Block'\n",
         })
        EXPECT_NE(r.out.find(line), std::string::npos) << line << "\nin:\n" << r.out;
    EXPECT_TRUE(r.out.ends_with("9 properties (6 validation), 1 material, 1 document reference\n"))
        << r.out;
}

TEST(CliProps, ValidateJudgesEachValueAndFailsOnADisagreement)
{
#ifdef _WIN32
    // The macro returns from the test, so nothing below runs on Windows, though it must still
    // compile there.
    GTEST_SKIP() << "--validate needs Open CASCADE, which the Windows build is made without";
#endif
    const ProcessRun good = runCli({"props", "--validate", kData + "/props/part.stp"});
    EXPECT_EQ(good.exitCode, 0) << good.err;
    // The colon and space in front keep ": disagrees" from being counted as an agreement.
    EXPECT_EQ(count(good.out, ": agrees\n"), 8u) << good.out;
    // The expected text stops before the difference itself, so a small numerical error in the
    // computed volume does not fail the test.
    EXPECT_NE(good.out.find("volume #363 of #222 A-1 'Stack': stated 16000 mm^3, computed 16000"
                            " mm^3, difference "),
              std::string::npos)
        << good.out;

    const ProcessRun bad = runCli({"props", "--validate", kData + "/props/wrong_volume.stp"});
    EXPECT_EQ(bad.exitCode, 1);
    // The tolerance follows from the stated value: 0.1% of 9000 is 9. The difference of 9000 -
    // 8000 = 1000 is far above that, hence the verdict.
    EXPECT_NE(bad.out.find("volume #313 of #212 P-1 'Block': stated 9000 mm^3, computed 8000"
                           " mm^3, difference 1000, tolerance 9 (0.1% of the value):"
                           " disagrees\n"),
              std::string::npos)
        << bad.out;
    // The counts add up to the total, 7 + 1 + 0 = 8, and a single disagreement is enough for exit
    // 1.
    EXPECT_TRUE(bad.out.ends_with("; 8 validation values: 7 agree, 1 disagrees, 0 not checked\n"))
        << bad.out;

    const ProcessRun json
        = runCli({"props", "--validate", "--json", kData + "/props/wrong_volume.stp"});
    EXPECT_EQ(json.exitCode, 1);
    const auto j = nlohmann::json::parse(json.out);
    // This has to be an ASSERT: j is const, and the const operator[] of nlohmann::json does not
    // check that an element exists, so the lines below may only run once the size is known.
    ASSERT_EQ(j["validation"].size(), 8u);
    const auto &v = j["validation"][0];
    EXPECT_EQ(v["item"], 313);
    EXPECT_EQ(v["quantity"], "volume");
    // The stated value is an array even when it holds a single number.
    EXPECT_EQ(v["stated"], nlohmann::json::array({9000.0}));
    EXPECT_EQ(v["agrees"], false);
    EXPECT_EQ(v["tolerance_rule"], "0.1% of the value");
    EXPECT_EQ(j["validation"][1]["unit"], "cm^2");
    EXPECT_EQ(j["validation"][1]["agrees"], true);
    // Without --validate nothing is judged.
    const ProcessRun plain = runCli({"props", "--json", kData + "/props/wrong_volume.stp"});
    // The parsed object is not const here, so operator[] adds a null for a key that is absent. The
    // check therefore holds both for a missing "validation" and for one written as null.
    EXPECT_EQ(nlohmann::json::parse(plain.out)["validation"], nullptr);
}

TEST(CliProps, AnIdSelectsTheProductsProperties)
{
    struct Case
    {
        const char *id;
        const char *summary;
    };
    // The block by its product, definition, shape definition and shape representation; the
    // stack; a property itself.
    const Case cases[] = {
        {"#210", "7 properties (4 validation), 1 material, 1 document reference\n"},
        {"212", "7 properties (4 validation), 1 material, 1 document reference\n"},
        {"#213", "7 properties (4 validation), 1 material, 1 document reference\n"},
        {"#156", "7 properties (4 validation), 1 material, 1 document reference\n"},
        {"#222", "2 properties (2 validation), 0 materials, 0 document references\n"},
        {"#313", "0 properties (0 validation), 0 materials, 0 document references\n"},
    };
    for (const Case &c : cases) {
        const ProcessRun r = runCli({"props", kData + "/props/part.stp", c.id});
        // Selecting nothing is no error: #313 is defined in the file, so it gives a summary of
        // zeros and exit 0, unlike the undefined #9999 in the next test.
        EXPECT_EQ(r.exitCode, 0) << c.id << r.err;
        EXPECT_TRUE(r.out.ends_with(c.summary)) << c.id << "\n" << r.out;
    }
}

TEST(CliProps, BadArgumentsAreSaid)
{
    const ProcessRun undefined = runCli({"props", kData + "/props/part.stp", "#9999"});
    EXPECT_EQ(undefined.exitCode, 1);
    EXPECT_EQ(undefined.err,
              "kelvornis-cli: #9999 is not defined in " + kData + "/props/part.stp\n");
    const ProcessRun malformed = runCli({"props", kData + "/props/part.stp", "12abc"});
    // A malformed number is a usage error, exit 2, while a well-formed one that the file does not
    // define gives 1.
    EXPECT_EQ(malformed.exitCode, 2);
    EXPECT_NE(malformed.err.find("'12abc' is not an instance number"), std::string::npos)
        << malformed.err;
    const ProcessRun missing = runCli({"props", kData + "/props/none.stp"});
    // A file that cannot be opened gives 1 here but 2 for diff, where 1 already means that the
    // files differ.
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_NE(missing.err.find("No such file or directory"), std::string::npos) << missing.err;
}

} // namespace
