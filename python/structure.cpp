// File.hash(), kelvornis.diff() and File.compact(): the structural hashes of step/ for Python,
// with the groups kelvornis-cli diff --json prints and the counts kelvornis-cli compact prints.
//
// A file's hashes are computed once per tolerance and kept as long as its records live (a weak
// pointer to them), so that asking for one record's hash after another costs a lookup.

#include "python/structure.h"

#include "core/exceptions.h"
#include "core/filewriter.h"
#include "step/graph/compact.h"
#include "step/graph/compactjob.h"
#include "step/graph/diffreport.h"
#include "step/graph/structuraldiff.h"
#include "step/graph/structuralhash.h"

#include <pybind11/stl.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <mutex>
#include <string_view>
#include <vector>

namespace py = pybind11;

namespace kelvornis::python {

namespace {

using step::RecordIndex;

// Turns Python arguments into the records of step/, runs hashing, comparison and compaction with
// the GIL released, and builds the answers as Python objects. File arguments are resolved through
// g_access to FileRecords, whose shared pointers keep the records alive while other Python threads
// run. The hashes then come from hashesOf, whose cache serves hash, diff and compact alike.
// addStructure has to run first, because it fills g_access: until then its functions are empty and
// calling one throws. Python objects are touched only with the GIL held, so each release sits in a
// block that ends before the results are built.
StructureAccess g_access;

// Decodes with the filesystem encoding and its error handler, so that on POSIX a path that is not
// valid UTF-8 still becomes a str, which os.fsencode turns back into the same bytes. Error
// messages go through here too, as they may contain such a path.
py::str fsText(std::string_view text)
{
    PyObject *s
        = PyUnicode_DecodeFSDefaultAndSize(text.data(), static_cast<Py_ssize_t>(text.size()));
    if (s == nullptr)
        throw py::error_already_set();
    // The decoder returns a new reference, so it is stolen; borrowing it would leak one str for
    // each call.
    return py::reinterpret_steal<py::str>(s);
}

// Looks the exception class up by name in the kelvornis package when it is needed, sets Python's
// error and lets error_already_set carry it out through the C++ frames. The GIL must be held. A
// name the package lacks raises AttributeError instead.
[[noreturn]] void raise(const char *errorClass, const std::string &message)
{
    const py::object type = py::module_::import("kelvornis").attr(errorClass);
    PyErr_SetObject(type.ptr(), fsText(message).ptr());
    throw py::error_already_set();
}

FileRecords fileArgument(py::handle f, const char *what)
{
    std::optional<FileRecords> file = g_access.file(f);
    if (!file)
        throw py::type_error(std::string(what) + " is a kelvornis.File, not "
                             + Py_TYPE(f.ptr())->tp_name);
    return std::move(*file);
}

double toleranceArgument(double tolerance)
{
    // Written as a negated >= so that NaN, which fails every comparison, is refused along with
    // negative numbers; infinity passes this half and is stopped by isfinite. A NaN in the cache
    // would equal nothing, so its hashes would never be found again.
    if (!(tolerance >= 0) || !std::isfinite(tolerance))
        raise("ArgumentError", "the tolerance must be a finite number from 0 on");
    return tolerance;
}

// ---- the hashes of a file, kept ----

struct Kept
{
    // Compared through lock(), not as a raw address: a new file whose records land where freed
    // ones lay does not match the old entry.
    std::weak_ptr<const step::Records> records;
    // Matched exactly, so 0.1 and 0.1000001 each have an entry of their own.
    double tolerance;
    std::shared_ptr<const step::StructuralHashes> hashes;
};
// Guards g_kept. It is held for the lookup and for the append, never while hashes are computed, so
// a long computation on one file does not block a lookup for another.
std::mutex g_keptMutex;
std::vector<Kept> g_kept;

// The hashes of records (computed with the GIL released when they are not kept yet).
std::shared_ptr<const step::StructuralHashes>
hashesOf(const std::shared_ptr<const step::Records> &records, double tolerance)
{
    {
        const std::lock_guard lock(g_keptMutex);
        // The one place where the cache shrinks: each call first drops the entries whose records
        // are gone. A file asked for with three tolerances has three entries until then.
        std::erase_if(g_kept, [](const Kept &k) { return k.records.expired(); });
        for (const Kept &k : g_kept) {
            if (k.records.lock() == records && k.tolerance == tolerance)
                return k.hashes;
        }
    }
    std::shared_ptr<const step::StructuralHashes> hashes;
    {
        // Nothing in this block may touch Python. The caller's FileRecords keeps records alive
        // meanwhile, and the GIL is taken back at the closing brace, also when compute throws, so
        // that pybind11 translates the exception with the GIL held.
        py::gil_scoped_release release;
        hashes = outOfMemoryAsException([&] {
            step::HashOptions options;
            options.tolerance = tolerance;
            return std::make_shared<const step::StructuralHashes>(
                step::StructuralHashes::compute(*records, options));
        });
    }
    // Locked only once the GIL is back. Waiting for the GIL with the mutex held could deadlock
    // against a thread that has the GIL and waits for the mutex.
    const std::lock_guard lock(g_keptMutex);
    // Two threads that miss at the same time both compute and both append; later lookups return
    // the first match.
    g_kept.push_back({records, tolerance, hashes});
    return hashes;
}

// ---- File.hash ----

std::uint64_t hashOf(py::handle self, py::handle record, double tolerance)
{
    const FileRecords file = fileArgument(self, "self");
    tolerance = toleranceArgument(tolerance);
    RecordIndex r = 0;
    if (const std::optional<RecordOfFile> given = g_access.record(record)) {
        // Compares the pointers, not the paths, since an index means something only within the
        // records it came from. A Record from separately loaded records is refused even if the
        // path is the same.
        if (given->records != file.records)
            raise("ArgumentError",
                  "record #" + std::to_string(given->records->number(given->index).value())
                      + " is not one of " + file.path);
        r = given->index;
    } else {
        // An instance number, read as f[n] reads it (TypeError, ArgumentError, NumberError).
        const py::object found = self.attr("by_id")(record);
        // A Python error in by_id has already left as an exception, so this line is reached only
        // with a result, which must be a Record: the optional is read without a test.
        r = g_access.record(found)->index;
    }
    return hashesOf(file.records, tolerance)->of(r);
}

// ---- kelvornis.diff ----

// A File as given, or a path opened as kelvornis.open() opens it.
FileRecords openedArgument(py::handle value)
{
    if (std::optional<FileRecords> file = g_access.file(value))
        return std::move(*file);
    // The File made here is let go on return, but the FileRecords still holds its records. Once
    // diff is done and nothing else holds them, the next hashesOf call drops their hashes.
    const py::object opened = py::module_::import("kelvornis").attr("open")(value);
    return fileArgument(opened, "a file");
}

py::object numberOrNone(const step::Records &records, RecordIndex r)
{
    // kUndefined marks the side that has no such record. It is no index, so it must be caught
    // before number() is asked.
    if (r == step::kUndefined)
        return py::none();
    return py::int_(records.number(r).value());
}

// Bytes that are not UTF-8 become U+FFFD instead of raising. That cannot be reversed, so paths go
// through fsText.
py::str utf8(std::string_view text)
{
    PyObject *s
        = PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "replace");
    if (s == nullptr)
        throw py::error_already_set();
    return py::reinterpret_steal<py::str>(s);
}

py::dict diffFiles(py::handle aObject, py::handle bObject, double tolerance, bool listRecords)
{
    // Checked before the files are opened, so that a bad tolerance costs no reading.
    tolerance = toleranceArgument(tolerance);
    const FileRecords fa = openedArgument(aObject);
    const FileRecords fb = openedArgument(bObject);
    const step::Records &a = *fa.records;
    const step::Records &b = *fb.records;
    // Both sides use the same tolerance; hashes made with different roundings could not be
    // compared. When a and b are the same File, the second call finds the hashes of the first.
    const auto ha = hashesOf(fa.records, tolerance);
    const auto hb = hashesOf(fb.records, tolerance);
    step::StructuralDiff diff;
    step::DiffReport report;
    {
        py::gil_scoped_release release;
        outOfMemoryAsException([&] {
            diff = step::compareStructures(a, *ha, b, *hb);
            // The report's records refer to DiffEntry objects by pointer, so diff is left
            // unchanged until the dict is complete.
            report = step::reportDifferences(a, *ha, b, *hb, diff);
        });
    }

    auto side = [](const FileRecords &f, std::size_t matched) {
        py::dict d;
        d["file"] = fsText(f.path);
        d["records"] = f.records->size();
        d["matched"] = matched;
        return d;
    };
    py::dict j;
    j["a"] = side(fa, diff.matchedA);
    j["b"] = side(fb, diff.matchedB);
    j["equal"] = diff.equal();
    for (const step::ReportedGroup &group : report.groups) {
        py::list list;
        for (const step::ReportedRecord &reported : group.records) {
            const step::DiffEntry &e = *reported.entry;
            py::dict item;
            item["change"] = step::changeName(e.change);
            item["type"] = std::string(reported.type);
            item["a"] = numberOrNone(a, e.a);
            item["b"] = numberOrNone(b, e.b);
            // An added or removed record has kUndefined on one side and nothing to be compared
            // with. Its 'what' is then an empty list, not a missing key: a removed record gives
            // 'a' a number, 'b' None and 'what' [].
            const bool paired = e.a != step::kUndefined && e.b != step::kUndefined;
            // True for Changed alone, so a pair with another kind of change has own False and may
            // still list what differs.
            item["own"] = e.change == step::RecordChange::Changed;
            py::list what;
            if (paired) {
                for (const std::string &w : reported.what)
                    what.append(w);
            }
            item["what"] = what;
            if (group.name == "products") {
                py::dict id;
                py::dict name;
                // Only a side that has the record gets a key, so a removed product gives 'id' as
                // {'a': ...} without 'b'.
                if (e.a != step::kUndefined) {
                    const auto [i, n] = step::productNames(a, e.a);
                    id["a"] = utf8(i);
                    name["a"] = utf8(n);
                }
                if (e.b != step::kUndefined) {
                    const auto [i, n] = step::productNames(b, e.b);
                    id["b"] = utf8(i);
                    name["b"] = utf8(n);
                }
                // As the CLI's JSON has it: null where neither side has the record.
                item["id"] = id.empty() ? py::object(py::none()) : py::object(id);
                item["name"] = name.empty() ? py::object(py::none()) : py::object(name);
            }
            list.append(item);
        }
        // Set for each group of the report, so a group without records still has its key, with an
        // empty list.
        j[py::str(std::string(group.name))] = list;
    }
    py::list types;
    for (const auto &[type, c] : report.types) {
        py::dict t;
        t["type"] = type;
        t["changed"] = c.changed;
        t["changed_below"] = c.changedBelow;
        t["removed"] = c.removed;
        t["added"] = c.added;
        types.append(t);
    }
    j["types"] = types;
    py::list duplicates;
    for (const step::DuplicateCount &d : diff.duplicates) {
        py::dict t;
        t["type"] = d.type;
        t["a"] = d.a;
        t["b"] = d.b;
        duplicates.append(t);
    }
    j["duplicates"] = duplicates;
    if (listRecords) {
        py::list list;
        auto add = [&](const char *file, const step::Records &r, RecordIndex x) {
            py::dict d;
            d["file"] = file;
            d["record"] = r.number(x).value();
            d["type"] = std::string(r.typeName(r.type(x)));
            d["line"] = r.line(x).value();
            list.append(d);
        };
        // An entry with a record on both sides gives two rows, the one of file a first; an added
        // or removed record gives one.
        for (const step::DiffEntry &e : diff.entries) {
            if (e.a != step::kUndefined)
                add("a", a, e.a);
            if (e.b != step::kUndefined)
                add("b", b, e.b);
        }
        j["records"] = list;
    }
    return j;
}

// ---- File.compact ----

py::dict compactFile(py::handle self, py::handle pathObject, bool dropUnreferenced, bool renumber)
{
    const FileRecords file = fileArgument(self, "self");
    const step::Records &records = *file.records;
    // os.fsencode takes str, bytes and path objects and raises TypeError for the rest. Its bytes
    // are what fsText later decodes for 'output'.
    const py::object encoded = py::module_::import("os").attr("fsencode")(pathObject);
    const std::string output = encoded.cast<std::string>();
    if (output.empty())
        raise("ArgumentError", "the path is empty");
    // A std::string can hold a NUL, but file functions that take C strings stop at it: "out\0x"
    // would name the file "out".
    if (output.find('\0') != std::string::npos)
        raise("ArgumentError", "the path contains a NUL byte");
    step::CompactJob job;
    job.input = file.path;
    job.output = output;
    job.options.dropUnreferenced = dropUnreferenced;
    job.options.renumber = renumber;
    step::refuseCompaction(records, job); // before the hashes are computed (or found kept)
    // With tolerance 0 reals are not rounded, so records whose reals differ slightly are not
    // merged. hash() and diff() with their default tolerance share this entry.
    const auto hashes = hashesOf(file.records, 0);
    // Only hands out what was fetched above, because runCompact runs without the GIL and hashesOf
    // needs it on entry. It captures hashes by reference, so the job must not be run after this
    // function returns.
    job.hashes = [&]() -> const step::StructuralHashes & { return *hashes; };
    step::CompactResult result;
    {
        py::gil_scoped_release release;
        result = step::runCompact(records, job);
    }
    py::dict d;
    d["file"] = fsText(file.path);
    d["output"] = fsText(output);
    d["merged"] = result.merged;
    d["removed"] = result.removed;
    d["records"] = result.records;
    d["bytes_before"] = result.bytesBefore;
    // None when the result carries no size, which keeps that apart from a size of 0.
    d["bytes_after"] = result.bytesAfter ? py::object(py::int_(*result.bytesAfter)) : py::none();
    return d;
}

} // namespace

