// The record reader on any bytes: its tables must hold together whatever the input. Spans lie
// inside the text, in order, each from a '#'; a lookup by a record's number finds a record with
// that number; references agree with a second, plain reading of each record's bytes; the inverse
// table is exactly the transpose; every diagnostic lies inside the text; and 2, 3 or 7 threads read
// the input, and a big text around it, exactly as one does. The closure of a few records is closed
// under references and lists every undefined one; written out as a file of its own, in the source's
// line ending throughout, and read back, it gives the same records with the same bytes (line breaks
// aside), in the same order, whenever nothing the file holds of them was read with an error. The
// tree of a record's users holds what reaches it, each record once. Each record's parameter tree
// holds its references, in order, and its nodes lie inside the record, in order, each inside its
// parent. The topology walk and the surface census run on every input: their diagnostics lie inside
// the text, at records of the file, and every face they list is one, with finite measures where it
// was resolved. The schema check on a small schema of our own: its diagnostics lie inside the
// records they name, in text order, the same on every run, the first of them whatever the limit.

#include "fuzz/common.h"
#include "model.h"
#include "step/check/check.h"
#include "step/check/cycles.h"
#include "step/check/schemacheck.h"
#include "step/check/topology.h"
#include "step/graph/extract.h"
#include "step/graph/navigate.h"
#include "step/model/surfaces.h"
#include "step/read/bytesearch.h"
#include "step/read/parameters.h"
#include "step/read/records.h"
#include "step/read/scannertokens.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

using namespace kelvornis;
using namespace kelvornis::step;

