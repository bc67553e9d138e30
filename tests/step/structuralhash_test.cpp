// Structural hashes: the same content gives the same hash whatever the numbering, order and
// notation; any change of content, of what is referenced, or of a cycle's shape gives another.

#include "rewritten.h"
#include "step/graph/structuralhash.h"
#include "steptest.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace kelvornis::step::test {
namespace {

// The hash of the record numbered number.
std::uint64_t hashOf(const Records &records, const StructuralHashes &hashes, std::uint64_t number)
{
    // Hashes are kept by a record's index in its Records, so the number written in the text is
    // first looked up. The tests need this because the same record may stand at another index in
    // another text.
    const auto r = records.find(RecordNumber(number));
    EXPECT_TRUE(r.has_value()) << "#" << number;
    // A missing record has already failed the test above. Returning 0 lets the test run on without
    // reading an empty optional.
    return r ? hashes.of(*r) : 0;
}

// Two data section bodies and whether their records #1 must hash alike. The other records may
// differ in number and count, as in SelfReference, where only one side has a #7.
struct HashCase
{
    const char *name;
    const char *a; // records, #1 compared
    const char *b;
    // False demands different hashes, so a hash that ignored the changed part would fail the case.
    bool same;
    // Zero unless a row gives a fifth value. The same pair 1. and 1.0000001 must differ with 0
    // (RealChanged) and agree with 1e-6 (RealWithinTolerance).
    double tolerance = 0;
};

class HashPairs : public ::testing::TestWithParam<HashCase>
{};

TEST_P(HashPairs, RecordOneHashesAsExpected)
{
    const HashCase &c = GetParam();
    const Records a = readText(inData(c.a));
    const Records b = readText(inData(c.b));
    HashOptions options;
    // Both sides are hashed with one set of options, so a difference can only come from the texts.
    options.tolerance = c.tolerance;
    const StructuralHashes ha = StructuralHashes::compute(a, options);
    const StructuralHashes hb = StructuralHashes::compute(b, options);
    // Comparing the outcome of == with the flag lets one line check both the equal and the unequal
    // cases.
    EXPECT_EQ(hashOf(a, ha, 1) == hashOf(b, hb, 1), c.same);
}

// Most rows change one thing only, so a failing name points at the cause. In CycleEnteredElsewhere
// the cycle #1, #2, #3 becomes #1, #12, #5 and the leaf #4 becomes #6: the record types and their
// links are unchanged, but a reader going by number meets the C record before the B record. In
// CycleLength each record is an A that refers to an A, so only the number of records in the cycle,
// two against three, can tell them apart.
const HashCase kHashCases[] = {
    {"RealNotations", "#1=P('',(1.,0.5,-0.));", "#1=P('',(1.E0,5.0E-1,0.0));", true},
    {"RealChanged", "#1=P('',(1.,0.5));", "#1=P('',(1.0000001,0.5));", false},
    {"RealWithinTolerance", "#1=P('',(1.,0.5));", "#1=P('',(1.0000001,0.5));", true, 1e-6},
    {"RealBeyondTolerance", "#1=P('',(1.,0.5));", "#1=P('',(1.01,0.5));", false, 1e-6},
    {"IntegerIsNoReal", "#1=P(1);", "#1=P(1.);", false},
    {"StringsDecoded", "#1=P('caf\\X\\E9');", "#1=P('caf\\X2\\00E9\\X0\\');", true},
    {"StringChanged", "#1=P('a');", "#1=P('b');", false},
    {"EnumerationChanged", "#1=P(.T.);", "#1=P(.F.);", false},
    {"TypeChanged", "#1=P(1);", "#1=Q(1);", false},
    {"OmittedIsNoDerived", "#1=P($);", "#1=P(*);", false},
    {"ListShape", "#1=P(((1,2),3));", "#1=P((1,(2,3)));", false},
    {"TypedKeyword", "#1=P(LENGTH_MEASURE(1.));", "#1=P(AREA_MEASURE(1.));", false},
    {"ReferenceByContent", "#1=L(#2);#2=P(1.);", "#1=L(#9);#9=P(1.);", true},
    {"ReferencedChanged", "#1=L(#2);#2=P(1.);", "#1=L(#2);#2=P(2.);", false},
    {"ReferenceOrder", "#1=L((#2,#3));#2=P(1.);#3=P(2.);", "#1=L((#3,#2));#2=P(1.);#3=P(2.);",
     false},
    {"DeepChange", "#1=L(#2);#2=M(#3);#3=P(1.);", "#1=L(#2);#2=M(#3);#3=P(1.5);", false},
    {"ComplexInstance", "#1=(A(1)B(#2));#2=P(1.);", "#1=(A(1)B(#7));#7=P(1.);", true},
    {"ComplexPartsApart", "#1=(A(1)B(2));", "#1=(A(1,2)B());", false},
    // A cycle entered elsewhere by the numbering: the same record hashes the same.
    {"CycleEnteredElsewhere", "#1=A(#2);#2=B(#3);#3=C(#1,#4);#4=P(1.);",
     "#1=A(#12);#5=C(#1,#6);#6=P(1.);#12=B(#5);", true},
    {"CycleOutsideChanged", "#1=A(#2);#2=B(#1,#3);#3=P(1.);", "#1=A(#2);#2=B(#1,#3);#3=P(2.);",
     false},
    {"CycleLength", "#1=A(#2);#2=A(#1);", "#1=A(#2);#2=A(#3);#3=A(#1);", false},
    {"SelfReference", "#1=A(#1,1);", "#7=P(0);#1=A(#1,1);", true},
    {"SelfReferenceIsNoChain", "#1=A(#1);", "#1=A(#2);#2=A(#3);#3=A($);", false},
    // Written plainly on one side, with what only the tokenizer reads on the other: the same
    // content, the same hash.
    {"CommentsAndTabsAreBlanks", "#1=P('',(1.,2.5));", "#1=P('',/* c */(1.,\t2.5) );", true},
    {"LowerCaseEnumeration", "#1=P(.T.,.UNKNOWN.);", "#1=P(.t.,.Unknown.);", true},
    {"TextInUtf8OrEncoded", "#1=P('caf\xC3\xA9');", "#1=P('caf\\X2\\00E9\\X0\\');", true},
    {"ShortAndLongReals", "#1=P((0.3,150.,-2.5E-3,1.E22));",
     "#1=P((3.0000000000000000E-1,150.000000000000000000,-0.00250000000000000000,"
     "10000000000000000000000.000));",
     true},
    {"RealsBeyondTheShortPath", "#1=P((1.E-30,123456789.0123456789));",
     "#1=P((0.000000000000000000000000000001,1.234567890123456789E8));", true},
    {"SignedInteger", "#1=P(+5,-0);", "#1=P(5,0);", true},
    {"QuoteInString", "#1=P('it''s');", "#1=P('it\\X\\27s');", true},
};

// The row's name becomes part of the test's name, so it must be unique in the table and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, HashPairs, ::testing::ValuesIn(kHashCases),
                         [](const auto &c) { return std::string(c.param.name); });

