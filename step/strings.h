#pragma once

// Strings of an exchange file decoded to UTF-8: doubled apostrophes, "\\", the code pages of
// "\P?\" with "\S\", "\X\hh", and the UTF-16 and UCS-4 runs of "\X2\" and "\X4\" up to "\X0\".
// A directive that is malformed is kept as it stands, byte for byte: decoding never drops text.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvornis::step {

// Code points of bytes 0xA0..0xFF in ISO 8859-1 .. 8859-9 (index 0..8); 0 where undefined.
extern const char16_t kIso8859High[9][96];

// The content of a string as written between its quotes. With apostrophesDoubled false the ''
// were undone already and a lone ' is plain text. Line breaks (CR, LF) are dropped: writers
// wrap long strings at a fixed width. "\S\" takes the next character, whatever it is.
// O(bytes of raw); never throws for what raw holds, only std::bad_alloc.
std::string decodeString(std::string_view raw, bool apostrophesDoubled = true);

// text with the content of each of its strings decoded, everything else as it stands (comments
// included: quotes inside a comment open no string). A string left open runs to the end.
// O(bytes of text); throws only std::bad_alloc.
std::string decodeStringsIn(std::string_view text);

// The decoded contents of the strings in text, in order (the rules of decodeStringsIn).
// O(bytes of text); throws only std::bad_alloc.
std::vector<std::string> stringsIn(std::string_view text);

// Why the hex digits of a "\X2\" (width 4) or "\X4\" (width 8) run name no characters: an
// unpaired UTF-16 surrogate, or a code point beyond U+10FFFF or inside the surrogates. The
// digits' count is the caller's to check. Nothing when they are sound. O(digits); throws only
// std::bad_alloc (for the message).
std::optional<std::string> unicodeRunFault(std::string_view hexDigits, std::size_t width);

// Whether "\S\" followed by c names a character in code page (0 for ISO 8859-1 .. 8 for -9;
// none in a code page from 9 on). O(1), throws nothing.
bool isCodePageCharacter(unsigned char c, unsigned codePage);

// Appends codePoint (at most U+10FFFF) to out as UTF-8. O(1); throws only std::bad_alloc.
void appendUtf8(std::string &out, char32_t codePoint);

} // namespace kelvornis::step
