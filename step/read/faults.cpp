/*
 * Expands the fault and word tables into constexpr arrays in table order, so an enum value is the
 * index of its row and no lookup has to search. A message is made by scanning the fault's format
 * once and filling each {} from the arguments; an argument that is a word is rendered first by the
 * same kind of scan over its own wording, to any depth. The arrays are the only shared state and
 * are never written.
 */
#include "step/read/faults.h"

#include "step/read/records.h"

#include <array>

namespace kelvornis::step {

namespace {

constexpr FaultInfo kFaults[] = {
#define KELVORNIS_STEP_FAULT_INFO(name, severity, message, rule)                                   \
    FaultInfo{#name, Severity::severity, message, rule},
    KELVORNIS_STEP_FAULTS(KELVORNIS_STEP_FAULT_INFO)
#undef KELVORNIS_STEP_FAULT_INFO
};

constexpr Fault kAll[] = {
#define KELVORNIS_STEP_FAULT_VALUE(name, severity, message, rule) Fault::name,
    KELVORNIS_STEP_FAULTS(KELVORNIS_STEP_FAULT_VALUE)
#undef KELVORNIS_STEP_FAULT_VALUE
};

// Text first, as the enum has it.
constexpr WordInfo kWords[] = {
#define KELVORNIS_STEP_WORD_INFO(name, english) WordInfo{#name, english},
    KELVORNIS_STEP_WORD_INFO(Text, "{}") KELVORNIS_STEP_WORDS(KELVORNIS_STEP_WORD_INFO)
#undef KELVORNIS_STEP_WORD_INFO
};

// Text is left out here, so this array runs one behind kWords: kAllWords[0] is EndOfFile, which is
// kWords[1].
constexpr Word kAllWords[] = {
#define KELVORNIS_STEP_WORD_VALUE(name, english) Word::name,
    KELVORNIS_STEP_WORDS(KELVORNIS_STEP_WORD_VALUE)
#undef KELVORNIS_STEP_WORD_VALUE
};

} // namespace

const WordInfo &wordInfo(Word word)
{
    return kWords[static_cast<std::size_t>(word)];
}

std::span<const Word> allWords()
{
    return kAllWords;
}

FaultArgument counted(std::uint64_t n, Word one, Word many)
{
    // Zero takes the plural: counted(0, OneTab, Tabs) reads "0 tabs". A plural without {} such as
    // Are just drops the number.
    if (n == 1)
        return FaultArgument(one);
    return FaultArgument(many, {std::to_string(n)});
}

std::string formatted(std::string_view format, std::span<const std::string> values)
{
    std::string out;
    out.reserve(format.size() + 16);
    auto value = values.begin();
    for (std::size_t i = 0; i < format.size(); ++i) {
        // The scan goes over the format only, so a value that itself contains {} is copied as it
        // is and uses up no further value.
        if (format[i] == '{' && i + 1 < format.size() && format[i + 1] == '}') {
            if (value != values.end())
                out.append(*value++);
            ++i;
            continue;
        }
        out += format[i];
    }
    return out;
}

std::size_t placeholderCount(std::string_view format)
{
    std::size_t n = 0;
    // Resumes behind both characters of a match, which counts exactly the places that formatted
    // and faultMessage fill.
    for (std::size_t at = format.find("{}"); at != std::string_view::npos;
         at = format.find("{}", at + 2))
        ++n;
    return n;
}

std::string englishArgument(const FaultArgument &argument)
{
    // Ends the recursion; for a text, values is ignored.
    if (argument.word == Word::Text)
        return argument.text;
    std::vector<std::string> values;
    values.reserve(argument.values.size());
    for (const FaultArgument &value : argument.values)
        values.push_back(englishArgument(value));
    return formatted(wordInfo(argument.word).english, values);
}

const FaultInfo &faultInfo(Fault fault)
{
    return kFaults[static_cast<std::size_t>(fault)];
}

std::span<const Fault> allFaults()
{
    return kAll;
}

FaultArguments faultArguments(std::initializer_list<FaultArgument> args)
{
    return FaultArguments(args);
}

std::string faultCode(Fault fault)
{
    const std::string_view name = faultInfo(fault).name;
    std::string out;
    out.reserve(name.size() + 8);
    for (std::size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        if (c >= 'A' && c <= 'Z') {
            // No '_' before the first letter, and digits start no new word: NotUtf8InString gives
            // "not_utf8_in_string".
            if (i > 0)
                out += '_';
            out += static_cast<char>(c - 'A' + 'a');
        } else {
            out += c;
        }
    }
    return out;
}

std::string englishMessage(const Diagnostic &diagnostic)
{
    return faultMessage(diagnostic.fault, diagnostic.arguments);
}

std::string faultMessage(Fault fault, std::span<const FaultArgument> args)
{
    const std::string_view format = faultInfo(fault).message;
    std::string out;
    out.reserve(format.size() + 16);
    auto arg = args.begin();
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] == '{' && i + 1 < format.size() && format[i + 1] == '}') {
            // Arguments are rendered only as a {} takes them, so surplus ones cost nothing.
            if (arg != args.end())
                out += englishArgument(*arg++);
            ++i;
            continue;
        }
        out += format[i];
    }
    return out;
}

std::string quoted(std::string_view s, std::size_t max)
{
    std::string out = "'";
    // The dots come on top of max and stand inside the quotes: "abcdef" with max 3 gives 'abc...'.
    if (s.size() > max) {
        out.append(s.substr(0, max));
        out += "...";
    } else {
        out.append(s);
    }
    out += '\'';
    return out;
}

std::string describeByte(unsigned char c)
{
    // A blank (0x20) and DEL (0x7F) fall outside the range and are written in hex, as they would
    // be invisible between quotes.
    if (c >= 0x21 && c < 0x7F)
        return std::string("'") + static_cast<char>(c) + "'";
    static const char hex[] = "0123456789ABCDEF";
    std::string s = "0x";
    s += hex[c >> 4];
    s += hex[c & 15];
    return s;
}

} // namespace kelvornis::step
