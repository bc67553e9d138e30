#pragma once

// Cutting records out into a file of their own as a front end asks for it (kelvornis-cli extract,
// File.extract()): the roots resolved, each once, every number no record defines named, the
// output never the input, the file replaced only once complete. Each front end only converts its
// arguments into an ExtractJob and words the errors.

#include "step/graph/extract.h"
#include "step/read/records.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kelvornis::step {

// A root: a record of the file itself (record below records.size()), or an instance number
// (record kUndefined).
struct ExtractRoot
{
    RecordIndex record = kUndefined;
    std::uint64_t number = 0;
};

struct ExtractJob
{
    std::string input; // the file the records were read from, as named (for messages)
    std::vector<ExtractRoot> roots;
    // The file to write. Empty: none is written here (the caller writes the closure where it
    // wants, as writeExtract does).
    std::string output;
    bool releaseBehind = false; // see writeExtract
};

struct ExtractResult
{
    std::vector<RecordIndex> roots; // each once, in the order given
    Closure closure;
};

// Throws EArgumentError(OutputIsInput {output}) when output names the file input (the same
// file, also through links): writing it would destroy what was read. Nothing when output is
// empty or does not exist yet.
void refuseOutputThatIsInput(const std::string &input, const std::string &output);

// The records of numbers, in the order given. Throws EUndefinedNumbers naming every number that
// no record defines (file: as named in the message).
std::vector<RecordIndex> recordsNumbered(const Records &records,
                                         const std::vector<std::uint64_t> &numbers,
                                         const std::string &file);

// Resolves the roots, then checks the output, then writes. Throws EUndefinedNumbers (nothing is
// written), EArgumentError (NoRoots, OutputIsInput), EFCreateError, EWriteError (the output left
// as it was), EOutOfMemory.
ExtractResult runExtract(const Records &records, const ExtractJob &job);

} // namespace kelvornis::step
