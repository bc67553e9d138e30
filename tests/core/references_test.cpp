/*
 * Pins down which numbers are read out of a record's text as references. One table of texts goes
 * through forEachReference and the plain model kfuzz::references, which must both give the listed
 * numbers in the same order, while scanDecimal is tested apart for where it leaves the position.
 */
#include "core/references.h"
#include "model.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace kelvornis;

namespace {

struct RefCase
{
    const char *name;
    // A '#' at position 0 is skipped, so "#7" gives nothing while " #5=A(#6);" gives 5 and 6.
    std::string text;
    // The low 32 bits of the number as written, read as signed: 4294967303 is 2^32 + 7 and gives
    // 7. This holds however many digits there are: 10^32 - 1 gives -1, as 10^32 is a multiple of
    // 2^32.
    std::vector<std::int32_t> pushed;
};

void PrintTo(const RefCase &c, std::ostream *os)
{
    *os << c.name;
}

class CollectTest : public testing::TestWithParam<RefCase>
{};

TEST_P(CollectTest, PushesEveryReferenceInTextOrder)
{
    std::vector<std::int32_t> pushed;
    forEachReference(GetParam().text, [&](std::int32_t n) { pushed.push_back(n); });
    EXPECT_EQ(pushed, GetParam().pushed);
    // The fuzz targets' plain model, held to the same answers: a mistake of its own would
    // otherwise show only as a difference the fuzzer blames on the reader.
    EXPECT_EQ(kfuzz::references(GetParam().text), GetParam().pushed);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, CollectTest,
    testing::Values(
        RefCase{"Face", "#10=ADVANCED_FACE('',(#11),#12,.T.);", {11, 12}},
        RefCase{"NoReference", "#10=CARTESIAN_POINT('',(0.,0.,0.));", {}},
        RefCase{"PositionZeroSkipped", "#7", {}}, RefCase{"Empty", "", {}},
        RefCase{"InsideString", "#5=A('x#7',#8);", {7, 8}},
        RefCase{"BlankAfterHash", "#5=A(# 12);", {12}},
        RefCase{"WhiteSpaceKinds", "#5=A(#\t\v\f\r\n12);", {12}},
        RefCase{"Negative", "#5=A(#-3);", {-3}}, RefCase{"Plus", "#5=A(#+4);", {4}},
        RefCase{"SignThenBlank", "#5=A(#- 3,#6);", {6}},
        RefCase{"HashWithoutNumber", "#5=A(#,#x,#8,#);", {8}},
        RefCase{"DoubleHash", "#5=A(##9);", {9}},
        RefCase{"OwnNumberAfterBlank", " #5=A(#6);", {5, 6}},
        RefCase{"ContinuationLine", "#9,#10);", {10}},
        RefCase{"Beyond64Bits", "#1=A(#18446744073709551615);", {-1}},
        RefCase{"Low32Bits", "#1=A(#4294967296,#4294967303,#2147483648);", {0, 7, -2147483647 - 1}},
        RefCase{"NegativeWraps", "#1=A(#-2147483649);", {2147483647}},
        RefCase{
            "BeyondThirtyTwoDigits",
            "#1=A(#100000000000000000000000000000000000000007,#99999999999999999999999999999999,"
            "#12345678901234567890123456789012345,#-100000000000000000000000000000000003);",
            {7, -1, -236789895, -3}},
        RefCase{"LeadingZeros", "#1=A(#007);", {7}}, RefCase{"HashAtEnd", "#1=A#", {}}),
    [](const testing::TestParamInfo<RefCase> &p) { return std::string(p.param.name); });

TEST(ScanDecimal, LeavesPositionAfterTheNumberOrUnchanged)
{
    // Reading starts behind the '#', passes over the blank and stops at the comma, index 4.
    std::size_t pos = 1;
    EXPECT_EQ(scanDecimal("# 42,", pos), 42);
    EXPECT_EQ(pos, 4u);
    pos = 1;
    // A sign without digits is no number, and pos stays in front of the sign.
    EXPECT_FALSE(scanDecimal("#-x", pos).has_value());
    EXPECT_EQ(pos, 1u);
}

} // namespace
