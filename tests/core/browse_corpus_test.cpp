// Real files written by CAD systems: the index against the top-down scan, and every listing.

#include "core/exceptions.h"
#include "core/instanceindex.h"
#include "core/recordbrowser.h"
#include "core/references.h"
#include "gtestsupport.h"
#include "scan.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <random>
#include <set>

using namespace kelvornis;
using namespace kelvornis::test;

namespace {

// The corpus (or, when it is missing, its directory, which fails each test naming it), then the
// examples.
std::vector<std::string> corpusFiles()
{
    const std::vector<std::string> extensions{".stp", ".step", ".ifc"};
    std::vector<std::string> files = corpusParameters(KELVORNIS_CORPUS_DIR, extensions);
    for (const std::string &example : filesIn(KELVORNIS_EXAMPLES_DIR, extensions))
        files.push_back(example);
    std::sort(files.begin(), files.end());
    return files;
}

// The first line, from the top, on which "#n=" or "#n =" starts at some '#': read forwards from
// every '#'.
std::map<InstanceNumber, LineNumber> definitionsReadForwards(const SourceText &text)
{
    std::map<InstanceNumber, LineNumber> first;
    for (std::size_t i = 0; i < text.lineCount(); ++i) {
        const std::string_view line = text.line(i);
        for (std::size_t p = line.find('#'); p != std::string_view::npos;
             p = line.find('#', p + 1)) {
            std::size_t q = p + 1;
            const bool negative = q < line.size() && line[q] == '-';
            q += negative;
            const std::size_t digits = q;
            while (q < line.size() && line[q] >= '0' && line[q] <= '9')
                ++q;
            const std::size_t numberEnd = q;
            while (q < line.size() && (line[q] == ' ' || line[q] == '\t'))
                ++q;
            if (numberEnd == digits || q >= line.size() || line[q] != '=')
                continue;
            const std::string number(line.substr(p + 1, numberEnd - p - 1));
            const long long value = std::stoll(number.size() > 12 ? "99999999999" : number);
            if (value < INT32_MIN || value > INT32_MAX)
                continue;
            if (std::to_string(value) != number)
                continue; // leading zeros, "-0": not how "#%d=" writes a number
            first.emplace(static_cast<InstanceNumber>(value), static_cast<LineNumber>(i));
        }
    }
    return first;
}

class CorpusTest : public CorpusFileTest
{};

TEST_P(CorpusTest, IndexGivesTheLineOfTheTopDownScan)
{
    const auto text = Document::open(GetParam());
    const InstanceIndex &index = text->index();
    const auto forwards = definitionsReadForwards(text->text());

    std::set<InstanceNumber> referenced;
    for (std::size_t i = 0; i < text->text().lineCount(); ++i)
        forEachReference(text->text().line(i), [&](InstanceNumber n) { referenced.insert(n); });
    for (const auto &[n, line] : forwards)
        referenced.insert(n);
    ASSERT_FALSE(referenced.empty());

    for (const InstanceNumber n : referenced) {
        const auto hit = index.find(n);
        const auto it = forwards.find(n);
        ASSERT_EQ(hit.has_value(), it != forwards.end()) << "#" << n;
        if (hit) {
            ASSERT_EQ(hit->line, it->second) << "#" << n;
        }
    }
    // The literal scan, on a sample (it costs a pass per number).
    std::vector<InstanceNumber> sample(referenced.begin(), referenced.end());
    std::shuffle(sample.begin(), sample.end(), std::mt19937(42));
    sample.resize(std::min<std::size_t>(sample.size(), 150));
    for (const InstanceNumber n : sample) {
        const auto hit = index.find(n);
        const auto scanned = findDefiningLineByScan(text->text(), n);
        ASSERT_EQ(hit.has_value(), scanned.has_value()) << "#" << n;
        if (hit) {
            ASSERT_EQ(hit->line, *scanned) << "#" << n;
        }
    }
}

TEST_P(CorpusTest, EveryListingEnds)
{
    LineList source, result, matches;
    source.loadFromFile(GetParam());
    RecordBrowser browser(result, matches);
    browser.setSource(source.document());
    for (const bool geometryOnly : {false, true}) {
        browser.setGeometryOnly(geometryOnly);
        for (const char *key :
             {"ADVANCED_FACE", "CYLINDRICAL_SURFACE", "CONICAL_SURFACE", "PLANE"}) {
            std::size_t expected = 0;
            for (std::size_t i = 0; i < source.count(); ++i)
                expected += source.document()->text().line(i).find(key) != std::string_view::npos;
            try {
                browser.listByKey(key);
                EXPECT_EQ(matches.count(), expected) << key;
            } catch (const Exception &e) {
                // Allowed only as the file's own fault: a record that never ends.
                EXPECT_NE(dynamic_cast<const EStringListError *>(&e), nullptr) << e.message();
            }
            EXPECT_EQ(browser.PendingCount(), 0u);
        }
    }
}

// Every file of the corpus defines each instance it references, whichever layout its writer
// uses ("#12=" or "#12 = "): no listing may show an "error" line.
TEST_P(CorpusTest, EveryReferencedInstanceIsFound)
{
    LineList source, result, matches;
    source.loadFromFile(GetParam());
    RecordBrowser browser(result, matches);
    browser.setSource(source.document());
    browser.listByKey("ADVANCED_FACE");
    for (std::size_t i = 0; i < result.count(); ++i)
        ASSERT_NE(result.line(static_cast<long long>(i)), "error") << "row " << i;
}

INSTANTIATE_TEST_SUITE_P(Files, CorpusTest, testing::ValuesIn(corpusFiles()),
                         [](const testing::TestParamInfo<std::string> &p) {
                             return fileTestName(p.param);
                         });

} // namespace
