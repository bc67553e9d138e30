// Opening a fuzzed file and running what the window offers on it: listings by key, with and
// without the geometry filter, the expansion of lines from the source list and from the match
// list, and saving the result list. Every result list, match list and message is compared with
// the plain top-down model; lookups of numbers the file mentions are compared with the model's
// top-down search. A failure other than our own exceptions escapes and is reported by libFuzzer.
//
// The work per input is bounded, so that a run makes thousands of inputs a second: which key,
// filter settings, rows and numbers an input gets is picked from its own bytes (the same input
// always gets the same), and the file system is used by one input in kFileEvery only: the others
// are opened from memory and saved into a memory file through the same writer. The regression
// runner sets kfuzz::everyPath: then an input gets every listing, click and way of saving.

#include "core/blockwriter.h"
#include "core/exceptions.h"
#include "core/instanceindex.h"
#include "core/linelist.h"
#include "core/recordbrowser.h"
#include "fuzz/common.h"
#include "model.h"
#include "scan.h"
#include "support.h"
#include "ui/messages_de.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

using namespace kelvornis;
using namespace kelvornis::test;

namespace {

// Small bounds keep an exponential fan-out cheap; the rules are the same at any bound. The result
// list's bound varies so that sometimes it, sometimes the visit limit, stops a walk first.
constexpr std::size_t kVisitLimit = 128;
// One input in this many is written to a real file, opened from there, and its first result
// list saved to a real file (temporary file, sync, rename).
constexpr std::uint64_t kFileEvery = 128;

// The model keeps its lists oldest first; the core's read newest on top.
void checkSame(const LineList &list, const std::vector<std::string> &model)
{
    FUZZ_CHECK(list.count() == model.size());
    for (std::size_t i = 0; i < model.size(); ++i)
        FUZZ_CHECK(kfuzz::rowIs(list, static_cast<LineList::Row>(i), model[model.size() - 1 - i]));
}

template<typename Work> std::string failureOf(Work &&work)
{
    try {
        work();
    } catch (const Exception &e) {
        const std::string message = germanMessageOf(e); // the model's words are the window's
        FUZZ_CHECK(!message.empty());
        return message;
    }
    return {};
}

// What the save writes: every line top to bottom, each followed by CR LF.
std::string savedForm(const std::vector<std::string> &model)
{
    std::string want;
    for (auto it = model.rbegin(); it != model.rend(); ++it) {
        want += *it;
        want += "\r\n";
    }
    return want;
}

// A file in memory that a BlockWriter writes into and that is read back; one for the process.
// Windows has no file in memory only: there it is a temporary file, deleted when closed.
class MemoryFile
{
public:
#ifdef _WIN32
    MemoryFile()
        : m_fd(::_open(m_dir.path("memory").c_str(),
                       _O_RDWR | _O_CREAT | _O_EXCL | _O_BINARY | _O_TEMPORARY | _O_SHORT_LIVED,
                       _S_IREAD | _S_IWRITE))
        , m_writer(m_fd)
    {
        FUZZ_CHECK(m_fd >= 0);
    }

    template<typename Write> std::string written(Write &&write)
    {
        FUZZ_CHECK(::_lseeki64(m_fd, 0, SEEK_SET) == 0);
        write(m_writer);
        m_writer.flush();
        const long long size = ::_lseeki64(m_fd, 0, SEEK_CUR);
        FUZZ_CHECK(size >= 0);
        std::string content(static_cast<std::size_t>(size), '\0');
        FUZZ_CHECK(::_lseeki64(m_fd, 0, SEEK_SET) == 0);
        FUZZ_CHECK(::_read(m_fd, content.data(), static_cast<unsigned>(content.size()))
                   == static_cast<int>(content.size()));
        return content;
    }

private:
    TempDir m_dir;
    int m_fd;
    BlockWriter m_writer;
};
#else
    MemoryFile() : m_fd(::memfd_create("kelvornis-fuzz-save", 0)), m_writer(m_fd)
    {
        FUZZ_CHECK(m_fd >= 0);
    }

