// kelvornis-cli surfaces FILE: every face on a plane, cylinder, cone, sphere or torus, with its
// radii in millimetres, its placement and whether it is a hole, then a summary by kind and size.

#include "step/model/surfaces.h"
#include "cli/commands.h"
#include "core/blockwriter.h"
#include "core/numbertext.h"
#include "core/parallel.h"
#include "core/textplaces.h"
#include "step/model/surfacequery.h"
#include "step/read/printable.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <unistd.h>

namespace kelvornis::cli {

namespace {

using Json = nlohmann::ordered_json;

// Rows made between two hand-overs to the writer.
constexpr std::size_t kRowsAtOnce = 1024;

// Turns command-line choices into survey options, has step::surveySurfaces take a census of the
// file's faces, and prints it as tab-separated rows or as JSON, with a summary by group after the
// faces. runSurfaces keeps the records alive beside the census, because the printing code looks up
// numbers and offsets in them by the indices the census holds. Both output forms get line numbers
// from linesOf and match them to faces by position, so the order of census.faces must not change
// in between.
struct SurfacesOptions
{
    std::string file;
    std::vector<std::string> kinds;
    // Left empty when the option is absent, which keeps "no filter" distinct from a given diameter
    // of 0.
    std::optional<double> diameter;
    std::optional<double> tolerance;
    bool holes = false;
    std::string unit = "mm";
    bool json = false;
};

std::string number(double x)
{
    return numberText(x);
}

// A unit's name as the text shows it: with --unit file it is a string of the file, whose control
// characters must not reach a terminal.
std::string shownUnit(const std::string &unit)
{
    const bool plain = std::all_of(unit.begin(), unit.end(), [](char c) {
        return static_cast<unsigned char>(c) >= 0x20 && static_cast<unsigned char>(c) < 0x7F;
    });
    return plain ? unit : step::printableString(unit);
}

std::string withUnit(double x, const std::string &unit)
{
    return unit.empty() ? number(x) : number(x) + ' ' + shownUnit(unit);
}

// The two bytes are the degree sign in UTF-8. It is set against the number, as in 45°, while
// another unit is parted from it by a space.
std::string angle(double x, const std::string &unit)
{
    return unit == "\xC2\xB0" ? number(x) + unit : withUnit(x, unit);
}

void appendTriple(std::string &out, const std::array<double, 3> &v)
{
    out += '(';
    appendNumber(out, v[0]);
    out += ", ";
    appendNumber(out, v[1]);
    out += ", ";
    appendNumber(out, v[2]);
    out += ')';
}

// "Ø6.6 mm", "Ø10 mm 45°", "R 10 mm r 2 mm", or "" for a plane.
std::string size(step::SurfaceKind kind, double radius, double minor, double semiAngle,
                 const std::string &unit, const std::string &angleUnit)
{
    switch (kind) {
    case step::SurfaceKind::Plane:
        return {};
    case step::SurfaceKind::Cylinder:
    case step::SurfaceKind::Sphere:
        // The bytes are Ø in UTF-8. Callers pass a radius and the doubling happens here, so 3.3
        // with "mm" reads Ø6.6 mm.
        return "\xC3\x98" + withUnit(2 * radius, unit);
    case step::SurfaceKind::Cone:
        return "\xC3\x98" + withUnit(2 * radius, unit) + ' ' + angle(semiAngle, angleUnit);
    case step::SurfaceKind::Torus:
        return "R " + withUnit(radius, unit) + " r " + withUnit(minor, unit);
    }
    return {};
}

void appendDecimal(std::string &out, std::uint64_t n)
{
    // The largest 64-bit value has 20 decimal digits, so the conversion always fits and ec needs
    // no test. No terminator is written; end marks where the digits stop.
    char buffer[24];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, n);
    out.append(buffer, end);
}

// A default Json is null. Both arguments are evaluated before the call, so a caller must not
// compute the value from something absent; hence the conditional expressions at several call
// sites.
Json nullable(bool present, Json value)
{
    return present ? std::move(value) : Json();
}

// The lines of each face and of its surface (line 1, never printed, for none), counted up to the
// last of them (on two threads for a big text), which gives the pages behind it back: the file's
// lines are not split for a few thousand places.
struct FaceLines
{
    std::vector<SourceLine> face, surface;
};

FaceLines linesOf(const step::Records &records, const step::SurfaceCensus &census)
{
    const std::size_t n = census.faces.size();
    std::vector<std::uint64_t> offsets;
    offsets.reserve(2 * n);
    for (const step::SurfaceFace &f : census.faces) {
        offsets.push_back(records.begin(f.face));
        offsets.push_back(f.surface != step::kUndefined ? records.begin(f.surface) : 0);
    }
    const std::vector<TextPlace> places = placesOf(records.text(), offsets, true);
    FaceLines lines;
    lines.face.reserve(n);
    lines.surface.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        lines.face.push_back(places[2 * i].line);
        lines.surface.push_back(places[2 * i + 1].line);
    }
    return lines;
}

