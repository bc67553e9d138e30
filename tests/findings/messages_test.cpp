// The program's failures in both languages: every code has a German and an English text with
// the same arguments, and each class of failure reads in the window as it always has.

#include "core/englishmessages.h"
#include "core/exceptions.h"
#include "step/read/faults.h"
#include "ui/messages_de.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <string>

namespace kelvornis {
namespace {

// A failure added to core/exceptions.h fails here until ui/messages_de.cpp has its German text.
TEST(GermanMessages, EveryFailureHasATextWithItsArguments)
{
    for (const Failure failure : allFailures()) {
        const FailureInfo &info = failureInfo(failure);
        const std::string_view german = germanFailureFormat(failure);
        EXPECT_FALSE(german.empty()) << info.name << " has no German text";
        EXPECT_FALSE(info.english.empty()) << info.name;
        EXPECT_EQ(step::placeholderCount(german), step::placeholderCount(info.english))
            << info.name;
    }
}

// The window's words (exact), the command line's and what() (the English ones) from the same
// exception.
TEST(GermanMessages, EachFailureInBothLanguages)
{
    const struct
    {
        const char *name;
        std::function<void()> fail;
        std::string german;
        std::string english;
    } cases[] = {
        {"open", [] { throw EFOpenError("part.stp", ENOENT); },
         "Datei part.stp kann nicht geöffnet werden",
         "cannot open part.stp: No such file or directory"},
        {"read", [] { throw EFOpenError("part.stp", EISDIR, EFOpenError::Step::Read); },
         "Datei part.stp kann nicht geöffnet werden", "cannot read part.stp: Is a directory"},
        {"create", [] { throw EFCreateError("out.txt", EACCES); },
         "Datei out.txt kann nicht erstellt werden", "cannot create out.txt: Permission denied"},
        {"write", [] { throw EWriteError("out.txt", ENOSPC); }, "Stream-Write-Fehler",
         "cannot write out.txt: No space left on device"},
        {"decompress", [] { throw EDecompressError("a.stp.gz", "the data is damaged"); },
         "Datei a.stp.gz kann nicht entpackt werden",
         "cannot decompress a.stp.gz: the data is damaged"},
        {"list index", [] { throw EStringListError(-1); },
         "Der Index der Liste überschreitet das Maximum (-1)", "list index out of bounds (-1)"},
        {"list full", [] { throw EOutOfResources(EOutOfResources::Limit::ListFull); },
         "Zeile kann nicht eingefügt werden", "the list is full: a line cannot be inserted"},
        {"memory", [] { throw EOutOfMemory(); }, "Zu wenig Arbeitsspeicher", "out of memory"},
        {"system", [] { throw ESystemError(EAGAIN); }, "Ein Systemaufruf ist fehlgeschlagen",
         "a call to the system failed: Resource temporarily unavailable"},
        {"schema", [] { throw ESchemaNotFound("AP214", "/a, /b"); },
         "Schema AP214 nicht gefunden (gesucht in /a, /b)",
         "no schema AP214 found (looked in /a, /b)"},
        {"abort", [] { throw EAbort(); }, "Operation abgebrochen", "aborted"},
        {"records without users", [] { throw EFailure(Failure::RecordsWithoutUsers); },
         "Die Datensätze wurden ohne ihre Verwender gelesen",
         "the records were read without their users"},
        {"outside a B-rep", [] { throw EFailure(Failure::NotInBoundaryRepresentation, {"#14"}); },
         "#14 gehört zu keiner Begrenzungsflächendarstellung (B-rep)",
         "#14 belongs to no boundary representation (B-rep)"},
        {"kernel", [] { throw EFailure(Failure::KernelFailed, {"Standard_Failure"}); },
         "Open CASCADE: Standard_Failure", "Open CASCADE: Standard_Failure"},
        // A front end's own text is its own in every language.
        {"own text", [] { throw Exception("Keine Datei geöffnet"); }, "Keine Datei geöffnet",
         "Keine Datei geöffnet"},
    };
    for (const auto &c : cases) {
        try {
            c.fail();
            ADD_FAILURE() << c.name << ": nothing thrown";
        } catch (const Exception &e) {
            EXPECT_EQ(germanMessageOf(e), c.german) << c.name;
            EXPECT_EQ(englishMessageOf(e), c.english) << c.name;
            EXPECT_EQ(e.what(), c.english) << c.name;
            // A copy (as an exception_ptr makes) words alike.
            const Exception copy = e;
            EXPECT_EQ(copy.message(), c.english) << c.name;
        }
    }
}

} // namespace
} // namespace kelvornis
