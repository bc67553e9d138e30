// The English table of failures.

#include "core/englishmessages.h"

#include <string_view>
#include <system_error>
#include <vector>

namespace kelvornis {

namespace {

// "TEXT: CAUSE" with the system's words for an errno value, or TEXT alone when it is unknown.
std::string withCause(std::string text, int error)
{
    // An errno of 0 means no cause was given, as when writeAll makes no progress. Without the test
    // the message would end in the system's text for success.
    if (error != 0) {
        text += ": ";
        text += std::generic_category().message(error);
    }
    return text;
}

// Tables leaves the switch for the return below it, which also gives a value outside the
// enumerators a message. With no default label, compilers can warn when a new limit has no case.
std::string limitMessage(EOutOfResources::Limit limit)
{
    switch (limit) {
    case EOutOfResources::Limit::ListFull:
        return "the list is full: a line cannot be inserted";
    case EOutOfResources::Limit::Visits:
        return "the walk was stopped: it visits more records than a list can hold";
    case EOutOfResources::Limit::Tables:
        break;
    }
    return "the file has more lines, records or references than the tables can count";
}

std::string argumentMessage(const EArgumentError &e)
{
    const std::vector<std::string> &a = e.arguments();
    // An argument the exception does not carry reads as empty instead of indexing past the end:
    // UnknownUnit without arguments gives "unknown unit '': mm or file".
    const auto arg = [&](std::size_t i) { return i < a.size() ? a[i] : std::string(); };
    switch (e.code()) {
    case EArgumentError::Code::UnknownSurfaceKind:
        return "unknown kind '" + arg(0) + "': plane, cylinder, cone, sphere or torus";
    case EArgumentError::Code::UnknownUnit:
        return "unknown unit '" + arg(0) + "': mm or file";
    case EArgumentError::Code::NegativeLength:
        return arg(0) + " must be a number from 0 on, not " + arg(1);
    case EArgumentError::Code::NoRoots:
        return "no instance number given";
    case EArgumentError::Code::OutputIsInput:
        return "the output " + arg(0) + " is the input file: it would be destroyed";
    }
    // Reached for a code without a case above: the exception's own message is used.
    return e.message();
}

// "#9 is not defined in part.stp", "#9, #12 are not defined in part.stp"
std::string undefinedMessage(const EUndefinedNumbers &e)
{
    std::string s;
    for (const std::uint64_t n : e.numbers())
        s += (s.empty() ? "#" : ", #") + std::to_string(n);
    // The verb is singular for exactly one number.
    return s + (e.numbers().size() == 1 ? " is" : " are") + " not defined in " + e.fileName();
}

// format with each {} replaced by the next argument.
std::string filled(std::string_view format, const std::vector<std::string> &args)
{
    // Scans only the format, so a "{}" inside an argument is copied and not filled in turn.
    // Arguments beyond the last placeholder are dropped.
    std::string out;
    auto arg = args.begin();
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] == '{' && i + 1 < format.size() && format[i + 1] == '}') {
            // A placeholder with no argument left is removed: "a {} b {}" with the single argument
            // x gives "a x b ".
            if (arg != args.end())
                out += *arg++;
            // Steps over the closing brace; the loop's own increment steps past the opening one. A
            // lone brace is not a placeholder and is copied.
            ++i;
            continue;
        }
        out += format[i];
    }
    return out;
}

} // namespace

// Finds the kind of failure by trying one cast after another; a pointer cast that does not fit
// gives null and the next is tried. The first match decides, so a class derived from another in
// this chain must be tested before its base, or it gets the base's message.
std::string englishMessageOf(const Exception &e)
{
    if (const auto *open = dynamic_cast<const EFOpenError *>(&e)) {
        const char *verb
            = open->step() == EFOpenError::Step::Read ? "cannot read " : "cannot open ";
        return withCause(verb + open->fileName(), open->error());
    }
    if (const auto *create = dynamic_cast<const EFCreateError *>(&e))
        return withCause("cannot create " + create->fileName(), create->error());
    if (const auto *write = dynamic_cast<const EWriteError *>(&e)) {
        // "-" is the name BlockWriter and writeAll use by default for the standard output.
        if (write->fileName() == "-")
            return withCause("cannot write to the standard output", write->error());
        return withCause("cannot write " + write->fileName(), write->error());
    }
    if (const auto *inflate = dynamic_cast<const EDecompressError *>(&e))
        return "cannot decompress " + inflate->fileName() + ": " + inflate->detail();
    if (const auto *index = dynamic_cast<const EStringListError *>(&e))
        return "list index out of bounds (" + std::to_string(index->index()) + ")";
    if (dynamic_cast<const EOutOfMemory *>(&e))
        return "out of memory";
    if (const auto *bound = dynamic_cast<const EOutOfResources *>(&e))
        return limitMessage(bound->limit());
    if (const auto *system = dynamic_cast<const ESystemError *>(&e))
        // A std::system_error of any kind, not only a thread refused: the threads the program
        // starts run their work on the calling thread instead when refused.
        return withCause("a call to the system failed", system->error());
    if (const auto *schema = dynamic_cast<const ESchemaNotFound *>(&e))
        return "no schema " + schema->wanted() + " found (looked in " + schema->places() + ")";
    if (const auto *argument = dynamic_cast<const EArgumentError *>(&e))
        return argumentMessage(*argument);
    if (const auto *undefined = dynamic_cast<const EUndefinedNumbers *>(&e))
        return undefinedMessage(*undefined);
    if (const auto *entity = dynamic_cast<const ENoEntity *>(&e)) {
        // Stays empty when there are no near names. With A and B the parenthesis reads "(PATH;
        // closest: A, B)".
        std::string closest;
        for (const std::string &c : entity->closest())
            closest += (closest.empty() ? "; closest: " : ", ") + c;
        return "no entity " + entity->name() + " in schema " + entity->schema() + " ("
               + entity->path() + closest + ")";
    }
    if (const auto *failure = dynamic_cast<const EFailure *>(&e)) {
        // The wording comes from the table entry for this failure, with the exception's arguments
        // filled in.
        std::string text = filled(failureInfo(failure->failure()).english, failure->arguments());
        // The cause is held as an exception pointer, whose type can only be learnt by throwing it
        // again. One of the program's own exceptions is worded by this same function, so a chain
        // of causes reads "outer: inner: innermost". A cause of another type adds nothing, and the
        // outer text stands alone.
        if (failure->cause()) {
            try {
                std::rethrow_exception(failure->cause());
            } catch (const Exception &cause) {
                text += ": " + englishMessageOf(cause);
            } catch (...) {
            }
        }
        return text;
    }
    if (dynamic_cast<const EAbort *>(&e))
        return "aborted";
    // A class without a branch above still gets a text, its own message.
    return e.message();
}

} // namespace kelvornis