// What a face's row says between its number and its surface: kind, size, hole, placement.
void appendBody(std::string &out, const step::SurfaceFace &f)
{
    out += f.kind ? step::surfaceKindName(*f.kind) : std::string_view("?");
    out += '\t';
    // An unresolved row ends with its reason and has no size, hole or placement columns. The code
    // below dereferences f.kind without a test, so it relies on a resolved face having a kind.
    if (!f.resolved()) {
        out += "not resolved: ";
        out += f.problem;
        return;
    }
    const std::string s = size(*f.kind, f.radius, f.minorRadius, f.semiAngle, f.unit, f.angleUnit);
    // The dash keeps the column filled for a plane, whose size is empty, so later columns stay in
    // place.
    out += s.empty() ? "-" : s;
    out += '\t';
    // Three states: no value gives "-", true gives "hole" and false gives "boss". The first test
    // asks whether a value is present, the second reads it.
    out += !f.hole ? "-" : *f.hole ? "hole" : "boss";
    out += "\torigin ";
    appendTriple(out, f.origin);
    out += "\taxis ";
    appendTriple(out, f.axis);
}

// Face i's row: its line, its number, its body, its surface's number and line.
void appendRow(std::string &out, const step::SurfaceCensus &census, const FaceLines &lines,
               std::size_t i)
{
    const step::SurfaceFace &f = census.faces[i];
    appendDecimal(out, lines.face[i].value());
    out += "\t#";
    appendDecimal(out, f.faceNumber);
    out += '\t';
    appendBody(out, f);
    if (f.surface != step::kUndefined) {
        out += "\tsurface #";
        appendDecimal(out, f.surfaceNumber);
        out += " line ";
        appendDecimal(out, lines.surface[i].value());
    }
    out += '\n';
}

// The rows, then the summary, written to the standard output as they are made.
void writeText(const step::Records &records, const step::SurfaceCensus &census)
{
    const FaceLines lines = linesOf(records, census);
    std::fflush(stdout);
    BlockWriter writer(STDOUT_FILENO);
    std::string out;
    out.reserve(kRowsAtOnce * 160);
    for (std::size_t i = 0; i < census.faces.size(); ++i) {
        appendRow(out, census, lines, i);
        if (i % kRowsAtOnce == kRowsAtOnce - 1) {
            writer.write(out);
            out.clear();
        }
    }
    if (!census.faces.empty())
        out += '\n';
    for (const step::SurfaceGroup &g : census.summary) {
        const std::string s
            = size(g.kind, g.diameter / 2, g.minorRadius, g.semiAngle, g.unit, g.angleUnit);
        out += std::string(step::surfaceKindName(g.kind)) + (s.empty() ? "" : " " + s) + ": "
               + counted(g.faces, "face", "faces");
        if (g.holes > 0)
            out += ", " + counted(g.holes, "hole", "holes");
        if (g.bosses > 0)
            out += ", " + counted(g.bosses, "boss", "bosses");
        out += '\n';
    }
    if (census.unresolved > 0)
        out += counted(census.unresolved, "face", "faces") + " not resolved\n";
    if (census.faces.empty())
        out += "no faces on planes, cylinders, cones, spheres or tori\n";
    writer.write(out);
    writer.flush();
}

