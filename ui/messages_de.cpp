// The window's table of failures: the German texts of core/exceptions.h.

#include "ui/messages_de.h"

#include "step/read/faults.h"

#include <algorithm>
#include <iterator>

namespace kelvornis {

namespace {

// One row of the table below. The text is a view, not a copy, so it has to point at something that
// lives as long as the program, as a string literal does.
struct GermanText
{
    Failure failure;
    std::string_view text;
};

// Rows are found by their failure, so their order is free; of two rows with the same failure the
// first would be used. Each {} takes one argument in order, so a text must keep the number and
// order of the arguments its failure carries: for TooManyPlacedSolids first the name, then the
// limit.
constexpr GermanText kGermanFailures[] = {
    {Failure::RecordsWithoutUsers, "Die Datensätze wurden ohne ihre Verwender gelesen"},
    {Failure::LinesOfTwoFiles, "Zeilen zweier Dateien in einer Liste"},
    {Failure::NothingToShow, "Nichts zu zeigen"},
    {Failure::NoRecord, "Kein Datensatz"},
    {Failure::NotInBoundaryRepresentation,
     "{} gehört zu keiner Begrenzungsflächendarstellung (B-rep)"},
    {Failure::KernelCannotReadPart, "Open CASCADE kann den Ausschnitt der Datei nicht lesen"},
    {Failure::KernelCannotReadClosure, "Open CASCADE kann den Abschluss von {} nicht lesen"},
    {Failure::KernelCannotReadFile, "Open CASCADE kann {} nicht lesen"},
    {Failure::KernelDidNotRead, "Open CASCADE hat {} nicht gelesen"},
    {Failure::KernelMakesNoShape, "Open CASCADE macht aus {} keine Form"},
    {Failure::KernelFailed, "Open CASCADE: {}"},
    {Failure::PartNotShown, "{}"},
    {Failure::NoProduct, "Kein Produkt"},
    {Failure::TooManyPlacedSolids,
     "{} setzt mehr als {} Körper zusammen; sie werden nicht gezeigt"},
    {Failure::ProductWithoutSolids,
     "{} hat keine Körper oder Schalen, auch nicht in seinen Teilen"},
};

// Joins three pieces without a format string, so a brace or percent sign in a file name stays as
// it is. The middle piece can be other text too: the list index below passes through here as a
// number.
std::string withFileName(const char *before, const std::string &fileName, const char *after)
{
    std::string text = before;
    text += fileName;
    text += after;
    return text;
}

} // namespace

std::string_view germanFailureFormat(Failure failure)
{
    const auto at = std::find_if(std::begin(kGermanFailures), std::end(kGermanFailures),
                                 [&](const GermanText &t) { return t.failure == failure; });
    // An empty view stands for "no row" and lets germanMessageOf() fall back to the exception's
    // own text.
    return at == std::end(kGermanFailures) ? std::string_view() : at->text;
}

// Tries one class after another and returns at the first that fits. A dynamic_cast also succeeds
// for derived classes, so a class derived from another one named here has to be tested before its
// base, or the base's text would hide it.
std::string germanMessageOf(const Exception &e)
{
    if (const auto *open = dynamic_cast<const EFOpenError *>(&e))
        return withFileName("Datei ", open->fileName(), " kann nicht geöffnet werden");
    if (const auto *create = dynamic_cast<const EFCreateError *>(&e))
        return withFileName("Datei ", create->fileName(), " kann nicht erstellt werden");
    if (dynamic_cast<const EWriteError *>(&e))
        return "Stream-Write-Fehler";
    if (const auto *inflate = dynamic_cast<const EDecompressError *>(&e))
        return withFileName("Datei ", inflate->fileName(), " kann nicht entpackt werden");
    if (const auto *index = dynamic_cast<const EStringListError *>(&e)) {
        return withFileName("Der Index der Liste überschreitet das Maximum (",
                            std::to_string(index->index()), ")");
    }
    if (dynamic_cast<const EOutOfMemory *>(&e))
        return "Zu wenig Arbeitsspeicher";
    if (dynamic_cast<const EOutOfResources *>(&e))
        return "Zeile kann nicht eingefügt werden";
    if (dynamic_cast<const ESystemError *>(&e))
        return "Ein Systemaufruf ist fehlgeschlagen";
    if (const auto *schema = dynamic_cast<const ESchemaNotFound *>(&e))
        return "Schema " + schema->wanted() + " nicht gefunden (gesucht in " + schema->places()
               + ")";
    if (const auto *argument = dynamic_cast<const EArgumentError *>(&e)) {
        const std::vector<std::string> &a = argument->arguments();
        // front() of an empty vector is undefined, so an error without arguments gets an empty
        // name between the quotes instead.
        const std::string first = a.empty() ? std::string() : a.front();
        switch (argument->code()) {
        case EArgumentError::Code::UnknownSurfaceKind:
            return "Unbekannte Flächenart '" + first + "'";
        case EArgumentError::Code::UnknownUnit:
            return "Unbekannte Einheit '" + first + "'";
        case EArgumentError::Code::NegativeLength:
            return first + " muss 0 oder mehr sein";
        case EArgumentError::Code::NoRoots:
            return "Keine Instanznummer angegeben";
        case EArgumentError::Code::OutputIsInput:
            return "Die Ausgabe " + first + " ist die Eingabedatei";
        }
        // Reached for a code that has no case above.
        return "Ungültige Angabe";
    }
    if (const auto *undefined = dynamic_cast<const EUndefinedNumbers *>(&e))
        return withFileName("Nicht definiert in ", undefined->fileName(), "");
    if (const auto *entity = dynamic_cast<const ENoEntity *>(&e))
        return "Entität " + entity->name() + " nicht im Schema " + entity->schema();
    if (const auto *failure = dynamic_cast<const EFailure *>(&e)) {
        const std::string_view german = germanFailureFormat(failure->failure());
        if (german.empty())
            return e.message();
        std::string text = step::formatted(german, failure->arguments());
        // The reason is added after a colon, so "Open CASCADE kann part.stp nicht lesen" with a
        // cause of EOutOfMemory ends in ": Zu wenig Arbeitsspeicher".
        if (failure->cause()) {
            try {
                // An exception_ptr gives access to its object only by throwing it again. The call
                // in the handler is recursive, so a cause with a cause of its own adds a further
                // part; a cause of a foreign type adds nothing and the text stays as it was.
                std::rethrow_exception(failure->cause());
            } catch (const Exception &cause) {
                text += ": " + germanMessageOf(cause);
            } catch (...) {
            }
        }
        return text;
    }
    if (dynamic_cast<const EAbort *>(&e))
        return "Operation abgebrochen";
    return e.message();
}

} // namespace kelvornis