namespace {

// The parameter tree of record i: its Reference nodes, in order, resolve exactly to the record's
// references; every node lies inside the record and starts no earlier than the one before; a
// List or Typed node holds its children, and every other node is a leaf.
void checkParameters(const Records &r, RecordIndex i)
{
    const ParameterView v = parametersOf(r, i);
    const auto refs = r.references(i);
    std::size_t k = 0;
    for (const Parameter &n : v.nodes()) {
        if (n.kind != ParamKind::Reference)
            continue;
        FUZZ_CHECK(k < refs.size());
        const std::optional<RecordIndex> target = r.find(RecordNumber(n.value));
        FUZZ_CHECK(refs[k] == (target ? *target : kUndefined));
        ++k;
    }
    FUZZ_CHECK(k == refs.size());

    const std::uint64_t begin = r.begin(i);
    const std::uint64_t end = r.end(i);
    const auto size = static_cast<std::uint32_t>(v.size());
    std::uint64_t previous = begin;
    for (std::uint32_t node = 0; node < size; ++node) {
        const Parameter &n = v[node];
        FUZZ_CHECK(previous <= n.begin && n.begin <= n.end && n.end <= end);
        previous = n.begin;
        FUZZ_CHECK(n.next > node && n.next <= size);
        if (n.kind != ParamKind::List && n.kind != ParamKind::Typed) {
            FUZZ_CHECK(n.next == node + 1);
            continue;
        }
        for (std::uint32_t c = v.firstChild(node); c < v.end(node); c = v.end(c)) {
            FUZZ_CHECK(n.begin <= v[c].begin && v[c].end <= n.end);
            FUZZ_CHECK(v.end(c) > c && v.end(c) <= v.end(node));
        }
    }
    for (const ParameterView::Entity &e : v.entities())
        FUZZ_CHECK(e.list < size && v[e.list].kind == ParamKind::List);
}

void checkTables(const Records &r, std::size_t maxDiagnostics)
{
    const std::string_view text = r.text().text();
    std::uint64_t previousEnd = 0;
    std::vector<std::vector<RecordIndex>> transpose(r.size());
    std::size_t references = 0;
    std::size_t undefined = 0;
    for (RecordIndex i = 0; i < r.size(); ++i) {
        const std::uint64_t b = r.begin(i);
        const std::uint64_t e = r.end(i);
        FUZZ_CHECK(previousEnd <= b && b < e && e <= text.size());
        previousEnd = e;
        FUZZ_CHECK(text[b] == '#');
        FUZZ_CHECK(r.line(i).value() >= 1
                   && r.line(i).value() <= std::max<std::size_t>(1, r.text().lineCount()));
        FUZZ_CHECK(r.text().lineStart(r.line(i).value() - 1) + r.column(i) - 1 == b);
        FUZZ_CHECK(r.type(i).value() < r.typeCount());
        const auto found = r.find(r.number(i));
        FUZZ_CHECK(found.has_value() && *found <= i && r.number(*found) == r.number(i));

        const auto refs = r.references(i);
        const auto located = referencesIn(r.source(i));
        FUZZ_CHECK(refs.size() == located.size());
        for (std::size_t k = 0; k < refs.size(); ++k) {
            const std::optional<RecordIndex> target = r.find(RecordNumber(located[k].number));
            FUZZ_CHECK(refs[k] == (target ? *target : kUndefined));
            if (refs[k] == kUndefined) {
                undefined += !r.isDefinedOutside(RecordNumber(located[k].number));
                continue;
            }
            FUZZ_CHECK(refs[k] < r.size());
            transpose[refs[k]].push_back(i);
        }
        references += refs.size();
        checkParameters(r, i);
    }
    FUZZ_CHECK(r.referenceCount() == references);
    FUZZ_CHECK(r.undefinedReferenceCount() == undefined);
    for (RecordIndex i = 0; i < r.size(); ++i) {
        const auto by = r.referencedBy(i);
        FUZZ_CHECK(std::equal(by.begin(), by.end(), transpose[i].begin(), transpose[i].end()));
    }
    for (const TypeId t : r.typeIds()) {
        FUZZ_CHECK(!r.typeName(t).empty());
        for (const TypeId part : r.typeParts(t))
            FUZZ_CHECK(part.value() < r.typeCount() && r.typeParts(part).empty());
    }

    FUZZ_CHECK(r.diagnostics().size() <= maxDiagnostics);
    FUZZ_CHECK(r.diagnostics().size() <= r.errorCount() + r.warningCount());
    std::uint64_t previous = 0;
    for (const Diagnostic &d : r.diagnostics()) {
        FUZZ_CHECK(d.offset <= text.size() && d.offset >= previous);
        previous = d.offset;
        FUZZ_CHECK(d.line.value() >= 1 && d.column >= 1 && !englishMessage(d).empty());
        FUZZ_CHECK(!isTopologyFault(d.fault) && d.subject == kUndefined);
        FUZZ_CHECK(r.text().lineStart(d.line.value() - 1) + d.column - 1 == d.offset);
    }
    const CycleReport cycles = findReferenceCycles(r, maxDiagnostics);
    FUZZ_CHECK(cycles.diagnostics.size() <= std::min(cycles.count, maxDiagnostics));
    for (const Diagnostic &d : cycles.diagnostics)
        FUZZ_CHECK(d.offset < text.size() && d.severity == Severity::Warning);
}

void checkTopologyAndSurfaces(const Records &r, std::size_t maxDiagnostics)
{
    const std::string_view text = r.text().text();
    const TopologyReport t = checkTopology(r, maxDiagnostics);
    FUZZ_CHECK(t.diagnostics.size() <= std::min(maxDiagnostics, t.errors + t.warnings));
    FUZZ_CHECK(t.legalWarnings <= t.warnings);
    std::uint64_t previous = 0;
    for (const Diagnostic &g : t.diagnostics) {
        FUZZ_CHECK(g.offset < text.size() && g.offset >= previous);
        previous = g.offset;
        FUZZ_CHECK(g.line.value() >= 1 && g.column >= 1 && !englishMessage(g).empty());
        FUZZ_CHECK(r.text().lineStart(g.line.value() - 1) + g.column - 1 == g.offset);
        FUZZ_CHECK(isTopologyFault(g.fault) && g.subject < r.size());
        FUZZ_CHECK(r.begin(g.subject) <= g.offset && g.offset < r.end(g.subject));
        FUZZ_CHECK(g.within == kUndefined || g.within < r.size());
    }
    // The one check of every front end: the same faults merged, counted and placed.
    const CheckReport checked
        = check(r, CheckOptions{.limit = maxDiagnostics, .strict = true, .topology = true});
    FUZZ_CHECK(checked.shown.size() <= maxDiagnostics);
    FUZZ_CHECK(checked.errors + checked.warnings == checked.shown.size() + checked.notShown);
    previous = 0;
    for (const Diagnostic &d : checked.shown) {
        FUZZ_CHECK(d.offset >= previous);
        previous = d.offset;
        FUZZ_CHECK(d.severity == Severity::Error || isLegal(d.fault));
        FUZZ_CHECK(d.fault == Fault::NulByte || d.fault == Fault::NulAfterEnd
                   || r.text().lineStart(d.line.value() - 1) + d.column - 1 == d.offset);
    }
    for (const bool fileUnits : {false, true}) {
        SurfaceOptions options;
        options.fileUnits = fileUnits;
        const SurfaceCensus c = surveySurfaces(r, options);
        std::size_t grouped = 0;
        for (const SurfaceGroup &g : c.summary)
            grouped += g.faces;
        FUZZ_CHECK(grouped + c.unresolved == c.faces.size());
        RecordIndex last = 0;
        for (const SurfaceFace &f : c.faces) {
            FUZZ_CHECK(f.face < r.size() && (last == 0 || f.face > last));
            last = f.face;
            FUZZ_CHECK(f.surface == kUndefined || f.surface < r.size());
            if (!f.resolved())
                continue;
            FUZZ_CHECK(f.kind.has_value() && f.surface != kUndefined);
            const double length
                = std::sqrt(f.axis[0] * f.axis[0] + f.axis[1] * f.axis[1] + f.axis[2] * f.axis[2]);
            FUZZ_CHECK(std::abs(length - 1) < 1e-9);
            for (const double x : f.origin)
                FUZZ_CHECK(std::isfinite(x));
            if (f.kind != SurfaceKind::Plane)
                FUZZ_CHECK(std::isfinite(f.radius) && f.radius >= 0);
            if (const std::optional<double> d = f.diameter())
                FUZZ_CHECK(std::isfinite(*d));
            FUZZ_CHECK(f.tolerance >= 0 && !std::isnan(f.tolerance));
        }
    }
}

// Records of a big text, defining first, first + 1, ...: the input goes between two of them.
std::string filler(int first, std::size_t bytes)
{
    std::string text;
    for (int i = first; text.size() < bytes; ++i) {
        text += '#' + std::to_string(i) + "=FILLER('a record of a big file',(#"
                + std::to_string(i + 1) + ",$),.T.);\n";
    }
    return text;
}

void checkSameTables(const Records &a, const Records &b)
{
    FUZZ_CHECK(a.size() == b.size());
    for (RecordIndex i = 0; i < a.size(); ++i) {
        FUZZ_CHECK(a.begin(i) == b.begin(i) && a.end(i) == b.end(i));
        FUZZ_CHECK(a.typeName(a.type(i)) == b.typeName(b.type(i)));
        const auto ra = a.references(i);
        const auto rb = b.references(i);
        FUZZ_CHECK(std::equal(ra.begin(), ra.end(), rb.begin(), rb.end()));
        const auto ua = a.referencedBy(i);
        const auto ub = b.referencedBy(i);
        FUZZ_CHECK(std::equal(ua.begin(), ua.end(), ub.begin(), ub.end()));
    }
    FUZZ_CHECK(a.typeCount() == b.typeCount());
    FUZZ_CHECK(a.undefinedReferenceCount() == b.undefinedReferenceCount());
    FUZZ_CHECK(a.header().schemas == b.header().schemas && a.header().name == b.header().name);
    FUZZ_CHECK(a.errorCount() == b.errorCount() && a.warningCount() == b.warningCount());
    FUZZ_CHECK(a.diagnostics().size() == b.diagnostics().size());
    for (std::size_t k = 0; k < a.diagnostics().size(); ++k) {
        const Diagnostic &da = a.diagnostics()[k];
        const Diagnostic &db = b.diagnostics()[k];
        FUZZ_CHECK(da.offset == db.offset && da.line == db.line && da.column == db.column);
        FUZZ_CHECK(da.fault == db.fault && da.arguments == db.arguments);
    }
}

struct StringSink
{
    std::string text;
    void write(std::string_view bytes) { text += bytes; }
};

// Errors about how records stand towards each other or towards the sections, which leave their
// bytes read as they are: the read-back still has to give the same bytes.
bool aboutPlacement(const Diagnostic &d)
{
    return d.fault == Fault::NotDefined || d.fault == Fault::DefinedAgain
           || d.fault == Fault::RecordOutsideData;
}

// Whether no error that can change how bytes are read lies in [begin, end], as far as the kept
// diagnostics tell: they are the first ones in the text, so from the last one kept on nothing is
// known when some were dropped.
bool readWithoutError(const Records &r, std::uint64_t begin, std::uint64_t end)
{
    const std::vector<Diagnostic> &kept = r.diagnostics();
    const bool complete = kept.size() == r.errorCount() + r.warningCount();
    if (!complete && (kept.empty() || end >= kept.back().offset))
        return false;
    // Kept in text order (checkTables makes sure).
    auto d = std::lower_bound(kept.begin(), kept.end(), begin,
                              [](const Diagnostic &k, std::uint64_t at) { return k.offset < at; });
    for (; d != kept.end() && d->offset <= end; ++d) {
        if (d->severity == Severity::Error && !aboutPlacement(*d))
            return false;
    }
    return true;
}

// The first record and two picked by hash (maybe the same): their closure against a plain walk,
// then written out and read back.
void checkExtract(const Records &r, std::uint64_t hash)
{
    if (r.size() == 0)
        return;
    const std::vector<RecordIndex> roots{0,
                                         static_cast<RecordIndex>(kfuzz::pick(hash, 1) % r.size()),
                                         static_cast<RecordIndex>(kfuzz::pick(hash, 2) % r.size())};
    const Closure closure = closureOf(r, roots);

    // Exactly what the roots reach, in file order; every defined reference stays inside it and
    // every undefined one is listed, with its number, in file order.
    std::vector<bool> reached(r.size(), false);
    std::vector<RecordIndex> pending;
    for (const RecordIndex root : roots) {
        if (!reached[root]) {
            reached[root] = true;
            pending.push_back(root);
        }
    }
    while (!pending.empty()) {
        const RecordIndex i = pending.back();
        pending.pop_back();
        for (const RecordIndex target : r.references(i)) {
            if (target != kUndefined && !reached[target]) {
                reached[target] = true;
                pending.push_back(target);
            }
        }
    }
    std::vector<RecordIndex> expected;
    for (RecordIndex i = 0; i < r.size(); ++i) {
        if (reached[i])
            expected.push_back(i);
    }
    FUZZ_CHECK(closure.records == expected);
    std::vector<bool> inClosure(r.size(), false);
    for (const RecordIndex i : closure.records)
        inClosure[i] = true;
    std::size_t undefined = 0;
    for (const RecordIndex i : closure.records) {
        const auto refs = r.references(i);
        std::vector<ReferenceAt> located;
        for (std::size_t k = 0; k < refs.size(); ++k) {
            if (refs[k] != kUndefined) {
                FUZZ_CHECK(inClosure[refs[k]]);
                continue;
            }
            if (located.empty())
                located = referencesIn(r.source(i));
            FUZZ_CHECK(undefined < closure.undefined.size());
            FUZZ_CHECK(closure.undefined[undefined].record == i);
            FUZZ_CHECK(closure.undefined[undefined].number == located[k].number);
            ++undefined;
        }
    }
    FUZZ_CHECK(undefined == closure.undefined.size());

    // Written out and read back: the same records with the same bytes (each line break as the
    // source's first line ends), in the same order, when neither they nor the header section
    // they come under were read with an error.
    StringSink out;
    writeExtract(r, closure, out);
    const std::string_view eol = lineEndingOf(r);
    FUZZ_CHECK(eol == "\n" || eol == "\r\n" || eol == "\r");
    auto withEnding = [&](std::string_view text) {
        StringSink converted;
        writeWithLineEnding(converted, text, eol);
        return converted.text;
    };
    const std::string eolText(eol);
    FUZZ_CHECK(out.text.starts_with("ISO-10303-21;" + eolText)
               && out.text.ends_with("ENDSEC;" + eolText + "END-ISO-10303-21;" + eolText));
    // No other line ending anywhere: every CR and LF is part of one.
    std::size_t breaks = 0;
    for (std::size_t at = out.text.find(eolText); at != std::string::npos;
         at = out.text.find(eolText, at + eol.size()))
        ++breaks;
    const auto lineBytes = std::count_if(out.text.begin(), out.text.end(),
                                         [](char c) { return c == '\r' || c == '\n'; });
    FUZZ_CHECK(breaks * eol.size() == static_cast<std::size_t>(lineBytes));
    const std::string_view header = headerSection(r);
    // A record's errors may stand after its last byte, up to where the next record starts (a
    // missing '(' is reported at the next record's '#').
    bool clean
        = header.empty() || readWithoutError(r, r.header().sectionBegin, r.header().sectionEnd);
    for (std::size_t k = 0; k < closure.records.size() && clean; ++k) {
        const RecordIndex i = closure.records[k];
        clean = readWithoutError(r, r.begin(i),
                                 i + 1 < r.size() ? r.begin(i + 1) : r.text().text().size());
    }
    if (!clean)
        return;
    ReadOptions options;
    options.threads = 1;
    const Records back = Records::read(Document::fromBytes(out.text), options);
    // The header section comes back as it stood, or the minimal one where there was none.
    bool same = headerSection(back) == withEnding(header.empty() ? kMinimalHeader : header)
                && back.size() == closure.records.size();
    for (RecordIndex k = 0; k < back.size() && same; ++k)
        same = back.source(k) == withEnding(r.source(closure.records[k]));
    if (!same) {
        std::fprintf(stderr, "the extract read back differs; it was:\n%s\n", out.text.c_str());
        for (RecordIndex k = 0; k < back.size(); ++k)
            std::fprintf(stderr, "read back: %.*s\n", static_cast<int>(back.source(k).size()),
                         back.source(k).data());
        FUZZ_CHECK(same);
    }
}

// The tree of users of a record picked by hash: each row's record references the record one
// level up, each record stands in it once (the root only as its own user), and with the root's
// users it holds every record that reaches the root through references. Every undefined
// number is defined by no record, and its users reference something undefined.
void checkNavigation(const Records &r, std::uint64_t hash)
{
    if (r.size() == 0)
        return;
    const auto root = static_cast<RecordIndex>(kfuzz::pick(hash, 3) % r.size());
    const std::vector<RecordIndex> rootUsers = usersOf(r, root);
    const std::vector<UsedByRow> rows = usedByTree(r, root, rootUsers, true);
    std::vector<std::uint32_t> depth(r.size(), 0);
    std::vector<bool> listed(r.size(), false);
    for (const UsedByRow &row : rows) {
        const RecordIndex parent = row.uses == kUndefined ? root : row.uses;
        const auto refs = r.references(row.record);
        FUZZ_CHECK(std::find(refs.begin(), refs.end(), parent) != refs.end());
        FUZZ_CHECK(row.depth == (row.uses == kUndefined ? 1 : depth[row.uses] + 1));
        if (row.record == root)
            continue;
        FUZZ_CHECK(!listed[row.record]);
        listed[row.record] = true;
        depth[row.record] = row.depth;
    }
    // Everything that reaches the root, by a plain walk over the inverse table.
    std::vector<bool> reaches(r.size(), false);
    std::vector<RecordIndex> pending{root};
    while (!pending.empty()) {
        const RecordIndex i = pending.back();
        pending.pop_back();
        for (const RecordIndex user : r.referencedBy(i)) {
            if (user != root && !reaches[user]) {
                reaches[user] = true;
                pending.push_back(user);
            }
        }
    }
    FUZZ_CHECK(reaches == listed);

    for (const UndefinedNumber &u : undefinedNumbers(r)) {
        FUZZ_CHECK(!r.find(RecordNumber(u.number)));
        FUZZ_CHECK(!u.users.empty() && std::is_sorted(u.users.begin(), u.users.end()));
        for (const RecordIndex user : u.users) {
            const auto refs = r.references(user);
            FUZZ_CHECK(std::find(refs.begin(), refs.end(), kUndefined) != refs.end());
        }
    }
}

const step::schema::Schema &fuzzSchema()
{
    static const step::schema::SchemaFile file = step::schema::readExpress(std::string(R"(
SCHEMA fuzz_schema '{1 0 10303 999 1 1 1}';
TYPE label = STRING; END_TYPE;
TYPE code = STRING (3) FIXED; END_TYPE;
TYPE length_measure = REAL; END_TYPE;
TYPE count_measure = INTEGER; END_TYPE;
TYPE colour = EXTENSIBLE ENUMERATION OF (red, green); END_TYPE;
TYPE measure_select = SELECT (length_measure, count_measure); END_TYPE;
TYPE item_select = SELECT (point, measure_select, label); END_TYPE;
ENTITY representation_item ABSTRACT SUPERTYPE; name : label; END_ENTITY;
ENTITY point SUBTYPE OF (representation_item); END_ENTITY;
ENTITY cartesian_point SUBTYPE OF (point); coordinates : LIST [1:3] OF length_measure;
END_ENTITY;
ENTITY direction SUBTYPE OF (representation_item); direction_ratios : LIST [2:3] OF REAL;
END_ENTITY;
ENTITY axis2_placement_3d SUBTYPE OF (representation_item);
  location : cartesian_point; axis : OPTIONAL direction; ref_direction : OPTIONAL direction;
END_ENTITY;
ENTITY holder;
  value : item_select; flag : BOOLEAN; state : LOGICAL; c : colour; cells : ARRAY [1:2] OF
  OPTIONAL INTEGER; tags : SET [0:?] OF code; bits : BINARY (8); n : NUMBER;
END_ENTITY;
ENTITY circle SUBTYPE OF (representation_item); radius : length_measure;
  DERIVE area : REAL := radius * radius;
END_ENTITY;
ENTITY unit_circle SUBTYPE OF (circle); DERIVE SELF\circle.radius : length_measure := 1.0;
END_ENTITY;
ENTITY a_part; p : INTEGER; END_ENTITY;
ENTITY b_part SUBTYPE OF (a_part); q : REAL; END_ENTITY;
END_SCHEMA;
)"));
    return file.schemas.at(0);
}

void checkSchema(const Records &r, std::uint64_t hash)
{
    const step::schema::SchemaJudge judge(
        fuzzSchema(), hash % 3 == 0 ? "FUZZ_SCHEMA { 1 0 10303 999 2 1 1 }" : "");
    const RecordJudge::Result all = judge.judge(r, 100000, false);
    FUZZ_CHECK(all.errors + all.warnings >= all.diagnostics.size());
    FUZZ_CHECK(all.legalWarnings <= all.warnings);
    std::uint64_t last = 0;
    for (const Diagnostic &d : all.diagnostics) {
        FUZZ_CHECK(isSchemaFault(d.fault));
        FUZZ_CHECK(d.subject < r.size());
        FUZZ_CHECK(d.offset >= r.begin(d.subject) && d.offset <= r.end(d.subject));
        FUZZ_CHECK(d.offset >= last);
        last = d.offset;
    }
    const RecordJudge::Result few = judge.judge(r, 3, false);
    FUZZ_CHECK(few.errors == all.errors && few.warnings == all.warnings);
    FUZZ_CHECK(few.diagnostics.size() == std::min<std::size_t>(3, all.diagnostics.size()));
    for (std::size_t i = 0; i < few.diagnostics.size(); ++i)
        FUZZ_CHECK(few.diagnostics[i].offset == all.diagnostics[i].offset
                   && few.diagnostics[i].fault == all.diagnostics[i].fault);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string bytes(reinterpret_cast<const char *>(data), size);
    const std::uint64_t hash = kfuzz::hashOf(bytes);
    ReadOptions options;
    // Few diagnostics kept, so that the limit is tested, or (every other input) all of them, so
    // that the extract's check below knows where the errors are.
    options.maxDiagnostics = hash % 2 == 0 ? 20 : 100000;
    options.threads = 1;
    options.fileBytes = size;
    // The text alone: the instance index a document builds is not what is tested here.
    const Records one = Records::read(
        std::make_shared<const SourceText>(InMemory{bytes}, LoadOptions{}), options);
    checkTables(one, options.maxDiagnostics);
    checkExtract(one, hash);
    checkNavigation(one, hash);
    checkTopologyAndSurfaces(one, options.maxDiagnostics);
    checkSchema(one, hash);

    // Every input read on every byte-search path the processor runs: the same tables.
    using detail::ScanPath;
    for (const ScanPath path : detail::availableScanPaths()) {
        if (path == detail::scanPath())
            continue;
        const ScanPath before = detail::scanPath();
        detail::setScanPath(path);
        const Records other = Records::read(
            std::make_shared<const SourceText>(InMemory{bytes}, LoadOptions{}), options);
        detail::setScanPath(before);
        checkSameTables(one, other);
    }

    // The numbers and strings the record pass reads from masks: wherever one may start (a number
    // at the start of a word only, so that a long run of digits is not read from each of them),
    // the same end and kind as byte by byte.
    {
        const char *text = bytes.data();
        const char *end = text + bytes.size();
        for (const char *p = text; p < end; ++p) {
            const auto c = static_cast<unsigned char>(*p);
            if (c == '\'') {
                FUZZ_CHECK(detail::plainStringEnd(p, end) == detail::plainStringEndMasked(p, end));
            } else if ((detail::isDigit(c) || c == '+' || c == '-')
                       && (p == text || !detail::isWordByte(static_cast<unsigned char>(p[-1])))) {
                bool realA = false;
                bool realB = false;
                const char *a = detail::soundNumberEnd(p, end, realA);
                FUZZ_CHECK(a == detail::soundNumberEndMasked(p, end, realB));
                FUZZ_CHECK(a == nullptr || realA == realB);
            }
        }
    }

    // Every input read by 2, 3 and 7 threads too, each starting at the next line after its share
    // that starts like a record: the same tables and diagnostics as from one.
    for (const unsigned threads : {2u, 3u, 7u}) {
        ReadOptions many = options;
        many.threads = threads;
        const Records split = Records::read(
            std::make_shared<const SourceText>(InMemory{bytes}, LoadOptions{}), many);
        checkSameTables(one, split);
    }

    // One input in 256 also in the middle of a big text, where every thread's start is a clean
    // record boundary but the input's own. Reading with several threads starts a few of them
    // for each pass, each costing about what a whole run does: so rarely.
    if (hash % 256 == 0 || kfuzz::everyPath) {
        static const std::string upper
            = "ISO-10303-21;\nHEADER;\nENDSEC;\nDATA;\n" + filler(1, 3000);
        static const std::string lower = filler(100000, 3000) + "ENDSEC;\nEND-ISO-10303-21;\n";
        const auto text = std::make_shared<const SourceText>(InMemory{upper + bytes + "\n" + lower},
                                                             LoadOptions{});
        options.fileBytes = 0;
        const Records alone = Records::read(text, options);
        for (const unsigned threads : {2u, 3u, 7u}) {
            options.threads = threads;
            const Records split = Records::read(text, options);
            checkTables(split, options.maxDiagnostics);
            checkSameTables(alone, split);
        }
    }
    return 0;
}
