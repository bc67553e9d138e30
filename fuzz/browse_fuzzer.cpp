// Opening a fuzzed file and running what the window offers on it: the four listings and a
// derived key, each with and without the geometry filter, and the expansion of a few lines from
// the source list and from the match list. Every result list, match list and message is compared
// with the plain top-down model; every lookup of a number the file mentions is compared with the
// top-down scan. A failure other than our own exceptions escapes and is reported by libFuzzer.

#include "core/exceptions.h"
#include "core/instanceindex.h"
#include "core/linelist.h"
#include "core/recordbrowser.h"
#include "model.h"
#include "scan.h"
#include "support.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

using namespace kelvornis;
using namespace kelvornis::test;

namespace {

// Small bounds keep an exponential fan-out cheap; the rules are the same at any bound. The result
// list's bound varies so that sometimes it, sometimes the visit limit, stops a walk first.
constexpr std::size_t kVisitLimit = 2000;

// The model keeps its lists oldest first; the core's read newest on top.
void checkSame(const LineList &list, const std::vector<std::string> &model)
{
    FUZZ_CHECK(list.count() == model.size());
    for (std::size_t i = 0; i < model.size(); ++i)
        FUZZ_CHECK(list.line(static_cast<long long>(i)) == model[model.size() - 1 - i]);
}

template<typename Work> std::string failureOf(Work &&work)
{
    try {
        work();
    } catch (const Exception &e) {
        const std::string message = e.message();
        FUZZ_CHECK(!message.empty());
        return message;
    }
    return {};
}

void checkIndex(const Document &document, const std::vector<std::string> &lines,
                kfuzz::Browser &model)
{
    std::vector<std::int32_t> numbers{0, -1, 1, INT32_MAX, INT32_MIN};
    for (const std::string &line : lines) {
        for (std::size_t pos = 0; pos < line.size(); ++pos) {
            if (line[pos] != '#')
                continue;
            if (const auto n = kfuzz::scanD(line, pos + 1))
                numbers.push_back(n->first);
        }
    }
    const InstanceIndex &index = document.index();
    for (const std::int32_t n : numbers) {
        const auto hit = index.find(n);
        const auto scanned = findDefiningLineByScan(document.text(), n);
        const auto expected = model.definingLine(n);
        FUZZ_CHECK(hit.has_value() == expected.has_value());
        FUZZ_CHECK(scanned.has_value() == expected.has_value());
        if (expected) {
            FUZZ_CHECK(hit->line == *expected);
            FUZZ_CHECK(*scanned == *expected);
            FUZZ_CHECK(hit->slot < index.slotCount());
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static TempDir dir;
    const std::string bytes(reinterpret_cast<const char *>(data), size);
    const std::string input = dir.path("in.stp");
    {
        std::ofstream out(input, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        FUZZ_CHECK(out.good());
    }

    LineList source;
    source.loadFromFile(input); // a regular file that exists: any failure here is a finding
    const std::vector<std::string> lines = kfuzz::splitLines(bytes);
    checkSame(source, {lines.rbegin(), lines.rend()});

    const std::size_t resultMax = 1000 + size % 7 * 300;
    kfuzz::Browser model(lines, resultMax, kVisitLimit);
    checkIndex(*source.document(), lines, model);

    LineList result;
    LineList matches;
    result.setMaxCount(resultMax);
    RecordBrowser browser(result, matches);
    browser.setSource(source.document());
    browser.setVisitLimit(kVisitLimit);

    std::vector<std::string> keys{"ADVANCED_FACE", "CYLINDRICAL_SURFACE", "CONICAL_SURFACE",
                                  "PLANE"};
    if (size > 0)
        keys.push_back(bytes.substr(size / 2, data[0] % 5));

    bool saved = false;
    for (const std::string &key : keys) {
        for (const bool geometry : {false, true}) {
            browser.setGeometryOnly(geometry);
            model.geometryOnly = geometry;
            const std::string failure = failureOf([&] { browser.listByKey(key); });
            FUZZ_CHECK(failure == model.list(key));
            checkSame(result, model.result);
            checkSame(matches, model.matches);
            if (failure.empty())
                FUZZ_CHECK(browser.PendingCount() == 0);

            if (!saved && !result.isEmpty()) {
                // "Speichern": every line top to bottom, each followed by CR LF.
                const std::string output = dir.path("out.txt");
                result.saveToFile(output);
                std::ifstream in(output, std::ios::binary);
                std::stringstream content;
                content << in.rdbuf();
                std::string want;
                for (auto it = model.result.rbegin(); it != model.result.rend(); ++it)
                    want += *it + "\r\n";
                FUZZ_CHECK(content.str() == want);
                saved = true;
            }

            // A click into the match list, first and last line.
            const std::vector<std::string> matchLines = linesOf(matches);
            for (const long long i : {0LL, static_cast<long long>(matchLines.size()) - 1}) {
                const std::string clicked = failureOf([&] { browser.expandLine(matches, i); });
                FUZZ_CHECK(clicked == model.expand(matchLines, i));
                checkSame(result, model.result);
            }
        }
    }

    // Clicks into the source list, also just outside it (no selection gives -1).
    const auto count = static_cast<long long>(lines.size());
    std::vector<long long> rows{-1, 0, count / 2, count - 1, count};
    if (size > 1)
        rows.push_back(count > 0 ? data[1] % count : 0);
    for (const bool geometry : {false, true}) {
        browser.setGeometryOnly(geometry);
        model.geometryOnly = geometry;
        for (const long long row : rows) {
            const std::string failure = failureOf([&] { browser.expandLine(source, row); });
            FUZZ_CHECK(failure == model.expand(lines, row));
            checkSame(result, model.result);
            if (failure.empty())
                FUZZ_CHECK(browser.PendingCount() == 0);
        }
    }
    return 0;
}