void addStructure(py::module_ &m, StructureAccess access)
{
    g_access = std::move(access);
    const py::object fileClass = m.attr("File");
    // The methods are set on the finished class object; is_method makes each a method, so that
    // f.hash(r) passes f as self.
    auto method = [&](const char *name, py::cpp_function f) { py::setattr(fileClass, name, f); };
    method("hash",
           py::cpp_function(
               &hashOf, py::name("hash"), py::is_method(fileClass), py::arg("record"),
               py::kw_only(), py::arg("tolerance") = 0.0,
               py::doc(
                   R"(The structural hash of a record (a Record of this file or an instance number).

An int of 64 bits: the record's type and parameters with each reference replaced by the
referenced record's hash, so that two files that write the same model with other numbers, in
another order or with reals in another notation give their records the same hashes. With a
tolerance above 0, reals count by their value rounded to a multiple of it. The file's hashes
are computed at the first call (the GIL released) and kept for the next ones.)")));
    method(
        "compact",
        py::cpp_function(
            &compactFile, py::name("compact"), py::is_method(fileClass), py::arg("path"),
            py::kw_only(), py::arg("drop_unreferenced") = false, py::arg("renumber") = false,
            py::doc(
                R"(Writes the file to path with the records that say the same merged, as kelvornis-cli compact does.

drop_unreferenced also removes points, directions, vectors, placements and pieces of styles
that nothing references; renumber numbers the records 1, 2, ... in file order. path is replaced
only once the new file is complete; a file with errors is refused (Error). Gives {'file',
'output', 'merged': {type: count}, 'removed': {type: count}, 'records' (written),
'bytes_before', 'bytes_after'}.)")));
    // diff, unlike open, shadows no builtin: from kelvornis import * gives it.
    m.attr("__all__") = py::object(m.attr("__all__")) + py::make_tuple("diff");
    // a and b arrive as plain handles without conversion, so openedArgument decides between a File
    // and a path.
    m.def(
        "diff", &diffFiles, py::arg("a"), py::arg("b"), py::kw_only(), py::arg("tolerance") = 0.0,
        py::arg("records") = false,
        R"(What differs between two files by content, whatever their numbering, as kelvornis-cli diff --json says.

a and b are Files or paths (opened as kelvornis.open() opens them). Gives a dict: 'a' and 'b'
({'file', 'records', 'matched'}), 'equal', the groups 'products', 'solids', 'shells' and 'faces'
(each a list of {'change', 'type', 'a', 'b', 'own', 'what'}, products also with 'id' and
'name'), 'types' (the other records counted by type), 'duplicates', and with records=True
'records' (every record that matches none).)");
}

} // namespace kelvornis::python
