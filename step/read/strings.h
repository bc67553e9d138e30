#pragma once

// Strings of an exchange file decoded to UTF-8: doubled apostrophes, "\\", the code pages of
// "\P?\" with "\S\", "\X\hh", and the UTF-16 and UCS-4 runs of "\X2\" and "\X4\" up to "\X0\".
// A directive that is malformed is kept as it stands, byte for byte: decoding never drops text.
// Each directive is read by readDirective, the one reading the checker uses too.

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

class TokenSink;

// Reads the directive whose backslash is at p, no further than end (the string's bytes, or the
// text's when the string's end is not known yet), and returns where it ends: just after its last
// byte. Line breaks (CR, LF) inside it are dropped first, when checking and when decoding alike,
// as writers wrap long strings anywhere; but not one before a line that starts like a record
// ("#12="), where a string cut short most likely ends. codePage: that of the last "\P?\", for
// "\S\"; a "\P?\" sets it. What is wrong goes to sink (none: not judged); the characters go to
// out (none: not decoded) as UTF-8, a malformed directive's bytes as they stand. Hex digits in
// lower case are decoded (and warned about). O(bytes of the directive); throws only
// std::bad_alloc (for out, or a message).
const char *readDirective(const char *p, const char *end, unsigned &codePage, TokenSink *sink,
                          std::string *out);

// Whether "\S\" followed by c names a character in code page (0 for ISO 8859-1 .. 8 for -9;
// none in a code page from 9 on). O(1), throws nothing.
bool isCodePageCharacter(unsigned char c, unsigned codePage);

// Appends codePoint (at most U+10FFFF) to out as UTF-8. O(1); throws only std::bad_alloc.
void appendUtf8(std::string &out, char32_t codePoint);

} // namespace kelvornis::step
