// Validation properties against the geometry: the figures of placed solids by Open CASCADE and
// of the file's own triangles, and each validation value judged with its tolerance, on the
// fixtures and on the corpus files that carry such values.

#include "geometry/validation.h"
#include "gtestsupport.h"

#include "core/document.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>

using namespace kelvornis;
using namespace kelvornis::geometry;

namespace {

step::Records readFile(const std::string &path)
{
    return step::Records::read(Document::fromBytes(test::requiredText(path)));
}

struct Checked
{
    step::Records records;
    step::ProductStructure structure;
    step::PropertyReport report;
    std::vector<ValidationCheck> checks;
};

Checked validate(const std::string &path)
{
    Checked c{readFile(path), {}, {}, {}};
    c.structure = step::readProductStructure(c.records);
    c.report = step::readProperties(c.records, c.structure);
    c.checks = validateProperties(c.records, c.structure, c.report);
    return c;
}

std::uint64_t num(const step::Records &r, step::RecordIndex i)
{
    return r.number(i).value();
}

TEST(Validation, FiguresOfAPlacedBlock)
{
    const step::Records r = readFile(std::string(KELVORNIS_PROPS_DATA) + "/part.stp");
    const step::RecordIndex solid = *r.find(step::RecordNumber(150));
    // Turned a quarter about z and moved: x' = -y + 100, y' = x, z' = z + 1.
    const step::Matrix4 turn{0, -1, 0, 100, 1, 0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 1};
    const Figures f = figuresOf(r, {{solid, turn}});
    ASSERT_TRUE(f.ok) << f.problem;
    EXPECT_TRUE(f.hasVolume);
    EXPECT_NEAR(f.volume, 8000, 1e-6);
    EXPECT_NEAR(f.area, 2800, 1e-6);
    const std::array<double, 3> centroid{100, 25, 6}, min{90, 5, 1}, max{110, 45, 11};
    for (std::size_t k = 0; k < 3; ++k) {
        EXPECT_NEAR(f.centroid[k], centroid[k], 1e-6) << k;
        EXPECT_NEAR(f.min[k], min[k], 1e-6) << k;
        EXPECT_NEAR(f.max[k], max[k], 1e-6) << k;
    }
    // Three of it in one place (a quantified use): three times the volume and area, the same
    // centre and box; past the limit of items nothing is computed.
    const Figures three = figuresOf(r, {{solid, step::kIdentity, 3}});
    ASSERT_TRUE(three.ok) << three.problem;
    EXPECT_NEAR(three.volume, 24000, 1e-6);
    EXPECT_NEAR(three.area, 8400, 1e-6);
    EXPECT_NEAR(three.centroid[0], 25, 1e-9);
    EXPECT_NEAR(three.max[2], 10, 1e-9);
    const Figures many = figuresOf(r, std::vector<PlacedItem>(kMaxPlacedItems + 1, {solid}));
    EXPECT_FALSE(many.ok);
    EXPECT_NE(many.problem.find("more than"), std::string::npos) << many.problem;
    // Nothing to compute from, and a record that is no geometry: said, not thrown.
    EXPECT_FALSE(figuresOf(r, {}).ok);
    const Figures none = figuresOf(r, {{*r.find(step::RecordNumber(210)), step::kIdentity}});
    EXPECT_FALSE(none.ok);
    EXPECT_NE(none.problem, "");
}

TEST(Validation, FixturesAgreeOrNot)
{
    struct Case
    {
        const char *file;
        std::uint64_t item;
        bool agrees;
        std::vector<double> computed;
    };
    const Case cases[] = {
        {"part.stp", 313, true, {8000}},
        {"part.stp", 323, true, {2800}},
        {"part.stp", 333, true, {25, 0, 5}},
        {"part.stp", 343, true, {5, -10, 0, 45, 10, 10}},
        {"part.stp", 353, true, {2}},
        // the stack: its two blocks placed by the tree
        {"part.stp", 363, true, {16000}},
        {"part.stp", 364, true, {25, 0, 15}},
        {"part.stp", 365, true, {5, -10, 0, 45, 10, 30}},
        {"wrong_volume.stp", 313, false, {8000}},
        // in square centimetres
        {"wrong_volume.stp", 323, true, {28}},
        // points in a context of inches, the solid in millimetres
        {"inch_points.stp", 333, true, {25 / 25.4, 0, 5 / 25.4}},
        {"inch_points.stp", 343, true, {5 / 25.4, -10 / 25.4, 0, 45 / 25.4, 10 / 25.4, 10 / 25.4}},
    };
    std::map<std::string, Checked> files;
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.file) + " #" + std::to_string(c.item));
        auto hit = files.find(c.file);
        if (hit == files.end())
            hit = files.emplace(c.file, validate(std::string(KELVORNIS_PROPS_DATA) + "/" + c.file))
                      .first;
        const Checked &v = hit->second;
        const ValidationCheck *check = nullptr;
        for (const ValidationCheck &k : v.checks) {
            if (k.item != step::kUndefined && num(v.records, k.item) == c.item)
                check = &k;
        }
        ASSERT_NE(check, nullptr);
        EXPECT_TRUE(check->checked) << check->problem;
        EXPECT_EQ(check->agrees, c.agrees);
        ASSERT_EQ(check->computed.size(), c.computed.size());
        for (std::size_t k = 0; k < c.computed.size(); ++k)
            EXPECT_NEAR(check->computed[k], c.computed[k], 1e-6) << k;
        if (check->quantity != step::Quantity::NumberOfChildren) {
            EXPECT_GT(check->tolerance, 0.0);
        }
    }
    EXPECT_EQ(files.at("part.stp").checks.size(), 8u);
    const ValidationCheck &wrong = *std::find_if(
        files.at("wrong_volume.stp").checks.begin(), files.at("wrong_volume.stp").checks.end(),
        [](const ValidationCheck &k) { return k.quantity == step::Quantity::Volume; });
    EXPECT_DOUBLE_EQ(wrong.stated[0], 9000);
    EXPECT_NEAR(wrong.difference, 1000, 1e-6);
    EXPECT_DOUBLE_EQ(wrong.tolerance, 9); // 0.1% of what is stated
}

// The corpus files with validation values: each is judged (none left unchecked) and, as their
// exporters computed them from the same geometry, agrees.
TEST(Validation, CorpusValuesAreEachJudged)
{
    const std::string corpus = KELVORNIS_CORPUS_DIR;
    struct Case
    {
        const char *file;
        std::size_t values;
    };
    const Case cases[] = {{"nist_ftc_08_asme1_ap242-2.stp", 7}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        ASSERT_TRUE(kelvornis::test::isCorpusFile(corpus + "/" + c.file));
        const Checked v = validate(corpus + "/" + c.file);
        EXPECT_EQ(v.checks.size(), c.values);
        for (const ValidationCheck &k : v.checks) {
            SCOPED_TRACE("#" + std::to_string(num(v.records, k.item)));
            EXPECT_TRUE(k.checked) << k.problem;
            EXPECT_TRUE(k.agrees) << k.difference << " > " << k.tolerance;
        }
    }
    // The files that carry none give none.
    for (const char *file : {"arm.step", "trj5_d3-tc-214.stp", "4040_base_mount.step"}) {
        ASSERT_TRUE(kelvornis::test::isCorpusFile(corpus + "/" + file));
        EXPECT_TRUE(validate(corpus + "/" + file).checks.empty()) << file;
    }
}

} // namespace