// Records of the same content, met at different places, hash the same: the members of a cycle
// are told apart by where they stand, not by their numbers.
TEST(StructuralHash, CycleMembersDifferByPositionOnly)
{
    // Two cycles of two records each: #1 and #2 are both of type A, #3 is an A and #4 a B. #5
    // refers to the first cycle without being on it.
    const Records r = readText(inData("#1=A(#2);#2=A(#1);#3=A(#4);#4=B(#3);#5=L(#1,#2);"));
    const StructuralHashes h = StructuralHashes::compute(r);
    EXPECT_EQ(hashOf(r, h, 1), hashOf(r, h, 2)); // the same by symmetry
    EXPECT_NE(hashOf(r, h, 3), hashOf(r, h, 4));
    // Both are an A with one reference. They differ because the partner of #1 is an A and that of
    // #3 a B.
    EXPECT_NE(hashOf(r, h, 1), hashOf(r, h, 3));
    // #1 to #4 count. #5 does not, since nothing leads back to it.
    EXPECT_EQ(h.cyclicRecords(), 4u);
    // Own content ignores what is referenced.
    EXPECT_EQ(h.own(*r.find(RecordNumber(1))), h.own(*r.find(RecordNumber(3))));
}

TEST(StructuralHash, UndefinedReferencesAreOneUnknown)
{
    // #40 here and #41 below are defined nowhere, while #2 is the same in both texts.
    const Records a = readText(inData("#1=L(#2,#40);#2=P(1.);"));
    const Records b = readText(inData("#1=L(#2,#41);#2=P(1.);#3=L(#2,#2);"));
    const StructuralHashes ha = StructuralHashes::compute(a);
    const StructuralHashes hb = StructuralHashes::compute(b);
    EXPECT_EQ(hashOf(a, ha, 1), hashOf(b, hb, 1));
    // The undefined reference must still count as something: #1 has it where #3 has a second,
    // defined #2.
    EXPECT_NE(hashOf(b, hb, 1), hashOf(b, hb, 3));
}

