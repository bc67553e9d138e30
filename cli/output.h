#pragma once

// What the tool prints, made safe for where it goes: a terminal gets no byte of a file that
// could move its cursor, change its colours or its title, or turn the order of what it shows;
// JSON carries such characters only as its own escapes; a pipe or a file gets the bytes
// unchanged.

#include "core/blockwriter.h"

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

namespace kelvornis::cli {

// Whether the standard output is a terminal: raw bytes of a file are then escaped.
bool stdoutIsTerminal();

// j as text (indent as nlohmann's dump takes it), strings in UTF-8 with bytes that are no UTF-8
// as U+FFFD, and every control character, C1 and DEL included, and every bidirectional
// embedding, override and isolate (U+202A..U+202E, U+2066..U+2069) as a \u escape: a parser
// reads the same strings, and a terminal shows the JSON as it stands. Throws EOutOfMemory.
std::string jsonText(const nlohmann::ordered_json &j, int indent = 2);

// A sink (write(string_view)) that hands bytes on to out as a terminal may show them: each line
// break as LF, control characters (but tabs) as \u001B and bytes that are no UTF-8 as \xE9 (see
// step::recordText). Each write must hold whole characters: the pieces of a line and its
// terminator, as step::writeExtract and LineList write them. Throws what out throws,
// EOutOfMemory.
class TerminalSink
{
public:
    explicit TerminalSink(BlockWriter &out) : m_out(out) {}
    void write(std::string_view bytes);

private:
    BlockWriter &m_out;
};

} // namespace kelvornis::cli