    // The content written by write(out), which writes into the writer it is given. Each write
    // starts at the file's beginning; what an earlier, longer one left after its end is not read.
    template<typename Write> std::string written(Write &&write)
    {
        FUZZ_CHECK(::lseek(m_fd, 0, SEEK_SET) == 0);
        write(m_writer);
        m_writer.flush();
        const off_t size = ::lseek(m_fd, 0, SEEK_CUR);
        FUZZ_CHECK(size >= 0);
        std::string content(static_cast<std::size_t>(size), '\0');
        FUZZ_CHECK(::pread(m_fd, content.data(), content.size(), 0)
                   == static_cast<ssize_t>(content.size()));
        return content;
    }

private:
    int m_fd;
    BlockWriter m_writer;
};
#endif

void checkIndex(const Document &document, std::string_view bytes, std::uint64_t hash,
                kfuzz::Browser &model)
{
    std::vector<std::int32_t> numbers{0, -1, 1, INT32_MAX, INT32_MIN};
    const std::vector<std::int32_t> mentioned
        = kfuzz::someNumbers(bytes, hash, kfuzz::everyPath ? bytes.size() : 16);
    numbers.insert(numbers.end(), mentioned.begin(), mentioned.end());
    const InstanceIndex &index = document.index();
    for (const std::int32_t n : numbers) {
        const auto hit = index.find(n);
        const auto expected = model.definingLine(n);
        FUZZ_CHECK(hit.has_value() == expected.has_value());
        if (expected) {
            FUZZ_CHECK(hit->line == *expected);
            FUZZ_CHECK(hit->slot < index.slotCount());
        }
    }
    // The test support's line-by-line scan, which tests and the benchmark compare with the
    // index, for one number of one short input in four: it compares at every position, which
    // costs too much for more.
    std::vector<std::int32_t> scan;
    if (kfuzz::everyPath)
        scan = numbers;
    else if (!mentioned.empty() && bytes.size() <= 1024 && kfuzz::pick(hash, 6) % 4 == 0)
        scan.push_back(mentioned[kfuzz::pick(hash, 7) % mentioned.size()]);
    for (const std::int32_t n : scan) {
        const auto scanned = findDefiningLineByScan(document.text(), n);
        const auto expected = model.definingLine(n);
        FUZZ_CHECK(scanned.has_value() == expected.has_value());
        if (expected)
            FUZZ_CHECK(*scanned == *expected);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static TempDir dir;
    static MemoryFile memory;
    const std::string bytes(reinterpret_cast<const char *>(data), size);
    const std::uint64_t hash = kfuzz::hashOf(bytes);
    const bool every = kfuzz::everyPath;
    const bool onDisk = every || hash % kFileEvery == 0;

    LineList source;
    if (onDisk) {
        const std::string input = dir.path("in.stp");
        writeFile(input, bytes);
        source.loadFromFile(input); // a regular file that exists: any failure here is a finding
    } else {
        source.setSource(Document::fromBytes(bytes));
    }
    const std::vector<std::string> lines = kfuzz::splitLines(bytes);
    checkSame(source, {lines.rbegin(), lines.rend()});

    const std::size_t resultMax = 40 + size % 7 * 24;
    kfuzz::Browser model(lines, resultMax, kVisitLimit);
    checkIndex(*source.document(), bytes, hash, model);

    LineList result;
    LineList matches;
    result.setMaxCount(resultMax);
    RecordBrowser browser(result, matches);
    browser.setSource(source.document());
    browser.setVisitLimit(kVisitLimit);

    // One listing: by a key from the input itself, or by one of the usual ones; with the filter
    // on or off. Every path: each key, each way.
    static const std::vector<std::string> usualKeys{"ADVANCED_FACE", "CYLINDRICAL_SURFACE",
                                                    "CONICAL_SURFACE", "PLANE"};
    std::vector<std::pair<std::string, bool>> listings;
    if (every) {
        std::vector<std::string> keys = usualKeys;
        if (size > 0)
            keys.push_back(bytes.substr(size / 2, data[0] % 5));
        for (const std::string &key : keys) {
            listings.emplace_back(key, false);
            listings.emplace_back(key, true);
        }
    } else {
        const bool geometry = (kfuzz::pick(hash, 2) & 1) != 0;
        if (size > 0 && kfuzz::pick(hash, 0) % 2 == 0)
            listings.emplace_back(bytes.substr(size / 2, data[0] % 5), geometry);
        else
            listings.emplace_back(usualKeys[kfuzz::pick(hash, 1) % usualKeys.size()], geometry);
    }

    bool saved = false;
    for (const auto &listing : listings) {
        const std::string &key = listing.first;
        browser.setGeometryOnly(listing.second);
        model.geometryOnly = listing.second;
        const std::string failure = failureOf([&] { browser.listByKey(key); });
        FUZZ_CHECK(failure == model.list(key));
        checkSame(result, model.result);
        checkSame(matches, model.matches);
        if (failure.empty())
            FUZZ_CHECK(browser.PendingCount() == 0);

        if (!saved && !result.isEmpty()) {
            // "Speichern": every line top to bottom, each followed by CR LF.
            const std::string want = savedForm(model.result);
            if (onDisk) {
                const std::string output = dir.path("out.txt");
                result.saveToFile(output);
                FUZZ_CHECK(readFile(output) == want);
            }
            if (!onDisk || every) {
                FUZZ_CHECK(memory.written([&](BlockWriter &out) { result.writeLines(out, "\r\n"); })
                           == want);
            }
            saved = true;
        }

        // A click into the match list, on its first or its last line (every path: both); the
        // model's matches were just found to be the list's lines.
        const std::vector<std::string> matchLines(model.matches.rbegin(), model.matches.rend());
        const auto lastMatch = static_cast<long long>(matchLines.size()) - 1;
        std::vector<long long> clicks{kfuzz::pick(hash, 4) % 2 == 0 ? 0 : lastMatch};
        if (every)
            clicks = {0, lastMatch};
        for (const long long i : clicks) {
            const std::string clicked = failureOf([&] { browser.expandLine(matches, i); });
            FUZZ_CHECK(clicked == model.expand(matchLines, i));
            checkSame(result, model.result);
        }
    }

    // Clicks into the source list, also just outside it (no selection gives -1), each with the
    // filter on or off: two of these rows, picked by hash (every path: each row, each way).
    const auto count = static_cast<long long>(lines.size());
    std::vector<long long> rows{-1, 0, count / 2, count - 1, count};
    if (size > 1)
        rows.push_back(count > 0 ? data[1] % count : 0);
    std::vector<std::pair<long long, bool>> clicks;
    if (every) {
        for (const long long row : rows) {
            clicks.emplace_back(row, false);
            clicks.emplace_back(row, true);
        }
    } else {
        for (std::size_t r = rows.size(); r > 2; --r)
            rows.erase(rows.begin() + static_cast<long long>(kfuzz::pick(hash, 20 + r) % r));
        for (std::size_t r = 0; r < rows.size(); ++r)
            clicks.emplace_back(rows[r], (kfuzz::pick(hash, 10 + r) & 1) != 0);
    }
    for (const auto &click : clicks) {
        const long long row = click.first;
        browser.setGeometryOnly(click.second);
        model.geometryOnly = click.second;
        const std::string failure = failureOf([&] { browser.expandLine(source, row); });
        FUZZ_CHECK(failure == model.expand(lines, row));
        checkSame(result, model.result);
        if (failure.empty())
            FUZZ_CHECK(browser.PendingCount() == 0);
    }
    return 0;
}