// The members of an object that is an element of an array of the top object, one a line, as
// nlohmann's dump(2) prints them; written straight into out, for the faces, which are many.
class Members
{
public:
    explicit Members(std::string &out) : m_out(out) {}
    void integer(std::string_view key, std::uint64_t value)
    {
        name(key);
        appendDecimal(m_out, value);
    }
    // NaN and infinities as null, the others as the shortest text that reads back the same.
    void real(std::string_view key, double value)
    {
        name(key);
        appendReal(value);
    }
    void text(std::string_view key, std::string_view value)
    {
        name(key);
        // Plain ASCII needs no escape; anything else is escaped as nlohmann escapes it (bytes
        // that are no UTF-8 as U+FFFD).
        const bool plain = std::all_of(value.begin(), value.end(), [](char c) {
            return c >= 0x20 && c < 0x7F && c != '"' && c != '\\';
        });
        if (plain) {
            m_out += '"';
            m_out += value;
            m_out += '"';
        } else {
            m_out += Json(value).dump(-1, ' ', false, Json::error_handler_t::replace);
        }
    }
    void null(std::string_view key)
    {
        name(key);
        m_out += "null";
    }
    void boolean(std::string_view key, bool value)
    {
        name(key);
        m_out += value ? "true" : "false";
    }
    void triple(std::string_view key, const std::array<double, 3> &v)
    {
        name(key);
        m_out += "[\n        ";
        appendReal(v[0]);
        m_out += ",\n        ";
        appendReal(v[1]);
        m_out += ",\n        ";
        appendReal(v[2]);
        m_out += "\n      ]";
    }
    // The object's end; an object without members cannot be written this way.
    void end() { m_out += "\n    }"; }

private:
    void name(std::string_view key)
    {
        m_out += m_first ? "    {\n      \"" : ",\n      \"";
        m_first = false;
        m_out += key;
        m_out += "\": ";
    }
    void appendReal(double value)
    {
        if (!std::isfinite(value)) {
            m_out += "null";
            return;
        }
        // The function nlohmann's dump prints a double with: the same digits, and ".0" after
        // a whole number.
        char buffer[64];
        char *const stop = nlohmann::detail::to_chars(buffer, buffer + sizeof buffer, value);
        m_out.append(buffer, stop);
    }

    std::string &m_out;
    bool m_first = true;
};

// Face i as its JSON object, as an element of "faces".
void appendFace(std::string &out, const step::SurfaceCensus &census, const FaceLines &lines,
                std::size_t i)
{
    const step::SurfaceFace &f = census.faces[i];
    Members o(out);
    o.integer("face", f.faceNumber);
    o.integer("line", lines.face[i].value());
    if (f.surface != step::kUndefined) {
        o.integer("surface", f.surfaceNumber);
        o.integer("surface_line", lines.surface[i].value());
    } else {
        o.null("surface");
        o.null("surface_line");
    }
    if (f.kind)
        o.text("kind", step::surfaceKindName(*f.kind));
    else
        o.null("kind");
    if (!f.resolved()) {
        o.text("problem", f.problem);
        o.end();
        return;
    }
    switch (*f.kind) {
    case step::SurfaceKind::Plane:
        break;
    case step::SurfaceKind::Cylinder:
    case step::SurfaceKind::Sphere:
        o.real("radius", f.radius);
        o.real("diameter", 2 * f.radius);
        break;
    case step::SurfaceKind::Cone:
        o.real("radius", f.radius);
        o.real("diameter", 2 * f.radius);
        o.real("semi_angle", f.semiAngle);
        break;
    case step::SurfaceKind::Torus:
        o.real("major_radius", f.radius);
        o.real("minor_radius", f.minorRadius);
        break;
    }
    o.triple("origin", f.origin);
    o.triple("axis", f.axis);
    if (f.kind == step::SurfaceKind::Cylinder || f.kind == step::SurfaceKind::Cone) {
        if (f.hole)
            o.boolean("hole", *f.hole);
        else
            o.null("hole");
    }
    if (!f.unit.empty())
        o.text("unit", f.unit);
    else
        o.null("unit");
    if (f.kind == step::SurfaceKind::Cone) {
        if (!f.angleUnit.empty())
            o.text("angle_unit", f.angleUnit);
        else
            o.null("angle_unit");
    }
    o.end();
}

Json groupJson(const step::SurfaceGroup &g)
{
    Json o;
    o["kind"] = step::surfaceKindName(g.kind);
    switch (g.kind) {
    case step::SurfaceKind::Plane:
        break;
    case step::SurfaceKind::Cylinder:
    case step::SurfaceKind::Sphere:
        o["diameter"] = g.diameter;
        break;
    case step::SurfaceKind::Cone:
        o["diameter"] = g.diameter;
        o["semi_angle"] = g.semiAngle;
        break;
    case step::SurfaceKind::Torus:
        o["major_radius"] = g.diameter / 2;
        o["minor_radius"] = g.minorRadius;
        break;
    }
    o["unit"] = nullable(!g.unit.empty(), g.unit);
    o["faces"] = g.faces;
    if (g.kind == step::SurfaceKind::Cylinder || g.kind == step::SurfaceKind::Cone) {
        o["holes"] = g.holes;
        o["bosses"] = g.bosses;
    }
    return o;
}

// value as nlohmann's dump with an indent of 2 prints it inside an array of the top object: its
// lines after the first indented by 4 more (a JSON text holds no line break but these).
void appendElement(std::string &out, const Json &value)
{
    const std::string text = value.dump(2, ' ', false, Json::error_handler_t::replace);
    out += "    ";
    for (const char c : text) {
        out += c;
        if (c == '\n')
            out += "    ";
    }
}

