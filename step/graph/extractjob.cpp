/*
 * Runs one extraction job: turns the requested roots into record indexes, takes their closure and,
 * when an output is named, writes it there. Everything that can refuse the job is checked before
 * the output file is opened, so a refused job leaves it untouched. Unknown numbers are gathered
 * over the whole request and reported in one exception.
 */
#include "step/graph/extractjob.h"

#include "core/exceptions.h"
#include "core/filewriter.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#ifdef _WIN32
#include "core/platform_win.h"
#endif

namespace kelvornis::step {

namespace {

// A file name (UTF-8 on Windows, whose narrow strings of std::filesystem are not) as a path.
std::filesystem::path pathOf(const std::string &name)
{
#ifdef _WIN32
    return std::filesystem::path(win::widePath(name));
#else
    return name;
#endif
}

} // namespace

void refuseOutputThatIsInput(const std::string &input, const std::string &output)
{
    if (output.empty())
        return;
    std::error_code ec;
    // Compares the files themselves, not how their names are spelled. A comparison that fails, as
    // for an output that does not exist yet, counts as no match.
    if (std::filesystem::equivalent(pathOf(input), pathOf(output), ec) && !ec)
        throw EArgumentError(EArgumentError::Code::OutputIsInput, {output});
}

std::vector<RecordIndex> recordsNumbered(const Records &records,
                                         const std::vector<std::uint64_t> &numbers,
                                         const std::string &file)
{
    std::vector<RecordIndex> found;
    std::vector<std::uint64_t> missing;
    // A number given twice yields its record twice; runExtract, in contrast, drops repeats.
    for (const std::uint64_t n : numbers) {
        if (const auto r = records.find(RecordNumber(n)))
            found.push_back(*r);
        else
            missing.push_back(n);
    }
    if (!missing.empty())
        throw EUndefinedNumbers(std::move(missing), file);
    return found;
}

ExtractResult runExtract(const Records &records, const ExtractJob &job)
{
    return outOfMemoryAsException([&] {
        ExtractResult result;
        std::vector<std::uint64_t> missing;
        for (const ExtractRoot &root : job.roots) {
            RecordIndex r = root.record;
            // A record index takes precedence; the number is looked up only without one.
            if (r == kUndefined) {
                const auto found = records.find(RecordNumber(root.number));
                if (!found) {
                    missing.push_back(root.number);
                    continue;
                }
                r = *found;
            }
            // A root given by index and again by its number resolves to the same r and is kept
            // once, at its first place.
            if (std::find(result.roots.begin(), result.roots.end(), r) == result.roots.end())
                result.roots.push_back(r);
        }
        if (!missing.empty())
            throw EUndefinedNumbers(std::move(missing), job.input);
        // Reached with no roots only when the job named none, since a root that fails to resolve
        // has already thrown above.
        if (result.roots.empty())
            throw EArgumentError(EArgumentError::Code::NoRoots, {});
        refuseOutputThatIsInput(job.input, job.output);
        result.closure = closureOf(records, result.roots);
        if (!job.output.empty()) {
            SafeFileWriter file(job.output);
            writeExtract(records, result.closure, file.stream(), job.releaseBehind);
            // Comes last: an exception from writeExtract skips it, and the output stays as it was.
            file.commit();
        }
        return result;
    });
}

} // namespace kelvornis::step
