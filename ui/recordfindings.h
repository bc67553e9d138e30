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
// with its arguments, each worded in German where the reader words it in English. The English
// message when its fault has no German text yet.
std::string germanMessage(const step::Diagnostic &diagnostic);

// The German text of a fault, with a {} for each argument as in its English message; empty
// when there is none (ui/faults_de.cpp).
std::string_view germanFaultFormat(step::Fault fault);
// An argument of an English message in German; unchanged when it is no English wording.
std::string germanArgument(std::string_view english);

// The arguments that format (with {} for each) was filled with to give text; none when text
// is not made from format: for the arguments the reader words in English ("the 3 bytes"), whose
// German wording keeps their numbers. An argument that directly follows another one (no text
// between them) is taken as a remark in parentheses at the end of the first: " (...)".
std::optional<std::vector<std::string>> formatArguments(std::string_view format,
                                                        std::string_view text);
// format with each {} replaced by the next argument (as step::faultMessage does).
std::string formatted(std::string_view format, const std::vector<std::string> &args);
// How many {} format holds.
std::size_t placeholderCount(std::string_view format);

} // namespace kelvornis