// "[]", or the n elements one under the other, as dump(2) prints a member of the top object;
// element(out, i) appends element i, indented as an element.
template<typename Element>
void writeArray(BlockWriter &writer, std::string &out, std::size_t n, const Element &element)
{
    if (n == 0) {
        out += "[]";
        return;
    }
    out += "[\n";
    for (std::size_t i = 0; i < n; ++i) {
        element(out, i);
        out += i + 1 < n ? ",\n" : "\n";
        if (i % kRowsAtOnce == kRowsAtOnce - 1) {
            writer.write(out);
            out.clear();
        }
    }
    out += "  ]";
}

// The document that nlohmann's dump(2) makes of {file, unit, faces, summary, unresolved},
// written to the standard output as its faces are made, a block at a time, instead of built
// whole first: it is as large as the text form, and its tree several times that.
void writeJson(const std::string &file, bool fileUnits, const step::Records &records,
               const step::SurfaceCensus &census)
{
    const FaceLines lines = linesOf(records, census);
    std::fflush(stdout);
    BlockWriter writer(STDOUT_FILENO);
    std::string out;
    out.reserve(kRowsAtOnce * 640);
    out += "{\n  \"file\": ";
    out += Json(file).dump(-1, ' ', false, Json::error_handler_t::replace);
    out += fileUnits ? ",\n  \"unit\": \"file\",\n  \"faces\": "
                     : ",\n  \"unit\": \"mm\",\n  \"faces\": ";
    writeArray(writer, out, census.faces.size(),
               [&](std::string &o, std::size_t i) { appendFace(o, census, lines, i); });
    out += ",\n  \"summary\": ";
    writeArray(writer, out, census.summary.size(), [&](std::string &o, std::size_t i) {
        appendElement(o, groupJson(census.summary[i]));
    });
    out += ",\n  \"unresolved\": ";
    appendDecimal(out, census.unresolved);
    out += "\n}\n";
    writer.write(out);
    writer.flush();
}

int runSurfaces(const SurfacesOptions &options)
{
    return reportingFailures([&] {
        step::SurfaceQuery query;
        query.kinds = options.kinds;
        query.unit = options.unit;
        if (options.diameter)
            query.diameter = step::GivenLength{*options.diameter, number(*options.diameter)};
        if (options.tolerance)
            query.tolerance = step::GivenLength{*options.tolerance, number(*options.tolerance)};
        query.holes = options.holes;
        query.releaseBehind = true; // the text was read once already, and is read once more
        const step::SurfaceOptions survey = step::surfaceOptionsOf(query);

        const step::Records records = readRecords(options.file);
        const step::SurfaceCensus census = step::surveySurfaces(records, survey);
        if (records.errorCount() > 0)
            std::cerr << "kelvornis-cli: warning: " << options.file << " has "
                      << counted(records.errorCount(), "error", "errors")
                      << " (see kelvornis-cli check); faces may be missing\n";
        if (options.json)
            writeJson(options.file, survey.fileUnits, records, census);
        else
            writeText(records, census);
        return 0;
    });
}

} // namespace

Command addSurfacesCommand(CLI::App &app)
{
    auto options = std::make_shared<SurfacesOptions>();
    CLI::App *surfaces = app.add_subcommand(
        "surfaces", "Every face of FILE on a plane, cylinder, cone, sphere or torus: radii in"
                    " millimetres, placement, hole or boss; then a summary by kind and size.");
    surfaces->add_option("FILE", options->file, "STEP file")->required();
    surfaces
        ->add_option("--kind", options->kinds,
                     "Only faces of these kinds: plane, cylinder, cone, sphere, torus (repeat the"
                     " option or separate by commas)")
        ->option_text("K")
        ->delimiter(',');
    surfaces
        ->add_option("--diameter", options->diameter,
                     "Only cylinders, cones and spheres of diameter D (in the unit shown)")
        ->option_text("D")
        ->check(nonNegativeNumber("D"));
    surfaces
        ->add_option("--tolerance", options->tolerance,
                     "How far a diameter may be from D and still match, and how close two must be"
                     " to be grouped (default: the context's uncertainty, else 1e-6 mm)")
        ->option_text("T")
        ->check(nonNegativeNumber("T"));
    surfaces->add_flag("--holes", options->holes,
                       "Only holes: cylinders and cones whose face points toward the axis");
    surfaces
        ->add_option("--unit", options->unit,
                     "mm (default): lengths in millimetres, angles in degrees; file: as the file"
                     " writes them")
        ->option_text("mm|file")
        ->check(CLI::IsMember({"mm", "file"}));
    surfaces->add_flag("--json", options->json, "Print the result as JSON");
    return {surfaces, [options] { return runSurfaces(*options); }};
}

} // namespace kelvornis::cli
