// The record reader on every real file of the corpus: no error, as many records as the file has
// definitions, every reference resolved, the inverse exactly the transpose, lines as the window
// counts them, and the same tables from two threads as from one.

#include "steptest.h"

#include "core/instanceindex.h"
#include "step/read/bytesearch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>

using namespace kelvornis;
using namespace kelvornis::step;
using namespace kelvornis::step::test;

namespace {

std::vector<std::string> corpusFiles()
{
    return kelvornis::test::corpusParameters(KELVORNIS_CORPUS_DIR, {".stp", ".step", ".ifc"});
}

// The definitions "#digits blanks =" outside strings and comments, by a plain walk over the bytes.
std::size_t countDefinitions(std::string_view t)
{
    std::size_t count = 0;
    std::size_t i = 0;
    while (i < t.size()) {
        if (t[i] == '\'') {
            i = t.find('\'', i + 1);
            while (i != std::string_view::npos && i + 1 < t.size() && t[i + 1] == '\'')
                i = t.find('\'', i + 2);
            i = i == std::string_view::npos ? t.size() : i + 1;
        } else if (t.compare(i, 2, "/*") == 0) {
            const std::size_t end = t.find("*/", i + 2);
            i = end == std::string_view::npos ? t.size() : end + 2;
        } else if (t[i] == '#' && i + 1 < t.size()
                   && std::isdigit(static_cast<unsigned char>(t[i + 1]))) {
            std::size_t j = i + 1;
            while (j < t.size() && std::isdigit(static_cast<unsigned char>(t[j])))
                ++j;
            while (j < t.size() && std::isspace(static_cast<unsigned char>(t[j])))
                ++j;
            count += j < t.size() && t[j] == '=';
            i = j;
        } else {
            ++i;
        }
    }
    return count;
}

class Corpus : public kelvornis::test::CorpusFileTest
{};

TEST_P(Corpus, ReadsCompletelyAndConsistently)
{
    const std::string path = GetParam();
    const std::shared_ptr<const Document> document = Document::open(path);
    const SourceText *text = &document->text();
    ReadOptions options;
    options.fileBytes = std::filesystem::file_size(path);
    const Records r = Records::read(document, options);

    EXPECT_EQ(r.errorCount(), 0u) << ::testing::PrintToString(describeDiagnostics(r));
    EXPECT_EQ(r.size(), countDefinitions(text->text()));
    EXPECT_TRUE(r.header().hasName && r.header().hasSchema && !r.header().schemas.empty());

    // References: all resolve, in the order referencesIn finds them in the record's bytes.
    EXPECT_EQ(r.undefinedReferenceCount(), 0u);
    std::vector<std::vector<RecordIndex>> transpose(r.size());
    std::size_t references = 0;
    for (RecordIndex i = 0; i < r.size(); ++i) {
        const std::string_view source = r.source(i);
        ASSERT_EQ(source.front(), '#');
        ASSERT_EQ(source.back(), ';');
        ASSERT_EQ(r.find(RecordNumber(r.number(i).value())), i);
        const auto located = referencesIn(source);
        const auto refs = r.references(i);
        ASSERT_EQ(refs.size(), located.size()) << source;
        for (std::size_t k = 0; k < refs.size(); ++k) {
            ASSERT_NE(refs[k], kUndefined);
            ASSERT_EQ(r.number(refs[k]).value(), located[k].number) << source;
            transpose[refs[k]].push_back(i);
        }
        references += refs.size();
    }
    EXPECT_EQ(r.referenceCount(), references);
    for (RecordIndex i = 0; i < r.size(); ++i) {
        const auto by = r.referencedBy(i);
        ASSERT_EQ(std::vector<RecordIndex>(by.begin(), by.end()), transpose[i]) << i;
    }

    // Lines agree with the window's index, except where the window takes a definition inside a
    // comment (a record someone commented out) for the real one.
    const InstanceIndex &window = document->index();
    std::size_t commentedOut = 0;
    for (RecordIndex i = 0; i < r.size(); ++i) {
        const auto hit = window.find(static_cast<InstanceNumber>(r.number(i).value()));
        ASSERT_TRUE(hit.has_value());
        if (SourceLine(hit->line + 1) == r.line(i))
            continue;
        const std::uint64_t from = text->lineStart(hit->line);
        const std::string_view windowLine
            = text->text().substr(from, text->lineStart(hit->line + 1) - from);
        EXPECT_NE(windowLine.find("/*"), std::string_view::npos) << windowLine;
        ++commentedOut;
    }
    EXPECT_LT(commentedOut, 10u);
    for (RecordIndex i = 0; i < r.size(); i += 97) {
        const std::uint64_t lineStart = text->lineStart(r.line(i).value() - 1);
        EXPECT_EQ(lineStart + r.column(i) - 1, r.begin(i));
    }
}

// Two, three and seven threads, each starting near its share of the file, give exactly what one
// gives.
TEST_P(Corpus, ManyThreadsReadTheSame)
{
    const std::shared_ptr<const Document> document = Document::open(GetParam());
    ReadOptions one;
    one.threads = 1;
    const Records a = Records::read(document, one);
    for (const unsigned threads : {2u, 3u, 7u}) {
        ReadOptions many;
        many.threads = threads;
        const Records b = Records::read(document, many);
        EXPECT_EQ(b.threadsUsed(), threads); // every file splits at record boundaries
        ASSERT_EQ(describeRecords(a), describeRecords(b)) << threads << " threads";
        EXPECT_EQ(describeDiagnostics(a), describeDiagnostics(b)) << threads << " threads";
        EXPECT_EQ(a.warningCount(), b.warningCount());
        for (RecordIndex i = 0; i < a.size(); ++i) {
            ASSERT_EQ(a.begin(i), b.begin(i));
            ASSERT_EQ(a.end(i), b.end(i));
            const auto ia = a.referencedBy(i);
            const auto ib = b.referencedBy(i);
            ASSERT_TRUE(std::equal(ia.begin(), ia.end(), ib.begin(), ib.end()));
        }
    }
}

// Every byte-search path the processor runs reads the same tables (the diagnostics, too).
TEST_P(Corpus, EveryScanPathReadsTheSame)
{
    const std::shared_ptr<const Document> document = Document::open(GetParam());
    const detail::ScanPath best = detail::scanPath();
    const Records a = Records::read(document);
    for (const detail::ScanPath path : detail::availableScanPaths()) {
        ASSERT_TRUE(detail::setScanPath(path));
        const Records b = Records::read(document);
        detail::setScanPath(best);
        ASSERT_EQ(describeRecords(a), describeRecords(b)) << detail::scanPathName(path);
        EXPECT_EQ(describeDiagnostics(a), describeDiagnostics(b)) << detail::scanPathName(path);
    }
}

INSTANTIATE_TEST_SUITE_P(Files, Corpus, ::testing::ValuesIn(corpusFiles()),
                         [](const ::testing::TestParamInfo<std::string> &param) {
                             return kelvornis::test::fileTestName(param.param, true);
                         });

TEST(CorpusHeader, ArmStep)
{
    const Records r
        = Records::read(Document::open(std::string(KELVORNIS_CORPUS_DIR) + "/arm.step"));
    const Header &h = r.header();
    EXPECT_EQ(h.name, "arm.step");
    EXPECT_EQ(h.timeStamp, "2024-05-23T20:24:58-07:00");
    EXPECT_EQ(h.preprocessorVersion, "ST-DEVELOPER v20");
    EXPECT_EQ(h.originatingSystem, "Autodesk Translation Framework v12.20.1.177");
    EXPECT_EQ(h.schemas, std::vector<std::string>{"AUTOMOTIVE_DESIGN { 1 0 10303 214 3 1 1 }"});
    EXPECT_EQ(h.implementationLevel, "2;1");
    EXPECT_EQ(r.size(), 50359u);
}

} // namespace