TEST(StructuralHash, AttributesTellWhichValueDiffers)
{
    // The two texts differ only in the number inside #3, which #1 refers to as its third value.
    const Records a = readText(inData("#1=F('f',(#2),#3,.T.);#2=B(1);#3=S(1.);"));
    const Records b = readText(inData("#1=F('f',(#2),#3,.T.);#2=B(1);#3=S(2.);"));
    const StructuralHashes ha = StructuralHashes::compute(a);
    const StructuralHashes hb = StructuralHashes::compute(b);
    // One hash is expected for each value at the top level of #1: 'f', the list (#2), the
    // reference #3 and .T., so four. The list counts as one value.
    const auto x = attributeHashes(a, ha, *a.find(RecordNumber(1)));
    const auto y = attributeHashes(b, hb, *b.find(RecordNumber(1)));
    ASSERT_EQ(x.size(), 4u);
    ASSERT_EQ(y.size(), 4u);
    EXPECT_EQ(x[0], y[0]);
    EXPECT_EQ(x[1], y[1]);
    // The third value is written #3 in both texts. Its hash differs because it takes in the
    // content of the record referred to.
    EXPECT_NE(x[2], y[2]);
    EXPECT_EQ(x[3], y[3]);
}

class CorpusHashes : public kelvornis::test::CorpusFileTest
{};

// Every record of a renumbered, reversed and renoted copy hashes as its source record does, on
// one thread and on two.
TEST_P(CorpusHashes, RewrittenCopyKeepsEveryHash)
{
    const std::string source = kelvornis::test::requiredText(GetParam());
    const Records a = readText(source);
    // An empty file would pass every comparison below without comparing anything.
    ASSERT_GT(a.size(), 0u);
    const RewrittenText copy = rewritten(source, {true, true, true});
    // If the rewriting changed nothing, the file would only be compared with itself.
    ASSERT_NE(copy.text, source);
    const Records b = readText(copy.text);
    ASSERT_EQ(b.size(), a.size());
    // The counts are compared with each other and not with zero, so a corpus file may have errors
    // of its own.
    EXPECT_EQ(b.errorCount(), a.errorCount());
    HashOptions one;
    one.threads = 1;
    HashOptions two;
    two.threads = 2;
    const StructuralHashes ha = StructuralHashes::compute(a, one);
    const StructuralHashes hb = StructuralHashes::compute(b, two);
    // Makes sure that the second hashing really ran on two threads; otherwise equal hashes would
    // say nothing about threading.
    EXPECT_EQ(hb.threadsUsed(), 2u);
    std::size_t differing = 0;
    for (RecordIndex r = 0; r < a.size(); ++r) {
        // The copy's numbers are listed by source record index. The number is then looked up in
        // the copy, whose records stand in another order.
        const auto image = b.find(RecordNumber(copy.numbers[r]));
        ASSERT_TRUE(image.has_value());
        // Mismatches are counted here and checked once after the loop, so a broken hash gives one
        // failure with a total and not one for each record.
        differing += ha.of(r) != hb.of(*image);
    }
    EXPECT_EQ(differing, 0u);
    EXPECT_EQ(ha.cyclicRecords(), hb.cyclicRecords());
}

// Runs while the tests are registered, before the first one starts, and gives one test for each
// .stp or .step file listed.
std::vector<std::string> hashedFiles()
{
    return kelvornis::test::corpusParameters(KELVORNIS_CORPUS_DIR, {".stp", ".step"});
}

INSTANTIATE_TEST_SUITE_P(Files, CorpusHashes, ::testing::ValuesIn(hashedFiles()),
                         [](const auto &param) {
                             return kelvornis::test::fileTestName(param.param, true);
                         });

TEST(StructuralHash, CyclesOfTheCorpusFileAreFound)
{
    const Records r = readText(
        kelvornis::test::requiredText(std::string(KELVORNIS_CORPUS_DIR) + "/trj5_d3-tc-214.stp"));
    // A lower bound and not an exact count: the test asks only that cycles are found in a real
    // file, not just in the short texts above.
    EXPECT_GT(StructuralHashes::compute(r).cyclicRecords(), 8u);
}

} // namespace
} // namespace kelvornis::step::test
