// File: a file read once by open(), its records by number, type and position, its header, its
// figures and its per-record tables as NumPy arrays.

#include "python/module.h"

#include "core/exceptions.h"
#include "core/sourcetext.h"
#include "step/graph/navigate.h"
#include "step/graph/statistics.h"
#include "step/graph/typeselection.h"
#include "step/schema/recordnames.h"

#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>
#include <system_error>
#include <type_traits>
#include <vector>

namespace kelvornis::python {

namespace {

// open()'s threads: None for as many as the machine has (or KELVORNIS_THREADS allows), else a
// number from 1 on (more than the reader ever uses count as its most).
unsigned threadsArgument(const py::object &threads)
{
    // 0 is free to stand for None, since a caller's own 0 is refused further down.
    if (threads.is_none())
        return 0;
    const std::optional<py::int_> integer = integerOf(threads);
    if (!integer)
        throw py::type_error("threads is an int or None");
    int overflow = 0;
    // A Python int has no upper bound. One beyond long long sets overflow to 1 or -1 and gives n =
    // -1 without raising, so n may be trusted only where overflow is 0: -2**70 is refused as below
    // 1, while 2**70 counts as kMaxParts.
    const long long n = PyLong_AsLongLongAndOverflow(integer->ptr(), &overflow);
    if (overflow < 0 || (overflow == 0 && n < 1))
        raiseError(g_py->argumentError, "threads must be at least 1");
    if (overflow > 0 || n > static_cast<long long>(kMaxParts))
        return kMaxParts;
    // n lies between 1 and kMaxParts here, so the cast keeps its value.
    return static_cast<unsigned>(n);
}

// Path, schema, limit and thread arguments are converted first, while the GIL is held, into plain
// C++ values. The reading then needs no Python object and runs without the GIL; the File and its
// path are made once the GIL is back.
std::shared_ptr<File> openFile(const py::object &pathObject, const py::object &maxObject,
                               const py::object &threadsObject, const py::object &schemaObject,
                               const py::object &schemasObject)
{
    const std::string path = pathArgument(pathObject);
    step::schema::SchemaSearch search;
    if (!schemaObject.is_none())
        search.file = pathArgument(schemaObject);
    if (!schemasObject.is_none()) {
        // A str or bytes is iterable too, so it has to be recognised as one path before the loop:
        // 'ap' would otherwise be searched as the two directories 'a' and 'p'. __fspath__ covers
        // pathlib's paths.
        if (py::isinstance<py::str>(schemasObject) || py::isinstance<py::bytes>(schemasObject)
            || py::hasattr(schemasObject, "__fspath__"))
            search.directories.push_back(pathArgument(schemasObject));
        else
            for (const py::handle dir : schemasObject)
                search.directories.push_back(pathArgument(dir));
    }
    const std::size_t maxDiagnostics = maxArgument(maxObject, kDefaultMaxDiagnostics);
    const unsigned threads = threadsArgument(threadsObject);
    DataPtr data;
    {
        py::gil_scoped_release release;
        // The text, the tables and the Data around them are built inside this one call, so a
        // failure on the way leaves data empty and no half-read File comes about.
        data = outOfMemoryAsException([&] {
            auto text = std::make_shared<const SourceText>(path, LoadOptions{});
            step::ReadOptions options;
            options.maxDiagnostics = maxDiagnostics;
            options.maxThreads = threads;
            options.inverse = true;
            if (text->isWhole())
                options.fileBytes = text->byteSize();
            // Taken before the next statement, which moves text away. As an argument of the same
            // make_shared call it could be evaluated after the move, since C++ does not fix the
            // order of arguments, and would then dereference an empty pointer.
            const std::uint64_t bytes = step::countedBytes(*text, path);
            auto read = std::make_shared<Data>(path, step::Records::read(std::move(text), options),
                                               bytes, maxDiagnostics);
            // The places to look are merely stored here, while this pointer is still the sole
            // owner; foundSchema() is given the Data when a schema is first needed, so opening a
            // file does not fail for want of one.
            read->schemaSearch = search;
            return DataPtr(std::move(read));
        });
    }
    auto file = std::make_shared<File>(std::move(data));
    // Set after the GIL is back, because fsText() makes a Python str. File keeps it apart from the
    // tables, so it can still be read after close().
    file->path = fsText(path);
    return file;
}

// Serves both f[12] and f.by_id(12), so the two accept the same arguments and raise the same
// errors.
Record byId(const File &f, const py::handle &number)
{
    const std::uint64_t n = numberArgument(number);
    const DataPtr data = f.data();
    const auto r = data->records.find(step::RecordNumber(n));
    if (!r)
        throw EUndefinedNumbers({n}, data->path);
    // The Record takes a share in the tables and so stays usable after the File is closed.
    return {data, *r};
}

// Collects the names into a TypeQuery and leaves the matching to recordsOfTypeNames(), which gives
// positions that become Records here. The GIL is held throughout, because the query's note calls
// back into Python.
py::list byType(const File &f, const py::args &names, bool subtypes)
{
    const DataPtr data = f.data();
    if (names.empty())
        raiseError(g_py->argumentError, "by_type needs a type name");
    std::shared_ptr<const step::schema::FoundSchema> found;
    // The schema is looked up for subtypes alone: a plain by_type() works for a file whose schema
    // cannot be found. Otherwise query.schema stays null.
    if (subtypes)
        found = foundSchema(*data);
    step::schema::TypeQuery query;
    for (const py::handle name : names) {
        // Tested before the cast, because pybind11 would also turn bytes into a std::string.
        if (!py::isinstance<py::str>(name))
            throw py::type_error("a type name is a str");
        query.names.push_back(name.cast<std::string>());
    }
    // A bare pointer: found owns the schema and must live until recordsOfTypeNames() has returned.
    query.schema = found.get();
    query.file = data->path;
    // warnings.warn rather than PyErr_WarnEx: the note names the file, whose name need not be
    // UTF-8. From here its stack level 1 is the caller of by_type.
    query.note = [](const std::string &note) {
        // Where the caller's warning filters turn warnings into errors, this call throws, so the
        // callback must be expected to leave by an exception.
        py::module_::import("warnings")
            .attr("warn")(fsText(note), py::handle(PyExc_UserWarning), 1);
    };
    py::list out;
    for (const RecordIndex r : step::schema::recordsOfTypeNames(data->records, query))
        out.append(recordObject(data, r));
    return out;
}

// Shared by File.header and stats(), so both show the same fields. The strings pass through utf8()
// before they become Python values; fields that may hold several values become lists, even for a
// single one.
py::dict headerOf(const step::Records &records)
{
    const step::Header &h = records.header();
    auto list = [](const std::vector<std::string> &items) {
        py::list out;
        for (const std::string &s : items)
            out.append(utf8(s));
        return out;
    };
    py::dict d;
    d["schema"] = list(h.schemas);
    d["originating_system"] = utf8(h.originatingSystem);
    d["preprocessor_version"] = utf8(h.preprocessorVersion);
    d["time_stamp"] = utf8(h.timeStamp);
    d["name"] = utf8(h.name);
    d["description"] = list(h.description);
    d["implementation_level"] = utf8(h.implementationLevel);
    d["author"] = list(h.author);
    d["organization"] = list(h.organization);
    d["authorisation"] = utf8(h.authorisation);
    return d;
}

py::dict statsOf(const File &f)
{
    const DataPtr data = f.data();
    const step::Records &records = data->records;
    step::FileFigures figures;
    {
        // figuresOf() is the one step here given the GIL-free scope; the dict and the counts read
        // from records are put together with the GIL held.
        py::gil_scoped_release release;
        figures = step::figuresOf(records, data->bytes);
    }
    py::dict d;
    d["file"] = fsText(data->path);
    d["header"] = headerOf(records);
    d["bytes"] = data->bytes;
    d["lines"] = records.text().lineCount();
    d["records"] = records.size();
    d["references"] = records.referenceCount();
    d["undefined_references"] = records.undefinedReferenceCount();
    d["unreferenced_records"] = figures.unreferenced;
    // These two are the reader's own counts. Faults that check() finds beyond the reader's are not
    // in them, so check() can report more for the same file.
    d["errors"] = records.errorCount();
    d["warnings"] = records.warningCount();
    py::list types;
    for (const step::TypeTotal &t : figures.types) {
        py::dict entry;
        entry["name"] = std::string(records.typeName(t.type));
        entry["count"] = t.count;
        types.append(entry);
    }
    d["types"] = types;
    return d;
}

// A read-only array that owns its values.
template<typename T> py::array_t<T> readOnly(std::vector<T> values)
{
    // The vector moves to the heap so that its buffer can outlive this call. From the next line on
    // the capsule owns it and frees it, also if making the array throws.
    auto *owned = new std::vector<T>(std::move(values));
    py::capsule free(owned, [](void *p) { delete static_cast<std::vector<T> *>(p); });
    // Passing the capsule as base makes NumPy use the vector's memory in place instead of copying
    // it. The array holds the capsule, so the values live as long as the array or a view of it
    // does.
    py::array_t<T> array(static_cast<py::ssize_t>(owned->size()), owned->data(), free);
    // pybind11 marks an array over such a base as writeable, so the flag has to be cleared by
    // hand.
    array.attr("flags").attr("writeable") = false;
    return array;
}

// Gives one small number per record and a separate list of names, instead of a str per record.
// With ids 0, 1, 0 and names PLANE, CIRCLE, the first and third records are planes. The ids are
// gathered without the GIL, the names with it.
py::tuple typesOf(const File &f)
{
    const DataPtr data = f.data();
    const step::Records &records = data->records;
    std::vector<std::uint32_t> ids;
    {
        py::gil_scoped_release release;
        outOfMemoryAsException([&] {
            ids.resize(records.size());
            for (std::size_t r = 0; r < ids.size(); ++r)
                ids[r] = records.type(static_cast<RecordIndex>(r)).value();
        });
    }
    py::list names;
    // Names are appended in the order of typeIds(), and names[ids[i]] relies on that order being
    // the one of the id values, from 0 without gaps.
    for (const step::TypeId t : records.typeIds())
        names.append(std::string(records.typeName(t)));
    return py::make_tuple(readOnly(std::move(ids)), names);
}

// Finds the lines by walking the line table and the records together, which costs one pass over
// both instead of a search per record.
py::array_t<std::uint64_t> linesOf(const File &f)
{
    const DataPtr data = f.data();
    const step::Records &records = data->records;
    std::vector<std::uint64_t> lines;
    {
        py::gil_scoped_release release;
        outOfMemoryAsException([&] {
            lines.resize(records.size());
            // Records are in file order: one walk along the line table.
            const SourceText &text = records.text();
            const std::size_t lineCount = text.lineCount();
            std::size_t line = 0;
            for (std::size_t r = 0; r < lines.size(); ++r) {
                const std::uint64_t begin = records.begin(static_cast<RecordIndex>(r));
                // The first test stops the walk at the last line, which has no next start to look
                // at. The <= puts a record that begins at the first byte of a line on that line,
                // and the loop passes over lines where no record begins.
                while (line + 1 < lineCount && text.lineStart(line + 1) <= begin)
                    ++line;
                lines[r] = line + 1;
            }
        });
    }
    return readOnly(std::move(lines));
}

// Copies each record's start out of the tables, in the same order as types(), numbers() and
// lines(), so that index i means the same record in all four.
py::array_t<std::uint64_t> offsetsOf(const File &f)
{
    const DataPtr data = f.data();
    const step::Records &records = data->records;
    std::vector<std::uint64_t> offsets;
    {
        py::gil_scoped_release release;
        outOfMemoryAsException([&] {
            offsets.resize(records.size());
            for (std::size_t r = 0; r < offsets.size(); ++r)
                offsets[r] = records.begin(static_cast<RecordIndex>(r));
        });
    }
    return readOnly(std::move(offsets));
}

// The values are instance numbers, not positions: what is found here goes to f[...], while an
// index into this array goes to at().
py::array_t<std::uint64_t> numbersOf(const File &f)
{
    const DataPtr data = f.data();
    const step::Records &records = data->records;
    std::vector<std::uint64_t> numbers;
    {
        py::gil_scoped_release release;
        outOfMemoryAsException([&] {
            numbers.resize(records.size());
            for (std::size_t r = 0; r < numbers.size(); ++r)
                numbers[r] = records.number(static_cast<RecordIndex>(r)).value();
        });
    }
    return readOnly(std::move(numbers));
}

// The record at position p of a file of n records, counted as Python counts a list's: from 0,
// or from the end for a negative p. IndexError beyond.
RecordIndex positionArgument(const py::int_ &p, std::size_t n)
{
    int overflow = 0;
    long long i = PyLong_AsLongLongAndOverflow(p.ptr(), &overflow);
    const auto count = static_cast<long long>(n);
    // With 5 records, -1 becomes 4 and -5 becomes 0, while -6 becomes -1 and is refused below. On
    // overflow i is a placeholder -1, which must not be read as the last record.
    if (overflow == 0 && i < 0)
        i += count;
    if (overflow != 0 || i < 0 || i >= count)
        throw py::index_error("record position " + py::str(py::handle(p)).cast<std::string>()
                              + " is out of range: the file has " + std::to_string(n) + " records");
    return static_cast<RecordIndex>(i);
}

// The records at positions of a NumPy array: of integers, or of bools for the records where
// it is True (of len(f) values). Copies of the array's values in the element type of its kind,
// so that no value is cut to fit.
template<typename T> py::list recordsAtArray(const DataPtr &data, const py::array &positions)
{
    // c_style asks for values side by side in memory, so the plain pointer walk below also works
    // for an array that is a stepped slice of another. The smaller integer types are widened to T
    // on the way.
    const auto values
        = py::array_t<T, py::array::c_style | py::array::forcecast>::ensure(positions);
    if (!values)
        throw py::error_already_set();
    const std::size_t n = data->records.size();
    const T *v = values.data();
    const auto count = static_cast<std::size_t>(values.size());
    py::list out;
    if constexpr (std::is_same_v<T, bool>) {
        // The index in a mask is itself the record's position, so a mask of another length could
        // not be matched to the records.
        if (count != n)
            raiseError(g_py->argumentError, "a mask of " + std::to_string(count)
                                                + " values for a file of " + std::to_string(n)
                                                + " records");
        for (std::size_t i = 0; i < count; ++i)
            if (v[i])
                out.append(recordObject(data, static_cast<RecordIndex>(i)));
    } else {
        for (std::size_t i = 0; i < count; ++i) {
            const T p = v[i];
            // -1 is the last; -(p + 1) cannot overflow.
            bool fromEnd = false;
            // Steps from the nearer end: from the first record for p >= 0, from the last for p <
            // 0. With 5 records, -1 gives 0 and -5 gives 4, both below 5, while -6 gives 5 and is
            // refused. One comparison thus covers both ends.
            std::uint64_t distance = 0;
            if constexpr (std::is_signed_v<T>) {
                fromEnd = p < 0;
                distance = static_cast<std::uint64_t>(fromEnd ? -(p + 1) : p);
            } else {
                distance = p;
            }
            if (distance >= n)
                positionArgument(py::int_(p), n); // raises the IndexError
            // distance is below n at this point, so the unsigned subtraction cannot wrap: with n =
            // 5 and p = -2, distance is 1 and the position 3.
            const std::uint64_t at = fromEnd ? n - 1 - distance : distance;
            out.append(recordObject(data, static_cast<RecordIndex>(at)));
        }
    }
    return out;
}

// An integer gives one Record, and what is accepted beyond that gives a list, even for one
// position. Integers are tried first, then NumPy arrays, which are read straight from memory, and
// last other iterables, item by item.
py::object recordsAt(const File &f, const py::object &positions)
{
    const DataPtr data = f.data();
    const std::size_t n = data->records.size();
    if (const std::optional<py::int_> p = integerOf(positions))
        return recordObject(data, positionArgument(*p, n));
    // An array (of any subclass: numpy.memmap) only when NumPy is loaded: none can be made
    // without it, and pybind11's check would load it.
    if (py::module_::import("sys").attr("modules").contains("numpy")
        && py::isinstance<py::array>(positions)) {
        const auto array = py::reinterpret_borrow<py::array>(positions);
        if (array.ndim() != 1)
            raiseError(g_py->argumentError, "positions are one row of integers, not an array of "
                                                + std::to_string(array.ndim()) + " dimensions");
        // The kind tells signed, unsigned and bool apart whatever the width, and each goes to the
        // widest type of its kind. A bool array is a mask, not positions 0 and 1. Floats are
        // refused even where their values are whole.
        switch (array.dtype().kind()) {
        case 'b':
            return recordsAtArray<bool>(data, array);
        case 'i':
            return recordsAtArray<std::int64_t>(data, array);
        case 'u':
            return recordsAtArray<std::uint64_t>(data, array);
        default:
            throw py::type_error("positions are integers, not "
                                 + py::str(array.dtype()).cast<std::string>());
        }
    }
    // str and bytes are turned away although they can be iterated: b'\x01' would yield the integer
    // 1 and quietly pass as a position.
    if (py::isinstance<py::str>(positions) || py::isinstance<py::bytes>(positions)
        || !py::isinstance<py::iterable>(positions))
        throw py::type_error("a record position is an int or an iterable of them, not "
                             + std::string(Py_TYPE(positions.ptr())->tp_name));
    py::list out;
    for (const py::handle item : positions) {
        const std::optional<py::int_> p = integerOf(item);
        if (!p)
            throw py::type_error("a record position is an int, not "
                                 + std::string(Py_TYPE(item.ptr())->tp_name));
        // Positions may repeat and come in any order; a bad one raises when it is reached, and the
        // records gathered so far are dropped.
        out.append(recordObject(data, positionArgument(*p, n)));
    }
    return out;
}

// What iter(f) gives: the position of the next record, with a share in the tables, so that a loop
// already begun can go on after the file is closed.
struct RecordIterator
{
    DataPtr data;
    RecordIndex next = 0;
};

} // namespace

// Registers File and its iterator and returns the class, so that bindCheck() and bindExtract() can
// add their methods to it. It therefore has to run before them.
FileClass bindFile(py::module_ &m)
{
    py::class_<RecordIterator>(m, "_RecordIterator")
        .def("__iter__", [](RecordIterator &it) -> RecordIterator & { return it; })
        .def("__next__", [](RecordIterator &it) {
            // next stays where it is once the end is reached, so further calls keep raising
            // StopIteration, as Python expects of an iterator.
            if (it.next >= it.data->records.size())
                throw py::stop_iteration();
            return Record{it.data, it.next++};
        });

    FileClass file(m, "File", R"(A STEP file read by kelvornis.open().

len(f) is its number of records; iterating gives them in file order; f[12] and f.by_id(12)
give record #12 (NumberError, a KeyError, when no record defines it); 12 in f says whether one
does. The file is read once: every later question is answered from the reader's tables.

f.close() (or leaving a `with` block) lets go of the file's tables, as far as no Record still
holds them; afterwards every question raises ArgumentError.)");
    file.def_readonly("path", &File::path,
                      "The path as given to open(), as a str: bytes of it that are no text in "
                      "the file system's encoding as surrogate escapes, as os.fsdecode() gives "
                      "them (os.fsencode(f.path) gives the bytes back).")
        .def_property_readonly("closed", &File::closed, "Whether close() was called.")
        .def("close", &File::close,
             "Lets go of the file's tables and bytes; records still held keep them alive.")
        .def("__enter__", [](const std::shared_ptr<File> &f) { return f; })
        .def("__exit__",
             [](File &f, const py::object &, const py::object &, const py::object &) {
                 f.close();
                 // False tells Python to let an exception raised inside the with block go on after
                 // the file is closed.
                 return false;
             })
        .def("__len__", [](const File &f) { return f.records().size(); })
        .def("__iter__",
             [](const File &f) {
                 return RecordIterator{f.data(), 0};
             })
        .def("__getitem__", &byId, py::arg("number"))
        .def("__contains__",
             [](const File &f, const py::object &number) {
                 // Membership answers False where f[...] would raise: what is not an integer, has
                 // no value from numberIn(), or is 0 cannot be the number of a record. The order
                 // matters, as *u may be read only once u is known to hold a value.
                 const std::optional<py::int_> n = integerOf(number);
                 const std::optional<std::uint64_t> u = n ? numberIn(*n) : std::nullopt;
                 return u && *u != 0 && f.records().find(step::RecordNumber(*u)).has_value();
             })
        .def("by_id", &byId, py::arg("number"),
             "Record #number. Raises NumberError (a KeyError) when no record defines it, "
             "ArgumentError for a number below 1 or beyond 64 bits. O(1).")
        .def("by_type", &byType, py::kw_only(), py::arg("subtypes") = false,
             R"(by_type(*names, subtypes=False) -> list[Record]

Every record of one of the types, in file order, each once: the exact type (compared without
regard to case; 'PLANE' does not find PLANE_ANGLE_UNIT), also as a part of a complex instance.
A name may be a combination as stats prints it, '(A B C)' (parts in any order), for the complex
instances of exactly those parts; '?' finds the records whose type could not be read. A name
that no record has gives a UserWarning naming the closest types of the file. With
subtypes=True, a name is an entity of the file's schema (File.schema) and every subtype of it
is found too, also as a part: by_type('IFCWALL', subtypes=True); ArgumentError for an entity the
schema lacks, Error when no schema is found.)")
        .def_property_readonly(
            "schema", [](const File &f) { return SchemaObject{foundSchema(*f.data())}; },
            "The EXPRESS schema the file's FILE_SCHEMA names, found (when first asked for) as "
            "kelvornis-cli finds it: in open()'s schema file or schemas directories, then "
            "KELVORNIS_SCHEMAS, $XDG_DATA_HOME/kelvornis/schemas and "
            "$XDG_DATA_DIRS/kelvornis/schemas. Raises Error naming the schema and where it was "
            "looked for when none is found.")
        .def(
            "unreferenced",
            [](const File &f) {
                // The Records made below share this pointer, so the list outlives a close() of the
                // file.
                const kelvornis::python::DataPtr data = f.data();
                py::list out;
                for (const step::RecordIndex r : step::unreferencedRecords(data->records))
                    out.append(recordObject(data, r));
                return out;
            },
            "The records that nothing references (products, representations, loose records), "
            "in file order. A record that references itself counts as referenced.")
        .def_property_readonly(
            "header", [](const File &f) { return headerOf(f.records()); },
            "The header's fields, decoded, as kelvornis-cli stats --json gives them: schema, "
            "originating_system, preprocessor_version, time_stamp, name, description, "
            "implementation_level, author, organization, authorisation.")
        .def("types", &typesOf,
             R"(types() -> (numpy.ndarray, list[str])

The type id of every record in file order (uint32), and the names the ids stand for:
names[ids[i]] is the type of the i-th record ('(A B C)' for a complex instance). A read-only
copy of the reader's table, made in milliseconds. Needs NumPy.)")
        .def("numbers", &numbersOf,
             R"(numbers() -> numpy.ndarray

The instance number of every record in file order (uint64), read-only, beside types(): the
record at position i is #numbers[i]. Needs NumPy.)")
        .def("at", &recordsAt, py::arg("positions"),
             R"(at(position) -> Record; at(positions) -> list[Record]

The record at a position in file order, as list(f)[position] without the list (from 0; a
negative one counts from the end; IndexError beyond); for an iterable or NumPy array of
positions, the records at each, in its order; for a NumPy array of bools of len(f) values, the
records where it is True. So a selection made on types(), numbers(), lines() or offsets()
becomes records: f.at(numpy.flatnonzero(ids == names.index('ADVANCED_FACE'))).)")
        .def("lines", &linesOf,
             R"(lines() -> numpy.ndarray

The line of every record in file order (uint64, counted from 1), read-only. Needs NumPy.)")
        .def("offsets", &offsetsOf,
             R"(offsets() -> numpy.ndarray

The byte offset of every record's '#' in file order (uint64), read-only. Needs NumPy.)")
        .def("stats", &statsOf,
             "The file's figures as kelvornis-cli stats --json gives them: a dict with file, "
             "header, bytes, lines, records, references, undefined_references, "
             "unreferenced_records, errors, warnings and types (name and count, largest first).")
        .def("__repr__", [](const File &f) {
            // Asked first, because the record count comes from tables that a closed file no longer
            // gives; the path is still there to show.
            if (f.closed())
                return py::str("<kelvornis.File {} (closed)>").format(f.path);
            return py::str("<kelvornis.File {}: {} records>").format(f.path, f.records().size());
        });
    return file;
}

void bindOpen(py::module_ &m)
{
    // File is what openFile() returns, so its class must be registered by the time open() is first
    // called. The limit's default is the number itself, so that help() shows it, and None leads to
    // the same value through maxArgument(). schema and schemas stand after kw_only(), so a third
    // positional value is threads and a fourth is refused.
    m.def("open", &openFile, py::arg("path"), py::arg("max_diagnostics") = kDefaultMaxDiagnostics,
          py::arg("threads") = py::none(), py::kw_only(), py::arg("schema") = py::none(),
          py::arg("schemas") = py::none(),
          R"(open(path, max_diagnostics=100, threads=None, *, schema=None, schemas=None) -> File

Reads the STEP file at path (str, bytes or os.PathLike; a gzip-compressed one is decompressed
first), with the GIL released. max_diagnostics (as kelvornis-cli check's default, 100; None for
that default) bounds the reader's faults kept for check(), and is check()'s own default (all
are counted); a negative one raises ArgumentError. Raises FileError (an OSError) with kelvornis-cli's message when the file cannot
be read: 'cannot open part.stp: No such file or directory'. A file with faults opens: check()
lists them. threads bounds the threads that read the file (a big file is read in parts of about
8 MB, each on a thread of its own): None for as many as the machine has cores (or
KELVORNIS_THREADS says), 1 for one; below 1 raises ArgumentError. The records read are the same
whatever the number. schema (a path) names the EXPRESS file to take whatever the file
names; schemas (a path or a list of them) the directories to look for the schema in first
(File.schema).)");

    // What `from kelvornis import *` brings: the classes and DERIVED, not open(), which would
}

} // namespace kelvornis::python
