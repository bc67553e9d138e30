#include "cli/output.h"

#include "core/exceptions.h"
#include "step/read/printable.h"

#include <unistd.h>

#ifdef _WIN32
#include <io.h>
#endif

namespace kelvornis::cli {

namespace {

constexpr char kHexLower[] = "0123456789abcdef";

void appendJsonEscape(std::string &out, char32_t c)
{
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4)
        out += kHexLower[(c >> shift) & 15];
}

// The code point of the two- or three-byte sequence at text[i] when it is one that JSON must
// escape for a terminal (C1 controls, bidirectional controls), with its length; else 0.
std::size_t escapedSequenceAt(std::string_view text, std::size_t i, char32_t &c)
{
    const auto at = [&](std::size_t k) {
        return i + k < text.size() ? static_cast<unsigned char>(text[i + k]) : 0u;
    };
    if (at(0) == 0xC2 && at(1) >= 0x80 && at(1) <= 0x9F) {
        c = at(1);
        return 2;
    }
    if (at(0) == 0xE2
        && ((at(1) == 0x80 && at(2) >= 0xAA && at(2) <= 0xAE)
            || (at(1) == 0x81 && at(2) >= 0xA6 && at(2) <= 0xA9))) {
        c = 0x2000 | ((at(1) & 0x3Fu) << 6) | (at(2) & 0x3Fu);
        return 3;
    }
    return 0;
}

} // namespace

bool stdoutIsTerminal()
{
    return ::isatty(STDOUT_FILENO) == 1;
}

std::string jsonText(const nlohmann::ordered_json &j, int indent)
{
    return outOfMemoryAsException([&] {
        // The dump is UTF-8 throughout (bytes that are none became U+FFFD), and these sequences
        // can stand only inside strings: replacing them bytewise leaves the JSON well-formed.
        std::string dumped
            = j.dump(indent, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
        // The bytes that can start what is escaped; most JSON holds none of them.
        constexpr std::string_view kStarts = "\x7F\xC2\xE2";
        std::size_t at = dumped.find_first_of(kStarts);
        if (at == std::string::npos)
            return dumped;
        std::string out;
        out.reserve(dumped.size() + 16);
        std::size_t from = 0;
        for (; at != std::string::npos; at = dumped.find_first_of(kStarts, at)) {
            char32_t c = 0x7F;
            const std::size_t length = dumped[at] == '\x7F' ? 1 : escapedSequenceAt(dumped, at, c);
            if (length == 0) {
                ++at;
                continue;
            }
            out.append(dumped, from, at - from);
            appendJsonEscape(out, c);
            at += length;
            from = at;
        }
        out.append(dumped, from, std::string::npos);
        return out;
    });
}

void TerminalSink::write(std::string_view bytes)
{
    m_out.write(step::recordText(bytes, {.decode = false, .escape = true}));
}

} // namespace kelvornis::cli
