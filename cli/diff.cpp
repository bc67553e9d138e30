// kelvornis-cli diff A B: what differs between two files by content, whatever their numbering:
// products, solids, shells and faces one by one, the other records counted by type.

#include "cli/commands.h"
#include "cli/output.h"
#include "step/graph/diffreport.h"
#include "step/graph/structuraldiff.h"
#include "step/read/parameters.h"
#include "step/read/printable.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <map>
#include <optional>
#include <string_view>

namespace kelvornis::cli {

namespace {

// Compares two STEP files by the content of their records and prints the result as text or JSON.
// The command set up at the end fills a shared options object while the command line is parsed,
// and its run function passes that object to runDiff. There the files are read and hashed in turn,
// the hashes are matched into a diff, and the diff is turned into a report of named groups and
// counts by type. Both output branches read this diff and report and append to one string, written
// at the end. A record index belongs to one file only, so it must be looked up in that file's
// Records.
struct DiffOptions
{
    std::string a;
    std::string b;
    bool records = false;
    bool json = false;
    // 0 compares reals exactly, which is also the default; the option's check keeps negative
    // values out, so runDiff passes the number on untested.
    double tolerance = 0;
};

// Works on its own copy and puts a blank in place of each LF, so a record written over several
// lines stays on one output line behind its "< " or "> " mark.
std::string oneLine(std::string text)
{
    std::replace(text.begin(), text.end(), '\n', ' ');
    return text;
}

// Returns 0 for equal files and 1 for different ones. Failures leave as exceptions, which the
// command's run function turns into 2, so this function must not return 2 for a difference.
int runDiff(const DiffOptions &options)
{
    step::HashOptions hashing;
    hashing.tolerance = options.tolerance;
    hashing.releaseBehind = true; // each text is hashed once: not all of it need stay in memory
    // One file read and hashed before the other: what its text held in memory is given back
    // before the second is read.
    const step::Records a = readRecords(options.a, {.inverse = true});
    const step::StructuralHashes ha = step::StructuralHashes::compute(a, hashing);
    const step::Records b = readRecords(options.b, {.inverse = true});
    const step::StructuralHashes hb = step::StructuralHashes::compute(b, hashing);
    const step::StructuralDiff diff = step::compareStructures(a, ha, b, hb);

    const step::DiffReport report = step::reportDifferences(a, ha, b, hb, diff);
    // An entry has kUndefined on the side where it has no record. That value must not reach
    // Records::number, so it becomes an empty optional here and a null in the JSON.
    auto number = [](const step::Records &r, step::RecordIndex i) -> std::optional<std::uint64_t> {
        if (i == step::kUndefined)
            return std::nullopt;
        return r.number(i).value();
    };
    const auto &counts = report.types;

    // The whole result is gathered before anything is written, so a failure while it is being
    // built leaves no half-finished JSON or text on the standard output.
    std::string out;
    if (options.json) {
        // The ordered variant keeps members in the order they are added; reordering the
        // assignments below changes the order readers of the output see.
        nlohmann::ordered_json j;
        auto side = [](const std::string &file, const step::Records &r, std::size_t matched) {
            return nlohmann::ordered_json{
                {"file", file}, {"records", r.size()}, {"matched", matched}};
        };
        j["a"] = side(options.a, a, diff.matchedA);
        j["b"] = side(options.b, b, diff.matchedB);
        j["equal"] = diff.equal();
        for (const step::ReportedGroup &g : report.groups) {
            const std::string_view group = g.name;
            nlohmann::ordered_json list = nlohmann::ordered_json::array();
            for (const step::ReportedRecord &reported : g.records) {
                const step::DiffEntry *e = reported.entry;
                const std::string_view type = reported.type;
                nlohmann::ordered_json item;
                item["change"] = step::changeName(e->change);
                item["type"] = std::string(type);
                const auto na = number(a, e->a);
                const auto nb = number(b, e->b);
                // Both keys are written even when one side has no record: the missing one is null.
                // A record found only in A as #12 gives "a": 12 and "b": null.
                item["a"] = na ? nlohmann::ordered_json(*na) : nlohmann::ordered_json();
                item["b"] = nb ? nlohmann::ordered_json(*nb) : nlohmann::ordered_json();
                const bool paired = na && nb;
                // True only for a change in the record itself; the other kinds of change,
                // one-sided entries among them, give false.
                item["own"] = e->change == step::RecordChange::Changed;
                // What differs is listed only when there are two records to compare; otherwise the
                // key stays, with an empty array.
                item["what"] = paired ? reported.what : std::vector<std::string>();
                // Products also carry their two names, as a number alone tells a reader little.
                // Each of the two objects gets a member only for a side that exists, so a product
                // found only in B has "b" and no "a".
                if (group == "products") {
                    nlohmann::ordered_json id;
                    nlohmann::ordered_json name;
                    if (na) {
                        const auto [i, n] = step::productNames(a, e->a);
                        id["a"] = i;
                        name["a"] = n;
                    }
                    if (nb) {
                        const auto [i, n] = step::productNames(b, e->b);
                        id["b"] = i;
                        name["b"] = n;
                    }
                    item["id"] = id;
                    item["name"] = name;
                }
                list.push_back(std::move(item));
            }
            // A group without records still gets its key with an empty array, whereas the text
            // output leaves such a group out.
            j[std::string(group)] = std::move(list);
        }
        nlohmann::ordered_json types = nlohmann::ordered_json::array();
        for (const auto &[type, c] : counts) {
            // Braces holding only pairs that begin with a string become a JSON object, so this
            // appends one object per type. A plain value among the pairs would turn it into an
            // array.
            types.push_back({{"type", type},
                             {"changed", c.changed},
                             {"changed_below", c.changedBelow},
                             {"removed", c.removed},
                             {"added", c.added}});
        }
        j["types"] = std::move(types);
        nlohmann::ordered_json duplicates = nlohmann::ordered_json::array();
        for (const step::DuplicateCount &d : diff.duplicates)
            duplicates.push_back({{"type", d.type}, {"a", d.a}, {"b", d.b}});
        j["duplicates"] = std::move(duplicates);
        if (options.records) {
            nlohmann::ordered_json list = nlohmann::ordered_json::array();
            // An entry with a record on both sides adds two elements, the one of A directly before
            // the one of B; a one-sided entry adds one.
            for (const step::DiffEntry &e : diff.entries) {
                if (e.a != step::kUndefined) {
                    list.push_back({{"file", "a"},
                                    {"record", a.number(e.a).value()},
                                    {"type", std::string(a.typeName(a.type(e.a)))},
                                    {"line", a.line(e.a).value()}});
                }
                if (e.b != step::kUndefined) {
                    list.push_back({{"file", "b"},
                                    {"record", b.number(e.b).value()},
                                    {"type", std::string(b.typeName(b.type(e.b)))},
                                    {"line", b.line(e.b).value()}});
                }
            }
            j["records"] = std::move(list);
        }
        out = jsonText(j) + "\n";
    } else {
        // Gives "#12 -> #15" for a pair, "#12" for a record only in A and "#15" for one only in B.
        auto ids = [&](const step::DiffEntry &e) {
            std::string s;
            if (e.a != step::kUndefined)
                s += "#" + std::to_string(a.number(e.a).value());
            if (e.a != step::kUndefined && e.b != step::kUndefined)
                s += " -> ";
            if (e.b != step::kUndefined)
                s += "#" + std::to_string(b.number(e.b).value());
            return s;
        };
        for (const step::ReportedGroup &g : report.groups) {
            const std::string_view group = g.name;
            if (g.records.empty())
                continue;
            out += std::string(group) + " (" + std::to_string(g.records.size()) + "):\n";
            for (const step::ReportedRecord &reported : g.records) {
                const step::DiffEntry *e = reported.entry;
                const std::string_view type = reported.type;
                std::string line = "  ";
                line += step::changeName(e->change);
                // Pads the change name so that the numbers start in one column: two blanks and a
                // name of seven letters make 9 characters, and two more blanks follow. A name may
                // have at most 8 characters to keep a blank before the number, and resize would
                // cut one of more than 9.
                line.resize(11, ' ');
                line += ids(*e) + "  " + std::string(type);
                if (group == "products") {
                    // Both strings come from the file, so they go through printableString before
                    // they are put between quotes in a line of text.
                    auto quoted = [](const std::pair<std::string, std::string> &p) {
                        return " '" + step::printableString(p.first) + "' '"
                               + step::printableString(p.second) + "'";
                    };
                    if (e->a != step::kUndefined)
                        line += quoted(step::productNames(a, e->a));
                    if (e->a != step::kUndefined && e->b != step::kUndefined)
                        line += " ->";
                    if (e->b != step::kUndefined)
                        line += quoted(step::productNames(b, e->b));
                }
                if (e->a != step::kUndefined && e->b != step::kUndefined) {
                    std::string list;
                    for (const std::string &w : reported.what)
                        list += (list.empty() ? "" : ", ") + w;
                    if (!list.empty())
                        line += ": " + list;
                }
                out += line + "\n";
            }
        }
        if (!counts.empty()) {
            out += "other records by type:\n";
            for (const auto &[type, c] : counts) {
                std::string line = "  " + type;
                // Counts of zero are left out: 3 changed and 1 removed give "  3 changed  1
                // removed" after the type. The order of the calls below is the order in the line.
                auto add = [&](std::size_t n, const char *what) {
                    if (n > 0)
                        line += "  " + std::to_string(n) + " " + what;
                };
                add(c.changed, "changed");
                add(c.changedBelow, "changed below");
                add(c.removed, "removed");
                add(c.added, "added");
                out += line + "\n";
            }
        }
        if (!diff.duplicates.empty()) {
            out += "the same content written more often in one file:\n";
            for (const step::DuplicateCount &d : diff.duplicates) {
                out += "  " + d.type + "  " + std::to_string(d.a) + " in A, " + std::to_string(d.b)
                       + " in B\n";
            }
        }
        if (options.records && !diff.entries.empty()) {
            // Strings are left undecoded, and escaping is on only for a terminal, so output sent
            // to a file or pipe keeps the records' own characters apart from the line breaks that
            // oneLine replaces.
            const step::TextOptions shown{false, stdoutIsTerminal()};
            out += "unmatched records:\n";
            for (const step::DiffEntry &e : diff.entries) {
                if (e.a != step::kUndefined)
                    out += "< " + oneLine(step::recordText(a.source(e.a), shown)) + "\n";
                if (e.b != step::kUndefined)
                    out += "> " + oneLine(step::recordText(b.source(e.b), shown)) + "\n";
            }
        }
        // The totals are printed only for different files; the JSON form carries the same counts
        // in either case.
        if (!diff.equal()) {
            out += "A: " + std::to_string(a.size()) + " records, " + std::to_string(diff.matchedA)
                   + " matched; B: " + std::to_string(b.size()) + " records, "
                   + std::to_string(diff.matchedB) + " matched\n";
        }
    }
    writeOut(out);
    return diff.equal() ? 0 : 1;
}

} // namespace

Command addDiffCommand(CLI::App &app)
{
    // CLI11 keeps references to these fields and fills them during parsing, after this function
    // has returned. The copy of the pointer in the run function keeps them alive until then.
    auto options = std::make_shared<DiffOptions>();
    CLI::App *diff = app.add_subcommand(
        "diff", "What differs between the records of A and B by content, whatever their numbers:"
                " products, solids, shells and faces, the rest counted by type. Exit 0 when"
                " equal, 1 when different, 2 on trouble.");
    diff->add_option("A", options->a, "STEP file")->required();
    diff->add_option("B", options->b, "STEP file")->required();
    diff->add_flag("--records", options->records, "List every record that matches none");
    diff->add_option("--tolerance", options->tolerance,
                     "Compare reals rounded to multiples of T (default: exactly)")
        ->option_text("T")
        ->check(nonNegativeNumber("T"));
    diff->add_flag("--json", options->json, "Print the result as JSON");
    // Exit 1 means "different", so any failure gives 2, as for diff.
    return {diff, [options] {
                try {
                    return runDiff(*options);
                } catch (...) {
                    // This rethrows the current exception to find its type, so it has to be called
                    // inside the catch block. Its own result can be 1, which would read as
                    // "different" here, and is therefore dropped.
                    reportCurrentFailure();
                    return 2;
                }
            }};
}

} // namespace kelvornis::cli
