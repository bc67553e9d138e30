// kelvornis-cli find, show, usedby and extract: from one record to the records around it, and a
// part of a file cut out as a file of its own.

#include "cli/commands.h"
#include "core/blockwriter.h"
#include "core/filewriter.h"
#include "step/extract.h"
#include "step/strings.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <unistd.h>
#include <unordered_set>
#include <vector>

namespace kelvornis::cli {

namespace {

using step::RecordIndex;
using step::Records;
using Json = nlohmann::ordered_json;

std::string dumped(const Json &j, int indent = 2)
{
    return j.dump(indent, ' ', false, Json::error_handler_t::replace);
}

// "12" or "#12". Throws Exception.
std::uint64_t parseNumber(const std::string &arg)
{
    const std::string_view s
        = !arg.empty() && arg[0] == '#' ? std::string_view(arg).substr(1) : std::string_view(arg);
    std::uint64_t n = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
    if (s.empty() || ec != std::errc() || end != s.data() + s.size())
        throw Exception("'" + arg + "' is not an instance number (write it as 12 or #12)");
    return n;
}

// The records of numbers, in the order given. Throws Exception naming every number that no
// record of file defines.
std::vector<RecordIndex> recordsOf(const Records &records, const std::vector<std::string> &args,
                                   const std::string &file)
{
    std::vector<RecordIndex> found;
    std::string missing;
    std::size_t missingCount = 0;
    for (const std::string &arg : args) {
        const std::uint64_t n = parseNumber(arg);
        if (const auto r = records.find(n)) {
            found.push_back(*r);
            continue;
        }
        missing += (missingCount++ == 0 ? "#" : ", #") + std::to_string(n);
    }
    if (missingCount == 1)
        throw Exception(missing + " is not defined in " + file);
    if (missingCount > 1)
        throw Exception(missing + " are not defined in " + file);
    return found;
}

std::string_view firstLine(std::string_view text)
{
    return text.substr(0, std::min(text.find('\n'), text.find('\r')));
}

// "#12 CARTESIAN_POINT (line 40)"
std::string summary(const Records &records, RecordIndex r)
{
    std::string s = "#";
    s += std::to_string(records.number(r));
    s += ' ';
    s += records.typeName(records.type(r));
    s += " (line ";
    s += std::to_string(records.line(r));
    s += ')';
    return s;
}

Json summaryJson(const Records &records, RecordIndex r)
{
    return {{"number", records.number(r)},
            {"type", std::string(records.typeName(records.type(r)))},
            {"line", records.line(r)}};
}

// Each user once: a record's users are in file order, so a user that references it twice is
// listed twice in a row.
std::vector<RecordIndex> distinctUsers(std::span<const RecordIndex> users)
{
    std::vector<RecordIndex> out(users.begin(), users.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

// ---- find ----

struct FindOptions
{
    std::string file;
    std::string type;
    bool json = false;
};

int runFind(const FindOptions &options)
{
    return reportingFailures([&] {
        const Records records = readRecords(options.file, 0);
        // The types that are TYPE or have it among their parts.
        std::vector<char> wanted(records.typeCount(), 0);
        for (step::TypeId t = 0; t < records.typeCount(); ++t) {
            const auto parts = records.typeParts(t);
            wanted[t] = parts.empty() ? records.typeName(t) == options.type
                                      : std::any_of(parts.begin(), parts.end(), [&](auto part) {
                                            return records.typeName(part) == options.type;
                                        });
        }
        std::fflush(stdout);
        BlockWriter out(STDOUT_FILENO);
        bool first = true;
        if (options.json)
            out.write("[");
        for (RecordIndex r = 0; r < records.size(); ++r) {
            if (!wanted[records.type(r)])
                continue;
            const std::string_view line = firstLine(records.source(r));
            if (options.json) {
                Json j = summaryJson(records, r);
                j["text"] = step::decodeStringsIn(line);
                out.write(first ? "\n  " : ",\n  ");
                out.write(dumped(j, -1));
            } else {
                out.write(std::to_string(records.line(r)));
                out.write("\t#");
                out.write(std::to_string(records.number(r)));
                out.write("\t");
                out.write(line);
                out.write("\n");
            }
            first = false;
        }
        if (options.json)
            out.write(first ? "]\n" : "\n]\n");
        out.flush();
        return 0;
    });
}

// ---- show ----

struct ShowOptions
{
    std::string file;
    std::string number;
    bool decode = false;
    bool json = false;
};

int runShow(const ShowOptions &options)
{
    return reportingFailures([&] {
        const Records records = readRecords(options.file, 0);
        const RecordIndex r = recordsOf(records, {options.number}, options.file).front();
        const std::string_view source = records.source(r);
        const auto refs = records.references(r);
        const auto located = step::referencesIn(source);
        const std::vector<RecordIndex> users = distinctUsers(records.referencedBy(r));

        // The references in text order, each number once; undefined ones by their number.
        std::vector<std::pair<std::uint64_t, RecordIndex>> referenced;
        std::unordered_set<std::uint64_t> seen;
        for (std::size_t k = 0; k < refs.size() && k < located.size(); ++k) {
            if (seen.insert(located[k].number).second)
                referenced.emplace_back(located[k].number, refs[k]);
        }

        std::string out;
        if (options.json) {
            Json j = summaryJson(records, r);
            j["column"] = records.column(r);
            j["text"] = step::decodeStringsIn(source);
            j["source"] = std::string(source);
            j["strings"] = step::stringsIn(source);
            Json list = Json::array();
            for (const auto &[number, target] : referenced) {
                if (target == step::kUndefined)
                    list.push_back({{"number", number}, {"defined", false}});
                else
                    list.push_back(summaryJson(records, target));
            }
            j["references"] = std::move(list);
            list = Json::array();
            for (const RecordIndex user : users)
                list.push_back(summaryJson(records, user));
            j["referenced_by"] = std::move(list);
            out = dumped(j) + "\n";
        } else {
            out += "#" + std::to_string(records.number(r)) + ' ';
            out += records.typeName(records.type(r));
            out += ", line " + std::to_string(records.line(r)) + ", column "
                   + std::to_string(records.column(r)) + '\n';
            out += options.decode ? step::decodeStringsIn(source) : std::string(source);
            out += "\n\nreferences (" + std::to_string(referenced.size()) + "):\n";
            for (const auto &[number, target] : referenced) {
                out += "  ";
                out += target == step::kUndefined
                           ? "#" + std::to_string(number) + " (not defined in the file)"
                           : summary(records, target);
                out += '\n';
            }
            out += "\nreferenced by (" + std::to_string(users.size()) + "):\n";
            for (const RecordIndex user : users)
                out += "  " + summary(records, user) + '\n';
        }
        writeOut(out);
        return 0;
    });
}

// ---- usedby ----

struct UsedByOptions
{
    std::string file;
    std::string number;
    bool all = false;
    bool json = false;
};

// Indentation stops growing here; deeper rows say their depth.
constexpr std::size_t kMaxIndent = 32;

int runUsedBy(const UsedByOptions &options)
{
    return reportingFailures([&] {
        const Records records = readRecords(options.file, 0);
        const RecordIndex root = recordsOf(records, {options.number}, options.file).front();

        // Depth first, users in file order, each record once: where it is met first.
        struct Row
        {
            RecordIndex record;
            RecordIndex uses; // its parent in the tree
            std::size_t depth;
        };
        std::vector<Row> rows;
        std::vector<std::uint64_t> seen((records.size() + 63) / 64, 0);
        auto mark = [&](RecordIndex r) {
            const std::uint64_t bit = std::uint64_t(1) << (r % 64);
            const bool fresh = (seen[r / 64] & bit) == 0;
            seen[r / 64] |= bit;
            return fresh;
        };
        std::vector<Row> pending{{root, step::kUndefined, 0}};
        mark(root);
        std::vector<RecordIndex> users;
        while (!pending.empty()) {
            const Row row = pending.back();
            pending.pop_back();
            rows.push_back(row);
            if (row.depth > 0 && !options.all)
                continue;
            users.clear();
            for (const RecordIndex user : records.referencedBy(row.record)) {
                if (mark(user))
                    users.push_back(user);
            }
            for (auto it = users.rbegin(); it != users.rend(); ++it)
                pending.push_back({*it, row.record, row.depth + 1});
        }

        std::fflush(stdout);
        BlockWriter out(STDOUT_FILENO);
        if (options.json) {
            // Streamed entry by entry: a record may have millions of users.
            std::string head = dumped(summaryJson(records, root));
            head.resize(head.size() - 2); // the closing "\n}"
            out.write(head);
            out.write(",\n  \"used_by\": [");
            for (std::size_t i = 1; i < rows.size(); ++i) {
                Json entry = summaryJson(records, rows[i].record);
                entry["depth"] = rows[i].depth;
                entry["uses"] = records.number(rows[i].uses);
                out.write(i == 1 ? "\n    " : ",\n    ");
                out.write(dumped(entry, -1));
            }
            out.write(rows.size() > 1 ? "\n  ]\n}\n" : "]\n}\n");
        } else {
            for (const Row &row : rows) {
                out.write(std::string(2 * std::min(row.depth, kMaxIndent), ' '));
                if (row.depth > kMaxIndent)
                    out.write("[depth " + std::to_string(row.depth) + "] ");
                out.write(summary(records, row.record));
                out.write("\n");
            }
        }
        out.flush();
        return 0;
    });
}

// ---- extract ----

struct ExtractOptions
{
    std::string file;
    std::vector<std::string> numbers;
    std::string output;
    bool json = false;
};

// At most this many undefined references are named on stderr; all are counted.
constexpr std::size_t kMaxUndefinedShown = 20;

int runExtract(const ExtractOptions &options)
{
    return reportingFailures([&] {
        if (options.json && options.output.empty())
            throw Exception("--json needs --output: the extracted file goes to the standard "
                            "output otherwise");
        const Records records = readRecords(options.file, 0);
        const std::vector<RecordIndex> roots = recordsOf(records, options.numbers, options.file);
        const step::Closure closure = step::closureOf(records, roots);

        if (options.output.empty()) {
            std::fflush(stdout);
            BlockWriter out(STDOUT_FILENO);
            step::writeExtract(records, closure, out);
            out.flush();
        } else {
            SafeFileWriter file(options.output);
            step::writeExtract(records, closure, file.stream());
            file.commit();
        }

        std::size_t shown = 0;
        for (const step::UndefinedReference &u : closure.undefined) {
            if (shown++ == kMaxUndefinedShown)
                break;
            std::cerr << "kelvornis-cli: warning: #" << records.number(u.record) << " (line "
                      << records.line(u.record) << ") references #" << u.number
                      << ", which no record defines\n";
        }
        if (closure.undefined.size() > kMaxUndefinedShown)
            std::cerr << "kelvornis-cli: warning: " << closure.undefined.size() - kMaxUndefinedShown
                      << " more references to undefined numbers\n";
        // Faults other than undefined references (each of which is one error).
        if (records.errorCount() > records.undefinedReferenceCount()) {
            const std::size_t faults = records.errorCount() - records.undefinedReferenceCount();
            std::cerr << "kelvornis-cli: warning: " << options.file << " has " << faults
                      << (faults == 1 ? " fault" : " faults")
                      << " (see kelvornis-cli check); the extracted records may carry some\n";
        }

        if (options.json) {
            Json j;
            j["file"] = options.file;
            j["output"] = options.output;
            Json list = Json::array();
            for (const RecordIndex r : roots)
                list.push_back(records.number(r));
            j["roots"] = std::move(list);
            j["records"] = closure.records.size();
            list = Json::array();
            for (const step::UndefinedReference &u : closure.undefined)
                list.push_back({{"record", records.number(u.record)}, {"number", u.number}});
            j["undefined_references"] = std::move(list);
            writeOut(dumped(j) + "\n");
        } else if (!options.output.empty()) {
            writeOut(std::to_string(closure.records.size()) + " records written to "
                     + options.output + "\n");
        }
        return 0;
    });
}

} // namespace

Command addFindCommand(CLI::App &app)
{
    auto options = std::make_shared<FindOptions>();
    CLI::App *find = app.add_subcommand(
        "find", "Every record of type TYPE, also as a part of a complex instance: its line, #N "
                "and first line.");
    find->add_option("FILE", options->file, "STEP file")->required();
    find->add_option("TYPE", options->type, "Entity type, exactly, e.g. ADVANCED_FACE")->required();
    find->add_flag("--json", options->json, "Print the result as JSON");
    return {find, [options] { return runFind(*options); }};
}

Command addShowCommand(CLI::App &app)
{
    auto options = std::make_shared<ShowOptions>();
    CLI::App *show = app.add_subcommand(
        "show", "Record #N: its place, its text, the records it references and those that "
                "reference it.");
    show->add_option("FILE", options->file, "STEP file")->required();
    show->add_option("N", options->number, "Instance number, as 12 or #12")->required();
    show->add_flag("--decode", options->decode, "Show the record's strings decoded to UTF-8");
    show->add_flag("--json", options->json, "Print the result as JSON");
    return {show, [options] { return runShow(*options); }};
}

Command addUsedByCommand(CLI::App &app)
{
    auto options = std::make_shared<UsedByOptions>();
    CLI::App *usedby = app.add_subcommand(
        "usedby", "The records that reference #N; with --all, their users in turn, up to the "
                  "records nothing references, as a tree.");
    usedby->add_option("FILE", options->file, "STEP file")->required();
    usedby->add_option("N", options->number, "Instance number, as 12 or #12")->required();
    usedby->add_flag("--all", options->all, "Follow the users up to the top, each record once");
    usedby->add_flag("--json", options->json, "Print the result as JSON");
    return {usedby, [options] { return runUsedBy(*options); }};
}

Command addExtractCommand(CLI::App &app)
{
    auto options = std::make_shared<ExtractOptions>();
    CLI::App *extract = app.add_subcommand(
        "extract", "A STEP file of its own holding records #N... and all they reference, under "
                   "FILE's header.");
    extract->add_option("FILE", options->file, "STEP file")->required();
    extract->add_option("N", options->numbers, "Instance numbers, as 12 or #12")->required();
    extract
        ->add_option("--output", options->output,
                     "Write the file to OUT (replaced only once complete) instead of the "
                     "standard output")
        ->option_text("OUT");
    extract->add_flag("--json", options->json, "Print a summary as JSON (needs --output)");
    return {extract, [options] { return runExtract(*options); }};
}

} // namespace kelvornis::cli
