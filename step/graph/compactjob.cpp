/*
 * Carries out a compaction request: it refuses unsuitable input, plans from the caller's hashes or
 * from ones computed here, writes the file, and then derives the counts by type from the plan.
 */
#include "step/graph/compactjob.h"

#include "core/exceptions.h"
#include "core/filewriter.h"
#include "step/graph/extractjob.h"

#include <filesystem>
#include <system_error>

#ifdef _WIN32
#include "core/platform_win.h"
#endif

namespace kelvornis::step {

void refuseCompaction(const Records &records, const CompactJob &job)
{
    refuseOutputThatIsInput(job.input, job.output);
    if (records.errorCount() > 0) {
        throw Exception(job.input + " has " + std::to_string(records.errorCount())
                        + (records.errorCount() == 1 ? " error" : " errors")
                        + ": not compacted (check lists them)");
    }
}

CompactResult runCompact(const Records &records, const CompactJob &job)
{
    // Comes before the planning and before the output is opened, so a refused job writes nothing.
    refuseCompaction(records, job);
    return outOfMemoryAsException([&] {
        CompactResult result;
        if (job.hashes) {
            result.plan = planCompaction(records, job.hashes(), job.options);
        } else {
            // What the hashing passed need not stay meanwhile, nor the hashes once the plan is
            // made: the text is read again for writing.
            HashOptions hashing;
            hashing.releaseBehind = true;
            const StructuralHashes hashes = StructuralHashes::compute(records, hashing);
            result.plan = planCompaction(records, hashes, job.options);
        }
        {
            // An exception while writing skips the commit. The block also ends the writer's life
            // before the size is read below.
            SafeFileWriter file(job.output);
            writeCompacted(records, result.plan, file.stream());
            file.commit();
        }
        // A dropped record is its own keeper, so no record lands in both maps.
        for (RecordIndex r = 0; r < records.size(); ++r) {
            if (result.plan.keeper[r] != r)
                ++result.merged[std::string(records.typeName(records.type(r)))];
            else if (result.plan.dropped[r])
                ++result.removed[std::string(records.typeName(records.type(r)))];
        }
        // With 100 records, 30 merged and 5 dropped, 65 are written.
        result.records = records.size() - result.plan.merged - result.plan.droppedCount;
        result.bytesBefore = records.text().text().size();
#ifdef _WIN32
        const std::filesystem::path written(win::widePath(job.output));
#else
        const std::filesystem::path written(job.output);
#endif
        // This overload reports failure through ec instead of throwing, so a finished compaction
        // still succeeds and bytesAfter stays empty.
        std::error_code ec;
        const std::uintmax_t after = std::filesystem::file_size(written, ec);
        if (!ec)
            result.bytesAfter = after;
        return result;
    });
}

} // namespace kelvornis::step
