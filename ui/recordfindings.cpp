#include "ui/recordfindings.h"

#include "core/exceptions.h"

namespace kelvornis {

namespace {

// format cut at each {}: one piece more than it has placeholders.
std::vector<std::string_view> literalsOf(std::string_view format)
{
    std::vector<std::string_view> out;
    std::size_t start = 0;
    for (std::size_t at = format.find("{}"); at != std::string_view::npos;
         at = format.find("{}", start)) {
        out.push_back(format.substr(start, at - start));
        start = at + 2;
    }
    out.push_back(format.substr(start));
    return out;
}

std::string counted(std::size_t n, const char *one, const char *many)
{
    return germanCount(n) + ' ' + (n == 1 ? one : many);
}

} // namespace

std::string germanCount(std::uint64_t n)
{
    std::string digits = std::to_string(n);
    for (std::size_t at = digits.size(); at > 3; at -= 3)
        digits.insert(at - 3, 1, '.');
    return digits;
}

std::size_t placeholderCount(std::string_view format)
{
    return literalsOf(format).size() - 1;
}

std::optional<std::vector<std::string>> formatArguments(std::string_view format,
                                                        std::string_view text)
{
    const std::vector<std::string_view> literals = literalsOf(format);
    const std::string_view head = literals.front();
    const std::string_view tail = literals.back();
    if (literals.size() == 1)
        return text == format ? std::optional(std::vector<std::string>{}) : std::nullopt;
    if (text.size() < head.size() + tail.size() || !text.starts_with(head) || !text.ends_with(tail))
        return std::nullopt;
    const std::size_t end = text.size() - tail.size();
    std::vector<std::string> args;
    std::size_t pos = head.size();
    for (std::size_t i = 1; i + 1 < literals.size(); ++i) {
        const std::string_view between = literals[i];
        std::size_t stop;
        if (between.empty()) {
            // Two arguments in a row: the second is a remark " (...)" at the end, or nothing.
            const std::string_view rest = text.substr(pos, end - pos);
            const std::size_t open = rest.rfind(" (");
            stop = open != std::string_view::npos && rest.ends_with(")") && i + 2 == literals.size()
                       ? pos + open
                       : end;
        } else {
            stop = text.find(between, pos);
            if (stop == std::string_view::npos || stop + between.size() > end)
                return std::nullopt;
        }
        args.emplace_back(text.substr(pos, stop - pos));
        pos = stop + between.size();
    }
    if (pos > end)
        return std::nullopt;
    args.emplace_back(text.substr(pos, end - pos));
    return args;
}

std::string formatted(std::string_view format, const std::vector<std::string> &args)
{
    std::string out;
    std::size_t next = 0;
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] == '{' && i + 1 < format.size() && format[i + 1] == '}') {
            if (next < args.size())
                out += args[next++];
            ++i;
            continue;
        }
        out += format[i];
    }
    return out;
}

std::string germanMessage(const step::Diagnostic &diagnostic)
{
    return outOfMemoryAsException([&] {
        const std::string_view german = germanFaultFormat(diagnostic.fault);
        if (german.empty())
            return step::englishMessage(diagnostic);
        std::vector<std::string> args;
        args.reserve(diagnostic.arguments.size());
        for (const std::string &arg : diagnostic.arguments)
            args.push_back(germanArgument(arg));
        return formatted(german, args);
    });
}

std::vector<Finding> germanFindings(const step::CheckReport &report)
{
    return outOfMemoryAsException([&] {
        std::vector<Finding> out;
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
    for (auto it = findings.rbegin(); it != findings.rend(); ++it)
        list.insertText(it->text, it->line);
}

} // namespace kelvornis
