#pragma once

// What the files of the module `kelvornis` share, and nothing outside python/ sees: the classes
// defined in Python (values.cpp), the conversions of arguments, the read file with its File and
// Record objects, and one function per file that binds its part (called by module.cpp in turn).
// What a binding answers is worked out in step/; these files only convert arguments and results.

#include "step/read/parameters.h"
#include "step/read/records.h"
#include "step/schema/schemasearch.h"

#include <pybind11/pybind11.h>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace py = pybind11;

namespace kelvornis::python {

using step::RecordIndex;

// ---- the classes defined in Python, and the messages (values.cpp) ----

// The classes defined in Python, looked up once. Never freed: they live as long as the
// interpreter.
struct PythonPart
{
    py::object error, fileError, argumentError, numberError, formatError;
    py::object enumeration, undefined, typed, binary, derived;
    py::object attribute;
};
extern PythonPart *g_py;

// Defines the exceptions and the value classes in m and fills g_py.
void defineValues(py::module_ &m);

// Our exceptions as Python's, for py::register_exception_translator.
void translate(std::exception_ptr p);

// Text that names a file or quotes a file's bytes, decoded as Python decodes file names
// (surrogate escapes: os.fsencode() gives the bytes back).
py::str fsText(std::string_view text);
// Text that should be UTF-8; bytes that are none become U+FFFD, as kelvornis-cli's JSON writes
// them.
py::str utf8(std::string_view text);

[[noreturn]] void raiseError(const py::object &type, const std::string &message);
[[noreturn]] void raiseAs(PyObject *type, const std::string &message);

// ---- arguments (values.cpp) ----

// A path as the system takes it: str, bytes or an os.PathLike. ArgumentError when empty or with
// a NUL byte.
std::string pathArgument(const py::handle &path);
bool isNumpyBool(const py::handle &value);
// An integer as Python's sequences take one (int or __index__, no bool); nothing otherwise.
std::optional<py::int_> integerOf(const py::handle &value);
// From 1 to 2^64 - 1; 0 for one below 1, nothing beyond 64 bits.
std::optional<std::uint64_t> numberIn(const py::int_ &n);
// An instance number: ArgumentError for an integer that is none, TypeError for no integer.
std::uint64_t numberArgument(const py::handle &value);

// What kelvornis-cli check shows unless told otherwise.
constexpr std::size_t kDefaultMaxDiagnostics = 100;
// max_diagnostics: an integer from 0 on, or None for fallback.
std::size_t maxArgument(const py::object &max, std::size_t fallback);

// ---- the file read ----

struct Data
{
    Data(std::string path_, step::Records records_, std::uint64_t bytes_, std::size_t max)
        : path(std::move(path_))
        , records(std::move(records_))
        , bytes(bytes_)
        , maxDiagnostics(max)
    {}

    std::string path; // as given to open()
    step::Records records;
    std::uint64_t bytes; // what kelvornis-cli stats counts as the file's bytes
    std::size_t maxDiagnostics;
    step::schema::SchemaSearch schemaSearch; // open(schema=, schemas=)

    // The schema FILE_SCHEMA names, found when first asked for (see foundSchema()).
    mutable std::mutex schemaMutex;
    mutable std::shared_ptr<const step::schema::FoundSchema> schema;
    mutable std::exception_ptr schemaFailure; // why it was not found, once looked for
};

using DataPtr = std::shared_ptr<const Data>;

class File
{
public:
    explicit File(DataPtr data) : m_data(std::move(data)) {}

    // A pointer of its own, so that what runs with the GIL released keeps the data alive when
    // another thread closes the file meanwhile.
    DataPtr data() const
    {
        if (!m_data)
            raiseError(g_py->argumentError, "the file is closed");
        return m_data;
    }
    // For what runs with the GIL held (no other thread can close the file meanwhile).
    const step::Records &records() const
    {
        if (!m_data)
            raiseError(g_py->argumentError, "the file is closed");
        return m_data->records;
    }
    void close() { m_data.reset(); }
    bool closed() const { return !m_data; }
    // The path as given, as a str (see fsText); kept after close for repr.
    py::object path;

private:
    DataPtr m_data;
};

using FileClass = py::class_<File, std::shared_ptr<File>>;

// ---- records (records.cpp) ----

struct Record
{
    DataPtr data;
    RecordIndex index;

    const step::Records &records() const { return data->records; }
    std::uint64_t number() const { return records().number(index).value(); }
};

py::object recordObject(const DataPtr &data, RecordIndex r);
// None for kUndefined.
py::object recordOrNone(const DataPtr &data, RecordIndex r);
// What a reference to number stands for: its record, or Undefined(number).
py::object referenceObject(const DataPtr &data, std::uint64_t number);
// "#12 CARTESIAN_POINT (line 40)"
std::string recordSummary(const Record &r);
// The value of one parameter node, whatever its kind. Raises FormatError for one that cannot be
// read.
py::object nodeValue(const Record &r, const step::ParameterView &view, std::uint32_t node);

// ---- names by the schema (schema.cpp) ----

using FoundPtr = std::shared_ptr<const step::schema::FoundSchema>;

// The schema of the file, found when first asked for and kept (so is the failure).
FoundPtr foundSchema(const Data &data);

// A schema as found for a file; keeps its tables alive.
struct SchemaObject
{
    FoundPtr found;
    const step::schema::Schema &schema() const { return *found->schema; }
};

// The entity of that name (any letter case). Raises type with the closest names otherwise.
step::schema::EntityId entityNamed(const step::schema::FoundSchema &found, const std::string &name,
                                   PyObject *type);

py::dict recordAttributes(const Record &r);
py::object recordAttribute(const Record &r, const std::string &name);
bool recordIsA(const Record &r, const std::string &name);

// ---- the bindings, in the order module.cpp calls them ----

void bindRecord(py::module_ &m);                    // records.cpp: Record
void bindSchema(py::module_ &m);                    // schema.cpp: Entity, Schema
FileClass bindFile(py::module_ &m);                 // file.cpp: File, its records and tables
void bindCheck(py::module_ &m, FileClass &file);    // check.cpp: Diagnostic, Report, check()
void bindSurfaces(py::module_ &m, FileClass &file); // surfaces.cpp: Face, SurfaceGroup, Census
void bindExtract(FileClass &file);                  // extract.cpp: extract()
void bindProducts(FileClass &file);                 // products.cpp: tree(), bom(), styles()
void bindOpen(py::module_ &m);                      // file.cpp: open()

} // namespace kelvornis::python
