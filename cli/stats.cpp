// kelvornis-cli stats FILE: the header, sizes, reference figures and a count per entity type.

#include "cli/commands.h"
#include "step/strings.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <iostream>
#include <new>

namespace kelvornis::cli {

namespace {

struct StatsOptions
{
    std::string file;
    bool json = false;
};

struct TypeCount
{
    std::string_view name;
    std::uint64_t count;
};

// A decoded header string for the terminal: control characters written as the file writes
// them, \X\hh, so that none reaches the terminal.
std::string printable(const std::string &text)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F) {
            out += "\\X\\";
            out += hex[u >> 4];
            out += hex[u & 15];
        } else {
            out += c;
        }
    }
    return out;
}

std::string joined(const std::vector<std::string> &items)
{
    std::string s;
    for (const std::string &item : items) {
        if (!s.empty())
            s += ", ";
        s += item;
    }
    return s;
}

int runStats(const StatsOptions &options)
{
    return reportingFailures([&] {
        const step::Records records = readRecords(options.file, 0, false);
        const SourceText &text = records.text();

        // A complex instance counts under each of its types and once under its combination.
        std::vector<std::uint64_t> perType(records.typeCount(), 0);
        std::vector<bool> referenced(records.size(), false);
        for (step::RecordIndex r = 0; r < records.size(); ++r) {
            ++perType[records.type(r)];
            for (const step::RecordIndex t : records.references(r)) {
                if (t != step::kUndefined)
                    referenced[t] = true;
            }
        }
        const auto unreferenced = static_cast<std::uint64_t>(
            std::count(referenced.begin(), referenced.end(), false));
        std::vector<TypeCount> types;
        std::vector<std::uint64_t> total = perType;
        for (step::TypeId t = 0; t < records.typeCount(); ++t) {
            for (const step::TypeId part : records.typeParts(t))
                total[part] += perType[t];
        }
        for (step::TypeId t = 0; t < records.typeCount(); ++t) {
            if (total[t] > 0)
                types.push_back({records.typeName(t), total[t]});
        }
        std::sort(types.begin(), types.end(), [](const TypeCount &a, const TypeCount &b) {
            return a.count != b.count ? a.count > b.count : a.name < b.name;
        });

        std::error_code ec;
        std::uint64_t bytes = std::filesystem::file_size(options.file, ec);
        if (ec)
            bytes = text.text().size();
        const step::Header &h = records.header();
        std::string out;
        if (options.json) {
            nlohmann::ordered_json j;
            j["file"] = options.file;
            // The header's strings are decoded to UTF-8 by the reader.
            auto d = [](const std::string &value) { return value; };
            auto ds = [](const std::vector<std::string> &list) { return list; };
            j["header"] = {{"schema", ds(h.schemas)},
                           {"originating_system", d(h.originatingSystem)},
                           {"preprocessor_version", d(h.preprocessorVersion)},
                           {"time_stamp", d(h.timeStamp)},
                           {"name", d(h.name)},
                           {"description", ds(h.description)},
                           {"implementation_level", d(h.implementationLevel)},
                           {"author", ds(h.author)},
                           {"organization", ds(h.organization)},
                           {"authorisation", d(h.authorisation)}};
            j["bytes"] = bytes;
            j["lines"] = text.lineCount();
            j["records"] = records.size();
            j["references"] = records.referenceCount();
            j["undefined_references"] = records.undefinedReferenceCount();
            j["unreferenced_records"] = unreferenced;
            j["errors"] = records.errorCount();
            j["warnings"] = records.warningCount();
            nlohmann::ordered_json list = nlohmann::ordered_json::array();
            for (const TypeCount &t : types)
                list.push_back({{"name", std::string(t.name)}, {"count", t.count}});
            j["types"] = std::move(list);
            out = j.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
        } else {
            auto row = [&](const char *label, const std::string &value) {
                std::string line = label;
                line.resize(std::max<std::size_t>(line.size() + 1, 22), ' ');
                out += line + value + '\n';
            };
            row("file", options.file);
            row("schema", printable(joined(h.schemas)));
            row("originating system", printable(h.originatingSystem));
            row("preprocessor", printable(h.preprocessorVersion));
            row("time stamp", printable(h.timeStamp));
            row("file name", printable(h.name));
            row("bytes", std::to_string(bytes));
            row("lines", std::to_string(text.lineCount()));
            row("records", std::to_string(records.size()));
            row("references", std::to_string(records.referenceCount()));
            row("undefined references", std::to_string(records.undefinedReferenceCount()));
            row("unreferenced records", std::to_string(unreferenced));
            row("errors", std::to_string(records.errorCount()));
            row("warnings", std::to_string(records.warningCount()));
            row("entity types", std::to_string(types.size()));
            for (const TypeCount &t : types) {
                std::string count = std::to_string(t.count);
                if (count.size() < 10)
                    count.insert(0, 10 - count.size(), ' ');
                out += count + "  " + std::string(t.name) + '\n';
            }
        }
        writeOut(out);
        return 0;
    });
}

} // namespace

Command addStatsCommand(CLI::App &app)
{
    auto options = std::make_shared<StatsOptions>();
    CLI::App *stats = app.add_subcommand(
        "stats",
        "The header, bytes, lines, records, references and a count per entity type of FILE.");
    stats->add_option("FILE", options->file, "STEP file")->required();
    stats->add_flag("--json", options->json, "Print the result as JSON");
    return {stats, [options] { return runStats(*options); }};
}

} // namespace kelvornis::cli
