// compact's output read by Open CASCADE as the same model as its source: for every part of the
// corpus, the same number of solids, faces and edges, and the same volumes, with records merged,
// what nothing uses removed and the rest renumbered.

#include "geometry/kernelcensus.h"

#include "core/document.h"
#include "step/graph/compact.h"
#include "step/graph/structuralhash.h"
#include "step/read/records.h"

#include "gtestsupport.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <filesystem>
#include <string>

using namespace kelvornis;

namespace {

struct StringSink
{
    std::string text;
    void write(std::string_view s) { text.append(s); }
};

class CompactKernel : public ::testing::TestWithParam<const char *>
{};

TEST_P(CompactKernel, SameSolidsFacesEdgesAndVolumes)
{
    const std::string in = std::string(KELVORNIS_CORPUS_DIR) + "/" + GetParam();
    ASSERT_TRUE(test::isCorpusFile(in));
    const step::Records records = step::Records::read(Document::open(in));
    ASSERT_EQ(records.errorCount(), 0u) << "compact refuses files with errors";
    const step::StructuralHashes hashes = step::StructuralHashes::compute(records);
    step::CompactOptions options;
    options.dropUnreferenced = true;
    options.renumber = true;
    const step::CompactPlan plan = step::planCompaction(records, hashes, options);
    StringSink sink;
    step::writeCompacted(records, plan, sink);
    test::TempDir dir;
    const std::string out = dir.path("compacted.stp");
    test::writeFile(out, sink.text);

    const geometry::KernelCensus before = geometry::kernelCensus(in);
    const geometry::KernelCensus after = geometry::kernelCensus(out);
    if (before.faces == 0) // Open CASCADE before 7.7 reads no shape made of triangles only
        GTEST_SKIP() << "Open CASCADE reads no face from " << in;
    EXPECT_EQ(after.solids, before.solids);
    EXPECT_EQ(after.faces, before.faces);
    EXPECT_EQ(after.edges, before.edges);
    ASSERT_EQ(after.volumes.size(), before.volumes.size());
    for (std::size_t i = 0; i < before.volumes.size(); ++i) {
        // The same values in the same places: the kernel computes the same figures from them,
        // up to the order in which it meets shared geometry.
        EXPECT_NEAR(after.volumes[i], before.volumes[i], 1e-9 * std::abs(before.volumes[i]) + 1e-12)
            << "solid " << i;
    }
    RecordProperty("faces", static_cast<int>(before.faces));
    RecordProperty("merged", static_cast<int>(plan.merged));
    RecordProperty("removed", static_cast<int>(plan.droppedCount));
}

INSTANTIATE_TEST_SUITE_P(CorpusParts, CompactKernel,
                         ::testing::Values("4040_base_mount.step", "arm.step",
                                           "bug25045_ick_0433.stp", "bug31670_russian.stp",
                                           "bug33398.step", "linkrods.step",
                                           "nist_ftc_08_asme1_ap242-2.stp", "screw.step",
                                           "tr10_r0901_ec.stp", "trj5_d3-tc-214.stp"),
                         [](const auto &param) {
                             std::string name = param.param;
                             for (char &c : name) {
                                 if (!std::isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             }
                             return name;
                         });

} // namespace
