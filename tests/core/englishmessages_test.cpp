// The English table of failures: each class worded with what it carries, the file and the
// system's cause.

#include "core/englishmessages.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>

namespace kelvornis {
namespace {

// A table pairs a function that throws with the exact sentence expected for it, and one loop runs
// every row. The exception is caught through the base class Exception, so englishMessageOf has to
// find the wording from the object's real type and the data it carries. A row whose exception does
// not derive from Exception would leave the loop, and the rows after it would not run.
TEST(EnglishMessages, EachFailureNamesItsFileAndCause)
{
    // The type needs no name because the array is its sole use. Each row gives its members in this
    // order: label, thrower, message.
    const struct
    {
        const char *name;
        // The throw is held back in a function so that it happens inside the loop's try block and
        // not while the table is being built.
        std::function<void()> fail;
        std::string message;
    } cases[] = {
        {"open", [] { throw EFOpenError("part.stp", ENOENT); },
         "cannot open part.stp: No such file or directory"},
        {"open, cause unknown", [] { throw EFOpenError("part.stp"); }, "cannot open part.stp"},
        {"read", [] { throw EFOpenError("part.stp", EISDIR, EFOpenError::Step::Read); },
         "cannot read part.stp: Is a directory"},
        {"create", [] { throw EFCreateError("out.txt", EACCES); },
         "cannot create out.txt: Permission denied"},
        {"write to a file", [] { throw EWriteError("out.txt", ENOSPC); },
         "cannot write out.txt: No space left on device"},
        {"write to the standard output", [] { throw EWriteError("-", EPIPE); },
         "cannot write to the standard output: Broken pipe"},
        {"decompress", [] { throw EDecompressError("a.stp.gz", "the compressed data is damaged"); },
         "cannot decompress a.stp.gz: the compressed data is damaged"},
        {"memory", [] { throw EOutOfMemory(); }, "out of memory"},
        {"memory through outOfMemoryAsException",
         [] { outOfMemoryAsException([]() -> int { throw std::bad_alloc(); }); }, "out of memory"},
        // Not every std::system_error is a thread refused: the cause is given, not guessed at.
        {"system",
         [] {
             // The return type is spelled out because a body that only throws would otherwise be
             // deduced as void.
             outOfMemoryAsException([]() -> int {
                 throw std::system_error(std::make_error_code(std::errc::is_a_directory));
             });
         },
         "a call to the system failed: Is a directory"},
        {"own text", [] { throw Exception("#9 is not defined in part.stp"); },
         "#9 is not defined in part.stp"},
        {"unknown surface kind",
         [] { throw EArgumentError(EArgumentError::Code::UnknownSurfaceKind, {"ball"}); },
         "unknown kind 'ball': plane, cylinder, cone, sphere or torus"},
        {"unknown unit", [] { throw EArgumentError(EArgumentError::Code::UnknownUnit, {"inch"}); },
         "unknown unit 'inch': mm or file"},
        {"length below 0",
         [] {
             // The values are passed as text and put into the sentence in this order, first the
             // name of the length, then the rejected value.
             throw EArgumentError(EArgumentError::Code::NegativeLength, {"diameter", "-1.5"});
         },
         "diameter must be a number from 0 on, not -1.5"},
        {"no roots", [] { throw EArgumentError(EArgumentError::Code::NoRoots, {}); },
         "no instance number given"},
        {"output is input",
         [] { throw EArgumentError(EArgumentError::Code::OutputIsInput, {"part.stp"}); },
         "the output part.stp is the input file: it would be destroyed"},
        {"one number undefined", [] { throw EUndefinedNumbers({9}, "part.stp"); },
         "#9 is not defined in part.stp"},
        {"numbers undefined",
         [] {
             // More than one number changes the sentence to "are" and joins the numbers with
             // commas; the row before has the singular.
             throw EUndefinedNumbers({9, 12}, "part.stp");
         },
         "#9, #12 are not defined in part.stp"},
        {"no entity",
         [] {
             // The last argument lists the similar names. When it is empty, as in the next row,
             // the "closest" part is left out together with its semicolon.
             throw ENoEntity("FACEE", "AP214", "/s/ap214.exp", {"face", "faces"});
         },
         "no entity FACEE in schema AP214 (/s/ap214.exp; closest: face, faces)"},
        {"no entity, none close", [] { throw ENoEntity("Q", "AP214", "/s/ap214.exp", {}); },
         "no entity Q in schema AP214 (/s/ap214.exp)"},
    };
    for (const auto &c : cases) {
        try {
            c.fail();
            // Reached only when the function returns normally. ADD_FAILURE records this and lets
            // the loop go on, so one silent row does not hide the results of the others.
            ADD_FAILURE() << c.name << ": nothing thrown";
        } catch (const Exception &e) {
            EXPECT_EQ(englishMessageOf(e), c.message) << c.name;
        }
    }
}

} // namespace
} // namespace kelvornis
