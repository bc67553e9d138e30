/*
 * Finds the schema file for the names a STEP file gives, either in one file named outright or
 * along an ordered list of directories. That list is built from the caller's directories and
 * environment variables, and an earlier directory wins over a later one. Each name is first
 * cleaned of its version part. Candidate files are then filtered in steps of rising cost: file
 * name, a byte search, a pass over the tokens, and only then a full read. If no file declares a
 * wanted name, the schema behind a conformance class name is tried, and failing that
 * ESchemaNotFound is thrown.
 */
#include "step/schema/schemasearch.h"

#include "core/exceptions.h"
#include "step/schema/expresslexer.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <system_error>

namespace kelvornis::step::schema {

namespace {

#ifdef _WIN32
// Windows paths hold a colon after the drive letter, so a colon can't separate them.
constexpr char kListSeparator = ';';
#else
constexpr char kListSeparator = ':';
#endif

// A lookup given in the search replaces the process environment entirely. A variable that is set
// but empty comes back as an empty string, not as nothing; callers tell the two apart.
std::optional<std::string> variable(const SchemaSearch &search, const char *name)
{
    if (search.environment)
        return search.environment(name);
    const char *value = std::getenv(name);
    if (value == nullptr)
        return std::nullopt;
    // Copied at once, since a later change of the environment may overwrite what getenv points to.
    return std::string(value);
}

std::vector<std::string> splitList(const std::string &list)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= list.size()) {
        std::size_t end = list.find(kListSeparator, start);
        if (end == std::string::npos)
            end = list.size();
        // Empty parts are skipped, so doubled or trailing separators never yield an empty
        // directory.
        if (end > start)
            parts.push_back(list.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

std::string joinPath(const std::string &dir, const char *tail)
{
    // The path operator adds a separator only where one is missing, so "/usr/share/" gives no
    // double slash.
    return (std::filesystem::path(dir) / tail).generic_string();
}

// The lexer wants somewhere to report to, but the quick look in declares needs only the tokens.
class IgnoreFaults final : public detail::LexerSink
{
public:
    void lexFault(ExpressFault, const char *, std::string_view) override {}
};

} // namespace

// The order of the result is the order of precedence. Whether a directory exists is not checked
// here.
std::vector<SearchDirectory> searchDirectories(const SchemaSearch &search)
{
    std::vector<SearchDirectory> dirs;
    auto add = [&](std::string path, const char *from) {
        if (path.empty())
            return;
        // Compares the paths as text: the same directory spelt two ways is listed twice. A
        // repeated path keeps its first position and origin.
        for (const SearchDirectory &d : dirs)
            if (d.path == path)
                return;
        dirs.push_back(SearchDirectory{std::move(path), from});
    };
    for (const std::string &d : search.directories)
        add(d, "--schemas");
    if (const auto list = variable(search, "KELVORNIS_SCHEMAS"))
        for (const std::string &d : splitList(*list))
            add(d, "KELVORNIS_SCHEMAS");
    // As the XDG base directories have it: an unset or empty variable stands for its default.
    std::optional<std::string> home = variable(search, "XDG_DATA_HOME");
    if (!home || home->empty()) {
        const auto user = variable(search, "HOME");
        // With HOME as /home/u this leads to /home/u/.local/share/kelvornis/schemas, still
        // labelled XDG_DATA_HOME. With neither variable usable, no user directory is searched.
        home = user && !user->empty() ? std::optional(joinPath(*user, ".local/share"))
                                      : std::nullopt;
    }
    if (home)
        add(joinPath(*home, "kelvornis/schemas"), "XDG_DATA_HOME");
    std::optional<std::string> system = variable(search, "XDG_DATA_DIRS");
    if (!system || system->empty())
        system = std::string("/usr/local/share/") + kListSeparator + "/usr/share/";
    for (const std::string &d : splitList(*system))
        add(joinPath(d, "kelvornis/schemas"), "XDG_DATA_DIRS");
    return dirs;
}

// Drops the object identifier in braces and all blanks: "AUTOMOTIVE_DESIGN { 1 0 10303 214 }"
// becomes "AUTOMOTIVE_DESIGN". A brace left open drops the rest of the text, while a stray closing
// one is ignored because the depth never goes below zero.
std::string schemaNameOf(std::string_view fileSchema)
{
    std::string name;
    int braces = 0;
    for (const char c : fileSchema) {
        if (c == '{')
            ++braces;
        else if (c == '}')
            braces = std::max(0, braces - 1);
        else if (braces == 0 && c != ' ' && c != '\t' && c != '\r' && c != '\n')
            name += c;
    }
    return name;
}

std::string conformanceClassOf(std::string_view name)
{
    // NAME_CC, then digits (at least one), at the end.
    std::size_t digits = name.size();
    while (digits > 0 && name[digits - 1] >= '0' && name[digits - 1] <= '9')
        --digits;
    // At least one digit must follow and at least one character must stand before "_CC": "A_CC2"
    // has its digits at 4 and passes, "_CC2" has them at 3 and does not.
    if (digits == name.size() || digits < 4)
        return {};
    // For "AUTOMOTIVE_DESIGN_CC2" the digits start at 20, so the tail is taken from 17 and the
    // first 17 characters are the schema's name.
    const std::string_view tail = name.substr(digits - 3, 3);
    if (!equalsCaseBlind(tail, "_CC"))
        return {};
    return std::string(name.substr(0, digits - 3));
}

namespace {

LoadOptions schemaLoading()
{
    LoadOptions options;
    options.lazyLines = true;
    return options;
}

// Whether the text declares a schema of that name (any letter case): the first name of the
// names it declares that is it ends the pass.
bool declares(const SourceText &text, std::string_view schema)
{
    IgnoreFaults sink;
    detail::Lexer lexer(text.text(), sink, false);
    bool afterSchema = false;
    for (detail::Token t = lexer.next(); !t.is(detail::Tok::End); t = lexer.next()) {
        const bool identifier = t.is(detail::Tok::Identifier);
        // The flag still speaks of the token before this one, so the name must follow SCHEMA
        // directly. It is set anew only after this test.
        if (afterSchema && identifier && equalsCaseBlind(t.text(), schema)
            && detail::keywordOf(t.text()) == detail::Kw::None)
            return true;
        afterSchema = identifier && equalsCaseBlind(t.text(), "SCHEMA");
    }
    return false;
}

constexpr unsigned char upperAscii(unsigned char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<unsigned char>(c - 'a' + 'A') : c;
}
constexpr unsigned char lowerAscii(unsigned char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c - 'A' + 'a') : c;
}

// Whether the bytes hold name in any letter case: a schema file declares a schema only where
// its name stands in it, and looking for the bytes (skipping by the window's last byte) is much
// quicker than reading the tokens.
bool mentions(std::string_view text, std::string_view name)
{
    const std::size_t m = name.size();
    if (m == 0)
        return true;
    if (text.size() < m)
        return false;
    // Horspool's search: the table says how far the window may move for the byte under its end.
    // For "abc", a gives 2, b gives 1 and all others 3. In "xxabc" the first window ends in a,
    // moves by 2 and matches.
    std::array<std::size_t, 256> skip;
    skip.fill(m);
    // The last byte is left out on purpose: its distance would be 0 and the window would stop
    // moving. For repeated letters the later one overwrites the earlier, leaving the smaller and
    // correct step.
    for (std::size_t i = 0; i + 1 < m; ++i) {
        const auto c = static_cast<unsigned char>(name[i]);
        skip[upperAscii(c)] = m - 1 - i;
        skip[lowerAscii(c)] = m - 1 - i;
    }
    for (std::size_t pos = 0; pos + m <= text.size();
         pos += skip[static_cast<unsigned char>(text[pos + m - 1])]) {
        if (equalsCaseBlind(text.substr(pos, m), name))
            return true;
    }
    return false;
}

} // namespace

bool isSchemaFileName(std::string_view name)
{
    auto endsWith = [&](std::string_view tail) {
        // Strictly longer, so a file called just ".exp" does not count.
        return name.size() > tail.size()
               && equalsCaseBlind(name.substr(name.size() - tail.size()), tail);
    };
    return endsWith(".exp") || endsWith(".exp.gz");
}

std::string describeSearch(const SchemaSearch &search)
{
    // Mirrors findSchema: once a file is named, the directories are not looked at.
    if (!search.file.empty())
        return "--schema " + search.file;
    std::string out;
    for (const SearchDirectory &d : searchDirectories(search)) {
        if (!out.empty())
            out += ", ";
        out += d.path + " (" + d.from + ")";
    }
    return out;
}

FoundSchema findSchema(const std::vector<std::string> &names, const SchemaSearch &search)
{
    std::vector<std::string> wanted;
    for (const std::string &n : names) {
        std::string name = schemaNameOf(n);
        if (!name.empty())
            wanted.push_back(std::move(name));
    }
    auto wantedText = [&] {
        if (wanted.empty())
            return std::string("(FILE_SCHEMA names none)");
        std::string out;
        for (const std::string &w : wanted)
            out += (out.empty() ? "" : " or ") + w;
        return out;
    };

    FoundSchema found;
    if (!search.file.empty()) {
        found.path = search.file;
        found.file = std::make_shared<const SchemaFile>(readExpressFile(search.file));
        for (const std::string &w : wanted) {
            // The schema pointer leads into the file held beside it, so the two must be kept
            // together.
            if ((found.schema = found.file->find(w)) != nullptr) {
                found.name = w;
                return found;
            }
        }
        if (found.file->schemas.empty())
            throw ESchemaNotFound(wantedText(), describeSearch(search));
        // None of the wanted names is in the file, but the file was asked for outright, so its
        // first schema is used. The name is not set in this case.
        found.schema = &found.file->schemas.front();
        return found;
    }

    // Each schema file's text once, in the path's order, read when first asked for: the schema
    // is mostly in one of the first files, and a file is looked through only as far as it takes.
    // The text is kept for reading the schema from it.
    struct Candidate
    {
        std::string path;
        std::shared_ptr<const SourceText> text;
        bool unreadable = false;
    };
    std::vector<Candidate> candidates;
    // Without a wanted name no directory is read, and the search ends in the exception below.
    if (!wanted.empty()) {
        for (const SearchDirectory &d : searchDirectories(search)) {
            std::error_code ec;
            std::vector<std::string> files;
            // Errors go into the code instead of being thrown: a missing directory adds nothing,
            // and one that fails midway keeps the files listed so far.
            for (std::filesystem::directory_iterator it(d.path, ec), end; !ec && it != end;
                 it.increment(ec)) {
                std::error_code kind;
                if (isSchemaFileName(it->path().filename().string()) && it->is_regular_file(kind))
                    files.push_back(it->path().string());
            }
            // Directories list their files in no fixed order; sorting makes the same file win each
            // time. Only files within one directory are sorted, so the order of directories still
            // comes first.
            std::sort(files.begin(), files.end());
            for (std::string &f : files)
                candidates.push_back(Candidate{std::move(f), nullptr});
        }
    }
    // A file that cannot be read is no schema file of the path.
    auto textOf = [](Candidate &c) -> const SourceText * {
        // Loads a file at most once, and does not retry one that failed, though lookFor may pass
        // over the candidates several times.
        if (!c.text && !c.unreadable) {
            try {
                c.text = std::make_shared<const SourceText>(c.path, schemaLoading());
            } catch (const EFileError &) {
                c.unreadable = true;
            }
        }
        return c.text.get();
    };
    // Looks for schema but records name: the two differ for a conformance class, where the result
    // keeps the name the caller asked for.
    auto lookFor = [&](const std::string &schema, const std::string &name) {
        for (Candidate &c : candidates) {
            const SourceText *text = textOf(c);
            if (text == nullptr)
                continue;
            // The byte search comes first because it rules out most files cheaply; only a hit,
            // which may be a mere mention, is worth the tokens.
            if (!mentions(text->text(), schema) || !declares(*text, schema))
                continue;
            found.path = c.path;
            found.file = std::make_shared<const SchemaFile>(readExpress(c.text));
            found.schema = found.file->find(schema);
            found.name = name;
            // If the full read did not yield the schema, the search goes on with the next file,
            // which overwrites what was set here.
            if (found.schema != nullptr)
                return true;
        }
        return false;
    };
    // All names are tried as they stand before any is taken as a conformance class, so an exact
    // match for the second name beats a class of the first.
    for (const std::string &w : wanted)
        if (lookFor(w, w))
            return found;
    // A conformance class of a schema (AUTOMOTIVE_DESIGN_CC2) has no schema file of its own:
    // the schema it is a class of stands in for it.
    for (const std::string &w : wanted) {
        const std::string base = conformanceClassOf(w);
        if (!base.empty() && lookFor(base, w)) {
            found.conformanceClass = true;
            return found;
        }
    }
    throw ESchemaNotFound(wantedText(), describeSearch(search));
}

} // namespace kelvornis::step::schema
