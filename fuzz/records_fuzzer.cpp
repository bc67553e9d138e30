// The record reader on any bytes: its tables must hold together whatever the input. Spans lie
// inside the text, in order, each from a '#'; a lookup by a record's number finds a record with
// that number; references agree with a second, plain reading of each record's bytes; the inverse
// table is exactly the transpose; every diagnostic lies inside the text; and two threads read a
// big text exactly as one does.

#include "model.h"
#include "step/records.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

using namespace kelvornis;
using namespace kelvornis::step;

namespace {

void checkTables(const Records &r, std::size_t maxDiagnostics)
{
    const std::string_view text = r.text().text();
    std::uint64_t previousEnd = 0;
    std::vector<std::vector<RecordIndex>> transpose(r.size());
    std::size_t references = 0;
    std::size_t undefined = 0;
    for (RecordIndex i = 0; i < r.size(); ++i) {
        const std::uint64_t b = r.begin(i);
        const std::uint64_t e = r.end(i);
        FUZZ_CHECK(previousEnd <= b && b < e && e <= text.size());
        previousEnd = e;
        FUZZ_CHECK(text[b] == '#');
        FUZZ_CHECK(r.line(i) >= 1 && r.line(i) <= std::max<std::size_t>(1, r.text().lineCount()));
        FUZZ_CHECK(r.text().lineStart(r.line(i) - 1) + r.column(i) - 1 == b);
        FUZZ_CHECK(r.type(i) < r.typeCount());
        const auto found = r.find(r.number(i));
        FUZZ_CHECK(found.has_value() && *found <= i && r.number(*found) == r.number(i));

        const auto refs = r.references(i);
        const auto located = referencesIn(r.source(i));
        FUZZ_CHECK(refs.size() == located.size());
        for (std::size_t k = 0; k < refs.size(); ++k) {
            const std::optional<RecordIndex> target = r.find(located[k].number);
            FUZZ_CHECK(refs[k] == (target ? *target : kUndefined));
            if (refs[k] == kUndefined) {
                ++undefined;
                continue;
            }
            FUZZ_CHECK(refs[k] < r.size());
            transpose[refs[k]].push_back(i);
        }
        references += refs.size();
    }
    FUZZ_CHECK(r.referenceCount() == references);
    FUZZ_CHECK(r.undefinedReferenceCount() == undefined);
    for (RecordIndex i = 0; i < r.size(); ++i) {
        const auto by = r.referencedBy(i);
        FUZZ_CHECK(std::equal(by.begin(), by.end(), transpose[i].begin(), transpose[i].end()));
    }
    for (TypeId t = 0; t < r.typeCount(); ++t) {
        FUZZ_CHECK(!r.typeName(t).empty());
        for (const TypeId part : r.typeParts(t))
            FUZZ_CHECK(part < r.typeCount() && r.typeParts(part).empty());
    }

    FUZZ_CHECK(r.diagnostics().size() <= maxDiagnostics);
    FUZZ_CHECK(r.diagnostics().size() <= r.errorCount() + r.warningCount());
    std::uint64_t previous = 0;
    for (const Diagnostic &d : r.diagnostics()) {
        FUZZ_CHECK(d.offset <= text.size() && d.offset >= previous);
        previous = d.offset;
        FUZZ_CHECK(d.line >= 1 && d.column >= 1 && !d.message.empty());
        FUZZ_CHECK(r.text().lineStart(d.line - 1) + d.column - 1 == d.offset);
    }
    const CycleReport cycles = findReferenceCycles(r, maxDiagnostics);
    FUZZ_CHECK(cycles.diagnostics.size() <= std::min(cycles.count, maxDiagnostics));
    for (const Diagnostic &d : cycles.diagnostics)
        FUZZ_CHECK(d.offset < text.size() && d.severity == Severity::Warning);
}

// Records of a big text, defining first, first + 1, ...: the input goes between two of them.
std::string filler(int first, std::size_t bytes)
{
    std::string text;
    for (int i = first; text.size() < bytes; ++i) {
        text += '#' + std::to_string(i) + "=FILLER('a record of a big file',(#"
                + std::to_string(i + 1) + ",$),.T.);\n";
    }
    return text;
}

void checkSameTables(const Records &a, const Records &b)
{
    FUZZ_CHECK(a.size() == b.size());
    for (RecordIndex i = 0; i < a.size(); ++i) {
        FUZZ_CHECK(a.begin(i) == b.begin(i) && a.end(i) == b.end(i));
        FUZZ_CHECK(a.typeName(a.type(i)) == b.typeName(b.type(i)));
        const auto ra = a.references(i);
        const auto rb = b.references(i);
        FUZZ_CHECK(std::equal(ra.begin(), ra.end(), rb.begin(), rb.end()));
    }
    FUZZ_CHECK(a.errorCount() == b.errorCount() && a.warningCount() == b.warningCount());
    FUZZ_CHECK(a.diagnostics().size() == b.diagnostics().size());
    for (std::size_t k = 0; k < a.diagnostics().size(); ++k) {
        FUZZ_CHECK(a.diagnostics()[k].offset == b.diagnostics()[k].offset);
        FUZZ_CHECK(a.diagnostics()[k].message == b.diagnostics()[k].message);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string bytes(reinterpret_cast<const char *>(data), size);
    ReadOptions options;
    options.maxDiagnostics = 20;
    options.threads = 1;
    options.fileBytes = size;
    const Records one = Records::read(Document::fromBytes(bytes), options);
    checkTables(one, options.maxDiagnostics);

    // One input in eight also in the middle of a big text, read by one thread and by two.
    std::uint32_t hash = 2166136261u;
    for (const char c : bytes)
        hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
    if (hash % 8 == 0) {
        static const std::string upper
            = "ISO-10303-21;\nHEADER;\nENDSEC;\nDATA;\n" + filler(1, 3000);
        static const std::string lower = filler(100000, 3000) + "ENDSEC;\nEND-ISO-10303-21;\n";
        const auto text = Document::fromBytes(upper + bytes + "\n" + lower);
        options.fileBytes = 0;
        const Records alone = Records::read(text, options);
        options.threads = 2;
        const Records split = Records::read(text, options);
        checkTables(split, options.maxDiagnostics);
        checkSameTables(alone, split);
    }
    return 0;
}
