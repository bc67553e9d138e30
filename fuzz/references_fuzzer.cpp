// Collecting references from one text: the fast scan against the plain "%d" rules and, for
// numbers that fit, against the C library's own sscanf.

#include "core/linelist.h"
#include "core/recordbrowser.h"
#include "core/references.h"
#include "model.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

using namespace kelvornis;

namespace {

// sscanf agrees with the low-32-bit rule while the number has at most nine significant digits.
void checkAgainstSscanf(std::string_view text, std::size_t hash, std::int32_t value)
{
    const std::string rest(text.substr(hash + 1, 64));
    std::size_t p = 0;
    while (p < rest.size() && kfuzz::isCSpace(rest[p]))
        ++p;
    if (p < rest.size() && (rest[p] == '+' || rest[p] == '-'))
        ++p;
    while (p < rest.size() && rest[p] == '0')
        ++p;
    std::size_t digits = 0;
    while (p + digits < rest.size() && rest[p + digits] >= '0' && rest[p + digits] <= '9')
        ++digits;
    if (digits > 9 || p + digits >= rest.size())
        return; // too long for int, or cut off by the 64-byte window
    int scanned = 0;
    FUZZ_CHECK(std::sscanf(rest.c_str(), "%d", &scanned) == 1);
    FUZZ_CHECK(scanned == value);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char *>(data), size);

    std::vector<std::int32_t> found;
    forEachReference(text, [&](std::int32_t n) { found.push_back(n); });
    const auto expected = kfuzz::references(text);
    FUZZ_CHECK(found == expected);

    // scanDecimal from every position: same value and same end position, pos untouched on failure.
    std::size_t sscanfChecks = 0;
    for (std::size_t start = 0; start <= size; ++start) {
        std::size_t pos = start;
        const auto got = scanDecimal(text, pos);
        const auto want = kfuzz::scanD(text, start);
        FUZZ_CHECK(got.has_value() == want.has_value());
        if (got) {
            FUZZ_CHECK(*got == want->first);
            FUZZ_CHECK(pos == want->second);
        } else {
            FUZZ_CHECK(pos == start);
        }
        if (got && start > 1 && text[start - 1] == '#'
            && text.find('\0', start) == std::string_view::npos && sscanfChecks++ < 32)
            checkAgainstSscanf(text, start - 1, *got);
    }

    // The browser's stack gets the same numbers, in text order, on top of what was there.
    LineList result;
    LineList matches;
    RecordBrowser browser(result, matches);
    browser.CollectReferences("#1=X(#42);");
    browser.CollectReferences(text);
    std::vector<std::int32_t> stack{42};
    stack.insert(stack.end(), expected.begin(), expected.end());
    FUZZ_CHECK(browser.PendingRefs() == stack);
    FUZZ_CHECK(browser.PendingCount() == stack.size());
    browser.beginWalk();
    FUZZ_CHECK(browser.PendingCount() == 0);
    return 0;
}
