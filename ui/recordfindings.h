#pragma once

// What `check` finds in a file, worded in German for the window's lists: plain C++, no Qt.

#include "core/linelist.h"
#include "step/check/check.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvornis {

// One row of the findings: its text and the document line it is about (0-based, as LineList
// counts; none for the rows that sum up).
struct Finding
{
    std::string text;
    std::optional<LineNumber> line;
};

// A count as the window writes it, in groups of three digits: "40.800".
std::string germanCount(std::uint64_t n);

// The rows for a report, top to bottom:
//   "2 Fehler, 40.800 Warnungen"                            (the counts of all findings)
//   "Zeile 29, Spalte 25: Fehler: #18 ist nicht definiert"  (one for each shown finding)
//   "… und 7 weitere Befunde"                               (when not all are shown)
// or the single row "Keine Befunde". Lines and columns are counted from 1 in the texts, as
// `check` counts them. Throws EOutOfMemory.
std::vector<Finding> germanFindings(const step::CheckReport &report);

// Inserts rows into list so that they read top to bottom as given, above what it holds; each
// row's line becomes its target (LineList::targetLine). Throws what LineList::insertText throws.
void insertFindings(LineList &list, const std::vector<Finding> &findings);

// A diagnostic's message in German: the German text of its fault (see ui/faults_de.cpp) filled
// with its arguments, each word of the reader in German. The English message when its fault or
// one of its words has no German text yet.
std::string germanMessage(const step::Diagnostic &diagnostic);

// The German text of a fault, with a {} for each argument as in its English message; empty
// when there is none (ui/faults_de.cpp).
std::string_view germanFaultFormat(step::Fault fault);
// The German text of a word of the reader, with a {} for each of its values as in its English
// wording; "{}" for Text, empty when there is none (ui/faults_de.cpp).
std::string_view germanWordFormat(step::Word word);
// An argument in German: its text, or its word's German text filled with its values in German;
// none when a word in it has no German text yet. Throws std::bad_alloc.
std::optional<std::string> germanArgument(const step::FaultArgument &argument);

} // namespace kelvornis
