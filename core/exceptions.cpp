/*
 * Builds the program's exceptions so that each carries its data and a finished English what(). A
 * constructor first passes Coded, which leaves the text empty, then stores its members, and calls
 * wordInEnglish() last, since the wording reads those members back through the exception. The
 * failure codes and their rows come from one macro list, so a code doubles as an index into the
 * table.
 */
#include "core/exceptions.h"

#include "core/englishmessages.h"

namespace kelvornis {

namespace {

// One row for each entry of the list, in the order that also numbers the enum: NoRecord is the
// fourth entry, so its value is 3 and kFailures[3] holds "no record".
constexpr FailureInfo kFailures[] = {
#define KELVORNIS_FAILURE_INFO(name, english) FailureInfo{#name, english},
    KELVORNIS_FAILURES(KELVORNIS_FAILURE_INFO)
#undef KELVORNIS_FAILURE_INFO
};

constexpr Failure kAllFailures[] = {
#define KELVORNIS_FAILURE_VALUE(name, english) Failure::name,
    KELVORNIS_FAILURES(KELVORNIS_FAILURE_VALUE)
#undef KELVORNIS_FAILURE_VALUE
};

} // namespace

void Exception::wordInEnglish()
{
    // runtime_error has no setter for its text, so the base part alone is assigned anew; the
    // members of the derived class stay as they are.
    static_cast<std::runtime_error &>(*this) = std::runtime_error(englishMessageOf(*this));
}

const FailureInfo &failureInfo(Failure failure)
{
    // Not range-checked: failure must be one of the enumerators.
    return kFailures[static_cast<std::size_t>(failure)];
}

std::span<const Failure> allFailures()
{
    // The span points into a static array, so it stays valid for the whole run.
    return kAllFailures;
}

// Leaves what() empty: the derived constructors word it once their own members are set.
EFileError::EFileError(const std::string &fileName, int error)
    : Exception(Coded{})
    , m_fileName(std::make_shared<const std::string>(fileName))
    , m_error(error)
{}

EFOpenError::EFOpenError(const std::string &fileName, int error, Step step)
    : EFileError(fileName, error)
    , m_step(step)
{
    wordInEnglish();
}

EFCreateError::EFCreateError(const std::string &fileName, int error) : EFileError(fileName, error)
{
    wordInEnglish();
}

EWriteError::EWriteError(const std::string &fileName, int error) : EFileError(fileName, error)
{
    wordInEnglish();
}

EDecompressError::EDecompressError(const std::string &fileName, const std::string &detail)
    : EFileError(fileName, 0)
    , m_detail(std::make_shared<const std::string>(detail))
{
    wordInEnglish();
}

EStringListError::EStringListError(long long index) : Exception(Coded{}), m_index(index)
{
    wordInEnglish();
}

EOutOfResources::EOutOfResources(Limit limit) : Exception(Coded{}), m_limit(limit)
{
    wordInEnglish();
}

// Worded twice: the base constructor words it as an EOutOfResources, because that is its dynamic
// type at that moment, and the call here replaces that text.
EOutOfMemory::EOutOfMemory() : EOutOfResources(Limit::Tables)
{
    wordInEnglish();
}

ESystemError::ESystemError(int error) : Exception(Coded{}), m_error(error)
{
    wordInEnglish();
}

ESchemaNotFound::ESchemaNotFound(const std::string &wanted, const std::string &places)
    : Exception(Coded{})
    , m_wanted(std::make_shared<const std::string>(wanted))
    , m_places(std::make_shared<const std::string>(places))
{
    wordInEnglish();
}

// An empty argument list still gets a vector of its own, so arguments() can always dereference the
// pointer.
EFailure::EFailure(Failure failure, std::vector<std::string> arguments, std::exception_ptr cause)
    : Exception(Coded{})
    , m_failure(failure)
    , m_arguments(std::make_shared<const std::vector<std::string>>(std::move(arguments)))
    , m_cause(std::move(cause))
{
    wordInEnglish();
}

EAbort::EAbort() : Exception(Coded{})
{
    wordInEnglish();
}

EArgumentError::EArgumentError(Code code, std::vector<std::string> arguments)
    : Exception(Coded{})
    , m_code(code)
    , m_arguments(std::make_shared<const std::vector<std::string>>(std::move(arguments)))
{
    wordInEnglish();
}

EUndefinedNumbers::EUndefinedNumbers(std::vector<std::uint64_t> numbers,
                                     const std::string &fileName)
    : Exception(Coded{})
    , m_numbers(std::make_shared<const std::vector<std::uint64_t>>(std::move(numbers)))
    , m_fileName(std::make_shared<const std::string>(fileName))
{
    wordInEnglish();
}

ENoEntity::ENoEntity(const std::string &name, const std::string &schema, const std::string &path,
                     std::vector<std::string> closest)
    : Exception(Coded{})
    , m_name(std::make_shared<const std::string>(name))
    , m_schema(std::make_shared<const std::string>(schema))
    , m_path(std::make_shared<const std::string>(path))
    , m_closest(std::make_shared<const std::vector<std::string>>(std::move(closest)))
{
    wordInEnglish();
}

} // namespace kelvornis
