/*
 * Turns a check report into German rows, each with an optional target line, and puts them into a
 * list. germanFindings writes the summary row, then one row per shown diagnostic, then the
 * remainder. Each diagnostic is worded by germanMessage, which fills the fault's German format
 * with arguments that germanArgument translates recursively. A missing translation at any depth
 * comes back as an empty optional and turns that whole message into English.
 */
#include "ui/recordfindings.h"

#include "core/exceptions.h"

namespace kelvornis {

namespace {

// Only exactly 1 takes the singular, so 0 gives "0 Warnungen".
std::string counted(std::size_t n, const char *one, const char *many)
{
    return germanCount(n) + ' ' + (n == 1 ? one : many);
}

} // namespace

std::string germanCount(std::uint64_t n)
{
    std::string digits = std::to_string(n);
    // Goes from the right, so a dot put in never shifts the places still to come: 1234567 becomes
    // 1234.567, then 1.234.567.
    for (std::size_t at = digits.size(); at > 3; at -= 3)
        digits.insert(at - 3, 1, '.');
    return digits;
}

std::optional<std::string> germanArgument(const step::FaultArgument &argument)
{
    if (argument.word == step::Word::Text)
        return argument.text;
    const std::string_view format = germanWordFormat(argument.word);
    if (format.empty())
        return std::nullopt;
    std::vector<std::string> values;
    values.reserve(argument.values.size());
    for (const step::FaultArgument &value : argument.values) {
        std::optional<std::string> german = germanArgument(value);
        if (!german)
            return std::nullopt;
        values.push_back(std::move(*german));
    }
    return step::formatted(format, values);
}

std::string germanMessage(const step::Diagnostic &diagnostic)
{
    return outOfMemoryAsException([&] {
        const std::string_view german = germanFaultFormat(diagnostic.fault);
        if (german.empty())
            return step::englishMessage(diagnostic);
        std::vector<std::string> args;
        args.reserve(diagnostic.arguments.size());
        for (const step::FaultArgument &arg : diagnostic.arguments) {
            std::optional<std::string> word = germanArgument(arg);
            if (!word)
                return step::englishMessage(diagnostic);
            args.push_back(std::move(*word));
        }
        return step::formatted(german, args);
    });
}

std::vector<Finding> germanFindings(const step::CheckReport &report)
{
    return outOfMemoryAsException([&] {
        std::vector<Finding> out;
        // A diagnostic in the list rules out the single row even when both counts are 0.
        if (report.errors + report.warnings == 0 && report.shown.empty()) {
            out.push_back({"Keine Befunde", std::nullopt});
            return out;
        }
        out.push_back({counted(report.errors, "Fehler", "Fehler") + ", "
                           + counted(report.warnings, "Warnung", "Warnungen"),
                       std::nullopt});
        for (const step::Diagnostic &d : report.shown) {
            std::string text = "Zeile " + std::to_string(d.line.value()) + ", Spalte "
                               + std::to_string(d.column) + ": "
                               + (d.severity == step::Severity::Error ? "Fehler" : "Warnung") + ": "
                               + germanMessage(d);
            std::optional<LineNumber> line;
            if (d.line.value() >= 1 && d.line.value() - 1 < kFirstReservedLineNumber)
                line = static_cast<LineNumber>(d.line.value() - 1);
            out.push_back({std::move(text), line});
        }
        if (report.notShown > 0) {
            out.push_back(
                {"… und " + counted(report.notShown, "weiterer Befund", "weitere Befunde"),
                 std::nullopt});
        }
        return out;
    });
}

void insertFindings(LineList &list, const std::vector<Finding> &findings)
{
    // Each insertion lands above the rows before it, so the last finding goes in first and the
    // summary ends up on top.
    for (auto it = findings.rbegin(); it != findings.rend(); ++it)
        list.insertText(it->text, it->line);
}

} // namespace kelvornis
