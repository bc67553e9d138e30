// Loading bytes into a line list: the split against the plain rules, and the list's invariants.

#include "core/document.h"
#include "core/exceptions.h"
#include "core/instanceindex.h"
#include "core/linelist.h"
#include "fuzz/common.h"
#include "model.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

using namespace kelvornis;

namespace {

// Lines defining first, first + 1, ... until the text has bytes bytes; each line ends in CR LF.
std::string filler(int first, std::size_t bytes, int &count)
{
    std::string text;
    count = 0;
    for (int i = first; text.size() < bytes; ++i, ++count) {
        text += '#';
        text += std::to_string(i);
        text += "=FILLER('a line of a big file, long enough to look like one',#";
        text += std::to_string(i + 1);
        text += ");\r\n";
    }
    return text;
}

// Texts from LoadOptions::parallelBytes on are split and indexed by two threads that meet near
// the middle. Lowered here, so that a text of a few KB takes that path: put the input in its
// middle, between an upper filler defining 1..N and a lower one defining N+1.., and check the lines
// around it, the line count, and lookups, against what the layout implies (a full top-down model
// would cost too much per run).
void checkBigText(const std::string &input)
{
    static int upperCount = 0;
    static int lowerCount = 0;
    static const std::string upper = filler(1, 6000, upperCount);
    static const std::string lower = filler(upperCount + 1, 6000, lowerCount);
    const auto n = static_cast<std::int64_t>(upperCount);
    const auto last = n + lowerCount; // the lower filler defines n + 1 .. last

    const auto document = Document::fromBytes(upper + input + lower, LoadOptions{8192, true});
    const SourceText &text = document->text();
    const std::size_t nul = input.find('\0');
    const bool ended = nul != std::string::npos; // the text ends inside the input
    const std::string head = ended ? input.substr(0, nul) : input;
    const bool joined = !head.empty() && head.back() != '\r' && head.back() != '\n' && !ended;
    const std::size_t inputLines = kfuzz::splitLines(head).size();
    // The lines from the input's first on: the input's, then the lower filler's first line
    // (joined to the input's last one when that had no terminator).
    const auto region
        = kfuzz::splitLines(ended ? head : head + lower.substr(0, lower.find('\n') + 1));
    const std::size_t regionStart = static_cast<std::size_t>(upperCount);
    const std::size_t lowerStart = regionStart + inputLines - (joined ? 1 : 0);

    FUZZ_CHECK(
        text.lineCount()
        == (ended ? regionStart + inputLines : lowerStart + static_cast<std::size_t>(lowerCount)));
    static const std::string upperLast = kfuzz::splitLines(upper).back();
    static const std::string lowerLast = kfuzz::splitLines(lower).back();
    FUZZ_CHECK(text.line(regionStart - 1) == upperLast);
    for (std::size_t i = 0; i < region.size() && regionStart + i < text.lineCount(); ++i)
        FUZZ_CHECK(text.line(regionStart + i) == region[i]);
    if (!ended)
        FUZZ_CHECK(text.line(text.lineCount() - 1) == lowerLast);

    // The numbers at the fillers' edges, and a bounded few that the input mentions.
    std::vector<std::int64_t> numbers{1, n, n + 1, n + 2, last, last + 1, 0, -1};
    for (const std::int32_t m : kfuzz::someNumbers(head, kfuzz::hashOf(input), 16))
        numbers.push_back(m);
    const InstanceIndex &index = document->index();
    for (const std::int64_t wide : numbers) {
        const auto number = static_cast<std::int32_t>(wide);
        std::optional<std::size_t> expected;
        if (number >= 1 && number <= n) {
            expected = static_cast<std::size_t>(number - 1); // the upper filler comes first
        } else {
            expected = kfuzz::firstDefiningLine(region, number);
            if (expected)
                *expected += regionStart;
            if (!expected && !ended && number > n && number <= last)
                expected = lowerStart + static_cast<std::size_t>(number - n - 1);
        }
        const auto hit = index.find(number);
        FUZZ_CHECK(hit.has_value() == expected.has_value());
        if (hit)
            FUZZ_CHECK(hit->line == *expected);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string bytes(reinterpret_cast<const char *>(data), size);
    const std::uint64_t hash = kfuzz::hashOf(bytes);
    const auto expected = kfuzz::splitLines(bytes);
    const auto document = Document::fromBytes(bytes);
    const SourceText &text = document->text();

    const std::string_view all = text.text();
    FUZZ_CHECK(all == std::string_view(bytes).substr(0, bytes.find('\0')));
    FUZZ_CHECK(text.byteSize() == size);
    FUZZ_CHECK(text.lineCount() == expected.size());
    FUZZ_CHECK(text.lineStart(0) == 0);
    FUZZ_CHECK(text.lineStart(text.lineCount()) == all.size());

    // Lines and their terminators, joined, give the text back; every terminator is one of the
    // three kinds, and only the last line may lack one.
    std::string joined;
    for (std::size_t i = 0; i < text.lineCount(); ++i) {
        const std::string_view line = text.line(i);
        FUZZ_CHECK(line == expected[i]);
        FUZZ_CHECK(line.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos);
        const std::uint64_t start = text.lineStart(i);
        const std::uint64_t next = text.lineStart(i + 1);
        FUZZ_CHECK(line.data() == all.data() + start);
        FUZZ_CHECK(next >= start + line.size());
        const std::string_view terminator
            = all.substr(start + line.size(), next - start - line.size());
        FUZZ_CHECK(terminator == "\r\n" || terminator == "\r" || terminator == "\n"
                   || (terminator.empty() && i + 1 == text.lineCount()));
        FUZZ_CHECK(text.lineAt(start) == i);
        if (next > start)
            FUZZ_CHECK(text.lineAt(next - 1) == i);
        joined += line;
        joined += terminator;
    }
    FUZZ_CHECK(joined == all);

    // The same lines through a list (every row by its pieces, some also copied out), and the
    // list-index error past both ends.
    LineList list;
    list.setSource(document);
    FUZZ_CHECK(list.count() == expected.size());
    for (std::size_t i = 0; i < list.count(); ++i) {
        FUZZ_CHECK(kfuzz::rowIs(list, static_cast<LineList::Row>(i), expected[i]));
        FUZZ_CHECK(list.lineLength(static_cast<LineList::Row>(i)) == expected[i].size());
    }
    for (const long long row : kfuzz::someRows(list.count(), hash))
        FUZZ_CHECK(list.line(row) == expected[static_cast<std::size_t>(row)]);
    for (const long long bad : {-1LL, static_cast<long long>(list.count())}) {
        try {
            list.line(bad);
            kfuzz::fail("line() outside the list did not fail", __FILE__, __LINE__);
        } catch (const EStringListError &e) {
            FUZZ_CHECK(e.index() == bad);
        }
    }

    // Records of consecutive lines pushed on top read as the lines joined.
    LineList stack;
    std::vector<std::string> model; // oldest first
    const std::size_t n = text.lineCount();
    for (std::size_t first = 0; first < n && model.size() < 64; first += 1 + first % 3) {
        const std::size_t last = std::min(n - 1, first + first % 4);
        stack.insertRecord(document, static_cast<LineNumber>(first), static_cast<LineNumber>(last));
        std::string record;
        for (std::size_t l = first; l <= last; ++l)
            record += expected[l];
        model.push_back(record);
        if (first % 5 == 0) {
            stack.insertBlank();
            model.emplace_back(" ");
        }
    }
    FUZZ_CHECK(stack.count() == model.size());
    for (std::size_t r = 0; r < stack.count(); ++r)
        FUZZ_CHECK(kfuzz::rowIs(stack, static_cast<LineList::Row>(r), model[model.size() - 1 - r]));
    for (const long long row : kfuzz::someRows(stack.count(), hash))
        FUZZ_CHECK(stack.line(row) == model[model.size() - 1 - static_cast<std::size_t>(row)]);

    // Inputs that start with this mark also go through the two-thread path of big texts;
    // libFuzzer learns the mark from the comparison. That path costs about ten times the rest of
    // a run (two threads started), and most of the corpus soon carries the mark: only one marked
    // input in 64, picked by its hash, takes it.
    if (size >= 2 && data[0] == 0xB1 && data[1] == 0x9C && (hash % 64 == 0 || kfuzz::everyPath))
        checkBigText(bytes.substr(2));
    return 0;
}
