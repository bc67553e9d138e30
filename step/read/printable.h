#pragma once

// A record's text, and strings decoded from a file, as they may be shown: line breaks as LF, and
// for a terminal no control character and no byte that is no UTF-8, so that a file cannot move
// the cursor, change colours or set the window's title of the terminal it is shown on.

#include <string>
#include <string_view>

namespace kelvornis::step {

// Appends the escape of a control character, "\u001B". O(1); throws what growing out throws.
void appendEscape(std::string &out, char32_t codePoint);

// decoded (a string decoded by decodeString, or a header field) with every control character
// (U+0000..U+001F, U+007F..U+009F) and every bidirectional control (U+202A..U+202E,
// U+2066..U+2069) written as \u001B, \u202E, and each byte that is no UTF-8 as U+FFFD.
// O(bytes). Throws EOutOfMemory.
std::string printableString(std::string_view decoded);

struct TextOptions
{
    // Each string's content decoded (decodeString).
    bool decode = false;
    // Control characters and bidirectional controls written as \u001B, \u202E (but line breaks
    // and tabs outside strings), and no byte that is no UTF-8: U+FFFD when decoded, else written
    // as \xE9.
    bool escape = false;
};

// Bytes of a record (or of a part of one) as shown: every line break (CR LF, LF or CR) as one
// LF, the rest as options say. O(bytes). Throws EOutOfMemory.
std::string recordText(std::string_view bytes, TextOptions options);

} // namespace kelvornis::step
