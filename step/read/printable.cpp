#include "step/read/printable.h"

#include "core/exceptions.h"
#include "step/read/strings.h"
#include "step/read/tokenizer.h"

#include <cstdint>

namespace kelvornis::step {

namespace {

constexpr char kHex[] = "0123456789ABCDEF";

// Control characters, and the bidirectional embeddings, overrides and isolates: these turn the
// order in which a terminal shows the text after them, so that it reads other than it is.
bool isControl(char32_t c)
{
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || (c >= 0x202A && c <= 0x202E)
           || (c >= 0x2066 && c <= 0x2069);
}

// The length of the UTF-8 sequence at s[i] and its code point; 0 when the bytes there are no
// UTF-8 (a stray continuation byte, a sequence cut short, overlong, a surrogate, past U+10FFFF).
std::size_t utf8At(std::string_view s, std::size_t i, char32_t &codePoint)
{
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) {
        codePoint = b0;
        return 1;
    }
    std::size_t length;
    char32_t min;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        length = 2;
        codePoint = b0 & 0x1F;
        min = 0x80;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        length = 3;
        codePoint = b0 & 0x0F;
        min = 0x800;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        length = 4;
        codePoint = b0 & 0x07;
        min = 0x10000;
    } else {
        return 0;
    }
    if (i + length > s.size())
        return 0;
    for (std::size_t k = 1; k < length; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xC0) != 0x80)
            return 0;
        codePoint = (codePoint << 6) | (b & 0x3F);
    }
    if (codePoint < min || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF))
        return 0;
    return length;
}

// Appends s with control characters escaped, but those keep says to keep; bytes that are no
// UTF-8 become U+FFFD (replace) or \xE9.
template<typename Keep>
void appendEscaped(std::string &out, std::string_view s, bool replace, Keep &&keep)
{
    std::size_t i = 0;
    while (i < s.size()) {
        char32_t c = 0;
        const std::size_t length = utf8At(s, i, c);
        if (length == 0) {
            if (replace) {
                out += "\xEF\xBF\xBD";
            } else {
                const auto b = static_cast<unsigned char>(s[i]);
                out += "\\x";
                out += kHex[b >> 4];
                out += kHex[b & 15];
            }
            ++i;
            continue;
        }
        if (isControl(c) && !keep(c))
            appendEscape(out, c);
        else
            out.append(s.substr(i, length));
        i += length;
    }
}

// Appends s with each line break (CR LF, LF, CR) as one LF; what lies between goes through
// piece(out, text).
template<typename Piece> void appendLines(std::string &out, std::string_view s, Piece &&piece)
{
    std::size_t i = 0;
    while (i < s.size()) {
        const std::size_t brk = s.find_first_of("\r\n", i);
        if (brk == std::string_view::npos) {
            piece(out, s.substr(i));
            return;
        }
        piece(out, s.substr(i, brk - i));
        out += '\n';
        i = brk + (s[brk] == '\r' && brk + 1 < s.size() && s[brk + 1] == '\n' ? 2 : 1);
    }
}

} // namespace

void appendEscape(std::string &out, char32_t codePoint)
{
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4)
        out += kHex[(codePoint >> shift) & 15];
}

std::string printableString(std::string_view decoded)
{
    return outOfMemoryAsException([&] {
        std::string out;
        out.reserve(decoded.size());
        appendEscaped(out, decoded, true, [](char32_t) { return false; });
        return out;
    });
}

std::string recordText(std::string_view bytes, TextOptions options)
{
    return outOfMemoryAsException([&] {
        std::string out;
        out.reserve(bytes.size());
        // Outside strings, and inside them when they are not decoded.
        auto plain = [&](std::string &to, std::string_view s) {
            if (!options.escape) {
                to.append(s);
                return;
            }
            appendEscaped(to, s, options.decode, [](char32_t c) { return c == '\t'; });
        };
        if (!options.decode) {
            appendLines(out, bytes, plain);
            return out;
        }

        // Each string's content decoded: its line breaks are dropped, and with escape every control
        // character in it is escaped, line feeds and tabs too.
        auto decoded = [&](std::string_view content) {
            const std::string text = decodeString(content);
            if (options.escape)
                appendEscaped(out, text, true, [](char32_t) { return false; });
            else
                out += text;
        };
        Tokenizer tokens(bytes);
        std::size_t from = 0; // the first byte not yet written
        for (Token t = tokens.next(); !t.is(TokenKind::End); t = tokens.next()) {
            if (!t.is(TokenKind::String))
                continue;
            const auto open = static_cast<std::size_t>(t.begin - bytes.data());
            appendLines(out, bytes.substr(from, open + 1 - from), plain);
            if (t.has(tokenflag::Unclosed)) {
                decoded(bytes.substr(open + 1));
                return out;
            }
            const auto close = static_cast<std::size_t>(t.end - bytes.data()) - 1;
            decoded(bytes.substr(open + 1, close - open - 1));
            from = close;
        }
        appendLines(out, bytes.substr(from), plain);
        return out;
    });
}

} // namespace kelvornis::step
