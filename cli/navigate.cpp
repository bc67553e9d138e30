// kelvornis-cli find, show, usedby and extract: from one record to the records around it, and a
// part of a file cut out as a file of its own. The answers come from step/navigate.h; this file
// reads the command line and formats them.

#include "step/graph/navigate.h"
#include "cli/commands.h"
#include "cli/output.h"
#include "core/blockwriter.h"
#include "core/mappedfile.h"
#include "core/textplaces.h"
#include "step/graph/extract.h"
#include "step/graph/extractjob.h"
#include "step/graph/typeselection.h"
#include "step/read/parameters.h"
#include "step/read/printable.h"
#include "step/read/strings.h"
#include "step/schema/recordnames.h"
#include "step/schema/schemasearch.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <iostream>
#include <iterator>
#include <memory>
#include <unistd.h>
#include <unordered_set>
#include <vector>

#ifdef _WIN32
#include <io.h>
#endif

namespace kelvornis::cli {

namespace {

using step::RecordIndex;
using step::Records;
using Json = nlohmann::ordered_json;

// Answers questions about single records of a STEP file: which ones match a type, what a record
// holds and references, what uses it, and what belongs in a file cut out around it. Each add
// function at the end binds an options object to its command, whose run function does the work
// inside reportingFailures. Apart from find, the commands first collect the numbers asked for and
// only then read the file; show and usedby also turn them into targets before printing. The small
// summary and JSON helpers are shared, so records look alike across the commands. JSON arrays of
// results are mostly written piece by piece, with brackets and commas placed by hand.
std::string dumped(const Json &j, int indent = 2)
{
    return jsonText(j, indent);
}

// ---- the numbers asked for ----

// "12" or "#12" (where: "" for the command line, else " in FILE"). Throws UsageError.
std::uint64_t parseNumber(std::string_view token, const std::string &where)
{
    // Takes off one "#" at most, so "##12" is refused because the digits do not start at once.
    const std::string_view s = !token.empty() && token[0] == '#' ? token.substr(1) : token;
    std::uint64_t n = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
    // Three ways to fail: nothing left after the "#", a value that is no number or does not fit 64
    // bits, and characters behind the digits, as in "12a". The message quotes the token as it was
    // given, with its "#".
    if (s.empty() || ec != std::errc() || end != s.data() + s.size())
        throw UsageError("'" + std::string(token) + "'" + where
                         + " is not an instance number (write it as 12 or #12)");
    return n;
}

// Shared by show, usedby and extract: addNumberOptions binds the fields and numbersAsked turns
// them into one list.
struct NumberOptions
{
    std::vector<std::string> numbers;
    std::string ids; // a file of numbers, or "-" for the standard input
};

// Neither way of giving numbers is marked as required, since either is enough; numbersAsked
// refuses the case where both together give none.
void addNumberOptions(CLI::App *command, NumberOptions &options, const char *what)
{
    command->add_option("N", options.numbers, what);
    command
        ->add_option("--ids", options.ids,
                     "Also the numbers in file IDS (- for the standard input), separated by "
                     "blanks or line breaks, as 12 or #12")
        ->option_text("IDS");
}

// All of the standard input. Throws EFOpenError (named "the standard input", Step::Read) with
// the system's cause, EOutOfMemory.
std::string standardInput()
{
    return outOfMemoryAsException([] {
        std::string text;
        char buffer[1 << 16];
        for (;;) {
#ifdef _WIN32
            const int n = ::_read(STDIN_FILENO, buffer, sizeof buffer);
#else
            const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
#endif
            // A read interrupted by a signal has failed only for the moment and is tried again;
            // without this a signal would end the command with an error.
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                throw EFOpenError("the standard input", errno, EFOpenError::Step::Read);
            // A read of zero bytes is the end of the input, be it a pipe, a file or a terminal.
            // Fewer bytes than the buffer holds are no sign of the end, so the loop goes on after
            // them.
            if (n == 0)
                return text;
            text.append(buffer, static_cast<std::size_t>(n));
        }
    });
}

// The numbers of the arguments, then those of --ids, each once, in the order given. Throws
// UsageError for a malformed number or none at all, EFOpenError (EDecompressError) when IDS
// cannot be read.
std::vector<std::uint64_t> numbersAsked(const NumberOptions &options)
{
    std::vector<std::uint64_t> numbers;
    // The set finds repeats while the vector keeps the order. Values are compared, not spellings,
    // so "12", "#12" and "012" count as one number.
    std::unordered_set<std::uint64_t> seen;
    auto add = [&](std::string_view token, const std::string &where) {
        const std::uint64_t n = parseNumber(token, where);
        if (seen.insert(n).second)
            numbers.push_back(n);
    };
    for (const std::string &arg : options.numbers)
        add(arg, "");
    if (!options.ids.empty()) {
        std::string where;
        // Opened as every input is: a directory, a missing file or one without permission is
        // named with the system's cause, and a pipe is read whole.
        std::unique_ptr<MappedFile> file;
        // The text below is only a view into the mapped file or this string, so both are declared
        // outside the branches and have to live until the last token is read.
        std::string input;
        if (options.ids == "-") {
            input = standardInput();
            where = " in the standard input";
        } else {
            file = std::make_unique<MappedFile>(options.ids, nullptr, 0, 0, true);
            where = " in " + options.ids;
        }
        const std::string_view text = file ? file->bytes() : std::string_view(input);
        std::size_t i = 0;
        auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
        // Skips blanks, then takes everything up to the next blank as one token: "12 #15" gives 12
        // and 15. A comma does not separate, so "12,15" is a single token and refused. Blanks at
        // the end leave start equal to i, and nothing is added.
        while (i < text.size()) {
            while (i < text.size() && blank(text[i]))
                ++i;
            const std::size_t start = i;
            while (i < text.size() && !blank(text[i]))
                ++i;
            if (i > start)
                add(text.substr(start, i - start), where);
        }
    }
    // An IDS file that is empty or holds only blanks ends here too, just like a command line
    // without any number.
    if (numbers.empty())
        throw UsageError("no instance number given (N or --ids)");
    return numbers;
}

// Puts the numbers in a row for a message, as "#3, #7"; an empty list gives an empty string.
std::string numberList(const std::vector<std::uint64_t> &numbers)
{
    std::string s;
    for (const std::uint64_t n : numbers)
        s += (s.empty() ? "#" : ", #") + std::to_string(n);
    return s;
}

// What a number asked for stands for: the record defining it, or the records that reference it
// though no record defines it.
struct Target
{
    std::uint64_t number;
    // Decides which other field counts: with a record here users stays empty, and callers ask for
    // the users themselves.
    RecordIndex record; // kUndefined: not defined
    std::vector<RecordIndex> users;
};

// The targets of numbers, in the order given; users only for numbers no record defines. Throws
// Exception naming every number that is neither defined nor referenced in file.
std::vector<Target> targetsOf(const Records &records, const std::vector<std::uint64_t> &numbers,
                              const std::string &file)
{
    std::vector<Target> targets;
    std::vector<step::UndefinedNumber> undefined;
    // The undefined numbers are gathered at most once, and only when a number has no record. A
    // flag is needed, because an empty list is a valid result and would otherwise be gathered
    // again for each further number.
    bool undefinedRead = false;
    std::vector<std::uint64_t> missing;
    for (const std::uint64_t n : numbers) {
        if (const auto r = records.find(step::RecordNumber(n))) {
            targets.push_back({n, *r, {}});
            continue;
        }
        if (!undefinedRead) {
            undefined = step::undefinedNumbers(records);
            undefinedRead = true;
        }
        // The users are copied into the target, as the list they come from ends with this
        // function.
        if (const step::UndefinedNumber *u = step::findUndefined(undefined, n))
            targets.push_back({n, step::kUndefined, u->users});
        else
            missing.push_back(n);
    }
    // Numbers are collected up to the end before this is thrown, so one message names them all.
    // show and usedby call this function before they print, so a wrong number leaves no partial
    // answer.
    if (!missing.empty())
        throw Exception(numberList(missing) + (missing.size() == 1 ? " is" : " are")
                        + " neither defined nor referenced in " + file);
    return targets;
}

// ---- formatting ----

std::string_view firstLine(std::string_view text)
{
    // find gives npos, the largest value, for a character that is absent. The smaller result is
    // thus the first line break of either kind, and with none at all substr returns the whole
    // text.
    return text.substr(0, std::min(text.find('\n'), text.find('\r')));
}

// "#12 CARTESIAN_POINT (line 40)"
std::string summary(const Records &records, RecordIndex r)
{
    // The index must be that of a record. For kUndefined the callers take undefinedSummary, which
    // needs only the number.
    std::string s = "#";
    s += std::to_string(records.number(r).value());
    s += ' ';
    s += records.typeName(records.type(r));
    s += " (line ";
    s += std::to_string(records.line(r).value());
    s += ')';
    return s;
}

std::string undefinedSummary(std::uint64_t number)
{
    return "#" + std::to_string(number) + " (not defined in the file)";
}

// These three members open the entry of a defined record in find, show and usedby, so a change
// here shows in the output of all three.
Json summaryJson(const Records &records, RecordIndex r)
{
    return {{"number", records.number(r).value()},
            {"type", std::string(records.typeName(records.type(r)))},
            {"line", records.line(r).value()}};
}

// Only an undefined number gets the member "defined"; the entry of a record has no such member,
// and a reader tells the two apart by that.
Json undefinedJson(std::uint64_t number)
{
    return {{"number", number}, {"defined", false}};
}

Json summariesJson(const Records &records, std::span<const RecordIndex> list)
{
    // Started as an array, so that no records give [] and not null.
    Json out = Json::array();
    for (const RecordIndex r : list)
        out.push_back(summaryJson(records, r));
    return out;
}

// j, an object dumped with an indent of 2, written as an element of an array (two blanks more
// on every line), without its closing "\n}" when open is set: its last member follows.
std::string asElement(const Json &j, bool open = false)
{
    std::string s = dumped(j);
    // Drops the line break and the brace that end the dump. This fits only an object with members:
    // an empty one is dumped as "{}", without a line break before the brace.
    if (open)
        s.resize(s.size() - 2);
    std::string out = "  ";
    for (const char c : s) {
        out += c;
        // Line breaks inside JSON strings are written as escapes, so the ones met here belong to
        // the layout and the added blanks cannot change a value.
        if (c == '\n')
            out += "  ";
    }
    return out;
}

// ---- the schema ----

// Where to look for the schema a file names (--schema FILE, --schemas DIR).
struct SchemaOptions
{
    std::string file;
    std::vector<std::string> directories;

