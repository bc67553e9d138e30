// Loading bytes into a line list: the split against the plain rules, and the list's invariants.

#include "core/exceptions.h"
#include "core/instanceindex.h"
#include "core/linelist.h"
#include "core/sourcetext.h"
#include "fuzz/model.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

using namespace kelvornis;

namespace {

// Half a megabyte of definitions, the same numbers in every copy.
std::string filler()
{
    std::string text;
    for (int i = 1; text.size() < 600'000; ++i) {
        text += '#';
        text += std::to_string(i);
        text += "=FILLER('a line of a big file, long enough to look like one',#";
        text += std::to_string(i + 1);
        text += ");\r\n";
    }
    return text;
}

// Texts from 1 MB on are split and indexed by two threads that meet near the middle: put the
// input there, between two copies of the filler, and check lines and lookups of the whole.
void checkBigText(const std::string &input)
{
    static const std::string padding = filler();
    const std::string bytes = padding + input + padding;
    const auto text = SourceText::fromBytes(bytes);
    const auto expected = kfuzz::splitLines(bytes);
    FUZZ_CHECK(text->lineCount() == expected.size());
    FUZZ_CHECK(text->text() == std::string_view(bytes).substr(0, bytes.find('\0')));
    for (std::size_t i = 0; i < expected.size(); ++i)
        FUZZ_CHECK(text->line(i) == expected[i]);

    std::vector<std::int32_t> numbers{1, 2, 5000, 9000, 9001, -1, 0};
    for (std::size_t pos = 0; pos < input.size() && numbers.size() < 24; ++pos) {
        if (input[pos] == '#') {
            if (const auto n = kfuzz::scanD(input, pos + 1))
                numbers.push_back(n->first);
        }
    }
    const InstanceIndex &index = text->index();
    for (const std::int32_t n : numbers) {
        const auto hit = index.find(n);
        const auto scanned = findDefiningLineByScan(*text, n);
        FUZZ_CHECK(hit.has_value() == scanned.has_value());
        if (hit)
            FUZZ_CHECK(hit->line == *scanned);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string bytes(reinterpret_cast<const char *>(data), size);
    const auto expected = kfuzz::splitLines(bytes);
    const auto text = SourceText::fromBytes(bytes);

    const std::string_view all = text->text();
    FUZZ_CHECK(all == std::string_view(bytes).substr(0, bytes.find('\0')));
    FUZZ_CHECK(text->byteSize() == size);
    FUZZ_CHECK(text->lineCount() == expected.size());
    FUZZ_CHECK(text->lineStart(0) == 0);
    FUZZ_CHECK(text->lineStart(text->lineCount()) == all.size());

    // Lines and their terminators, joined, give the text back; every terminator is one of the
    // three kinds, and only the last line may lack one.
    std::string joined;
    for (std::size_t i = 0; i < text->lineCount(); ++i) {
        const std::string_view line = text->line(i);
        FUZZ_CHECK(line == expected[i]);
        FUZZ_CHECK(line.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos);
        const std::uint64_t start = text->lineStart(i);
        const std::uint64_t next = text->lineStart(i + 1);
        FUZZ_CHECK(line.data() == all.data() + start);
        FUZZ_CHECK(next >= start + line.size());
        const std::string_view terminator
            = all.substr(start + line.size(), next - start - line.size());
        FUZZ_CHECK(terminator == "\r\n" || terminator == "\r" || terminator == "\n"
                   || (terminator.empty() && i + 1 == text->lineCount()));
        FUZZ_CHECK(text->lineAt(start) == i);
        if (next > start)
            FUZZ_CHECK(text->lineAt(next - 1) == i);
        joined += line;
        joined += terminator;
    }
    FUZZ_CHECK(joined == all);

    // The same lines through a list, and the list-index error past both ends.
    LineList list;
    list.setSource(text);
    FUZZ_CHECK(list.count() == expected.size());
    for (std::size_t i = 0; i < list.count(); ++i) {
        FUZZ_CHECK(list.line(static_cast<long long>(i)) == expected[i]);
        FUZZ_CHECK(list.lineLength(i) == expected[i].size());
    }
    for (const long long bad : {-1LL, static_cast<long long>(list.count())}) {
        try {
            list.line(bad);
            FUZZ_CHECK(!"line() outside the list did not fail");
        } catch (const EStringListError &e) {
            FUZZ_CHECK(e.message() == kfuzz::listIndexMessage(bad));
        }
    }

    // Records of consecutive lines pushed on top read as the lines joined.
    LineList stack;
    std::vector<std::string> model; // oldest first
    const std::size_t n = text->lineCount();
    for (std::size_t first = 0; first < n && model.size() < 64; first += 1 + first % 3) {
        const std::size_t last = std::min(n - 1, first + first % 4);
        stack.insertRecord(text, static_cast<LineNumber>(first), static_cast<LineNumber>(last));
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
        FUZZ_CHECK(stack.line(static_cast<long long>(r)) == model[model.size() - 1 - r]);

    // One input in eight also goes through the two-thread path of big texts.
    if (size > 0 && data[0] % 8 == 0)
        checkBigText(bytes);
    return 0;
}
