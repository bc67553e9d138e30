// kelvornis-cli styles FILE: the colour in effect for each styled solid, shell and face (its own
// or the one it inherits from its solid, shell or representation), curve colours, transparency,
// and the layers, by #id; then the faults of the presentation, worded here.

#include "step/model/styles.h"
#include "cli/commands.h"
#include "core/numbertext.h"
#include "core/textplaces.h"
#include "step/model/structurewords.h"
#include "step/read/namedentities.h"
#include "step/read/printable.h"

#include <nlohmann/json.hpp>

#include <unordered_map>

namespace kelvornis::cli {

namespace {

using Json = nlohmann::ordered_json;

// Reads the records of one file, takes a style report from them and prints it as JSON or as
// tab-separated text. The report holds record indices and positions in its own lists rather than
// names, so small helpers turn these into #id numbers, type names and colour text, and the records
// must stay alive until printing ends. Before either form is built, runStyles prepares what both
// share: the places of the faults, the layers of each item and the count of inherited colours.
// Faults decide the exit code.
struct StylesOptions
{
    std::string file;
    bool json = false;
};

// The index must belong to a defined record; where it may be step::kUndefined, callers go through
// numberOrNull instead.
std::uint64_t num(const step::Records &records, step::RecordIndex r)
{
    return records.number(r).value();
}

// An undefined index becomes JSON null, so the key stays present in the object and num is not
// asked about a record that does not exist.
Json numberOrNull(const step::Records &records, step::RecordIndex r)
{
    return r == step::kUndefined ? Json() : Json(num(records, r));
}

// Has the same precondition as num: the index must not be step::kUndefined. The name is copied
// into a string of its own.
std::string typeOf(const step::Records &records, step::RecordIndex r)
{
    return std::string(records.typeName(records.type(r)));
}

// "0.8 0.2 0.2 'steel'", "1 0 0 'red'"
std::string colourText(const step::Colour &c)
{
    std::string out;
    appendNumber(out, c.red);
    out += ' ';
    appendNumber(out, c.green);
    out += ' ';
    appendNumber(out, c.blue);
    if (!c.name.empty())
        out += " '" + step::printableString(c.name) + "'";
    return out;
}

// An absent colour gives null rather than an object with empty members. The name goes in as it is,
// unlike in colourText, because JSON does its own escaping.
Json colourJson(const step::Records &records, const std::optional<step::Colour> &c)
{
    if (!c)
        return Json();
    Json o;
    o["red"] = c->red;
    o["green"] = c->green;
    o["blue"] = c->blue;
    o["name"] = c->name;
    o["record"] = num(records, c->record);
    return o;
}

// Joins the parts that are present with "; ", in a fixed order: "surface 1 0 0 'red'; transparency
// 0.5". Presence is what counts, not the value, so a transparency of 0 is still shown; with no
// part at all the text is "no colour".
std::string styleText(const step::ItemStyle &s)
{
    std::string out;
    if (s.surface)
        out += "surface " + colourText(*s.surface);
    if (s.transparency) {
        out += out.empty() ? "" : "; ";
        out += "transparency ";
        appendNumber(out, *s.transparency);
    }
    if (s.curve) {
        out += out.empty() ? "" : "; ";
        out += "curve " + colourText(*s.curve);
    }
    return out.empty() ? "no colour" : out;
}

int runStyles(const StylesOptions &options)
{
    return reportingFailures([&] {
        const step::Records records = readRecords(options.file);
        const step::StyleReport report = step::readStyles(records, true);
        // Goes to the standard error, so the JSON or the rows on the standard output stay
        // parseable. These errors do not affect the exit code.
        if (records.errorCount() > 0)
            std::cerr << "kelvornis-cli: warning: " << options.file << " has "
                      << counted(records.errorCount(), "error", "errors")
                      << " (see kelvornis-cli check); styles may be missing\n";
        // One offset per diagnostic, in the same order, so that places[i] belongs to
        // report.diagnostics[i] in both output forms. Skipping or sorting entries here would
        // attach faults to the wrong lines.
        std::vector<std::uint64_t> offsets;
        for (const step::StyleDiagnostic &d : report.diagnostics)
            offsets.push_back(records.begin(d.record));
        const std::vector<TextPlace> places = placesOf(records.text(), offsets);
        // The layers each item is on.
        std::unordered_map<step::RecordIndex, std::vector<std::string>> layersOf;
        // Turns the layer-to-items lists around: with #10 in layers 'A' and 'B', the entry of #10
        // is {A, B}, in the order of the report. Undefined items are left out, as they would all
        // share the one key step::kUndefined.
        for (const step::Layer &l : report.layers) {
            for (const step::RecordIndex r : l.items) {
                if (r != step::kUndefined)
                    layersOf[r].push_back(l.name);
            }
        }
        std::size_t inherited = 0;
        // Adds a bool, so each item that has a source to inherit from counts 1.
        for (const step::ItemColour &c : report.items)
            inherited += c.inheritedFrom != step::kUndefined;
        // A record's number is read from its text: the pages of the items named are given back
        // now and then, as they lie scattered over the file.
        std::size_t named = 0;
        // Counts the items of whichever form is printed and releases the whole text at the 1024th,
        // 2048th and so on. Call it once per item, before the item's numbers are read.
        const auto pace = [&] {
            if (++named % 1024 == 0)
                records.text().releasePages(0, records.text().text().size());
        };

        if (options.json) {
            Json j;
            j["file"] = options.file;
            Json styles = Json::array();
            // One entry per styled item as the file gives it; the "items" array further down holds
            // the outcome per solid, shell or face, so one style can appear there several times.
            for (const step::ItemStyle &s : report.styles) {
                Json o;
                o["styled_item"] = num(records, s.styledItem);
                o["type"] = typeOf(records, s.styledItem);
                o["item"] = numberOrNull(records, s.item);
                // typeOf needs a defined record, so an undefined item gets a null type next to its
                // null number.
                o["item_type"]
                    = s.item == step::kUndefined ? Json() : Json(typeOf(records, s.item));
                o["overrides"] = numberOrNull(records, s.overridden);
                Json context = Json::array();
                // Undefined context records are kept as null, so the array has as many entries as
                // the style's context.
                for (const step::RecordIndex r : s.context)
                    context.push_back(numberOrNull(records, r));
                o["context"] = std::move(context);
                o["presentation"] = numberOrNull(records, s.presentation);
                o["surface_colour"] = colourJson(records, s.surface);
                o["side"] = s.side.empty() ? Json() : Json(s.side);
                // Tests the optional, not the number: a transparency of 0 is written as 0, and
                // null means that none was given.
                o["transparency"] = s.transparency ? Json(*s.transparency) : Json();
                o["curve_colour"] = colourJson(records, s.curve);
                styles.push_back(std::move(o));
            }
            j["styles"] = std::move(styles);
            Json items = Json::array();
            for (const step::ItemColour &c : report.items) {
                pace();
                // c.style is a position in report.styles, so that list must keep its order. For an
                // inherited colour, s.styledItem is the styled item that supplies it, while
                // c.inheritedFrom is the record it comes down from.
                const step::ItemStyle &s = report.styles[c.style];
                Json o;
                o["item"] = num(records, c.item);
                o["type"] = typeOf(records, c.item);
                o["styled_item"] = num(records, s.styledItem);
                o["inherited_from"] = numberOrNull(records, c.inheritedFrom);
                o["surface_colour"] = colourJson(records, s.surface);
                o["transparency"] = s.transparency ? Json(*s.transparency) : Json();
                o["curve_colour"] = colourJson(records, s.curve);
                // Uses find, since operator[] would add an empty entry for each item without
                // layers. Such an item gets an empty array, not null.
                const auto hit = layersOf.find(c.item);
                o["layers"] = hit == layersOf.end() ? Json::array() : Json(hit->second);
                items.push_back(std::move(o));
            }
            j["items"] = std::move(items);
            Json layers = Json::array();
            for (const step::Layer &l : report.layers) {
                Json o;
                o["layer"] = num(records, l.record);
                o["name"] = l.name;
                o["description"] = l.description;
                Json undefined = Json::array();
                // items and numbers run in parallel, and the loop stops at the shorter one. An
                // undefined item has no record to read a number from, so it comes from numbers:
                // with numbers {10, 99} and the second item undefined, "items" is [10, 99] and
                // "undefined" is [99].
                for (std::size_t k = 0; k < l.items.size() && k < l.numbers.size(); ++k) {
                    if (l.items[k] == step::kUndefined)
                        undefined.push_back(l.numbers[k]);
                }
                o["items"] = l.numbers;
                o["undefined"] = std::move(undefined);
                layers.push_back(std::move(o));
            }
            j["layers"] = std::move(layers);
            Json diagnostics = Json::array();
            for (std::size_t i = 0; i < report.diagnostics.size(); ++i) {
                const step::StyleDiagnostic &d = report.diagnostics[i];
                Json o;
                o["fault"] = step::faultName(d.fault);
                o["severity"] = "error";
                o["record"] = num(records, d.record);
                o["line"] = places[i].line.value();
                o["message"] = step::message(records, d);
                o["args"] = d.args;
                diagnostics.push_back(std::move(o));
            }
            j["diagnostics"] = std::move(diagnostics);
            // With the replace handler, bytes that are not valid UTF-8, in the file path for
            // instance, come out as U+FFFD; by default dump would throw and the whole report would
            // be lost.
            writeOut(j.dump(2, ' ', false, Json::error_handler_t::replace) + "\n");
        } else {
            std::string out;
            for (const step::ItemColour &c : report.items) {
                pace();
                const step::ItemStyle &s = report.styles[c.style];
                // Columns are number, type, colours and source, then layers if there are any. An
                // own colour reads "by #200"; one inherited from #50 reads "from #50 (by #200)",
                // where #200 is the styled item.
                out += step::hashNumber(records, c.item) + '\t' + typeOf(records, c.item) + '\t'
                       + styleText(s) + '\t'
                       + (c.inheritedFrom == step::kUndefined
                              ? "by " + step::hashNumber(records, s.styledItem)
                              : "from " + step::hashNumber(records, c.inheritedFrom) + " (by "
                                    + step::hashNumber(records, s.styledItem) + ")");
                const auto hit = layersOf.find(c.item);
                if (hit != layersOf.end()) {
                    out += "\tlayer";
                    for (const std::string &name : hit->second)
                        out += " '" + step::printableString(name) + "'";
                }
                out += '\n';
            }
            for (const step::Layer &l : report.layers) {
                out += "layer " + step::hashNumber(records, l.record) + " '"
                       + step::printableString(l.name) + "'";
                if (!l.description.empty())
                    out += " (" + step::printableString(l.description) + ")";
                // The count includes items that are not defined; they are marked in the list that
                // follows.
                out += ": " + counted(l.items.size(), "item", "items");
                std::string members;
                // The first member brings a space and later ones a comma, giving ": 2 items #10,
                // #99 (not defined)" for a layer whose second item is undefined.
                for (std::size_t k = 0; k < l.items.size() && k < l.numbers.size(); ++k)
                    members += (members.empty() ? " #" : ", #") + std::to_string(l.numbers[k])
                               + (l.items[k] == step::kUndefined ? " (not defined)" : "");
                out += members + '\n';
            }
            for (std::size_t i = 0; i < report.diagnostics.size(); ++i) {
                // The file:line:column: error: form is the one compilers use, which editors and
                // other tools can follow to the place.
                out += options.file + ":" + std::to_string(places[i].line.value()) + ":"
                       + std::to_string(places[i].column)
                       + ": error: " + step::message(records, report.diagnostics[i]) + "\n";
            }
            // The inherited items are part of the first count, not in addition to it.
            out += counted(report.items.size(), "item", "items") + " styled ("
                   + std::to_string(inherited) + " by inheritance), "
                   + counted(report.styles.size(), "styled item", "styled items") + ", "
                   + counted(report.layers.size(), "layer", "layers") + "; "
                   + counted(report.diagnostics.size(), "error", "errors") + "\n";
            writeOut(out);
        }
        // Any fault of the presentation gives 1, in both output forms, after the full report has
        // been written.
        return report.diagnostics.empty() ? 0 : 1;
    });
}

} // namespace

Command addStylesCommand(CLI::App &app)
{
    // The option bindings and the returned lambda refer to this one object, which must outlive
    // this function: parsing fills it later, and the lambda reads it when the command runs.
    auto options = std::make_shared<StylesOptions>();
    CLI::App *styles = app.add_subcommand(
        "styles", "The colour of each styled solid, shell and face of FILE (its own or inherited"
                  " from its solid, shell or representation), curve colours, transparency and"
                  " layers, by #id.");
    styles->add_option("FILE", options->file, "STEP file")->required();
    styles->add_flag("--json", options->json, "Print the result as JSON");
    return {styles, [options] { return runStyles(*options); }};
}

} // namespace kelvornis::cli