    // Copies the two settings into the form the schema search takes; an option not given stays
    // empty.
    step::schema::SchemaSearch search() const
    {
        step::schema::SchemaSearch s;
        s.file = file;
        s.directories = directories;
        return s;
    }
};

void addSchemaOptions(CLI::App *command, SchemaOptions &options)
{
    command
        ->add_option("--schema", options.file,
                     "Name attributes by this EXPRESS file, whatever the file names")
        ->option_text("FILE");
    // Each --schemas takes exactly one directory. Without that limit, a FILE or number after it on
    // the command line would be taken for another directory.
    command
        ->add_option("--schemas", options.directories,
                     "Look for schema files (*.exp) here first (may be repeated)")
        ->option_text("DIR")
        ->allow_extra_args(false);
}

// The schema the file's FILE_SCHEMA names. Throws ESchemaNotFound (what it looked for and
// where), EFOpenError, EDecompressError, EOutOfResources.
step::schema::FoundSchema schemaOf(const Records &records, const SchemaOptions &options)
{
    return step::schema::findSchema(records.header().schemas, options.search());
}

// ---- find ----

struct FindOptions
{
    std::string file;
    std::vector<std::string> types;
    bool unreferenced = false;
    // Replaces the search for records: runFind prints the undefined numbers and returns before it
    // looks at types or unreferenced. The command line refuses the combination.
    bool undefined = false;
    bool subtypes = false;
    SchemaOptions schema;
    bool json = false;
};

void printUndefined(const Records &records, bool json, BlockWriter &out)
{
    // Stays true until an entry has been written. It decides between an opening line break and a
    // comma before an entry, and at the end whether the array closes as "[]" or on a line of its
    // own.
    bool first = true;
    if (json)
        out.write("[");
    for (const step::UndefinedNumber &u : step::undefinedNumbers(records)) {
        // A number marked as defined outside is passed over before first is cleared, so a file
        // with only such numbers still gives an empty array.
        if (u.definedOutside)
            continue;
        if (json) {
            Json j = {{"number", u.number}, {"referenced_by", summariesJson(records, u.users)}};
            out.write(first ? "\n  " : ",\n  ");
            // The indent of -1 is the compact form of the JSON library: one entry takes one line,
            // however many users it lists.
            out.write(dumped(j, -1));
        } else {
            out.write(undefinedSummary(u.number));
            out.write("\n");
            for (const RecordIndex user : u.users) {
                out.write("  ");
                out.write(summary(records, user));
                out.write("\n");
            }
        }
        first = false;
    }
    if (json)
        out.write(first ? "]\n" : "\n]\n");
}

int runFind(const FindOptions &options)
{
    return reportingFailures([&] {
        // Faulty combinations are refused before the file is read, which may take long for a large
        // one.
        if (options.types.empty() && !options.unreferenced && !options.undefined)
            throw UsageError("find needs a TYPE, --unreferenced or --undefined");
        if (options.subtypes && options.types.empty())
            throw UsageError("--subtypes needs a TYPE");
        const Records records = readRecords(options.file, {.lines = true});
        // Before any output: without the schema, --subtypes has no answer.
        std::optional<step::schema::FoundSchema> schemaFound;
        if (options.subtypes)
            schemaFound = schemaOf(records, options.schema);
        // BlockWriter writes to the descriptor and not through stdio. Text still in stdio's buffer
        // has to go out first, or it would appear after the output written here.
        std::fflush(stdout);
        BlockWriter out(STDOUT_FILENO);
        if (options.undefined) {
            printUndefined(records, options.json, out);
            out.flush();
            return 0;
        }

        std::vector<RecordIndex> found;
        if (!options.types.empty()) {
            step::schema::TypeQuery query;
            query.names = options.types;
            // A null schema means that subtypes were not asked for. Otherwise the pointer leads
            // into schemaFound, which is declared outside this block and outlives the query.
            query.schema = schemaFound ? &*schemaFound : nullptr;
            query.file = options.file;
            // Notes go to the standard error, so that the listing or JSON on the standard output
            // can still be read by a program.
            query.note
                = [](const std::string &note) { std::cerr << "kelvornis-cli: " << note << "\n"; };
            found = step::schema::recordsOfTypeNames(records, query);
        }
        if (options.unreferenced) {
            std::vector<RecordIndex> unreferenced = step::unreferencedRecords(records);
            if (!options.types.empty()) {
                std::vector<RecordIndex> both;
                // Keeps the records that are in both lists: 2, 5, 9 and 5, 7, 9 give 5, 9. Both
                // lists have to be sorted by index, or the merge would miss matches; whatever
                // replaces either source must keep that order.
                std::set_intersection(found.begin(), found.end(), unreferenced.begin(),
                                      unreferenced.end(), std::back_inserter(both));
                unreferenced = std::move(both);
            }
            found = std::move(unreferenced);
        }

        // Escaping serves only text shown on a terminal. JSON has escapes of its own, and text
        // sent to a file or pipe keeps the record's bytes.
        const bool escape = !options.json && stdoutIsTerminal();
        bool first = true;
        if (options.json)
            out.write("[");
        for (const RecordIndex r : found) {
            // Only the first line of a record that spans several is shown; otherwise the one row
            // per record of the text form would break up.
            const std::string_view line = firstLine(records.source(r));
            if (options.json) {
                Json j = summaryJson(records, r);
                j["text"] = step::decodeStringsIn(line);
                out.write(first ? "\n  " : ",\n  ");
                out.write(dumped(j, -1));
            } else {
                // A row has four fields with tabs between them: line, number, type and text, as in
                // "40", "#12", "CARTESIAN_POINT" and the record. The text comes last, because it
                // may hold tabs itself.
                out.write(std::to_string(records.line(r).value()));
                out.write("\t#");
                out.write(std::to_string(records.number(r).value()));
                out.write("\t");
                out.write(records.typeName(records.type(r)));
                out.write("\t");
                if (escape)
                    out.write(step::recordText(line, {.decode = false, .escape = true}));
                else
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
    NumberOptions numbers;
    SchemaOptions schema;
    bool decode = false;
    bool json = false;
};

// A value as show prints it after its attribute's name: as written (strings decoded with
// decode), a reference followed by the type of the record it names.
std::string valueText(const Records &records, const step::ParameterView &view, std::uint32_t node,
                      const step::TextOptions &text)
{
    std::string out = step::recordText(view.bytes(node), text);
    const step::Parameter &p = view[node];
    // Only the node itself is looked at. A reference "#12" becomes "#12 CARTESIAN_POINT", while
    // references inside a list are printed as written, without their types.
    if (p.kind == step::ParamKind::Reference) {
        if (const auto r = records.find(step::RecordNumber(p.value)))
            out += " " + std::string(records.typeName(records.type(*r)));
        else
            out += " (not defined in the file)";
    }
    return out;
}

// The key of a value that no attribute of its entity stands for: its position in the part.
std::string extraKey(std::size_t position)
{
    // Positions count from 0 in the code and from 1 in the output, so the third value becomes
    // "(value 3)". An EXPRESS attribute name has no blanks or parentheses, so such a key cannot
    // clash with one.
    return "(value " + std::to_string(position + 1) + ")";
}

// The record's values by name: an object of name and value as written; for a complex instance
// one such object per part, by the part's type. A part whose type the schema lacks is null.
Json attributesJson(const Records &records, RecordIndex r, const step::schema::Schema &schema)
{
    const step::ParameterView view = step::parametersOf(records, r);
    const std::vector<step::schema::NamedPart> parts = step::schema::namedParts(schema, view);
    const auto partJson = [&](const step::schema::NamedPart &part) {
        // Without an entity there are no attribute names to go by, so the part is null; an entity
        // whose part has no values gives an empty object instead.
        if (!part.entity)
            return Json();
        Json values = Json::object();
        for (std::size_t k = 0; k < part.values.size(); ++k) {
            const step::schema::NamedValue &v = part.values[k];
            values[v.attribute ? std::string(v.name) : extraKey(k)]
                = step::decodeStringsIn(view.bytes(v.node));
        }
        return values;
    };
    // Only a simple record gives its values directly. A complex instance keeps the level of part
    // names even if it has a single part, so its form does not depend on the number of parts.
    if (parts.size() == 1 && records.typeParts(records.type(r)).empty())
        return partJson(parts.front());
    Json byPart = Json::object();
    for (const step::schema::NamedPart &part : parts)
        byPart[std::string(part.type)] = partJson(part);
    return byPart;
}

std::string attributesText(const Records &records, RecordIndex r,
                           const step::schema::Schema &schema, const step::TextOptions &text)
{
    const step::ParameterView view = step::parametersOf(records, r);
    const std::vector<step::schema::NamedPart> parts = step::schema::namedParts(schema, view);
    // The exact opposite of the test in attributesJson, so that text and JSON agree on when parts
    // are named; change both together.
    const bool complex = !records.typeParts(records.type(r)).empty() || parts.size() != 1;
    // The record's text before this has no line break at its end: the first one ends that line and
    // the second leaves an empty line.
    std::string out = "\n\nattributes (schema " + std::string(schema.name()) + "):\n";
    for (const step::schema::NamedPart &part : parts) {
        const std::string indent = complex ? "    " : "  ";
        if (complex)
            out += "  " + (part.type.empty() ? std::string("?") : std::string(part.type)) + ":\n";
        // Has to come before the test for a missing entity, which would otherwise report these
        // values as a part of unknown type and not print them.
        if (part.type.empty()) {
            // Values written after the record's list: shown, as no attribute's.
            for (std::size_t k = 0; k < part.values.size(); ++k)
                out += indent + extraKey(k) + ": "
                       + valueText(records, view, part.values[k].node, text) + "\n";
            continue;
        }
        if (!part.entity) {
            out += indent + "(" + (part.type.empty() ? std::string("?") : std::string(part.type))
                   + " is no entity of the schema)\n";
            continue;
        }
        for (std::size_t k = 0; k < part.values.size(); ++k) {
            const step::schema::NamedValue &v = part.values[k];
            out += indent + (v.attribute ? std::string(v.name) : extraKey(k)) + ": "
                   + valueText(records, view, v.node, text) + "\n";
        }
        // Attributes that the entity has but the record does not write are only counted, as there
        // is no value to show for them.
        if (part.missing > 0)
            out += indent + "(" + std::to_string(part.missing)
                   + (part.missing == 1 ? " attribute" : " attributes") + " not written)\n";
    }
    // Takes off the last line break, since showText adds its own before the references. The
    // heading ends with one too, so there is something to remove even without parts.
    out.pop_back();
    return out;
}

Json showJson(const Records &records, const Target &target, const step::schema::Schema *schema)
{
    // Without a record there is no text, type or place to give; the users carried in the target
    // are the whole answer.
    if (target.record == step::kUndefined) {
        Json j = undefinedJson(target.number);
        j["referenced_by"] = summariesJson(records, target.users);
        return j;
    }
    const RecordIndex r = target.record;
    const std::string_view source = records.source(r);
    Json j = summaryJson(records, r);
    j["column"] = records.column(r);
    // "text" has the strings decoded and "source" has them as written. Neither is escaped here,
    // because the JSON writer does that and a second escape would show up in the value.
    j["text"] = step::recordText(source, {.decode = true, .escape = false});
    j["source"] = step::recordText(source, {.decode = false, .escape = false});
    j["strings"] = step::stringsIn(source);
    // Null when no schema was found, so the member is there in either case.
    j["attributes"] = schema ? attributesJson(records, r, *schema) : Json();
    Json list = Json::array();
    for (const step::Referenced &ref : step::distinctReferences(records, r)) {
        // A reference may lead to a number without a record; it keeps its place in the list, but
        // only its number is known.
        if (ref.record == step::kUndefined)
            list.push_back(undefinedJson(ref.number));
        else
            list.push_back(summaryJson(records, ref.record));
    }
    j["references"] = std::move(list);
    j["referenced_by"] = summariesJson(records, step::usersOf(records, r));
    return j;
}

std::string showText(const Records &records, const Target &target, bool decode, bool escape,
                     const step::schema::Schema *schema)
{
    std::string out;
    // Used for both kinds of target: a defined record passes the users looked up for it, an
    // undefined number those found by targetsOf. The heading is printed with a count of 0 as well.
    auto users = [&](const std::vector<RecordIndex> &list) {
        out += "\nreferenced by (" + std::to_string(list.size()) + "):\n";
        for (const RecordIndex user : list)
            out += "  " + summary(records, user) + '\n';
    };
    if (target.record == step::kUndefined) {
        out += undefinedSummary(target.number) + '\n';
        users(target.users);
        return out;
    }
    const RecordIndex r = target.record;
    out += "#" + std::to_string(records.number(r).value()) + ' ';
    out += records.typeName(records.type(r));
    out += ", line " + std::to_string(records.line(r).value()) + ", column "
           + std::to_string(records.column(r)) + '\n';
    // Decoding can bring control characters out of a string's escapes, so decode switches escaping
    // on even when the output is no terminal. Undecoded text is escaped for a terminal only.
    out += step::recordText(records.source(r), {.decode = decode, .escape = decode || escape});
    if (schema)
        out += attributesText(records, r, *schema, {.decode = decode, .escape = decode || escape});
    const std::vector<step::Referenced> referenced = step::distinctReferences(records, r);
    out += "\n\nreferences (" + std::to_string(referenced.size()) + "):\n";
    for (const step::Referenced &ref : referenced) {
        out += "  ";
        out += ref.record == step::kUndefined ? undefinedSummary(ref.number)
                                              : summary(records, ref.record);
        out += '\n';
    }
    users(step::usersOf(records, r));
    return out;
}

// Does everything that can refuse the request before the first byte of output: the numbers are
// checked, the file is read, the targets are found and the schema is looked for.
int runShow(const ShowOptions &options)
{
    return reportingFailures([&] {
        const std::vector<std::uint64_t> numbers = numbersAsked(options.numbers);
        const Records records = readRecords(options.file, {.inverse = true, .lines = true});
        const std::vector<Target> targets = targetsOf(records, numbers, options.file);
        // The attributes are named when the schema is found; without it show shows the rest,
        // and says why the names are missing.
        std::optional<step::schema::FoundSchema> found;
        std::string note; // after what was shown: a failure to show it is the one message
        // Only a schema that cannot be found is tolerated. Other failures, such as a schema file
        // that cannot be read, go on to reportingFailures and end the command.
        try {
            found = schemaOf(records, options.schema);
        } catch (const ESchemaNotFound &e) {
            note = "kelvornis-cli: note: attributes not named: " + messageOf(e) + "\n";
        }
        // Points to the schema held through found, which therefore has to stay alive until the
        // last target is printed.
        const step::schema::Schema *schema = found ? found->schema : nullptr;
        const bool escape = stdoutIsTerminal();
        std::fflush(stdout);
        BlockWriter out(STDOUT_FILENO);
        if (options.json)
            out.write("[\n");
        for (std::size_t i = 0; i < targets.size(); ++i) {
            if (options.json) {
                out.write(asElement(showJson(records, targets[i], schema)));
                out.write(i + 1 < targets.size() ? ",\n" : "\n");
            } else {
                if (i > 0)
                    out.write("\n");
                out.write(showText(records, targets[i], options.decode, escape, schema));
            }
        }
        if (options.json)
            out.write("]\n");
        out.flush();
        // Written after the flush, so it follows the output on a terminal. It is empty when the
        // schema was found, and then prints nothing. The exit code is 0 either way.
        std::cerr << note;
        return 0;
    });
}

// ---- usedby ----

struct UsedByOptions
{
    std::string file;
    NumberOptions numbers;
    bool all = false;
    bool json = false;
};

// Indentation stops growing here; deeper rows say their depth.
constexpr std::size_t kMaxIndent = 32;

void printTree(const Records &records, const Target &target, bool all, bool json, bool last,
               BlockWriter &out)
{
    const bool defined = target.record != step::kUndefined;
    // An undefined number has no index to ask usersOf about, so its users come from the target.
    const std::vector<RecordIndex> rootUsers
        = defined ? step::usersOf(records, target.record) : target.users;
    const std::vector<step::UsedByRow> rows
        = step::usedByTree(records, target.record, rootUsers, all);
    // A row may use the number asked for directly. If no record defines that number, uses is
    // kUndefined, and the number has to come from the target.
    auto numberOf = [&](RecordIndex r) {
        return r == step::kUndefined ? target.number : records.number(r).value();
    };

    if (json) {
        // Streamed entry by entry: a record may have millions of users.
        Json head = defined ? summaryJson(records, target.record) : undefinedJson(target.number);
        // Has to be the last member added: the open form then ends in "[]", which is cut off below
        // so that the entries can be written into the array one at a time.
        head["used_by"] = Json::array();
        std::string text = asElement(head, true);
        text.resize(text.size() - 2); // the empty array's "[]"
        out.write(text);
        out.write("[");
        for (std::size_t i = 0; i < rows.size(); ++i) {
            Json entry = summaryJson(records, rows[i].record);
            entry["depth"] = rows[i].depth;
            entry["uses"] = numberOf(rows[i].uses);
            out.write(i == 0 ? "\n      " : ",\n      ");
            out.write(dumped(entry, -1));
        }
        // Closes what was opened by hand: with no rows the bracket follows directly, giving "[]",
        // otherwise it stands on its own line. Both forms then close the object at the indent
        // asElement gave it.
        out.write(rows.empty() ? "]\n  }" : "\n    ]\n  }");
        out.write(last ? "\n" : ",\n");
        return;
    }
    out.write(defined ? summary(records, target.record) : undefinedSummary(target.number));
    out.write("\n");
    for (const step::UsedByRow &row : rows) {
        // Two blanks for each level up to 32, so 64 at most. A row at depth 3 gets 6 blanks; one
        // at depth 40 gets 64 and "[depth 40] " in front of its summary.
        out.write(std::string(2 * std::min<std::size_t>(row.depth, kMaxIndent), ' '));
        if (row.depth > kMaxIndent)
            out.write("[depth " + std::to_string(row.depth) + "] ");
        out.write(summary(records, row.record));
        out.write("\n");
    }
}

int runUsedBy(const UsedByOptions &options)
{
    return reportingFailures([&] {
        const std::vector<std::uint64_t> numbers = numbersAsked(options.numbers);
        const Records records = readRecords(options.file, {.inverse = true, .lines = true});
        const std::vector<Target> targets = targetsOf(records, numbers, options.file);
        std::fflush(stdout);
        BlockWriter out(STDOUT_FILENO);
        if (options.json)
            out.write("[\n");
        // The targets are written one after another, and only the last is told so, because a comma
        // behind the last element would not be valid JSON.
        for (std::size_t i = 0; i < targets.size(); ++i)
            printTree(records, targets[i], options.all, options.json, i + 1 == targets.size(), out);
        if (options.json)
            out.write("]\n");
        out.flush();
        return 0;
    });
}

// ---- extract ----

struct ExtractOptions
{
    std::string file;
    NumberOptions numbers;
    std::string output;
    bool json = false;
};

// At most this many undefined references are named on stderr; all are counted.
constexpr std::size_t kMaxUndefinedShown = 20;

int runExtract(const ExtractOptions &options)
{
    return reportingFailures([&] {
        // No --output and "-" mean the same. The flag decides who writes: the extract job into a
        // file, or the code below to the standard output.
        const bool toStdout = options.output.empty() || options.output == "-";
        // The summary and the extracted file cannot share one stream, as neither could then be
        // read.
        if (options.json && toStdout)
            throw UsageError("--json needs --output OUT: the extracted file goes to the "
                             "standard output otherwise");
        const std::vector<std::uint64_t> numbers = numbersAsked(options.numbers);
        // Comes before the reading, so a refused output costs no time and nothing has been opened
        // for writing by then.
        refuseOutputThatIsInput(options.file, options.output);
        // Without a line table: the lines of the few undefined references named are counted
        // (placesOf), and the records are written with the pages behind them given back.
        const Records records = readRecords(options.file);
        step::ExtractJob job;
        job.input = options.file;
        // The roots are given by number only, with kUndefined for the index; the result returns
        // them as indices, which the JSON summary uses below.
        for (const std::uint64_t n : numbers)
            job.roots.push_back({step::kUndefined, n});
        // Left unset for the standard output. The job then still gives the closure, and the block
        // below writes it.
        if (!toStdout)
            job.output = options.output;
        job.releaseBehind = true;
        const step::ExtractResult extracted = step::runExtract(records, job);
        const std::vector<RecordIndex> &roots = extracted.roots;
        const step::Closure &closure = extracted.closure;

        if (toStdout) {
            std::fflush(stdout);
            BlockWriter out(STDOUT_FILENO);
            // The same records are written in both cases; on a terminal they pass through
            // TerminalSink first, while a file or pipe gets them directly.
            if (stdoutIsTerminal()) {
                TerminalSink shown(out);
                step::writeExtract(records, closure, shown, true);
            } else {
                step::writeExtract(records, closure, out, true);
            }
            out.flush();
        }

        std::vector<std::uint64_t> offsets;
        // Stops after 20 references, so counting lines stays cheap for a file with a great many of
        // them. The offsets are in the order of closure.undefined, which lets places[k] be paired
        // with undefined[k] below.
        for (std::size_t k = 0; k < closure.undefined.size() && k < kMaxUndefinedShown; ++k)
            offsets.push_back(records.begin(closure.undefined[k].record));
        const std::vector<TextPlace> places = placesOf(records.text(), offsets, true);
        for (std::size_t k = 0; k < places.size(); ++k) {
            const step::UndefinedReference &u = closure.undefined[k];
            std::cerr << "kelvornis-cli: warning: #" << records.number(u.record).value()
                      << " (line " << places[k].line.value() << ") references #" << u.number
                      << ", which no record defines\n";
        }
        // Of 25 undefined references 20 are named, and this line says "5 more". The comparison
        // also keeps the unsigned subtraction from going below zero.
        if (closure.undefined.size() > kMaxUndefinedShown)
            std::cerr << "kelvornis-cli: warning: " << closure.undefined.size() - kMaxUndefinedShown
                      << " more references to undefined numbers\n";
        // Errors other than the references to undefined numbers (each of which is one error,
        // and those in the records written were named above).
        const std::size_t undefined = records.undefinedReferenceCount();
        // Each undefined reference is among the errors as well, so it is taken off: 7 errors with
        // 5 such references leave 2 others. These are counted over the whole input, so the message
        // says only that the extracted records may hold them.
        if (records.errorCount() > undefined) {
            const std::size_t others = records.errorCount() - undefined;
            std::cerr << "kelvornis-cli: warning: " << options.file << " has " << others
                      << (others == 1 ? " error" : " errors")
                      << (undefined > 0 ? " besides its references to undefined numbers" : "")
                      << " (see kelvornis-cli check); the extracted records may hold "
                      << (others == 1 ? "it" : "some of them") << "\n";
        }

        if (options.json) {
            Json j;
            j["file"] = options.file;
            j["output"] = options.output;
            Json list = Json::array();
            for (const RecordIndex r : roots)
                list.push_back(records.number(r).value());
            j["roots"] = std::move(list);
            j["records"] = closure.records.size();
            // The list was moved from just above, so it is given a fresh array before it is used
            // again.
            list = Json::array();
            for (const step::UndefinedReference &u : closure.undefined)
                list.push_back(
                    {{"record", records.number(u.record).value()}, {"number", u.number}});
            j["undefined_references"] = std::move(list);
            writeOut(dumped(j) + "\n");
        } else if (!toStdout) {
            // Said only when the records went to a file; on the standard output this line would
            // end up inside the extracted STEP text.
            writeOut(std::to_string(closure.records.size())
                     + (closure.records.size() == 1 ? " record" : " records") + " written to "
                     + options.output + "\n");
        }
        // Warnings do not change the exit code: an extract with undefined references still counts
        // as done.
        return 0;
    });
}

} // namespace

Command addFindCommand(CLI::App &app)
{
    // Shared with the run function, because CLI11 writes into these fields during parsing, long
    // after this function has returned.
    auto options = std::make_shared<FindOptions>();
    CLI::App *find = app.add_subcommand(
        "find", "Every record of the TYPEs, also as a part of a complex instance: its line, #N, "
                "type and first line.");
    find->add_option("FILE", options->file, "STEP file")->required();
    // The option is kept in a variable because --undefined below has to name it as one it
    // excludes.
    CLI::Option *types = find->add_option(
        "TYPE", options->types,
        "Entity types, in any case, e.g. advanced_face; a combination as stats prints it, "
        "e.g. \"(NAMED_UNIT SI_UNIT)\"; ? for records whose type could not be read");
    find->add_flag("--unreferenced", options->unreferenced,
                   "Only the records that nothing references (of the TYPEs, when given)");
    // Has to be added after --unreferenced: CLI11 looks up an option excluded by name at once and
    // fails if it does not exist yet.
    find->add_flag("--undefined", options->undefined,
                   "Instead: each number referenced but not defined, with the records that "
                   "reference it")
        ->excludes(types)
        ->excludes("--unreferenced");
    find->add_flag("--subtypes", options->subtypes,
                   "Also the records of every subtype of each TYPE, by the file's schema (also "
                   "complex instances with such a part)");
    addSchemaOptions(find, options->schema);
    find->add_flag("--json", options->json, "Print the result as JSON");
    return {find, [options] { return runFind(*options); }};
}

Command addShowCommand(CLI::App &app)
{
    auto options = std::make_shared<ShowOptions>();
    CLI::App *show = app.add_subcommand(
        "show", "Records #N...: their place, text, the records they reference and those that "
                "reference them; for a number no record defines, the records that reference it.");
    // Positional arguments are filled in the order they are added, so FILE comes before the
    // numbers. The other way round, the open-ended list of numbers would compete with it for the
    // file name.
    show->add_option("FILE", options->file, "STEP file")->required();
    addNumberOptions(show, options->numbers, "Instance numbers, as 12 or #12");
    show->add_flag("--decode", options->decode,
                   "Show the records' strings decoded to UTF-8, control characters as \\u001B");
    addSchemaOptions(show, options->schema);
    show->add_flag("--json", options->json, "Print the result as JSON");
    return {show, [options] { return runShow(*options); }};
}

Command addUsedByCommand(CLI::App &app)
{
    auto options = std::make_shared<UsedByOptions>();
    CLI::App *usedby = app.add_subcommand(
        "usedby", "The records that reference #N... (also numbers no record defines); with "
                  "--all, their users in turn, up to the records nothing references, as a tree.");
    usedby->add_option("FILE", options->file, "STEP file")->required();
    addNumberOptions(usedby, options->numbers, "Instance numbers, as 12 or #12");
    // Without this flag only the direct users are asked for; runUsedBy passes it on to the walk
    // that builds the rows.
    usedby->add_flag("--all", options->all, "Follow the users up to the top, each record once");
    usedby->add_flag("--json", options->json, "Print the result as JSON");
    return {usedby, [options] { return runUsedBy(*options); }};
}

Command addExtractCommand(CLI::App &app)
{
    auto options = std::make_shared<ExtractOptions>();
    CLI::App *extract = app.add_subcommand(
        "extract", "A STEP file of its own holding records #N... and all they reference, under "
                   "FILE's header, in FILE's line ending.");
    extract->add_option("FILE", options->file, "STEP file")->required();
    addNumberOptions(extract, options->numbers, "Instance numbers, as 12 or #12");
    // Not required: leaving it out sends the extracted file to the standard output. That --json
    // cannot go with that is checked in runExtract, as "-" has to count as the standard output
    // too.
    extract
        ->add_option("--output", options->output,
                     "Write the file to OUT (replaced only once complete; - for the standard "
                     "output) instead of the standard output; never to FILE itself")
        ->option_text("OUT");
    extract->add_flag("--json", options->json, "Print a summary as JSON (needs --output OUT)");
    return {extract, [options] { return runExtract(*options); }};
}

} // namespace kelvornis::cli
