/*
 * Turns the contents of quoted strings, with their backslash directives and line breaks, into
 * UTF-8. decodeString copies plain bytes and hands each backslash to readDirective, which appends
 * the decoded character, or the directive's own bytes when it is malformed, and returns where
 * reading goes on. The code page chosen by a \P directive lives in the caller's variable, so it
 * holds from one directive to the next within a string. Both the sink and the output may be null,
 * so the same reader can check, decode or do both. decodeStringsIn and stringsIn use the tokenizer
 * to find the strings in a longer text and decode each one separately.
 */
#include "step/read/strings.h"

#include "step/read/tokenizer.h"

#include <algorithm>
#include <cstdint>
#include <optional>

namespace kelvornis::step {

namespace {

// Anything but a hex digit gives -1, and so does the -1 that DirectiveBytes::at returns past the
// end, so callers need no separate end check.
int hexValue(int c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// The bytes of a directive from its backslash on, line breaks skipped; a break before a line
// that starts like a record is not skipped (it is read as a byte that no directive takes).
class DirectiveBytes
{
public:
    DirectiveBytes(const char *p, const char *end) : m_q(p), m_end(end) {}

    // Just after the last byte taken.
    const char *position() const { return m_q; }
    // The k-th byte from here on; -1 past the end. O(k + line breaks).
    int at(std::size_t k) const
    {
        // Works on a copy of the position, so looking ahead takes nothing. With \X\4, a line break
        // and then 1, at(4) is the 1.
        const char *r = m_q;
        for (;;) {
            r = overBreaks(r);
            if (r >= m_end)
                return -1;
            if (k == 0)
                return static_cast<unsigned char>(*r);
            --k;
            ++r;
        }
    }
    // Takes k bytes.
    void take(std::size_t k)
    {
        for (; k > 0; --k) {
            m_q = overBreaks(m_q);
            // Stops at the end, so taking more bytes than are left leaves the position there and
            // not beyond it.
            if (m_q >= m_end)
                return;
            ++m_q;
        }
    }
    // The bytes from `from` to here as they stand, line breaks left out, appended to out.
    void appendFrom(const char *from, std::string &out) const
    {
        for (const char *r = from; r < m_q; ++r) {
            if (*r != '\n' && *r != '\r')
                out += *r;
        }
    }

private:
    const char *overBreaks(const char *r) const
    {
        while (r < m_end && (*r == '\n' || *r == '\r')) {
            const char *next = r + 1;
            // A CR LF pair counts as one break; otherwise the record test below would look at the
            // LF instead of the first byte of the next line.
            if (*r == '\r' && next < m_end && *next == '\n')
                ++next;
            if (Tokenizer::recordStartAt(next, m_end) != nullptr)
                return r;
            r = next;
        }
        return r;
    }

    const char *m_q;
    const char *m_end;
};

void report(TokenSink *sink, Fault fault, const char *at,
            std::initializer_list<FaultArgument> args = {})
{
    if (sink != nullptr)
        sink->fault(fault, at, args);
}

// The hex digits of a \X2\ or \X4\ run checked group by group as they are read: its code
// points, or the first reason why they name no characters.
class UnicodeRun
{
public:
    explicit UnicodeRun(std::size_t width) : m_width(width) {}

    // The group's digits and value; the code points go to out (when there is one).
    void group(const char *digits, std::uint32_t unit, std::string *out)
    {
        // The first fault stands and later groups are ignored. Characters already appended by
        // earlier groups stay in out; readDirective cuts them off again.
        if (m_fault)
            return;
        const std::string_view text(digits, m_width);
        if (m_width == 8) {
            if (unit > 0x10FFFF)
                m_fault = FaultArgument(Word::CodePointBeyond, {std::string(text)});
            else if (unit >= 0xD800 && unit <= 0xDFFF)
                m_fault = FaultArgument(Word::CodePointSurrogate, {std::string(text)});
            else if (out != nullptr)
                appendUtf8(*out, unit);
            return;
        }
        // m_high is 0 when nothing is waiting, which no high surrogate can equal. A waiting one
        // must be followed directly by a low one: D83D then DE00 gives 0x10000 + (0x3D << 10) +
        // 0x200 = 0x1F600.
        if (m_high != 0) {
            if (unit < 0xDC00 || unit > 0xDFFF) {
                m_fault = FaultArgument(Word::HighSurrogateAlone, {std::string(m_highDigits, 4)});
                return;
            }
            if (out != nullptr)
                appendUtf8(*out, 0x10000 + ((m_high - 0xD800) << 10) + (unit - 0xDC00));
            m_high = 0;
            return;
        }
        if (unit >= 0xDC00 && unit <= 0xDFFF) {
            m_fault = FaultArgument(Word::LowSurrogateAlone, {std::string(text)});
        } else if (unit >= 0xD800 && unit <= 0xDBFF) {
            m_high = unit;
            // Copied because the caller reuses its digit buffer for the next group, and the fault
            // has to quote this one.
            std::copy(digits, digits + 4, m_highDigits);
        } else if (out != nullptr) {
            appendUtf8(*out, unit);
        }
    }
    // After the last group: the reason, or empty when the run is sound.
    const std::optional<FaultArgument> &fault()
    {
        // A high surrogate still waiting becomes a fault here, so this may be called only once the
        // run is over; called between the halves of a pair, it would condemn a good run.
        if (!m_fault && m_high != 0)
            m_fault = FaultArgument(Word::HighSurrogateAlone, {std::string(m_highDigits, 4)});
        return m_fault;
    }

private:
    std::size_t m_width;
    std::uint32_t m_high = 0; // a high surrogate waiting for its low one
    char m_highDigits[4] = {};
    std::optional<FaultArgument> m_fault;
};

} // namespace

const char *readDirective(const char *p, const char *end, unsigned &codePage, TokenSink *sink,
                          std::string *out)
{
    DirectiveBytes b(p, end);
    // p must point at the backslash, which is byte 0. If nothing follows it, c1 is -1 and control
    // falls through to the unknown directive at the bottom.
    const int c1 = b.at(1);
    // Malformed: its bytes as they stand.
    auto keep = [&] {
        // Copies only what has been taken so far, so each malformed case calls take for the bytes
        // it wants kept before it calls keep.
        if (out != nullptr)
            b.appendFrom(p, *out);
        return b.position();
    };
    if (c1 == '\\') {
        b.take(2);
        if (out != nullptr)
            *out += '\\';
        return b.position();
    }
    if (c1 == 'S' && b.at(2) == '\\') {
        // The next character, whatever it is (a quote or a backslash too), is the directive's.
        const int c = b.at(3);
        if (c < 0 || !isCodePageCharacter(static_cast<unsigned char>(c), codePage)) {
            const std::string page = std::to_string(codePage + 1);
            report(sink, Fault::PageCharacter, p, {page});
            b.take(3);
            return keep();
        }
        b.take(4);
        if (out != nullptr)
            appendUtf8(*out, kIso8859High[codePage][c - 0x20]);
        return b.position();
    }
    if (c1 == 'P' && b.at(2) >= 'A' && b.at(2) <= 'I' && b.at(3) == '\\') {
        codePage = static_cast<unsigned>(b.at(2) - 'A');
        b.take(4);
        return b.position();
    }
    if (c1 == 'X' && b.at(2) == '\\') {
        const int high = hexValue(b.at(3));
        const int low = hexValue(b.at(4));
        if (high < 0 || low < 0) {
            report(sink, Fault::HexCharacter, p);
            b.take(3);
            return keep();
        }
        // Both are known to be hex digits by now, and the lower-case letters sort after 0-9 and
        // A-F, so one comparison is enough. The value is decoded all the same.
        if (b.at(3) >= 'a' || b.at(4) >= 'a')
            report(sink, Fault::HexLowerCase, p, {""});
        b.take(5);
        if (out != nullptr)
            appendUtf8(*out, static_cast<char32_t>(high * 16 + low));
        return b.position();
    }
    if (c1 == 'X' && (b.at(2) == '2' || b.at(2) == '4') && b.at(3) == '\\') {
        const std::size_t width = b.at(2) == '2' ? 4 : 8;
        const std::string_view w = width == 4 ? "2" : "4";
        b.take(4);
        // Groups are appended as they are read, before the run is known to be sound; this is the
        // length to go back to if it is not.
        const std::size_t decodedFrom = out != nullptr ? out->size() : 0;
        UnicodeRun run(width);
        std::size_t digits = 0;
        bool lower = false;
        char group[8];
        std::uint32_t unit = 0;
        // Ends at the first byte that is no hex digit, the end of input included. unit is reset
        // after each full group, so it holds at most 8 digits and fits 32 bits.
        for (int c = b.at(0); hexValue(c) >= 0; c = b.at(0)) {
            lower = lower || c >= 'a';
            group[digits % width] = static_cast<char>(c);
            unit = unit * 16 + static_cast<std::uint32_t>(hexValue(c));
            b.take(1);
            if (++digits % width == 0) {
                run.group(group, unit, out);
                unit = 0;
            }
        }
        const bool ended = b.at(0) == '\\' && b.at(1) == 'X' && b.at(2) == '0' && b.at(3) == '\\';
        bool sound = false;
        // At most one of these three faults is reported. The length comes first, since digits left
        // over from an incomplete group never reached run. An empty run without its end gets only
        // the report below.
        if (digits % width != 0) {
            const std::string count = std::to_string(digits);
            report(sink, Fault::HexRunLength, p, {w, count, width == 4 ? "4" : "8"});
        } else if (run.fault()) {
            report(sink, Fault::HexRunCharacter, p, {*run.fault()});
        } else if (digits == 0 && ended) {
            report(sink, Fault::HexRunEmpty, p, {w});
        } else {
            sound = ended;
        }
        if (!ended)
            report(sink, Fault::HexRunNotEnded, p, {w});
        else
            b.take(4);
        if (sound && lower)
            report(sink, Fault::HexLowerCase, p, {w});
        if (sound)
            return b.position();
        // Kept as it stands, its digits and end included.
        if (out != nullptr)
            out->resize(decodedFrom);
        return keep();
    }
    if (c1 == 'X' && b.at(2) == '0' && b.at(3) == '\\') {
        report(sink, Fault::HexEndAlone, p);
        b.take(4);
        return keep();
    }
    if (sink != nullptr) {
        // A quote, a byte below 0x20, one from 0x80 up or the end of input (-1) is left out of the
        // message, which then names the backslash alone.
        if (c1 == '\'' || c1 < 0x20 || c1 >= 0x80) {
            sink->fault(Fault::UnknownDirective, p, {"'\\'"});
        } else {
            const char name[] = {'\'', '\\', static_cast<char>(c1), '\''};
            sink->fault(Fault::UnknownDirective, p, {std::string_view(name, 4)});
        }
    }
    // Takes just the backslash, so the byte after it goes through the caller's normal handling.
    // This also guarantees progress for a loop such as the one in decodeString.
    b.take(1);
    return keep();
}

namespace {

// Walks the strings of text: outside(a, b) for bytes outside them, quotes included, and
// inside(content) for each string's content as written.
template<typename Outside, typename Inside>
void forEachString(std::string_view text, Outside &&outside, Inside &&inside)
{
    Tokenizer tokens(text);
    // Start of the outside text not yet passed on. For A('x',1) the calls are outside A(' then
    // inside x then outside ',1) so the pieces join up to the whole text.
    std::size_t plain = 0;
    for (Token t = tokens.next(); !t.is(TokenKind::End); t = tokens.next()) {
        if (!t.is(TokenKind::String))
            continue;
        const auto open = static_cast<std::size_t>(t.begin - text.data());
        outside(text.substr(plain, open + 1 - plain));
        if (t.has(tokenflag::Unclosed)) {
            // An unclosed string runs to the end of the text, so no outside piece is left to pass
            // on.
            inside(text.substr(open + 1));
            return;
        }
        const auto close = static_cast<std::size_t>(t.end - text.data()) - 1;
        inside(text.substr(open + 1, close - open - 1));
        plain = close;
    }
    outside(text.substr(plain));
}

} // namespace

void appendUtf8(std::string &out, char32_t cp)
{
    // Does not check cp: callers must keep out surrogates and values above 0x10FFFF, as UnicodeRun
    // does. Example for three bytes: 0x20AC gives E2 82 AC.
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

bool isCodePageCharacter(unsigned char c, unsigned codePage)
{
    // The range tests come first because they guard the table index; a zero entry means the page
    // has no character there.
    return c >= 0x20 && c <= 0x7E && codePage < 9 && kIso8859High[codePage][c - 0x20] != 0;
}

std::string decodeString(std::string_view s, bool doubled)
{
    std::string out;
    out.reserve(s.size());
    // Each string starts on page 0, so a \P directive has no effect on the next string.
    unsigned codePage = 0;
    const char *p = s.data();
    const char *const end = p + s.size();
    while (p < end) {
        const char *plain = p;
        // Stops only at bytes that need handling, so plain stretches are copied in one go. With
        // doubled false a quote is plain too.
        while (p < end && *p != '\\' && *p != '\n' && *p != '\r' && (*p != '\'' || !doubled))
            ++p;
        out.append(plain, static_cast<std::size_t>(p - plain));
        if (p >= end)
            break;
        if (*p == '\\') {
            // No sink is given, so faults pass silently and malformed directives stay in the
            // result as written.
            p = readDirective(p, end, codePage, nullptr, &out);
        } else if (*p == '\'') {
            out += '\'';
            // Two adjacent quotes give one; a single one is kept as well and takes one byte.
            p += p + 1 < end && p[1] == '\'' ? 2 : 1;
        } else {
            ++p; // a line break is the writer's, not the string's
        }
    }
    return out;
}

std::string decodeStringsIn(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    // Decoded content is not escaped again: \X\27 comes out as a bare quote, so the result is not
    // always fit to be tokenized once more.
    forEachString(
        text, [&](std::string_view plain) { out.append(plain); },
        [&](std::string_view content) { out += decodeString(content); });
    return out;
}

std::vector<std::string> stringsIn(std::string_view text)
{
    std::vector<std::string> strings;
    // An empty string still adds an empty element, so the positions in the result match the order
    // of the strings in text.
    forEachString(
        text, [](std::string_view) {},
        [&](std::string_view content) { strings.push_back(decodeString(content)); });
    return strings;
}

} // namespace kelvornis::step
