// The Python module `kelvornis`: a STEP file read once by the record reader of step/, and every
// later question about it answered from the reader's tables. What kelvornis-cli find, show,
// usedby, check, surfaces, extract and stats answer, as Python objects.
//
// A File holds the read file (Data) through a shared pointer, and so does every Record: a record
// keeps the file's tables and bytes alive after its File was closed or collected. Reading, the
// checks, the census and the extraction run with the GIL released.

#include "core/englishmessages.h"

#include "core/exceptions.h"
#include "core/filewriter.h"
#include "core/sourcetext.h"
#include "step/check.h"
#include "python/structure.h"
#include "step/extract.h"
#include "step/products.h"
#include "step/structurewords.h"
#include "step/styles.h"
#include "python/properties.h"
#include "step/navigate.h"
#include "step/parameters.h"
#include "step/records.h"
#include "step/schema/recordnames.h"
#include "step/schema/schemacheck.h"
#include "step/schema/schemasearch.h"
#include "step/surfaces.h"
#include "step/topology.h"

#include <pybind11/eval.h>
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <unordered_map>
#include <vector>

namespace py = pybind11;

namespace kelvornis::python {

namespace {

using step::RecordIndex;

// ---- the exceptions and the value classes, defined in Python ----

// Run once when the module is imported, in the module's namespace.
constexpr const char *kPythonPart = R"PY(
class Error(Exception):
    """Every failure of kelvornis: the message is worded as kelvornis-cli words it.

    The subclasses say what kind of failure it is: FileError (an OSError) for files that cannot
    be read or written, ArgumentError (a ValueError) for bad arguments, NumberError (a KeyError)
    for an instance number no record defines, FormatError (a ValueError) for a record whose
    parameters cannot be read."""


class FileError(Error, OSError):
    """A file cannot be opened, read, decompressed, created or written.

    str(e) is the message ("cannot open part.stp: No such file or directory"); errno and
    strerror are the system's cause (None when unknown), filename the file as it was named."""

    def __str__(self):
        return str(self.args[0]) if self.args else ""

    # The system's cause with the message, also when the error comes back from another process
    # (OSError's own pickling keeps them only for its own arguments).
    def __reduce__(self):
        return (type(self), self.args,
                {"errno": self.errno, "strerror": self.strerror, "filename": self.filename})


class ArgumentError(Error, ValueError):
    """An argument no answer can be given for: a malformed or negative instance number, an
    unknown surface kind, an output that is the input file."""


class NumberError(Error, KeyError):
    """An instance number that no record of the file defines."""

    def __str__(self):
        return str(self.args[0]) if self.args else ""


class FormatError(Error, ValueError):
    """A record whose parameters cannot be read: the file has a fault there (File.check names
    it)."""


class Enum:
    """An enumeration value of a parameter, .METRE. as Enum('METRE') (without the dots).

    The logical values are Python's own: .T. is True, .F. is False and .U. is None."""

    __slots__ = {"name": "The value's name, without the dots: 'METRE'."}

    def __init__(self, name):
        object.__setattr__(self, "name", str(name))

    def __setattr__(self, key, value):
        raise AttributeError("Enum is immutable")

    def __eq__(self, other):
        return isinstance(other, Enum) and other.name == self.name

    def __hash__(self):
        return hash(("Enum", self.name))

    def __repr__(self):
        return "Enum(%r)" % (self.name,)

    # Copied, deep-copied and pickled by its constructor: the slots cannot be set afterwards.
    def __reduce__(self):
        return (type(self), (self.name,))


class Undefined:
    """A reference to an instance number that no record of the file defines: #18 as
    Undefined(18)."""

    __slots__ = {"number": "The instance number that no record defines."}

    def __init__(self, number):
        object.__setattr__(self, "number", int(number))

    def __setattr__(self, key, value):
        raise AttributeError("Undefined is immutable")

    def __eq__(self, other):
        return isinstance(other, Undefined) and other.number == self.number

    def __hash__(self):
        return hash(("Undefined", self.number))

    def __repr__(self):
        return "Undefined(%d)" % (self.number,)

    def __reduce__(self):
        return (type(self), (self.number,))


class Typed:
    """A typed parameter, LENGTH_MEASURE(25.4) as Typed('LENGTH_MEASURE', 25.4): the type's
    name and the value it holds."""

    __slots__ = {"type": "The type's name: 'LENGTH_MEASURE'.",
                 "value": "The value it holds, as any parameter is given."}

    def __init__(self, type, value):
        object.__setattr__(self, "type", str(type))
        object.__setattr__(self, "value", value)

    def __setattr__(self, key, value):
        raise AttributeError("Typed is immutable")

    def __eq__(self, other):
        return (isinstance(other, Typed) and other.type == self.type
                and other.value == self.value)

    def __hash__(self):
        return hash(("Typed", self.type, self.value))

    def __repr__(self):
        return "Typed(%r, %r)" % (self.type, self.value)

    # deepcopy copies the value too (a list may be held).
    def __reduce__(self):
        return (type(self), (self.type, self.value))


class Binary:
    """A binary parameter, "0FF" as Binary('0FF'): digits is the text between the quotes (the
    first digit counts the unused bits of the first hex digit), int(b) its value and bits the
    number of bits."""

    __slots__ = {"digits": "The digits between the quotes: '0FF'."}

    def __init__(self, digits):
        object.__setattr__(self, "digits", str(digits))

    def __setattr__(self, key, value):
        raise AttributeError("Binary is immutable")

    @property
    def bits(self):
        """The number of bits: 4 for each hex digit, less the unused ones of the first."""
        return max(0, 4 * (len(self.digits) - 1) - int(self.digits[:1] or "0", 16))

    def __int__(self):
        return int(self.digits[1:], 16) if len(self.digits) > 1 else 0

    def __eq__(self, other):
        return isinstance(other, Binary) and other.digits == self.digits

    def __hash__(self):
        return hash(("Binary", self.digits))

    def __repr__(self):
        return "Binary(%r)" % (self.digits,)

    def __reduce__(self):
        return (type(self), (self.digits,))


class _Derived:
    """The derived parameter '*': a value the entity computes instead of the file giving it.
    There is one, kelvornis.DERIVED."""

    __slots__ = ()
    _instance = None

    def __new__(cls):
        if cls._instance is None:
            cls._instance = object.__new__(cls)
        return cls._instance

    def __repr__(self):
        return "DERIVED"

    def __reduce__(self):
        return "DERIVED"


DERIVED = _Derived()


import collections as _collections

Attribute = _collections.namedtuple("Attribute", "name type optional derived declared_in")
Attribute.__doc__ = """An attribute as a record of an entity writes it, in the schema's spelling:
name, type (as EXPRESS writes it: 'LIST [1:?] OF cartesian_point'), optional, derived (written
'*' by records of this entity) and declared_in (the entity that declares it)."""
)PY";

// The classes above, looked up once. Never freed: they live as long as the interpreter.
struct PythonPart
{
    // The converters reach these classes through the references held here, so they keep working
    // when a script rebinds a name such as kelvornis.Enum, and no module lookup is made for each
    // parameter converted. The struct takes its own references when the module initialiser copies
    // the attributes in.
    py::object error, fileError, argumentError, numberError, formatError;
    // scalarValue(), listValue() and referenceObject() build parameter values from these. Four of
    // them are classes that get called with the text or number read; derived is the one ready-made
    // object, handed out as it is so that a test with "is" works on it.
    py::object enumeration, undefined, typed, binary, derived;
    // A namedtuple class called with positional values, so entityAttributes() must pass them in
    // the field order of its definition: name, type, optional, derived, declared_in.
    py::object attribute;
};
// Null until the module initialiser has run the Python part. raiseError()'s callers, translate()
// and the value converters dereference it without a test, so it has to be set before the exception
// translator is registered and before a bound function can be called.
PythonPart *g_py = nullptr;

// Text that names a file or quotes a file's bytes (messages, paths): decoded as Python decodes
// file names, in the file system's encoding with each byte that is none of its text as a
// surrogate escape. A file name may be any bytes but '/' and NUL: none fails to decode, and
// os.fsencode() gives its bytes back.
py::str fsText(std::string_view text)
{
    // The length is passed along, so the text needs no terminating NUL and may be a view into a
    // larger buffer. The call gives a new reference or null with a Python error already set.
    PyObject *s
        = PyUnicode_DecodeFSDefaultAndSize(text.data(), static_cast<Py_ssize_t>(text.size()));
    if (s == nullptr)
        throw py::error_already_set();
    // The reference is new and belongs to us: stealing hands it to the py::str. Borrowing here
    // would add a second count that nothing gives back, and the string would never be freed.
    return py::reinterpret_steal<py::str>(s);
}

// Raises a Python exception of the given class from C++. The error is set in the interpreter first
// and then carried through the C++ frames by error_already_set, which pybind11 turns back into the
// Python error at the binding. Needs the GIL. It never returns, so callers can use it as the last
// statement of a function that gives a value.
[[noreturn]] void raiseError(const py::object &type, const std::string &message)
{
    // Python makes the exception by calling the class with this one string. Going through fsText()
    // lets a message quote a path or file bytes that are no valid text: they arrive as surrogate
    // escapes instead of making the raise itself fail.
    PyErr_SetObject(type.ptr(), fsText(message).ptr());
    throw py::error_already_set();
}

// Sets FileError with the message, the system's cause and the file name.
void setFileError(const EFileError &e)
{
    // The instance is made with the message as its single argument. With two or more arguments
    // OSError would read them as errno and strerror, and args[0], which FileError.__str__ prints,
    // would no longer be the message. The cause is therefore added as attributes afterwards.
    py::object error = g_py->fileError(fsText(englishMessageOf(e)));
    // A code of 0 means that no system cause is known; errno and strerror then keep the None that
    // OSError gives them. With code 2, for example, strerror becomes the system's text for a file
    // that does not exist.
    if (e.error() != 0) {
        error.attr("errno") = e.error();
        error.attr("strerror") = std::generic_category().message(e.error());
    }
    error.attr("filename") = fsText(e.fileName());
    // An instance is set here and not a message: Python takes an object that is already of the
    // class as the exception itself, so the attributes set above reach the caller.
    PyErr_SetObject(g_py->fileError.ptr(), error.ptr());
}

// Our exceptions as Python's: files as FileError, memory as MemoryError, the rest as Error.
void translate(std::exception_ptr p)
{
    // The handlers are tried from top to bottom, so the two particular kinds have to stand before
    // Exception, which would otherwise take whatever derives from it. An exception that matches
    // none of them leaves this function again, and pybind11 passes it to the next translator, its
    // own being the last.
    try {
        std::rethrow_exception(p);
    } catch (const EFileError &e) {
        setFileError(e);
    } catch (const EOutOfMemory &) {
        PyErr_SetString(PyExc_MemoryError, "out of memory");
    } catch (const Exception &e) {
        // The message may contain a file name or bytes of the file, hence fsText() and not
        // PyErr_SetString(), which expects UTF-8.
        PyErr_SetObject(g_py->error.ptr(), fsText(englishMessageOf(e)).ptr());
    }
}

// Text that should be UTF-8 (decoded strings, header fields); bytes that are no UTF-8 become
// U+FFFD, as kelvornis-cli's JSON writes them.
py::str utf8(std::string_view text)
{
    // With the "replace" handler no byte sequence is refused, so null is left for failures such as
    // lack of memory. The original bytes cannot be recovered from the result; text that has to
    // give them back, above all a path, goes through fsText() instead.
    PyObject *s = PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()),
                                       "replace");
    if (s == nullptr)
        throw py::error_already_set();
    return py::reinterpret_steal<py::str>(s);
}

// ---- the file read ----

struct Data
{
    // The mutex among the members makes Data neither copyable nor movable, so openFile() builds it
    // in place with make_shared and from then on it travels as a pointer. The path and the records
    // are taken by value and moved in, which spares copying them.
    Data(std::string path_, step::Records records_, std::uint64_t bytes_, std::size_t max)
        : path(std::move(path_))
        , records(std::move(records_))
        , bytes(bytes_)
        , maxDiagnostics(max)
    {}

    // Kept as raw bytes. Messages and results pass it through fsText() on the way to Python, while
    // extractRecords() hands it to the file system as it stands.
    std::string path; // as given to open()
    step::Records records;
    std::uint64_t bytes; // what kelvornis-cli stats counts as the file's bytes
    // The limit that the reader was given when the file was opened. checkFile() uses it as its
    // default and compares a larger request with it, since faults beyond it may have been dropped
    // while reading.
    std::size_t maxDiagnostics;
    // Filled by openFile() while it still holds a non-const pointer, and not written after that.
    // foundSchema() reads it at the first question that needs the schema.
    step::schema::SchemaSearch schemaSearch; // open(schema=, schemas=)

    // The schema FILE_SCHEMA names, found when first asked for (see foundSchema()).
    mutable std::mutex schemaMutex;
    // Mutable, because it is filled in behind the pointer to const that records share. Of this and
    // schemaFailure at most one is set, both null meaning that nothing has been looked for yet.
    // foundSchema() writes only in that state and under the mutex, so a value once set stays.
    mutable std::shared_ptr<const step::schema::FoundSchema> schema;
    mutable std::exception_ptr schemaFailure; // why it was not found, once looked for
};

using DataPtr = std::shared_ptr<const Data>;

// A path as the system takes it: str (encoded as the file system encoding does), bytes or an
// os.PathLike.
std::string pathArgument(const py::handle &path)
{
    // os.fspath() does the type check: it returns a str or bytes unchanged, asks an os.PathLike
    // for its path and raises TypeError for other objects. That error comes out of the call as
    // error_already_set and reaches the caller as it is.
    const py::object fspath = py::module_::import("os").attr("fspath")(path);
    std::string s;
    if (py::isinstance<py::bytes>(fspath)) {
        s = fspath.cast<std::string>();
    } else {
        // Encodes with the file system's encoding and surrogate escapes, the reverse of fsText().
        // A name that Python got from os.listdir() with undecodable bytes in it therefore opens
        // the file that has exactly those bytes in its name.
        PyObject *encoded = PyUnicode_EncodeFSDefault(fspath.ptr());
        if (encoded == nullptr)
            throw py::error_already_set();
        s = py::reinterpret_steal<py::bytes>(encoded).cast<std::string>();
    }
    // Both tests come before any system call. A C interface ends a path at its first NUL, so
    // "a.stp\0x" would open a.stp, a different file from the one named; it is refused here
    // instead.
    if (s.empty())
        raiseError(g_py->argumentError, "the path is empty");
    if (s.find('\0') != std::string::npos)
        raiseError(g_py->argumentError, "the path contains a NUL byte");
    return s;
}

// Compares the type's name, so the question can be asked without importing NumPy or requiring it
// to be installed. Two spellings are tested because NumPy releases differ in what they call their
// boolean scalar.
bool isNumpyBool(const py::handle &value)
{
    const std::string_view name = Py_TYPE(value.ptr())->tp_name;
    return name == "numpy.bool_" || name == "numpy.bool";
}

// An integer as Python's sequences take one: an int, or what has __index__ (NumPy's integers, a
// 0-d integer array); no bool, though bool is an int to Python (f[True] is a slip, not #1).
// Nothing for anything else.
std::optional<py::int_> integerOf(const py::handle &value)
{
    PyObject *v = value.ptr();
    // This has to come before PyLong_Check(), which True passes because bool is a subclass of int.
    // f[True] would otherwise look up #1.
    if (PyBool_Check(v) || isNumpyBool(v))
        return std::nullopt;
    // The handle is the caller's object, so it is borrowed and the new py::int_ takes its own
    // count. An instance of an int subclass goes through unchanged.
    if (PyLong_Check(v))
        return py::reinterpret_borrow<py::int_>(v);
    // Weeds out floats, strings and the like without calling into them. What remains has an
    // __index__ slot, although calling it may still fail, as the next step allows for.
    if (!PyIndex_Check(v))
        return std::nullopt;
    PyObject *n = PyNumber_Index(v); // fails for an array of more than one value
    if (n == nullptr) {
        // A TypeError from __index__ says "not an integer", which each caller words for its own
        // argument, so it is cleared and nothing is returned. Anything else raised there, a
        // KeyboardInterrupt for instance, is passed on and not swallowed.
        if (!PyErr_ExceptionMatches(PyExc_TypeError))
            throw py::error_already_set();
        PyErr_Clear();
        return std::nullopt;
    }
    return py::reinterpret_steal<py::int_>(n);
}

// The instance number n: from 1 to 2^64 - 1; 0 for one below 1, nothing beyond 64 bits.
std::optional<std::uint64_t> numberIn(const py::int_ &n)
{
    // Set by the conversion to -1, 0 or 1 for a value below, inside or above the range of a long
    // long. With it the three cases are told apart without a Python error being raised.
    int overflow = 0;
    const long long asSigned = PyLong_AsLongLongAndOverflow(n.ptr(), &overflow);
    // Negative numbers of any size end here along with zero: -5 has no overflow and is below 1,
    // and -2^70 overflows downwards. Both give 0, which numberArgument() and the "in" test treat
    // as no valid number.
    if (overflow < 0 || (overflow == 0 && asSigned <= 0))
        return 0;
    if (overflow == 0)
        return static_cast<std::uint64_t>(asSigned);
    // Reached only for values from 2^63 on. 2^63 itself converts; 2^64 raises OverflowError, which
    // is cleared and becomes the empty result.
    const unsigned long long u = PyLong_AsUnsignedLongLong(n.ptr());
    // The error indicator is asked and not the returned value: the value that signals failure, all
    // bits set, is also the valid number 2^64 - 1.
    if (PyErr_Occurred()) {
        PyErr_Clear();
        return std::nullopt;
    }
    return u;
}

// An instance number: an integer (integerOf) from 1 to 2^64 - 1. Raises ArgumentError for any
// other integer, TypeError for what is no integer.
std::uint64_t numberArgument(const py::handle &value)
{
    // Conversion takes two steps so that the two kinds of mistake get different exceptions.
    // f["12"] fails here with TypeError, while f[0] passes this step and fails at the range test
    // below with ArgumentError.
    const std::optional<py::int_> n = integerOf(value);
    if (!n)
        throw py::type_error("an instance number is an int, not "
                             + std::string(Py_TYPE(value.ptr())->tp_name));
    const std::optional<std::uint64_t> number = numberIn(*n);
    // An empty number means too large and 0 means below 1, and the message picks its reason by
    // that. For f[0] it reads: '0' is not an instance number (numbers count from 1). The number is
    // printed from the Python int, since one beyond 64 bits fits no C++ integer here.
    if (!number || *number == 0)
        raiseError(g_py->argumentError,
                   "'" + py::str(py::handle(*n)).cast<std::string>()
                       + "' is not an instance number ("
                       + (number ? "numbers count from 1" : "it is beyond 64 bits") + ")");
    return *number;
}

// What kelvornis-cli check shows unless told otherwise.
constexpr std::size_t kDefaultMaxDiagnostics = 100;

// max_diagnostics: an integer from 0 on, or None for fallback.
std::size_t maxArgument(const py::object &max, std::size_t fallback)
{
    // None stands for the default of the caller: 100 from openFile(), and from checkFile() the
    // limit the file was opened with.
    if (max.is_none())
        return fallback;
    const std::optional<py::int_> integer = integerOf(max);
    if (!integer)
        throw py::type_error("max_diagnostics is an int or None");
    int overflow = 0;
    const long long n = PyLong_AsLongLongAndOverflow(integer->ptr(), &overflow);
    // A negative value of any size is refused, whether it fits a long long or overflows downwards.
    // Zero is allowed: no diagnostics are kept then, while the counts are still wanted.
    if (overflow < 0 || (overflow == 0 && n < 0))
        raiseError(g_py->argumentError, "max_diagnostics must not be negative");
    if (overflow > 0) // beyond a long long: as many as there are (and room to add to it)
        return static_cast<std::size_t>(std::numeric_limits<long long>::max());
    return static_cast<std::size_t>(n);
}

// Joins instance numbers for a message: 18 and 40 become "#18, #40". An empty vector gives an
// empty string. The separator is chosen by whether anything has been written yet.
std::string numberList(const std::vector<std::uint64_t> &numbers)
{
    std::string s;
    for (const std::uint64_t n : numbers)
        s += (s.empty() ? "#" : ", #") + std::to_string(n);
    return s;
}

// ---- records ----

struct Record
{
    // Shares ownership of the file's tables, which is what lets a record outlive its File. The
    // index below means something only together with this pointer, and for that reason comparing,
    // hashing and extracting look at both.
    DataPtr data;
    RecordIndex index;

    const step::Records &records() const { return data->records; }
    // The tables are addressed by position, from 0 in file order, while users speak of instance
    // numbers. This converts the one to the other; the way back is records.find().
    std::uint64_t number() const { return records().number(index).value(); }
};

// Makes a new Python object on each call, so two lookups of #12 give two objects. They compare
// equal through __eq__ and hash alike, but "is" does not hold between them. Needs the GIL, as does
// everything that makes Python objects.
py::object recordObject(const DataPtr &data, RecordIndex r)
{
    return py::cast(Record{data, r});
}

// What a reference to number stands for: its record, or Undefined(number).
py::object referenceObject(const DataPtr &data, std::uint64_t number)
{
    // The number is looked up in the tables when the value is asked for. A number without a record
    // is no error at this place: the file may contain such a reference, and check() is where it is
    // reported.
    if (const auto r = data->records.find(step::RecordNumber(number)))
        return recordObject(data, *r);
    return g_py->undefined(number);
}

std::string recordSummary(const Record &r)
{
    return "#" + std::to_string(r.number()) + " " + std::string(r.records().typeName(
                                                           r.records().type(r.index)))
           + " (line " + std::to_string(r.records().line(r.index).value()) + ")";
}

// The type of a record: its name, or for a complex instance the names of its parts.
py::object recordType(const Record &r)
{
    const step::Records &records = r.records();
    const step::TypeId t = records.type(r.index);
    // Empty for a record of a single type. A caller can thus tell the two apart by the result: a
    // str for a simple record, a tuple of str for a complex instance, in the order of the parts.
    const std::span<const step::TypeId> parts = records.typeParts(t);
    if (parts.empty())
        return py::str(std::string(records.typeName(t)));
    py::tuple names(parts.size());
    for (std::size_t i = 0; i < parts.size(); ++i)
        names[i] = py::str(std::string(records.typeName(parts[i])));
    return names;
}

// Raises FormatError for the parameter node i of record r that cannot be read.
[[noreturn]] void unreadable(const Record &r, const step::ParameterView &view, std::uint32_t i,
                             const char *what)
{
    const step::Records &records = r.records();
    const std::uint64_t begin = view[i].begin;
    const std::size_t line = records.text().lineAt(begin);
    const std::uint64_t column = begin - records.text().lineStart(line) + 1;
    // The first 40 bytes, less a UTF-8 character the cut would split.
    const std::string_view all = view.bytes(i);
    // The test looks at the first byte left out. If it is a UTF-8 continuation byte, the cut falls
    // inside a character and moves back. For a two-byte character at offsets 39 and 40 the cut
    // goes from 40 to 39 and stops at the lead byte. Three steps are enough for the longest
    // character, and text that is no UTF-8 loses no more than that.
    std::size_t cut = std::min<std::size_t>(all.size(), 40);
    for (std::size_t back = 0; back < 3 && cut < all.size() && cut > 0
                               && (static_cast<unsigned char>(all[cut]) & 0xC0) == 0x80;
         ++back)
        --cut;
    std::string bytes(all.substr(0, cut));
    raiseError(g_py->formatError, "#" + std::to_string(r.number()) + ": " + what + " '" + bytes
                                 + "' on line " + std::to_string(line + 1) + ", column "
                                 + std::to_string(column)
                                 + " cannot be read (File.check() lists the file's faults)");
}

// The value of one node that has no children.
py::object scalarValue(const Record &r, const step::ParameterView &view, std::uint32_t i)
{
    const step::Parameter &p = view[i];
    // Tested before the kind is looked at. A token can carry a kind and a fault at the same time,
    // and converting it anyway would hand out a value the file does not properly state.
    if ((p.flags & (step::tokenflag::Malformed | step::tokenflag::Overflow
                    | step::tokenflag::Unclosed))
        != 0)
        unreadable(r, view, i, "the malformed parameter");
    // There is no default branch, so a compiler that warns about unhandled enumerators will point
    // here when a kind is added. Every case either returns or breaks out to the error at the end.
    switch (p.kind) {
    case step::ParamKind::Integer: {
        // The common case, decided without going through text. The fallback below is slower
        // because it copies the digits and lets Python parse them.
        if (const auto n = view.integer(i))
            return py::int_(*n);
        // Beyond 64 bits: Python's ints hold it.
        const std::string digits(view.bytes(i));
        // With no end pointer given, the whole string must be a number or the call fails. It can
        // also fail for a digit count beyond the interpreter's own limit on such conversions. The
        // Python error is cleared before unreadable() sets a FormatError with the place in the
        // file.
        PyObject *n = PyLong_FromString(digits.c_str(), nullptr, 10);
        if (n == nullptr) {
            PyErr_Clear();
            unreadable(r, view, i, "the integer");
        }
        return py::reinterpret_steal<py::object>(n);
    }
    case step::ParamKind::Real: {
        const auto x = view.real(i);
        if (!x)
            unreadable(r, view, i, "the real");
        return py::float_(*x);
    }
    case step::ParamKind::String:
        // Two steps: the view resolves the string's directives and gives bytes, and utf8() turns
        // them into a str, replacing what is no UTF-8. A badly encoded string therefore does not
        // prevent the rest of the record from being read.
        return utf8(view.string(i));
    case step::ParamKind::Enumeration: {
        // Only the exact one-letter names are logical values. A .TRUE. comes out as Enum('TRUE')
        // and not as True.
        const std::string_view name = view.name(i);
        if (name == "T")
            return py::bool_(true);
        if (name == "F")
            return py::bool_(false);
        // None is also what an omitted parameter gives, so .U. and $ cannot be told apart in
        // params or attributes. The record's text still shows which of the two was written.
        if (name == "U")
            return py::none();
        return g_py->enumeration(std::string(name));
    }
    case step::ParamKind::Binary:
        return g_py->binary(std::string(view.name(i)));
    case step::ParamKind::Reference:
        // For a reference the node's value is the instance number itself, so no text has to be
        // parsed again. The result is a record or Undefined, never the bare number.
        return referenceObject(r.data, p.value);
    case step::ParamKind::Omitted:
        return py::none();
    case step::ParamKind::Derived:
        return g_py->derived;
    // Nodes with children do not belong here: listValue() and nodeValue() take lists and typed
    // parameters before calling this function. Should one arrive all the same, it ends in the
    // FormatError below and not in a wrong value.
    case step::ParamKind::List:
    case step::ParamKind::Typed:
    case step::ParamKind::Other:
        break;
    }
    unreadable(r, view, i, "the parameter");
}

// Where the blanks, line breaks, tabs and comments from i on end in s; beyond s.size() for a
// comment never closed.
std::size_t skipSpace(std::string_view s, std::size_t i)
{
    while (i < s.size()) {
        const char c = s[i];
        if (c == ' ' || c == '\r' || c == '\n' || c == '\t') {
            ++i;
        } else if (c == '/' && i + 1 < s.size() && s[i + 1] == '*') {
            const std::size_t close = s.find("*/", i + 2);
            // One past the size is no valid position and also differs from the size. separatedBy()
            // therefore fails on an unclosed comment both while it still expects a character and
            // at its closing comparison, without a test of its own for the case.
            if (close == std::string_view::npos)
                return s.size() + 1;
            i = close + 2;
        } else {
            break;
        }
    }
    return i;
}

// Whether s, the bytes between two values, is just the characters of expected (",", "(", ")")
// with blanks and comments around them. The parameter view reads faulty lists as far as they
// go; this tells a list that was written whole from one that was not.
bool separatedBy(std::string_view s, std::string_view expected)
{
    std::size_t i = skipSpace(s, 0);
    for (const char c : expected) {
        if (i >= s.size() || s[i] != c)
            return false;
        i = skipSpace(s, i + 1);
    }
    // Requires that nothing is left over. Without it, stray bytes between two values would go
    // unnoticed, which is just what checkWhole() calls this for.
    return i == s.size();
}

// Raises FormatError unless List or Typed node is written whole: its parentheses, one comma
// between each two values, nothing else but blanks and comments. O(its children).
void checkWhole(const Record &r, const step::ParameterView &view, std::uint32_t node)
{
    // Node positions are offsets into the whole text of the file, so the gaps between values are
    // cut from that text and not from the record's own bytes.
    const std::string_view text = r.records().text().text();
    const auto between = [&](std::uint64_t from, std::uint64_t to) {
        // A gap that would run backwards gives "?", which is neither a blank nor one of the
        // characters expected, so the comparison fails. It also keeps the unsigned subtraction
        // from wrapping to a huge length.
        return to >= from ? text.substr(from, to - from) : std::string_view("?");
    };
    const step::Parameter &p = view[node];
    const bool typed = p.kind == step::ParamKind::Typed;
    // The offset from which only the opening parenthesis may follow. A list begins with it; for a
    // typed parameter the node's value gives the offset to start from, since the type's name comes
    // before the parenthesis.
    std::uint64_t at = typed ? p.value : p.begin;
    std::size_t count = 0;
    bool sound = true;
    // view.end(c) is the node after c's whole subtree, so the walk goes from sibling to sibling.
    // For (1,(2,3)) it compares the gaps "(" and "," here and ")" after the loop. The inner list
    // is one value in this walk; listValue() has it checked when it enters it.
    for (std::uint32_t c = view.firstChild(node); c < view.end(node) && sound; c = view.end(c)) {
        sound = separatedBy(between(at, view[c].begin), count == 0 ? "(" : ",");
        at = view[c].end;
        ++count;
    }
    if (sound)
        sound = separatedBy(between(at, p.end), count == 0 ? "()" : ")");
    // A typed parameter holds exactly one value: LENGTH_MEASURE() and LENGTH_MEASURE(1.,2.) are
    // both refused, although as lists they would be written correctly.
    if (!sound || (typed && count != 1))
        unreadable(r, view, node, typed ? "the typed parameter" : "the list");
}

// The values of list node `list`, as a Python list. Iterative: no nesting in the file can
// exhaust the stack.
py::list listValue(const Record &r, const step::ParameterView &view, std::uint32_t list)
{
    struct Frame
    {
        // Collects the values of one open list. For a typed node it holds the single value until
        // the frame closes, when it is wrapped in Typed.
        py::list values;
        std::uint32_t node; // the List or Typed node
        std::uint32_t end;  // its subtree's end
    };
    std::vector<Frame> stack;
    // Each list is checked before its values are converted, so a list with a fault raises
    // FormatError and no shortened list is handed out.
    checkWhole(r, view, list);
    stack.push_back({py::list(), list, view.end(list)});
    std::uint32_t i = view.firstChild(list);
    // Nodes are visited in the order written. For (1,A(2.5)) the nodes are 0 the list, 1 the
    // integer, 2 the typed one and 3 the real: 1 is appended, 2 opens a frame, 2.5 goes into it,
    // and at node 4 both frames end, the inner one being appended to the outer as Typed('A', 2.5).
    for (;;) {
        // Close the frames whose subtrees end here.
        while (i >= stack.back().end) {
            // The frame is moved out before pop_back() destroys it. Its values are then added to
            // the frame below, which is the top of the stack after the pop.
            Frame done = std::move(stack.back());
            stack.pop_back();
            py::object value = done.values;
            if (view[done.node].kind == step::ParamKind::Typed) {
                if (done.values.size() != 1)
                    unreadable(r, view, done.node, "the typed parameter");
                value = g_py->typed(std::string(view.name(done.node)), done.values[0]);
            }
            // The outermost node gives its bare values, also when it is a typed parameter: its
            // caller nodeValue() takes the one value out and wraps it. Only typed parameters
            // nested inside are wrapped in this loop.
            if (stack.empty())
                return done.values;
            stack.back().values.append(value);
        }
        const step::Parameter &p = view[i];
        if (p.kind == step::ParamKind::List || p.kind == step::ParamKind::Typed) {
            if ((p.flags & step::tokenflag::Malformed) != 0)
                unreadable(r, view, i, "the list");
            // Done on entering, once for each nested list, which keeps the total cost in line with
            // the number of nodes: a node is looked at as a child by its parent's check and
            // converted once.
            checkWhole(r, view, i);
            stack.push_back({py::list(), i, view.end(i)});
            // For an empty list this index already reaches the end of the subtree, so the new
            // frame is closed at the start of the next turn and an empty Python list is appended.
            i = view.firstChild(i);
            continue;
        }
        stack.back().values.append(scalarValue(r, view, i));
        // A scalar has no children, so this moves to the next node in the order written, which may
        // belong to an outer list. The loop at the top closes the frames in between.
        i = view.end(i);
    }
}

// Gives params: a list for a simple record, a dict of lists by part for a complex instance. The
// parameters are parsed from the record's bytes at each access and nothing is cached, so code that
// needs several values does well to keep the result.
py::object recordParams(const Record &r)
{
    const step::Records &records = r.records();
    // One view serves the whole record. The node indices used from here on, in entities and in
    // listValue(), refer to this view and to no other.
    const step::ParameterView view = step::parametersOf(records, r.index);
    const std::span<const step::ParameterView::Entity> entities = view.entities();
    const std::span<const step::TypeId> parts = records.typeParts(records.type(r.index));
    // For faults of the record as a whole. Those of a single parameter go through unreadable(),
    // which can also give line and column. It throws in every case, so the code after a call does
    // not run.
    const auto fault = [&](const std::string &what) {
        raiseError(g_py->formatError, "#" + std::to_string(r.number()) + ": " + what
                                     + " (File.check() lists the file's faults)");
    };
    // An entry without a type stands for values that belong to no parameter list. It is refused
    // before the counts are compared, so that the message names the real trouble and not a wrong
    // number of parts.
    for (const auto &e : entities) {
        if (e.type.empty())
            fault("values outside a parameter list");
    }
    if (parts.empty()) {
        if (entities.size() != 1)
            fault("its parameters cannot be read");
        return listValue(r, view, entities[0].list);
    }
    // The record's type was determined when the file was read, its parameters only now. When the
    // two disagree on the number of parts, no dependable assignment of values to types is
    // possible.
    if (entities.size() != parts.size())
        fault("its parts cannot be read");
    // A Python dict keeps the order of insertion, so the parts come out in the order written.
    py::dict byPart;
    for (const auto &e : entities) {
        py::str key(std::string(e.type));
        // A second part of the same name would silently replace the first one's values in the
        // dict, so it is refused.
        if (byPart.contains(key))
            fault("the part " + std::string(e.type) + " appears twice");
        byPart[key] = listValue(r, view, e.list);
    }
    return byPart;
}

// References are reported once each, in the order of their first mention, which is the order
// distinctReferences() gives. Where that function found no record, the number is all there is, and
// it becomes Undefined(number).
py::list recordReferences(const Record &r)
{
    py::list out;
    for (const step::Referenced &ref : step::distinctReferences(r.records(), r.index)) {
        if (ref.record == step::kUndefined)
            out.append(g_py->undefined(ref.number));
        else
            out.append(recordObject(r.data, ref.record));
    }
    return out;
}

// The reverse direction of references: records that point at this one. It needs no branch for
// undefined numbers, because a user is itself a record of the file.
py::list recordUsers(const Record &r)
{
    py::list out;
    for (const RecordIndex user : step::usersOf(r.records(), r.index))
        out.append(recordObject(r.data, user));
    return out;
}

// The schema of the record's file, found when first asked for (with the GIL released) and
// kept; so is the failure to find it. Raises Error (naming what was looked for and where),
// FileError for a schema file that cannot be read.
std::shared_ptr<const step::schema::FoundSchema> foundSchema(const Data &data)
{
    {
        // The GIL is released before the mutex is taken, and since locals are destroyed in reverse
        // order the mutex is given back before the GIL is taken again. The other way round, one
        // thread could wait for the mutex while holding the GIL and another for the GIL while
        // holding the mutex.
        py::gil_scoped_release release;
        std::lock_guard lock(data.schemaMutex);
        // The second of two threads asking at once waits at the mutex and then finds the work
        // done. A failure counts as done too: a schema file put in place later is not noticed by
        // this opened file, only by opening it anew.
        if (!data.schema && !data.schemaFailure) {
            try {
                data.schema = std::make_shared<const step::schema::FoundSchema>(
                    step::schema::findSchema(data.records.header().schemas, data.schemaSearch));
            } catch (const Exception &) {
                // Stored for later askers. The exception object stays alive through this pointer
                // and each rethrow gives the same error and message.
                data.schemaFailure = std::current_exception();
            } catch (const std::bad_alloc &) {
                // Converted but not stored, because a shortage of memory may pass. Both fields
                // stay null, so the next question looks for the schema again.
                throw EOutOfMemory();
            }
        }
    }
    // Read without the mutex. A thread that gets here has passed through the lock and seen one of
    // the two fields set, and neither is written after that.
    if (data.schemaFailure)
        std::rethrow_exception(data.schemaFailure);
    return data.schema;
}

// ---- names by the schema ----

using step::schema::EntityId;
using step::schema::FoundSchema;
using step::schema::Schema;
using FoundPtr = std::shared_ptr<const FoundSchema>;

// A schema as found for a file; keeps its tables alive.
struct SchemaObject
{
    FoundPtr found;
    const Schema &schema() const { return *found->schema; }
};

struct EntityObject
{
    // The id is only an index into the tables of this schema, so the entity holds on to them. It
    // stays usable after the File was closed and the Schema object collected.
    FoundPtr found;
    EntityId id;
    const Schema &schema() const { return *found->schema; }
};

// Takes the built-in exception classes, which C code holds as plain pointers. Borrowing adds a
// count for the time of the call and leaves the interpreter's own reference alone.
[[noreturn]] void raiseAs(PyObject *type, const std::string &message)
{
    raiseError(py::reinterpret_borrow<py::object>(type), message);
}

// The entity of that name (any letter case). Raises type with the closest names otherwise.
EntityId entityNamed(const FoundSchema &found, const std::string &name, PyObject *type)
{
    const Schema &s = *found.schema;
    // The caller chooses the exception for a failure: schema['X'] passes KeyError, as a mapping
    // would raise it, while is_a() and by_type() pass ArgumentError.
    if (const auto id = s.findEntity(name))
        return *id;
    std::string closest;
    // The first suggestion opens with "; closest: " and the following ones with a comma. Without
    // suggestions nothing is added and the message ends after the schema's path.
    for (const EntityId c : s.closestEntities(name))
        closest += (closest.empty() ? "; closest: " : ", ") + std::string(s.entity(c).name);
    raiseAs(type, "no entity " + name + " in schema " + std::string(s.name()) + " (" + found.path
                      + closest + ")");
}

py::list entityNameList(const Schema &s, std::span<const EntityId> ids)
{
    py::list out;
    for (const EntityId id : ids)
        out.append(py::str(std::string(s.entity(id).name)));
    return out;
}

// Gives one Attribute for each value that a record of the entity writes, in that order, inherited
// ones included. declared_in is looked up by id, since an inherited attribute names a different
// entity from the one asked about.
py::list entityAttributes(const EntityObject &e)
{
    const Schema &s = e.schema();
    py::list out;
    for (const step::schema::RecordAttribute &a : s.attributes(e.id))
        out.append(g_py->attribute(std::string(a.name), s.typeText(a.type), a.optional, a.derived,
                                   std::string(s.entity(a.declaredIn).name)));
    return out;
}

// The value of one node, whatever its kind.
py::object nodeValue(const Record &r, const step::ParameterView &view, std::uint32_t node)
{
    const step::Parameter &p = view[node];
    // Unlike listValue(), which always returns a Python list, this gives any node its final value.
    // It serves recordAttributes(), where a node can be a scalar, a list or a typed parameter.
    if (p.kind == step::ParamKind::List || p.kind == step::ParamKind::Typed) {
        if ((p.flags & step::tokenflag::Malformed) != 0)
            unreadable(r, view, node, "the list");
        py::list values = listValue(r, view, node);
        // listValue() gives the contents of either kind. For a list they are the answer; for a
        // typed parameter the single value is taken out and wrapped with the type's name.
        if (p.kind == step::ParamKind::List)
            return values;
        if (values.size() != 1)
            unreadable(r, view, node, "the typed parameter");
        return g_py->typed(std::string(view.name(node)), values[0]);
    }
    return scalarValue(r, view, node);
}

// The record's values by their attributes' names, in the order written: a complex instance's
// parts one after the other, a name that two parts declare as "entity.name" for each. Raises
// Error without the schema or for a type it lacks, FormatError for values that do not match
// the entity's attributes.
py::dict recordAttributes(const Record &r)
{
    // The pointer is kept for the whole function: the schema reference below and the names taken
    // from it depend on these tables.
    const FoundPtr found = foundSchema(*r.data);
    const Schema &s = *found->schema;
    const step::Records &records = r.records();
    const step::ParameterView view = step::parametersOf(records, r.index);
    const std::vector<step::schema::NamedPart> parts = step::schema::namedParts(s, view);
    const std::string number = "#" + std::to_string(r.number());
    // Counts in how many places each attribute name occurs over all the parts, which decides later
    // whether a key needs its entity in front. The keys are views, so the parts they come from
    // have to outlive the map.
    std::map<std::string_view, int, std::less<>> uses;
    for (const step::schema::NamedPart &part : parts) {
        if (part.type.empty())
            raiseError(g_py->formatError,
                       number
                           + ": values outside a parameter list (File.check() lists the "
                             "file's faults)");
        // A type that the schema does not know says nothing against the way the record is written,
        // so this is the general Error and not FormatError. The schema's path is in the message
        // because a wrong or older schema file is a likely reason.
        if (!part.entity)
            raiseError(g_py->error, number + ": " + std::string(part.type)
                                        + " is no entity of schema " + std::string(s.name()) + " ("
                                        + found->path + ")");
        // Values and attributes are compared by counting. If an entity declares 4 and the record
        // writes 5, then 4 are named, none is missing and the message says 5 values against 4
        // attributes. With 3 written, 3 are named, 1 is missing and it again says 4 declared.
        std::size_t named = 0;
        for (const step::schema::NamedValue &v : part.values) {
            if (v.attribute) {
                ++named;
                ++uses[v.name];
            }
        }
        const std::size_t declared = named + part.missing;
        // Nothing is converted until every part has passed this test. Assigning values when the
        // counts differ would put them under the wrong names from the odd one on.
        if (named != part.values.size() || part.missing > 0)
            raiseError(g_py->formatError, number + ": " + std::string(part.type) + " writes "
                                              + std::to_string(part.values.size())
                                              + (part.values.size() == 1 ? " value" : " values")
                                              + " where schema " + std::string(s.name())
                                              + " declares " + std::to_string(declared)
                                              + (declared == 1 ? " attribute" : " attributes")
                                              + " (File.check() lists the file's faults)");
    }
    // Second pass over the same parts: by now each has an entity and each value an attribute, so
    // the optional entity can be dereferenced without a test.
    py::dict out;
    for (const step::schema::NamedPart &part : parts) {
        for (const step::schema::NamedValue &v : part.values) {
            std::string key(v.name);
            // Both occurrences get the longer key, not just the second, so that neither part is
            // favoured. If two parts declare "name", the dict has "a.name" and "b.name" and no
            // plain "name", with the entities as the schema spells them.
            if (uses[v.name] > 1)
                key = std::string(s.entity(*part.entity).name) + "." + key;
            out[py::str(key)] = nodeValue(r, view, v.node);
        }
    }
    return out;
}

// record.face_geometry: the attribute of that name, as the schema spells it or in another
// letter case. AttributeError for any other name, also without the schema (saying why).
py::object recordAttribute(const Record &r, const std::string &name)
{
    const std::string none = "'Record' object has no attribute '" + name + "'";
    // Python calls __getattr__ only after the normal lookup failed, so properties such as line or
    // type win over schema attributes of the same name. Names with a leading underscore are what
    // copying and other protocols probe for; they are turned down here without searching for a
    // schema.
    if (name.empty() || name.front() == '_')
        raiseAs(PyExc_AttributeError, none);
    try {
        // Called for its failure alone. Turned into AttributeError, a missing schema makes
        // hasattr() answer False and getattr() use its default, while the text still says where
        // the schema was looked for.
        foundSchema(*r.data);
    } catch (const Exception &e) {
        raiseAs(PyExc_AttributeError, none + " (" + englishMessageOf(e) + ")");
    }
    // Outside the try on purpose of the result: a record whose values cannot be matched raises
    // FormatError or Error here, and hasattr() does not hide those as it would an AttributeError.
    const py::dict attributes = recordAttributes(r);
    // The exact spelling is tried first and costs one lookup. Only after that are the keys
    // compared without regard to case, in the order written, with the first match taken.
    if (attributes.contains(name))
        return attributes[py::str(name)];
    std::string names;
    for (const auto item : attributes) {
        const std::string key = item.first.cast<std::string>();
        if (step::schema::equalsCaseBlind(key, name))
            return py::reinterpret_borrow<py::object>(item.second);
        names += (names.empty() ? "" : ", ") + key;
    }
    raiseAs(PyExc_AttributeError, "#" + std::to_string(r.number()) + " "
                                      + std::string(r.records().typeName(r.records().type(r.index)))
                                      + " has no attribute '" + name + "' (its attributes: "
                                      + (names.empty() ? "none" : names) + ")");
}

// The entity's name is resolved before the record's type is looked at. A misspelt name therefore
// raises ArgumentError with suggestions and does not quietly answer False.
bool recordIsA(const Record &r, const std::string &name)
{
    const FoundPtr found = foundSchema(*r.data);
    const EntityId entity = entityNamed(*found, name, g_py->argumentError.ptr());
    return step::schema::typeIsA(r.records(), *found->schema, r.records().type(r.index), entity);
}

// ---- the file ----

class File
{
public:
    explicit File(DataPtr data)
        : m_data(std::move(data))
    {}

    // A pointer of its own, so that what runs with the GIL released keeps the data alive when
    // another thread closes the file meanwhile.
    DataPtr data() const
    {
        // The one place where methods that work on a shared pointer learn that the file was
        // closed. A caller that fetches the pointer once can finish its work however often close()
        // is called meanwhile.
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
    // Gives up this object's share only; the tables go when the last record, iterator or running
    // call lets go of its own. Calling it a second time does nothing.
    void close() { m_data.reset(); }
    bool closed() const { return !m_data; }
    // The path as given, as a str (see fsText); kept after close for repr.
    py::object path;

private:
    // Null after close(), which is the whole of the closed state; there is no separate flag that
    // could disagree with it.
    DataPtr m_data;
};

// open()'s threads: None for as many as the machine has (or KELVORNIS_THREADS allows), else a
// number from 1 on (more than the reader ever uses count as its most).
unsigned threadsArgument(const py::object &threads)
{
    if (threads.is_none())
        return 0;
    const std::optional<py::int_> integer = integerOf(threads);
    if (!integer)
        throw py::type_error("threads is an int or None");
    int overflow = 0;
    const long long n = PyLong_AsLongLongAndOverflow(integer->ptr(), &overflow);
    if (overflow < 0 || (overflow == 0 && n < 1))
        raiseError(g_py->argumentError, "threads must be at least 1");
    // The comparison is made in long long, before the value is narrowed. Cast first, 2^32 + 1
    // would wrap to 1 thread where unsigned has 32 bits.
    if (overflow > 0 || n > static_cast<long long>(kMaxParts))
        return kMaxParts;
    return static_cast<unsigned>(n);
}

// Opens and reads a file in three stages: the Python arguments are turned into C++ values, the
// reading runs without the GIL on those values alone, and the Python-visible File is made once the
// GIL is held again. A bad argument thus raises before the file is touched.
std::shared_ptr<File> openFile(const py::object &pathObject, const py::object &maxObject,
                               const py::object &threadsObject, const py::object &schemaObject,
                               const py::object &schemasObject)
{
    const std::string path = pathArgument(pathObject);
    step::schema::SchemaSearch search;
    if (!schemaObject.is_none())
        search.file = pathArgument(schemaObject);
    if (!schemasObject.is_none()) {
        // A str and bytes can be iterated too, and a single directory would be walked character by
        // character. The three kinds of path are therefore recognised first, and everything else
        // is taken as an iterable of paths.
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
        // No Python object may be touched from here to the end of the block. The lambda uses path,
        // search and the numbers, which were converted above.
        py::gil_scoped_release release;
        data = outOfMemoryAsException([&] {
            auto text = std::make_shared<const SourceText>(path, LoadOptions{});
            step::ReadOptions options;
            options.maxDiagnostics = maxDiagnostics;
            options.maxThreads = threads;
            options.inverse = true;
            if (text->isWhole())
                options.fileBytes = text->byteSize();
            // The bytes kelvornis-cli stats counts: the file's size, or a compressed file's
            // text.
            std::error_code ec;
            // With an error code the call does not throw where there is no plain file size to be
            // had, for a pipe for example. The next step then falls back on the text that was
            // read.
            std::uint64_t bytes = std::filesystem::file_size(path, ec);
            // Three cases: a decompressed file counts the size of its text, also when the size on
            // disk is known; a source without a file size counts the text read; any other file
            // counts its size on disk.
            if (ec || text->isDecompressed())
                bytes = text->isDecompressed() ? text->byteSize() : text->text().size();
            // The text is moved into the reader here, so whatever is needed from it, the byte
            // count included, has to be taken before this statement.
            auto read = std::make_shared<Data>(path, step::Records::read(std::move(text), options),
                                               bytes, maxDiagnostics);
            read->schemaSearch = search;
            // The pointer becomes one to const at this point. What may still change afterwards are
            // the mutable schema fields, and those only under their mutex.
            return DataPtr(std::move(read));
        });
    }
    auto file = std::make_shared<File>(std::move(data));
    // Made after the GIL was taken again, because it creates a Python string. It is a copy in the
    // File itself, so path and repr still work when the data is gone.
    file->path = fsText(path);
    return file;
}

// Serves both f[12] and f.by_id(12). The argument is checked before the file's state, so f["x"]
// raises TypeError also on a closed file.
Record byId(const File &f, const py::handle &number)
{
    const std::uint64_t n = numberArgument(number);
    const DataPtr data = f.data();
    const auto r = data->records.find(step::RecordNumber(n));
    if (!r) {
        raiseError(g_py->numberError, "#" + std::to_string(n) + " is not defined in " + data->path);
    }
    // The record gets the same shared pointer that the lookup used, so index and tables are sure
    // to belong together even if another thread closes the file at this moment.
    return {data, *r};
}

// Collects type ids for all the names first and makes a single pass for the records afterwards.
// Results come in file order and not grouped by name: by_type('B', 'A') gives the same list as
// by_type('A', 'B').
py::list byType(const File &f, const py::args &names, bool subtypes)
{
    const DataPtr data = f.data();
    if (names.empty())
        raiseError(g_py->argumentError, "by_type needs a type name");
    std::shared_ptr<const step::schema::FoundSchema> found;
    // Looked up once, before the names. Without subtypes the pointer stays null, no schema is
    // needed, and a name is matched against the types that occur in the file.
    if (subtypes)
        found = foundSchema(*data);
    std::vector<step::TypeId> types;
    for (const py::handle name : names) {
        if (!py::isinstance<py::str>(name))
            throw py::type_error("a type name is a str");
        const std::string s = name.cast<std::string>();
        const std::vector<step::TypeId> matching
            = found ? step::schema::typesOfEntity(data->records, *found->schema,
                                                  entityNamed(*found, s, g_py->argumentError.ptr()))
                    : step::typesMatching(data->records, s);
        // With a schema, an unknown entity has already raised ArgumentError, so an empty result
        // means a valid entity of which the file has no record. That deserves a warning but needs
        // no suggestions of similar names. Under a filter that turns warnings into errors, the
        // call raises and by_type() ends here.
        if (matching.empty() && found) {
            py::module_::import("warnings")
                .attr("warn")(
                    fsText("no record is of type " + s + " or a subtype of it in " + data->path),
                    py::handle(PyExc_UserWarning), 1);
        } else if (matching.empty()) {
            std::string note = "no record is of type " + s + " in " + data->path;
            // Suggestions are taken from the types that this file contains, which helps with
            // misspellings and also shows what is there. The bracket is closed only if one was
            // opened by the first of them.
            const auto closest = step::closestTypeNames(data->records, s);
            for (std::size_t i = 0; i < closest.size(); ++i)
                note += (i == 0 ? " (closest: " : ", ") + std::string(closest[i]);
            if (!closest.empty())
                note += ")";
            // warnings.warn rather than PyErr_WarnEx: the note names the file, whose name
            // need not be UTF-8. From here its stack level 1 is the caller of by_type.
            py::module_::import("warnings")
                .attr("warn")(fsText(note), py::handle(PyExc_UserWarning), 1);
        }
        types.insert(types.end(), matching.begin(), matching.end());
    }
    // Sorting brings equal ids together for unique(). Duplicates are normal: a complex type (A B)
    // matches the name A as well as the name B, and its records are still to be listed once.
    std::sort(types.begin(), types.end());
    types.erase(std::unique(types.begin(), types.end()), types.end());
    py::list out;
    for (const RecordIndex r : step::recordsOfTypes(data->records, types))
        out.append(recordObject(data, r));
    return out;
}

// Copies the header into a new dict at each access, so a script that changes it does not affect
// the file. Lists are made where the header has several values, such as description and author;
// the others are single strings.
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

// Combines figures that the reader already counted with two that need a pass over all the records.
// Only that pass is worth giving up the GIL for; the dict is put together afterwards, with the GIL
// held.
py::dict statsOf(const File &f)
{
    const DataPtr data = f.data();
    const step::Records &records = data->records;
    std::uint64_t unreferenced = 0;
    std::vector<step::TypeTotal> totals;
    {
        py::gil_scoped_release release;
        outOfMemoryAsException([&] {
            // The whole list of records is made just for its length and freed at once. Making
            // their Python objects, as unreferenced() does, is avoided here.
            unreferenced = step::unreferencedRecords(records).size();
            totals = step::typeTotals(records);
        });
    }
    py::dict d;
    d["file"] = fsText(data->path);
    d["header"] = headerOf(records);
    d["bytes"] = data->bytes;
    d["lines"] = records.text().lineCount();
    d["records"] = records.size();
    d["references"] = records.referenceCount();
    d["undefined_references"] = records.undefinedReferenceCount();
    d["unreferenced_records"] = unreferenced;
    d["errors"] = records.errorCount();
    d["warnings"] = records.warningCount();
    py::list types;
    // The order of the totals is kept, so the Python list is sorted as typeTotals() left it.
    for (const step::TypeTotal &t : totals) {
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
    // Moving the vector to the heap keeps its buffer in place, so the values are not copied. From
    // here on the capsule is the owner.
    auto *owned = new std::vector<T>(std::move(values));
    py::capsule free(owned, [](void *p) { delete static_cast<std::vector<T> *>(p); });
    // Passing the capsule as the base makes NumPy refer to the vector's memory. Without a base
    // pybind11 would copy the values. The capsule's function deletes the vector when the array and
    // all the views made from it are gone.
    py::array_t<T> array(static_cast<py::ssize_t>(owned->size()), owned->data(), free);
    // Set by hand because pybind11 marks the new array as writable. Several parts of a script may
    // hold the same array, and none of them can change the values under the others.
    array.attr("flags").attr("writeable") = false;
    return array;
}

// Gives the type of each record as an id, and beside it the names. Selecting with NumPy on small
// integers is far cheaper than comparing a string for each record; at() turns the positions found
// back into records.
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
    // The names are listed in the order of the type ids, which is what makes names[ids[i]] the
    // type of record i. Leaving a type out here would shift every name after it.
    for (const step::TypeId t : records.typeIds())
        names.append(std::string(records.typeName(t)));
    return py::make_tuple(readOnly(std::move(ids)), names);
}

// One line number for each record, at the same position as in types(), numbers() and offsets(), so
// the arrays can be used together with one index.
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
                while (line + 1 < lineCount && text.lineStart(line + 1) <= begin)
                    ++line;
                lines[r] = line + 1;
            }
        });
    }
    return readOnly(std::move(lines));
}

// Offsets count in the text the reader worked on, which for a compressed file is the decompressed
// text. They grow along the array, because records stand in file order.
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

// Instance numbers need not grow or be consecutive, unlike positions. This array translates
// between the two: numbers()[i] belongs to the record that at(i) gives.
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
    // Only negative values inside the range of a long long are counted from the end. For 10
    // records -1 becomes 9 and -10 becomes 0, while -11 becomes -1 and is refused below. After an
    // overflow the value means nothing and the flag alone decides.
    if (overflow == 0 && i < 0)
        i += count;
    // In an empty file every position is refused, 0 and -1 included, since the count is 0. The
    // message prints the position as it was given, not the adjusted one.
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
    // Gives contiguous values of type T, so plain indexing below is right for a strided slice such
    // as positions[::2] too. The forced cast would cut larger values without a word, so the caller
    // picks the widest type of the array's own kind.
    const auto values
        = py::array_t<T, py::array::c_style | py::array::forcecast>::ensure(positions);
    if (!values)
        throw py::error_already_set();
    const std::size_t n = data->records.size();
    const T *v = values.data();
    const auto count = static_cast<std::size_t>(values.size());
    py::list out;
    if constexpr (std::is_same_v<T, bool>) {
        // A mask is tied to this file by its length alone. A shorter or longer one was most likely
        // made for another file, and a partial selection would look like a proper result.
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
            std::uint64_t distance = 0;
            if constexpr (std::is_signed_v<T>) {
                // Works with a distance from the nearer end, so that the whole range of T fits an
                // unsigned 64-bit value. For 10 records p = -1 has distance 0 and gives position
                // 9; p = -10 has distance 9 and gives 0; p = -11 has distance 10 and is refused.
                fromEnd = p < 0;
                distance = static_cast<std::uint64_t>(fromEnd ? -(p + 1) : p);
            } else {
                distance = p;
            }
            // positionArgument() refuses exactly the same range, so this call always throws and
            // its result is not used. It keeps the message the same as for a single position.
            if (distance >= n)
                positionArgument(py::int_(p), n); // raises the IndexError
            const std::uint64_t at = fromEnd ? n - 1 - distance : distance;
            out.append(recordObject(data, static_cast<RecordIndex>(at)));
        }
    }
    return out;
}

py::object recordsAt(const File &f, const py::object &positions)
{
    const DataPtr data = f.data();
    const std::size_t n = data->records.size();
    // Asked first, so that NumPy's integer scalars and 0-d integer arrays count as one position
    // and give a Record. A sequence with a single element still gives a list.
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
        // The kind is a letter for the family of types, whatever their width, so int16 and int64
        // share a branch. np.array([]) is an array of floats and ends in the TypeError; an empty
        // selection from flatnonzero() has an integer type and gives an empty list.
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
    // Strings and bytes have to be refused by name because both can be iterated. bytes would even
    // yield integers, and b"\x01" would silently select the record at position 1.
    if (py::isinstance<py::str>(positions) || py::isinstance<py::bytes>(positions)
        || !py::isinstance<py::iterable>(positions))
        throw py::type_error("a record position is an int or an iterable of them, not "
                             + std::string(Py_TYPE(positions.ptr())->tp_name));
    py::list out;
    for (const py::handle item : positions) {
        // Each item goes through the same two steps as a single position, so booleans in a plain
        // list are refused and do not act as a mask. Only a NumPy array of bools is taken as one.
        const std::optional<py::int_> p = integerOf(item);
        if (!p)
            throw py::type_error("a record position is an int, not "
                                 + std::string(Py_TYPE(item.ptr())->tp_name));
        out.append(recordObject(data, positionArgument(*p, n)));
    }
    return out;
}

// ---- check ----

struct DiagnosticObject
{
    // Python objects and not std::string, so that checkFile() can share one str of the file name
    // among all the diagnostics.
    py::object file; // str: the name as fsText decodes it
    std::uint64_t line = 0;
    std::uint64_t column = 0;
    std::uint64_t offset = 0;
    std::string severity;
    std::string fault;  // its stable name
    py::object message; // str
    // None has to be given as a default, since an empty py::object is a null pointer and not
    // Python's None. Most faults set neither criterion nor within.
    py::object criterion = py::none();
    py::object record = py::none();
    py::object within = py::none();

    py::str str() const
    {
        // Put together by Python's own format(). The file name may contain surrogate escapes,
        // which would fail on the way through a UTF-8 std::string.
        return py::str("{}:{}:{}: {}: {}").format(file, line, column, severity, message);
    }
};

// The lists are made once, when the report is: an access gives the same list, not a new one.
struct Report
{
    py::list diagnostics; // of DiagnosticObject
    std::size_t records = 0;
    std::size_t errors = 0;
    std::size_t warnings = 0;
    // The faults counted beyond the limit. With it a script can tell a complete list from one that
    // was cut, whatever the limit was.
    std::size_t notShown = 0;
};

// Joins what the reader found with the checks asked for and gives a finished report. Python
// objects are made only after the checks have run without the GIL; the report then holds no view
// into the checker's results.
Report checkFile(const File &f, bool strict, bool topology, const py::object &maxObject,
                 bool schema)
{
    const DataPtr data = f.data();
    const step::Records &records = data->records;
    const std::size_t max = maxArgument(maxObject, data->maxDiagnostics);
    // The reader kept the first of its faults that open() was told to keep: more of them shown
    // would leave out those it dropped and show later ones of the checks in their place.
    const std::size_t readerFaults = records.errorCount() + records.warningCount();
    // Both conditions are needed. With a limit of 100 at opening and 250 faults found,
    // check(max_diagnostics=200) is refused, as 150 were dropped. With 30 faults found all were
    // kept, and any larger limit can be met.
    if (max > data->maxDiagnostics && readerFaults > records.diagnostics().size())
        raiseError(g_py->argumentError,
                   "max_diagnostics=" + std::to_string(max) + " is more than the "
                       + std::to_string(data->maxDiagnostics)
                       + " faults the file was opened to keep: open it with max_diagnostics="
                       + std::to_string(max));
    step::CheckOptions checking;
    checking.limit = max;
    checking.strict = strict;
    checking.topology = topology;
    // The schema as the names are found by (open()'s schema=, schemas=); without it, Error.
    std::optional<step::schema::SchemaJudge> judge;
    // This and the judge are declared outside the if because the options take only a plain pointer
    // to the judge: both have to be alive until step::check() has returned.
    std::shared_ptr<const step::schema::FoundSchema> found;
    if (schema) {
        // Searched for before the GIL is released for the check itself, since a missing schema is
        // raised from here. In that case no check is run at all.
        found = foundSchema(*data);
        judge.emplace(*found->schema, found->name);
        checking.schema = &*judge;
    }
    step::CheckReport report;
    {
        py::gil_scoped_release release;
        report = step::check(records, checking);
    }
    Report out;
    out.records = records.size();
    out.errors = report.errors;
    out.warnings = report.warnings;
    out.notShown = report.notShown;
    // Decoded once for the whole report; each diagnostic takes another reference to the same
    // string.
    const py::str file = fsText(data->path);
    for (const step::Diagnostic &d : report.shown) {
        DiagnosticObject o;
        o.file = file;
        o.line = d.line.value();
        o.column = d.column;
        o.offset = d.offset;
        o.severity = d.severity == step::Severity::Error ? "error" : "warning";
        o.fault = step::faultCode(d.fault);
        // As kelvornis-cli check --json gives it: a byte that is no UTF-8 as U+FFFD.
        o.message = utf8(step::englishMessage(d));
        // Topology faults name the records they concern themselves. For every other fault only the
        // offset is known, and the record is found as the one whose text contains it.
        if (step::isTopologyFault(d.fault)) {
            const std::string_view criterion = step::criterionOf(d.fault);
            if (!criterion.empty())
                o.criterion = py::str(std::string(criterion));
            if (d.subject != step::kUndefined)
                o.record = recordObject(data, d.subject);
            if (d.within != step::kUndefined)
                o.within = referenceObject(data, records.number(d.within).value());
        } else if (const auto r = data->records.recordAt(d.offset)) {
            // An offset outside the records, in the header for example, finds nothing, and the
            // field keeps its None.
            o.record = recordObject(data, *r);
        }
        out.diagnostics.append(py::cast(std::move(o)));
    }
    return out;
}

// ---- surfaces ----

struct FaceObject
{
    // These start as null pointers and not as None, so surfacesOf() has to assign every one of
    // them before the object goes to Python. A field added here needs a None there as well.
    py::object face, surface, kind;
    std::uint64_t line = 0;
    py::object radius, diameter, majorRadius, minorRadius, semiAngle;
    py::object origin, axis, hole, unit, angleUnit;
    double tolerance = 0;
    py::object problem;
};

struct GroupObject
{
    // One line of the summary. As with the faces, each object field is assigned in surfacesOf()
    // for every kind, with None where the measure does not apply.
    std::string kind;
    py::object diameter, majorRadius, minorRadius, semiAngle, unit, angleUnit;
    std::size_t faces = 0;
    py::object holes, bosses;
};

// As Report, its lists made once.
struct Census
{
    std::string unit;
    py::list faces;   // of FaceObject
    py::list summary; // of GroupObject
    std::size_t unresolved = 0;
};

// An empty text means that there is nothing to say, and Python is given None for it. Both branches
// are converted to py::object because None and a str have no common type for the conditional
// expression.
py::object optionalText(const std::string &s)
{
    return s.empty() ? py::object(py::none()) : py::object(utf8(s));
}

py::tuple triple(const std::array<double, 3> &v)
{
    return py::make_tuple(v[0], v[1], v[2]);
}

// Reads a length that may be left out. Nothing is returned for None, which the survey takes as no
// filter; otherwise the result is a finite number from 0 on.
std::optional<double> lengthArgument(const py::object &value, const char *name)
{
    if (value.is_none())
        return std::nullopt;
    // A float, an integer or a scalar with __float__ (numpy.float32); no array, no bool.
    PyTypeObject *type = Py_TYPE(value.ptr());
    // Three ways to count as a number: a float or a subclass, an integer in the sense of
    // integerOf(), or a type with a __float__ slot such as numpy.float32 or Decimal. NumPy arrays
    // have that slot as well, hence the exclusion by name. A str has none, so "8" is refused.
    const bool scalar = PyFloat_Check(value.ptr()) || integerOf(value)
                        || (type->tp_as_number != nullptr && type->tp_as_number->nb_float != nullptr
                            && std::string_view(type->tp_name) != "numpy.ndarray");
    // True has the slot for __float__ by way of int and would pass as 1.0, so booleans have to be
    // turned away explicitly even though integerOf() already refused them.
    if (!scalar || PyBool_Check(value.ptr()) || isNumpyBool(value))
        throw py::type_error(std::string(name) + " is a number");
    const double x = PyFloat_AsDouble(value.ptr());
    if (PyErr_Occurred())
        throw py::error_already_set();
    // Written as a negation so that NaN fails as well: x < 0 is false for NaN and would let it
    // through. Infinity passes the comparison and needs its own test.
    if (!(x >= 0) || std::isinf(x))
        raiseError(g_py->argumentError, std::string(name) + " must be a number from 0 on, not "
                                       + py::repr(value).cast<std::string>());
    return x;
}

// Checks and translates every filter before the survey starts, runs the survey without the GIL and
// copies its results into Python objects. Holes, sizes and units arrive decided by the survey;
// here they are only given their Python form.
Census surfacesOf(const File &f, const py::object &kind, const py::object &diameter,
                  const py::object &tolerance, const py::object &holes, const std::string &unit)
{
    const DataPtr data = f.data();
    step::SurfaceOptions options;
    std::vector<std::string> kinds;
    if (py::isinstance<py::str>(kind)) {
        kinds.push_back(kind.cast<std::string>());
    } else if (!kind.is_none()) {
        // Anything that is neither a str nor None is iterated, so a tuple, list or set of kinds
        // will do. An item may itself name several kinds separated by commas.
        for (const py::handle k : kind) {
            if (!py::isinstance<py::str>(k))
                throw py::type_error("a surface kind is a str");
            kinds.push_back(k.cast<std::string>());
        }
    }
    for (const std::string &list : kinds) {
        // "plane,cylinder" as the command line takes it.
        std::size_t start = 0;
        for (;;) {
            const std::size_t comma = list.find(',', start);
            // For "plane,cylinder" the first piece is 5 characters from 0 and the second starts at
            // 6. There find() gives npos, and the difference is longer than what is left, which
            // substr() cuts to the end. An empty piece is looked up like any other name.
            const std::string k = list.substr(start, comma - start);
            const std::optional<step::SurfaceKind> named = step::surfaceKindNamed(k);
            if (!named)
                raiseError(g_py->argumentError,
                      "unknown kind '" + k + "': plane, cylinder, cone, sphere or torus");
            options.kinds.push_back(*named);
            if (comma == std::string::npos)
                break;
            start = comma + 1;
        }
    }
    if (unit != "mm" && unit != "file")
        raiseError(g_py->argumentError, "unknown unit '" + unit + "': mm or file");
    options.fileUnits = unit == "file";
    options.diameter = lengthArgument(diameter, "diameter");
    options.tolerance = lengthArgument(tolerance, "tolerance");
    // Takes the truth value of whatever was passed, as Python's own if does, so 1 or None work as
    // well as True and False.
    options.holes = py::bool_(holes);

    step::SurfaceCensus census;
    {
        py::gil_scoped_release release;
        census = outOfMemoryAsException([&] { return step::surveySurfaces(data->records, options); });
    }
    const step::Records &records = data->records;
    Census out;
    out.unit = unit;
    out.unresolved = census.unresolved;
    const py::object none = py::none();
    for (const step::SurfaceFace &sf : census.faces) {
        FaceObject o;
        o.face = recordObject(data, sf.face);
        o.line = records.line(sf.face).value();
        o.surface = sf.surface == step::kUndefined ? none : recordObject(data, sf.surface);
        o.kind = sf.kind ? py::object(py::str(std::string(step::surfaceKindName(*sf.kind))))
                         : none;
        // Every measure starts as None, and the branches below fill in those that the kind has. A
        // face that could not be resolved keeps them all, together with the reason in problem.
        o.radius = o.diameter = o.majorRadius = o.minorRadius = o.semiAngle = none;
        o.origin = o.axis = o.hole = o.unit = o.angleUnit = none;
        o.tolerance = sf.tolerance;
        o.problem = sf.resolved() ? none : py::object(utf8(sf.problem));
        // The numbers in an unresolved entry are not to be relied on, so they are not passed on.
        // The kind is tested too because the switch dereferences it.
        if (sf.resolved() && sf.kind) {
            switch (*sf.kind) {
            case step::SurfaceKind::Plane:
                break;
            case step::SurfaceKind::Cone:
                // A cone has an angle in addition to a radius, so after these two fields it runs
                // on into the case that a cylinder and a sphere use. Moving a case between them
                // would break that.
                o.semiAngle = py::float_(sf.semiAngle);
                o.angleUnit = optionalText(sf.angleUnit);
                [[fallthrough]];
            case step::SurfaceKind::Cylinder:
            case step::SurfaceKind::Sphere:
                o.radius = py::float_(sf.radius);
                o.diameter = py::float_(2 * sf.radius);
                break;
            case step::SurfaceKind::Torus:
                // A torus uses the survey's radius as the major one and leaves radius and diameter
                // at None, so a script that filters by diameter does not mistake a ring for a
                // hole.
                o.majorRadius = py::float_(sf.radius);
                o.minorRadius = py::float_(sf.minorRadius);
                break;
            }
            o.origin = triple(sf.origin);
            o.axis = triple(sf.axis);
            // Three states reach Python: True, False, and None where the survey did not judge the
            // face. In a condition None acts like False, so a test for bosses has to compare with
            // False itself.
            if (sf.hole)
                o.hole = py::bool_(*sf.hole);
            o.unit = optionalText(sf.unit);
        }
        out.faces.append(py::cast(std::move(o)));
    }
    for (const step::SurfaceGroup &g : census.summary) {
        GroupObject o;
        o.kind = std::string(step::surfaceKindName(g.kind));
        o.diameter = o.majorRadius = o.minorRadius = o.semiAngle = o.angleUnit = none;
        o.holes = o.bosses = none;
        switch (g.kind) {
        case step::SurfaceKind::Plane:
            break;
        case step::SurfaceKind::Cone:
            o.semiAngle = py::float_(g.semiAngle);
            o.angleUnit = optionalText(g.angleUnit);
            [[fallthrough]];
        case step::SurfaceKind::Cylinder:
        case step::SurfaceKind::Sphere:
            o.diameter = py::float_(g.diameter);
            break;
        case step::SurfaceKind::Torus:
            // A group stores its size as a diameter for a torus as well, whereas a face stores the
            // radius. A group with 30 is thus given a major radius of 15, the value that its faces
            // show.
            o.majorRadius = py::float_(g.diameter / 2);
            o.minorRadius = py::float_(g.minorRadius);
            break;
        }
        // The other kinds keep None here, not 0: a sphere or a plane is not counted as hole or
        // boss at all, and a zero would read as a finding.
        if (g.kind == step::SurfaceKind::Cylinder || g.kind == step::SurfaceKind::Cone) {
            o.holes = py::int_(g.holes);
            o.bosses = py::int_(g.bosses);
        }
        o.unit = optionalText(g.unit);
        o.faces = g.faces;
        out.summary.append(py::cast(std::move(o)));
    }
    return out;
}

// ---- extract ----

py::dict extractRecords(const File &f, const py::object &numbers, const py::object &pathObject)
{
    const DataPtr data = f.data();
    const step::Records &records = data->records;
    // Converted before the roots are looked at, so a bad path is reported first. Up to the moment
    // when the writer is made nothing is created on disk.
    const std::string output = pathArgument(pathObject);

    // The roots: records of this file, or numbers; each once, in the order given.
    std::vector<RecordIndex> roots;
    std::vector<std::uint64_t> missing;
    // Turns one item into a root. Numbers without a record are collected and not raised at once,
    // so that the error can name all of them together.
    auto add = [&](const py::handle &item) {
        RecordIndex r = 0;
        if (py::isinstance<Record>(item)) {
            const Record &record = item.cast<const Record &>();
            // Compares the opened files, not their paths. The same file opened twice has two sets
            // of tables, and an index is taken only for the set it came from.
            if (record.data != data)
                raiseError(g_py->argumentError, "record " + recordSummary(record)
                                               + " is not one of " + data->path);
            r = record.index;
        } else {
            const std::uint64_t n = numberArgument(item);
            const auto found = records.find(step::RecordNumber(n));
            if (!found) {
                missing.push_back(n);
                return;
            }
            r = *found;
        }
        // Keeps the order in which the roots were given, which a set would lose. The search is
        // linear, so the work grows with the square of the number of roots: fine for a selection
        // by hand, noticeable for hundreds of thousands.
        if (std::find(roots.begin(), roots.end(), r) == roots.end())
            roots.push_back(r);
    };
    // A single record or integer is accepted without a list around it. Anything else has to be
    // iterable, and Python raises its own TypeError if it is not.
    if (py::isinstance<Record>(numbers) || integerOf(numbers))
        add(numbers);
    else
        for (const py::handle item : numbers)
            add(item);
    if (!missing.empty()) {
        raiseError(g_py->numberError, numberList(missing) + (missing.size() == 1 ? " is" : " are")
                                          + " not defined in " + data->path);
    }
    if (roots.empty())
        raiseError(g_py->argumentError, "no instance number given");
    std::error_code ec;
    // Compares the files and not the spelling of their paths, so a symbolic link or "./part.stp"
    // is recognised as the input too. An output that does not exist yet gives false or an error
    // code, and both mean that there is nothing to destroy.
    if (std::filesystem::equivalent(data->path, output, ec) && !ec)
        raiseError(g_py->argumentError,
              "the output " + output + " is the input file: it would be destroyed");

    step::Closure closure;
    {
        py::gil_scoped_release release;
        outOfMemoryAsException([&] {
            // The closure is complete before the output is opened, so a failure in it leaves no
            // trace on disk. commit() comes last: an exception while writing skips it, and the
            // file at the path is not replaced by a partial one.
            closure = step::closureOf(records, roots);
            SafeFileWriter file(output);
            step::writeExtract(records, closure, file.stream());
            file.commit();
        });
    }
    py::dict d;
    d["file"] = fsText(data->path);
    d["output"] = fsText(output);
    py::list rootNumbers;
    for (const RecordIndex r : roots)
        rootNumbers.append(records.number(r).value());
    d["roots"] = rootNumbers;
    d["records"] = closure.records.size();
    py::list undefined;
    // References to numbers without a record do not stop the extraction. They are reported as
    // pairs of the record that mentions the number and the number itself.
    for (const step::UndefinedReference &u : closure.undefined) {
        py::dict entry;
        entry["record"] = records.number(u.record).value();
        entry["number"] = u.number;
        undefined.append(entry);
    }
    d["undefined_references"] = undefined;
    return d;
}

// ---- the product structure, the parts list and the styles ----

py::object recordOrNone(const DataPtr &data, RecordIndex r)
{
    // For fields of the structure and style results that may have no record. The marker for that
    // is an index value, not an optional, and must not reach recordObject(), which would use it as
    // a position.
    return r == step::kUndefined ? py::object(py::none()) : recordObject(data, r);
}

py::list recordList(const DataPtr &data, const std::vector<RecordIndex> &rs)
{
    py::list out;
    for (const RecordIndex r : rs)
        out.append(recordOrNone(data, r));
    return out;
}

// A 4 x 4 NumPy array of its own, read-only.
py::array_t<double> matrixArray(const step::Matrix4 &m)
{
    py::array_t<double> a({4, 4});
    auto view = a.mutable_unchecked<2>();
    for (py::ssize_t i = 0; i < 4; ++i) {
        // The matrix is stored row by row: row 1, column 3 is element 7. NumPy gets the same
        // arrangement, so absolute[1, 3] reads that element.
        for (py::ssize_t j = 0; j < 4; ++j)
            view(i, j) = m[static_cast<std::size_t>(4 * i + j)];
    }
    // Only after the values were written, since mutable_unchecked() needs a writable array.
    a.attr("flags").attr("writeable") = false;
    return a;
}

// The part that a tree node and a line of the parts list have in common. It makes a new dict at
// each call, and the callers add their own keys; a definition used in five places therefore has
// five independent dicts.
py::dict definitionDict(const DataPtr &data, const step::ProductStructure &s, std::size_t i)
{
    const step::ProductDefinition &d = s.definitions[i];
    py::dict o;
    o["definition"] = recordObject(data, d.definition);
    o["formation"] = recordOrNone(data, d.formation);
    o["product"] = recordOrNone(data, d.product);
    o["id"] = utf8(d.id);
    o["name"] = utf8(d.name);
    o["description"] = utf8(d.description);
    o["version"] = utf8(d.version);
    py::list shapes;
    // A definition refers to its shapes by index into the structure's table, so a shape shared by
    // several definitions is stored once there and written out for each.
    for (const std::size_t k : d.shapes) {
        const step::ShapeRepresentation &shape = s.shapes[k];
        py::dict r;
        r["representation"] = recordObject(data, shape.record);
        // A size above 0 marks a length unit that is known. Otherwise the name and the factor are
        // both None, so a script cannot multiply by a factor that was never determined.
        r["unit"] = shape.millimetres > 0 ? utf8(shape.lengthUnit) : py::object(py::none());
        r["millimetres_per_unit"] = shape.millimetres > 0
                                        ? py::object(py::float_(shape.millimetres))
                                        : py::object(py::none());
        r["solids"] = recordList(data, shape.solids);
        r["shells"] = recordList(data, shape.shells);
        shapes.append(r);
    }
    o["shapes"] = shapes;
    return o;
}

// Reads the structure anew for each tree() or bom() and keeps nothing, so a script that needs the
// result twice should hold on to it. No Python object is involved, which allows the whole function
// to run without the GIL.
step::ProductStructure structureOf(const DataPtr &data)
{
    py::gil_scoped_release release;
    return outOfMemoryAsException([&] { return step::readProductStructure(data->records); });
}

// Puts the structure's findings into words. They belong to tree() and are separate from those of
// check(); each names the record it concerns.
py::list structureDiagnostics(const DataPtr &data, const step::ProductStructure &s)
{
    py::list out;
    for (const step::StructureDiagnostic &d : s.diagnostics) {
        const step::Worded w = step::word(data->records, d);
        py::dict o;
        o["fault"] = w.name;
        o["severity"] = w.error ? "error" : "warning";
        o["record"] = recordObject(data, d.record);
        o["message"] = utf8(w.message);
        out.append(o);
    }
    return out;
}

// Expands the structure into one node for every use, so a part used twice appears twice, each with
// its own placement. The survey and the expansion run without the GIL, and the dicts are made from
// the flat list of nodes afterwards.
py::dict treeOf(const File &f)
{
    const DataPtr data = f.data();
    const step::ProductStructure s = structureOf(data);
    step::OccurrenceTree tree;
    {
        py::gil_scoped_release release;
        tree = outOfMemoryAsException([&] { return step::expandTree(s); });
    }
    // Built without recursion: each node's dict is made before its children's, in depth-first
    // order, and appended to its parent's list.
    std::vector<py::list> children(tree.nodes.size());
    py::list roots;
    for (std::size_t i = 0; i < tree.nodes.size(); ++i) {
        const step::Occurrence &o = tree.nodes[i];
        py::dict node = definitionDict(data, s, o.definition);
        // A root was placed by no usage, so it gets neutral values: no record, quantity 1, placed,
        // and the identity as its placement. Scripts can then multiply along a path without
        // treating the root apart.
        const step::Usage *u = o.usage == step::kNone ? nullptr : &s.usages[o.usage];
        node["usage"] = u ? recordObject(data, u->record) : py::object(py::none());
        node["quantity"] = u ? u->quantity : 1.0;
        node["placed"] = u ? u->placed : true;
        node["placement"] = matrixArray(u ? u->placement : step::kIdentity);
        node["absolute"] = matrixArray(o.absolute);
        node["cycle"] = o.cycle;
        node["cut"] = o.cut;
        py::list unresolved;
        // Uses that lead to no product definition cannot have a node. They are listed at the
        // definition that contains them, as the records that state the use.
        for (const std::size_t ui : s.definitions[o.definition].unresolved)
            unresolved.append(recordObject(data, s.usages[ui].record));
        node["unresolved"] = unresolved;
        // Stores a reference to the node's list, not a copy. The node's children come later in the
        // loop and are appended to the same list, and so show up in a dict that is already
        // finished.
        node["children"] = children[i];
        // The parent is an index into the same list of nodes. Nodes without one are the top of the
        // tree, of which a file can have several.
        if (o.parent == step::kNone)
            roots.append(node);
        else
            children[o.parent].append(node);
    }
    py::dict out;
    out["roots"] = roots;
    out["limited"] = tree.limited;
    out["diagnostics"] = structureDiagnostics(data, s);
    return out;
}

// Uses the same structure as treeOf() but sums up by definition, so each definition has one line
// however often it is used. The order is the one billOfMaterials() gives.
py::list bomOf(const File &f)
{
    const DataPtr data = f.data();
    const step::ProductStructure s = structureOf(data);
    std::vector<step::BomLine> bom;
    {
        py::gil_scoped_release release;
        bom = outOfMemoryAsException([&] { return step::billOfMaterials(s); });
    }
    py::list out;
    for (const step::BomLine &line : bom) {
        py::dict o = definitionDict(data, s, line.definition);
        o["quantity"] = line.quantity;
        o["assembly"] = line.assembly;
        out.append(o);
    }
    return out;
}

// None for no colour, otherwise the three components as they were read. The colour's name is given
// separately by stylesOf().
py::object colourTuple(const std::optional<step::Colour> &c)
{
    if (!c)
        return py::none();
    return py::make_tuple(c->red, c->green, c->blue);
}

// Three tables are made in a fixed order: the styles, then the layers, then the items. An item
// refers to a style by its position and to layers through the map, so both have to be complete
// before the first item is written.
py::dict stylesOf(const File &f)
{
    const DataPtr data = f.data();
    step::StyleReport report;
    {
        py::gil_scoped_release release;
        report = outOfMemoryAsException([&] { return step::readStyles(data->records); });
    }
    py::list styles;
    // Every style gets exactly one entry, in the report's order. Leaving one out would shift the
    // positions by which the items below refer to this list.
    for (const step::ItemStyle &st : report.styles) {
        py::dict o;
        o["styled_item"] = recordObject(data, st.styledItem);
        o["item"] = recordOrNone(data, st.item);
        o["overrides"] = recordOrNone(data, st.overridden);
        o["presentation"] = recordOrNone(data, st.presentation);
        o["surface_colour"] = colourTuple(st.surface);
        o["colour_name"] = st.surface ? utf8(st.surface->name) : py::object(py::none());
        o["transparency"]
            = st.transparency ? py::object(py::float_(*st.transparency)) : py::object(py::none());
        o["curve_colour"] = colourTuple(st.curve);
        styles.append(o);
    }
    // Collects the layer names of each record while the layers are written, so that the items
    // below find theirs with one lookup and need not search every layer.
    std::unordered_map<RecordIndex, py::list> layersOf;
    py::list layers;
    for (const step::Layer &l : report.layers) {
        py::dict o;
        o["layer"] = recordObject(data, l.record);
        o["name"] = utf8(l.name);
        o["description"] = utf8(l.description);
        py::list items;
        // Two parallel lists describe a layer's items: the records and the instance numbers
        // written. Both bounds are tested, so neither is read past its end should their lengths
        // differ.
        for (std::size_t k = 0; k < l.items.size() && k < l.numbers.size(); ++k) {
            // Built from the number, so that an item without a record still appears, as
            // Undefined(number). Only items with a record are entered in the map, since no other
            // could be asked for later.
            items.append(referenceObject(data, l.numbers[k]));
            if (l.items[k] != step::kUndefined)
                layersOf[l.items[k]].append(utf8(l.name));
        }
        o["items"] = items;
        layers.append(o);
    }
    py::list items;
    for (const step::ItemColour &c : report.items) {
        // Refers to the dict already in styles and does not copy it. The row then takes over its
        // values, so the item and its style show the same objects.
        py::dict o(styles[c.style].cast<py::dict>());
        py::dict row;
        row["item"] = recordObject(data, c.item);
        row["styled_item"] = o["styled_item"];
        row["inherited_from"] = recordOrNone(data, c.inheritedFrom);
        row["surface_colour"] = o["surface_colour"];
        row["colour_name"] = o["colour_name"];
        row["transparency"] = o["transparency"];
        row["curve_colour"] = o["curve_colour"];
        const auto hit = layersOf.find(c.item);
        // An item in no layer gets an empty list and not None, so a script can loop over it
        // without a test.
        row["layers"] = hit == layersOf.end() ? py::list() : hit->second;
        items.append(row);
    }
    py::list diagnostics;
    for (const step::StyleDiagnostic &d : report.diagnostics) {
        py::dict o;
        o["fault"] = step::faultName(d.fault);
        o["severity"] = "error";
        o["record"] = recordObject(data, d.record);
        o["message"] = utf8(step::message(data->records, d));
        diagnostics.append(o);
    }
    py::dict out;
    out["items"] = items;
    out["styles"] = styles;
    out["layers"] = layers;
    out["diagnostics"] = diagnostics;
    return out;
}

struct RecordIterator
{
    // A share of its own in the data: closing the file inside a loop over it does not end the loop
    // or invalidate the records still to come.
    DataPtr data;
    RecordIndex next = 0;
};

} // namespace

} // namespace kelvornis::python

using namespace kelvornis::python;
namespace step = kelvornis::step;

// Sets the module up in an order that matters: the Python classes first, then the pointers to
// them, then the exception translator, and last the bound classes and functions that rely on all
// three.
PYBIND11_MODULE(kelvornis, m)
{
    m.doc() = R"(Read STEP files (ISO 10303-21 clear text) once, ask them anything.

kelvornis.open(path) reads a file with the record reader of kelvornis-cli (the GIL released
while it reads) and gives a File: its records by instance number (f[12]) and by type
(f.by_type("ADVANCED_FACE")), each Record with its text, its parameters as Python values, the
records it references and those that use it; the file's faults (f.check()), its faces on planes,
cylinders, cones, spheres and tori with their sizes and holes (f.surfaces()), records cut out
into a file of their own (f.extract()), its figures (f.stats()), and per-record tables as NumPy
arrays (f.types(), f.lines(), f.offsets()).

Failures raise kelvornis.Error with kelvornis-cli's message: FileError (an OSError) for files,
ArgumentError (a ValueError) for bad arguments, NumberError (a KeyError) for numbers no record
defines, FormatError (a ValueError) for parameters that cannot be read.)";

    {
        py::dict ns = m.attr("__dict__");
        // The module's namespace serves as both globals and locals, so the classes become
        // attributes of the module and their methods find one another at run time. It also gives
        // them the module's name, which pickle needs to look up Enum or DERIVED again.
        py::exec(kPythonPart, ns, ns);
        PythonPart part;
        // The names have to match those in the Python part. A class renamed there makes the import
        // fail here, at once, and not at the first error raised.
        part.error = m.attr("Error");
        part.fileError = m.attr("FileError");
        part.argumentError = m.attr("ArgumentError");
        part.numberError = m.attr("NumberError");
        part.formatError = m.attr("FormatError");
        part.enumeration = m.attr("Enum");
        part.undefined = m.attr("Undefined");
        part.typed = m.attr("Typed");
        part.binary = m.attr("Binary");
        part.derived = m.attr("DERIVED");
        part.attribute = m.attr("Attribute");
        // Leaked on purpose: the interpreter may tear the module down after static objects.
        g_py = new PythonPart(part);
    }
    // Registered after g_py was set, as translate() takes its classes from there. The binding
    // functions need no try blocks of their own: whatever C++ exception leaves them comes to this
    // translator.
    py::register_exception_translator(translate);
    m.attr("__version__") = KELVORNIS_VERSION;

    py::class_<Record>(m, "Record", R"(A record of a file: #12=CARTESIAN_POINT('',(0.,0.,0.));

A record keeps its file's tables and bytes alive, also after its File was closed. Records are
equal when they are the same record of the same opened file, and can be dict keys.)")
        .def_property_readonly("number", &Record::number, "The instance number, 12 for #12.")
        .def_property_readonly("type", &recordType,
                               "The entity type, 'CARTESIAN_POINT'; for a complex instance a "
                               "tuple of its parts' types in the order written, ('A', 'B', "
                               "'C'). '?' when the type could not be read.")
        .def_property_readonly(
            "type_name",
            [](const Record &r) {
                return std::string(r.records().typeName(r.records().type(r.index)));
            },
            "The type as kelvornis-cli prints it: 'CARTESIAN_POINT', or '(A B C)' for a complex "
            "instance.")
        .def_property_readonly(
            "is_complex",
            [](const Record &r) { return !r.records().typeParts(r.records().type(r.index)).empty(); },
            "Whether the record is a complex instance, #5=(A(...)B(...));.")
        .def_property_readonly(
            "line", [](const Record &r) { return r.records().line(r.index).value(); },
            "The line its '#' stands on, counted from 1 as kelvornis-cli counts lines.")
        .def_property_readonly(
            "column", [](const Record &r) { return r.records().column(r.index); },
            "The column of its '#', in bytes from 1.")
        .def_property_readonly(
            "offset", [](const Record &r) { return r.records().begin(r.index); },
            "The byte offset of its '#' in the file (of the decompressed text for a compressed "
            "file).")
        .def_property_readonly(
            "text", [](const Record &r) { return py::bytes(std::string(r.records().source(r.index))); },
            "The record's bytes as written, from '#' to ';' (line breaks included).")
        .def_property_readonly("references", &recordReferences,
                               "What it references, each once, in the order of their first "
                               "mention: Records, and Undefined(n) for numbers no record defines.")
        .def_property_readonly("users", &recordUsers,
                               "The records that reference it, each once, in file order (a "
                               "record that references itself is among its users).")
        .def_property_readonly("params", &recordParams,
                               R"(Its parameters as Python values, read from its bytes when asked.

A list of: int; float; str (decoded: \X2\ and the other directives as the characters they
stand for); True, False and None for .T., .F. and .U.; Enum('METRE') for .METRE.; a Record for
a reference, Undefined(18) for one to a number no record defines; a list; Typed('LENGTH_MEASURE',
25.4); None for '$'; kelvornis.DERIVED for '*'; Binary('0FF'). For a complex instance, a dict
of these lists by the type of each part. Raises FormatError for a record with a fault in its
parameters.)")
        .def_property_readonly(
            "attributes", &recordAttributes,
            R"(Its values by the names the file's schema gives them (see File.schema), in the order written:
a dict {'name': 'f', 'bounds': [...], 'face_geometry': <Record #3 PLANE>, 'same_sense': True}
of values as params gives them. A complex instance's parts follow one another; a name two of
its parts declare is given as 'entity.name' for each. Raises Error when no schema is found
(naming the schema and where it was looked for) or the schema lacks the record's type, and
FormatError when the record writes more or fewer values than its entity has attributes.)")
        .def("__getattr__", &recordAttribute, py::arg("name"),
             "record.face_geometry: the attribute of that name (as the schema spells it, or in "
             "any letter case), as attributes gives it. AttributeError for a name the entity "
             "lacks, and without a schema (saying which one was looked for, and where).")
        .def("is_a", &recordIsA, py::arg("entity"),
             "Whether the record is of the entity or of a subtype of it (for a complex "
             "instance: one of its parts is), by the file's schema: face.is_a('FACE'). Raises "
             "ArgumentError for an entity the schema lacks, Error when no schema is found.")
        .def("__eq__",
             [](const Record &a, const py::object &b) {
                 // A comparison with something else is simply False, so a record can be looked for
                 // in a mixed list without a TypeError.
                 if (!py::isinstance<Record>(b))
                     return false;
                 const Record &other = b.cast<const Record &>();
                 return a.data == other.data && a.index == other.index;
             })
        .def("__hash__",
             [](const Record &r) {
                 // Uses just the two fields that __eq__ compares, so equal records have equal
                 // hashes. Multiplying by a large odd constant spreads neighbouring indices over
                 // all the bits before they are combined with the pointer.
                 return std::hash<const void *>()(r.data.get()) ^ (std::size_t(r.index) * 0x9E3779B97F4A7C15u);
             })
        // A record is a view of a file opened in this process: a copy is the record itself (as
        // for an int), and it cannot travel to another process, where the file is not open.
        .def("__copy__", [](const py::object &self) { return self; })
        .def(
            "__deepcopy__", [](const py::object &self, const py::object &) { return self; },
            py::arg("memo"))
        .def("__reduce_ex__",
             [](const Record &r, const py::object &) -> py::object {
                 // Pickle asks for __reduce_ex__ first, so this message takes the place of a
                 // general one. Copying does not get here, because the copy module finds the two
                 // methods above before it tries to reduce the object.
                 throw py::type_error(
                     "cannot pickle record " + recordSummary(r)
                     + ": a Record is a view of a file opened in this process; pass its number "
                       "(record.number) and look it up in the file opened there");
             })
        .def("__repr__", [](const Record &r) { return "<Record " + recordSummary(r) + ">"; });

    py::class_<EntityObject>(
        m, "Entity", "An entity of a schema, as kelvornis-cli schema SCHEMA ENTITY describes it.")
        .def_property_readonly(
            "name", [](const EntityObject &e) { return std::string(e.schema().entity(e.id).name); },
            "Its name as the schema spells it: 'advanced_face', 'IfcWall'.")
        .def_property_readonly(
            "abstract", [](const EntityObject &e) { return e.schema().entity(e.id).abstract; },
            "Whether it is ABSTRACT: no record is of it alone.")
        .def_property_readonly("attributes", &entityAttributes,
                               "The attributes a record of it writes, in order (inherited ones "
                               "first), as Attribute tuples.")
        .def_property_readonly(
            "supertypes",
            [](const EntityObject &e) {
                return entityNameList(e.schema(), e.schema().supertypes(e.id));
            },
            "The entities of its SUBTYPE OF, in order.")
        .def_property_readonly(
            "all_supertypes",
            [](const EntityObject &e) {
                return entityNameList(e.schema(), e.schema().allSupertypes(e.id));
            },
            "Every supertype, at any depth, each once.")
        .def_property_readonly(
            "subtypes",
            [](const EntityObject &e) {
                return entityNameList(e.schema(), e.schema().subtypes(e.id));
            },
            "The entities that name it in SUBTYPE OF.")
        .def_property_readonly(
            "all_subtypes",
            [](const EntityObject &e) {
                return entityNameList(e.schema(), e.schema().allSubtypes(e.id));
            },
            "Every subtype, at any depth, each once.")
        .def("__repr__", [](const EntityObject &e) {
            return "<kelvornis.Entity " + std::string(e.schema().entity(e.id).name) + ">";
        });

    py::class_<SchemaObject>(
        m, "Schema",
        R"(The EXPRESS schema a file names (File.schema): its entities by name (schema['ADVANCED_FACE'],
any letter case), their attributes, supertypes and subtypes.)")
        .def_property_readonly(
            "name", [](const SchemaObject &s) { return std::string(s.schema().name()); },
            "The schema's name as its file spells it: 'AUTOMOTIVE_DESIGN'.")
        .def_property_readonly(
            "path", [](const SchemaObject &s) { return fsText(s.found->path); },
            "The schema file it was read from.")
        .def_property_readonly(
            "entities",
            [](const SchemaObject &s) {
                py::list out;
                for (const step::schema::Entity &e : s.schema().entities())
                    out.append(py::str(std::string(e.name)));
                return out;
            },
            "The names of its entities, in the schema's order.")
        .def(
            "__getitem__",
            [](const SchemaObject &s, const std::string &name) {
                // The entity takes over the pointer to the schema's tables. KeyError is passed for
                // an unknown name, which is what code that treats the schema as a mapping expects
                // from square brackets.
                return EntityObject{s.found, entityNamed(*s.found, name, PyExc_KeyError)};
            },
            py::arg("entity"))
        .def("__contains__",
             [](const SchemaObject &s, const py::object &name) {
                 // The type is tested first and the conversion is skipped for anything but a str,
                 // so 5 in schema is False and raises nothing.
                 return py::isinstance<py::str>(name)
                        && s.schema().findEntity(name.cast<std::string>()).has_value();
             })
        .def("__len__", [](const SchemaObject &s) { return s.schema().entityCount(); })
        .def("__repr__", [](const SchemaObject &s) {
            return py::str("<kelvornis.Schema {} from {}>")
                .format(std::string(s.schema().name()), fsText(s.found->path));
        });

    py::class_<RecordIterator>(m, "_RecordIterator")
        .def("__iter__", [](RecordIterator &it) -> RecordIterator & { return it; })
        .def("__next__", [](RecordIterator &it) {
            // The position stays at the end once it is reached, so further calls keep raising
            // StopIteration, as Python requires of an exhausted iterator.
            if (it.next >= it.data->records.size())
                throw py::stop_iteration();
            // Gives the record at the current position and then moves on. Records are made one at
            // a time, so a loop that stops early does not pay for the rest of the file.
            return Record{it.data, it.next++};
        });

    py::class_<DiagnosticObject>(m, "Diagnostic",
                                 R"(One fault of a file, as kelvornis-cli check reports it.

str(d) is check's line: 'part.stp:9:29: error: #9 is not defined'.)")
        .def_readonly("line", &DiagnosticObject::line, "The line, counted from 1.")
        .def_readonly("column", &DiagnosticObject::column, "The column, in bytes from 1.")
        .def_readonly("offset", &DiagnosticObject::offset, "The byte offset in the file.")
        .def_readonly("severity", &DiagnosticObject::severity, "'error' or 'warning'.")
        .def_readonly("fault", &DiagnosticObject::fault,
                      "The fault's stable name, as kelvornis-cli check --json gives it "
                      "('not_defined').")
        .def_readonly("message", &DiagnosticObject::message, "What is wrong, in English.")
        .def_readonly("criterion", &DiagnosticObject::criterion,
                      "For a fault of the topology check, its criterion of ISO 10303-59 "
                      "('open_edge_loop'); None for the others.")
        .def_readonly("record", &DiagnosticObject::record,
                      "The record the fault is about: a topology fault's subject; for the "
                      "others the record whose text holds the fault; None outside the records.")
        .def_readonly("within", &DiagnosticObject::within,
                      "For a topology fault, the loop, shell or solid it was found in; None "
                      "otherwise.")
        .def("__eq__",
             [](const DiagnosticObject &a, const py::object &b) {
                 if (!py::isinstance<DiagnosticObject>(b))
                     return false;
                 const auto &o = b.cast<const DiagnosticObject &>();
                 // The fault's code and the related records are not compared: two diagnostics with
                 // the same place, severity and wording count as equal, even if they come from two
                 // openings of the same file.
                 return a.file.equal(o.file) && a.offset == o.offset && a.line == o.line
                        && a.column == o.column && a.severity == o.severity
                        && a.message.equal(o.message);
             })
        .def("__hash__",
             [](const DiagnosticObject &d) {
                 // Uses two of the fields that __eq__ compares and no others, so equal diagnostics
                 // are sure to hash alike. It needs the GIL, because the hash of the message is
                 // Python's.
                 return static_cast<std::size_t>(py::hash(d.message))
                        ^ std::hash<std::uint64_t>()(d.offset);
             })
        .def("__str__", &DiagnosticObject::str)
        .def("__repr__",
             [](const DiagnosticObject &d) { return py::str("<Diagnostic {}>").format(d.str()); });

    py::class_<Report>(m, "Report", R"(What File.check() finds: its diagnostics in the order of the text (iterate, len,
index), with the counts of all faults.)")
        .def_readonly("diagnostics", &Report::diagnostics,
                      "The first max_diagnostics faults, in the order of the text.")
        .def_readonly("records", &Report::records, "The number of records read.")
        .def_readonly("errors", &Report::errors, "Every error counted (with strict applied).")
        .def_readonly("warnings", &Report::warnings, "Every warning counted.")
        .def_readonly("not_shown", &Report::notShown,
                      "Faults counted but not among diagnostics (max_diagnostics).")
        .def("__len__", [](const Report &r) { return r.diagnostics.size(); })
        .def("__getitem__",
             [](const Report &r, const py::object &i) {
                 // Left to the Python list, which brings slices, negative indices and the usual
                 // IndexError along.
                 return r.diagnostics.attr("__getitem__")(i);
             })
        .def("__iter__", [](const Report &r) { return py::iter(r.diagnostics); })
        .def("__repr__", [](const Report &r) {
            return "<Report " + std::to_string(r.errors) + " errors, "
                   + std::to_string(r.warnings) + " warnings in " + std::to_string(r.records)
                   + " records>";
        });

    py::class_<FaceObject>(m, "Face", R"(A face on a plane, cylinder, cone, sphere or torus, as kelvornis-cli surfaces lists it.

Lengths are in millimetres and angles in degrees (with unit='file', as the file writes them, in
the unit named by unit and angle_unit). Measures a kind has not are None.)")
        .def_readonly("face", &FaceObject::face, "The face's record (ADVANCED_FACE, FACE_SURFACE).")
        .def_readonly("line", &FaceObject::line, "The face's line.")
        .def_readonly("surface", &FaceObject::surface,
                      "The surface's record; None when the face_geometry is no record.")
        .def_readonly("kind", &FaceObject::kind,
                      "'plane', 'cylinder', 'cone', 'sphere' or 'torus'; None when the surface "
                      "is no record.")
        .def_readonly("radius", &FaceObject::radius,
                      "Cylinder, sphere: the radius; cone: the radius at its placement.")
        .def_readonly("diameter", &FaceObject::diameter, "Twice the radius.")
        .def_readonly("major_radius", &FaceObject::majorRadius, "Torus: the major radius.")
        .def_readonly("minor_radius", &FaceObject::minorRadius, "Torus: the minor radius.")
        .def_readonly("semi_angle", &FaceObject::semiAngle, "Cone: the semi-angle.")
        .def_readonly("origin", &FaceObject::origin,
                      "The location of the surface's placement, (x, y, z).")
        .def_readonly("axis", &FaceObject::axis,
                      "The placement's axis as a unit vector (a plane's normal).")
        .def_readonly("hole", &FaceObject::hole,
                      "Cylinder or cone of a closed shell: True for a hole (the face points "
                      "toward the axis), False for a boss; None when not judged.")
        .def_readonly("unit", &FaceObject::unit, "'mm', or the unit of the face's context.")
        .def_readonly("angle_unit", &FaceObject::angleUnit, "Cone: '°', or the context's.")
        .def_readonly("tolerance", &FaceObject::tolerance,
                      "What two diameters may differ by and still count as one.")
        .def_readonly("problem", &FaceObject::problem,
                      "Why the face could not be resolved; None when it was.")
        .def("__repr__", [](const FaceObject &f) {
            return "<Face " + py::repr(f.face).cast<std::string>() + " "
                   + py::str(f.kind).cast<std::string>() + ">";
        });

    py::class_<GroupObject>(m, "SurfaceGroup", "Faces of one kind and size, as the summary of kelvornis-cli surfaces counts them.")
        .def_readonly("kind", &GroupObject::kind, "The kind of surface.")
        .def_readonly("diameter", &GroupObject::diameter, "Cylinder, cone, sphere: the diameter.")
        .def_readonly("major_radius", &GroupObject::majorRadius, "Torus: the major radius.")
        .def_readonly("minor_radius", &GroupObject::minorRadius, "Torus: the minor radius.")
        .def_readonly("semi_angle", &GroupObject::semiAngle, "Cone: the semi-angle.")
        .def_readonly("unit", &GroupObject::unit, "The length unit.")
        .def_readonly("angle_unit", &GroupObject::angleUnit, "Cone: the angle unit.")
        .def_readonly("faces", &GroupObject::faces, "How many faces.")
        .def_readonly("holes", &GroupObject::holes, "Cylinder, cone: how many are holes.")
        .def_readonly("bosses", &GroupObject::bosses, "Cylinder, cone: how many are bosses.")
        .def("__repr__", [](const GroupObject &g) {
            return "<SurfaceGroup " + g.kind + " " + py::str(g.diameter).cast<std::string>()
                   + ": " + std::to_string(g.faces) + " faces>";
        });

    py::class_<Census>(m, "Census", R"(What File.surfaces() finds: its faces in file order (iterate, len, index), the summary by
kind and size, and how many faces could not be resolved.)")
        .def_readonly("faces", &Census::faces, "The faces the filters let through, in file order.")
        .def_readonly("summary", &Census::summary, "The resolved faces grouped by kind and size.")
        .def_readonly("unresolved", &Census::unresolved,
                      "How many faces could not be resolved (see Face.problem).")
        .def_readonly("unit", &Census::unit, "'mm' or 'file'.")
        .def("__len__", [](const Census &c) { return c.faces.size(); })
        .def("__getitem__",
             [](const Census &c, const py::object &i) { return c.faces.attr("__getitem__")(i); })
        .def("__iter__", [](const Census &c) { return py::iter(c.faces); })
        .def("__repr__", [](const Census &c) {
            return "<Census " + std::to_string(c.faces.size()) + " faces>";
        });

    py::class_<File, std::shared_ptr<File>>(m, "File", R"(A STEP file read by kelvornis.open().

len(f) is its number of records; iterating gives them in file order; f[12] and f.by_id(12)
give record #12 (NumberError, a KeyError, when no record defines it); 12 in f says whether one
does. The file is read once: every later question is answered from the reader's tables.

f.close() (or leaving a `with` block) lets go of the file's tables, as far as no Record still
holds them; afterwards every question raises ArgumentError.)")
        .def_readonly("path", &File::path,
                      "The path as given to open(), as a str: bytes of it that are no text in "
                      "the file system's encoding as surrogate escapes, as os.fsdecode() gives "
                      "them (os.fsencode(f.path) gives the bytes back).")
        .def_property_readonly("closed", &File::closed, "Whether close() was called.")
        .def("close", &File::close,
             "Lets go of the file's tables and bytes; records still held keep them alive.")
        .def("__enter__", [](const std::shared_ptr<File> &f) { return f; })
        .def("__exit__",
             [](File &f, const py::object &, const py::object &, const py::object &) {
                 // Leaving the block closes the file also when an exception is the reason. The
                 // false returned next tells Python to let that exception go on.
                 f.close();
                 return false;
             })
        .def("__len__", [](const File &f) { return f.records().size(); })
        .def("__iter__",
             [](const File &f) {
                 // Asking for data() here means that a closed file raises when the loop begins,
                 // not at its first step.
                 return RecordIterator{f.data(), 0};
             })
        .def("__getitem__", &byId, py::arg("number"))
        .def("__contains__",
             [](const File &f, const py::object &number) {
                 // Answers False where f[...] would raise: for a value that is no integer, for
                 // numbers below 1 and for those beyond 64 bits. The file is asked only when the
                 // number could exist.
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
                const kelvornis::python::DataPtr data = f.data();
                py::list out;
                // Runs with the GIL held, and makes an object for each record found. Where the
                // number alone is wanted, stats() gives it without them.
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
        .def("check", &checkFile, py::arg("strict") = false, py::arg("topology") = false,
             py::arg("max_diagnostics") = py::none(), py::arg("schema") = false,
             R"(The file's faults, as kelvornis-cli check finds them: a Report.

strict makes every departure from the standard an error (reference cycles and the free edges
of open shells stay warnings); topology checks every shell, face, loop and edge too; schema
judges every record against the schema FILE_SCHEMA names (found as f.schema is; Error when it
is not found).
max_diagnostics (default: open()'s) bounds the diagnostics kept; all are counted. More than
open()'s raises ArgumentError when the reader dropped some of its faults (they would be missing
from the list): open the file with as many.)")
        .def(
            "surfaces", &surfacesOf, py::arg("kind") = py::none(), py::arg("diameter") = py::none(),
            py::arg("tolerance") = py::none(), py::arg("holes") = false, py::arg("unit") = "mm",
            R"(The faces on planes, cylinders, cones, spheres and tori, as kelvornis-cli surfaces lists them: a Census.

kind: a kind or a list of them ('plane', 'cylinder', 'cone', 'sphere', 'torus'; 'plane,cone'
too). diameter: only cylinders, cones and spheres of that diameter, within tolerance (default:
each face's context's uncertainty, else 1e-6 mm). holes: only holes. unit: 'mm' (lengths in
millimetres, angles in degrees) or 'file' (as the file writes them). Faces that cannot be
resolved are let through the filters they cannot be judged by.)")
        .def(
            "extract", &extractRecords, py::arg("numbers"), py::arg("path"),
            R"(Writes the records (Records of this file or instance numbers; one or an iterable) and
everything they reference into a STEP file of its own at path, under this file's header, as
kelvornis-cli extract does; path is replaced only once the new file is complete. Gives what
extract --json prints: {'file', 'output', 'roots', 'records', 'undefined_references'}.
Raises NumberError for numbers no record defines (nothing is written), ArgumentError when path
is the file itself.)")
        .def("tree", &treeOf,
             R"(The product structure as kelvornis-cli tree gives it: a dict with 'roots' (the
definitions no assembly uses), 'limited' and 'diagnostics'. Each node is a dict of its
'definition', 'formation' and 'product' Records, the product's 'id', 'name', 'description' and
'version', its 'shapes' (each with its 'representation', 'unit', 'millimetres_per_unit',
'solids' and 'shells'), the 'usage' that placed it (None for a root) with its 'quantity', its
'placement' in its parent and 'absolute' in the root's coordinates (4 x 4 NumPy arrays in
millimetres; 'placed' says whether the file places it), 'cycle' (its use closes a cycle and is
not followed), 'cut' (its uses are listed at an earlier node, when 'limited'), 'children' and
'unresolved' (its uses that name no product definition).
Each diagnostic has 'fault', 'severity', 'record' and 'message'. Needs NumPy.)")
        .def(
            "bom", &bomOf,
            R"(The flat parts list as kelvornis-cli tree --bom gives it: a list of dicts, one for each
product definition the tree reaches in the order of its first appearance, with what a node of
tree() has of its definition and its 'quantity' (how many of it the roots use, the quantities
multiplied along each path and summed) and 'assembly' (whether it uses parts itself).)")
        .def("styles", &stylesOf,
             R"(The colours and layers as kelvornis-cli styles gives them: a dict with 'items' (the
style in effect for each styled solid, shell, face or curve: 'item', 'styled_item',
'inherited_from' (None for its own), 'surface_colour' and 'curve_colour' as (red, green, blue)
from 0 to 1 or None, 'colour_name', 'transparency', 'layers'), 'styles' (each styled item as
written), 'layers' (each with 'layer', 'name', 'description' and 'items') and 'diagnostics'.)")
        .def("stats", &statsOf,
             "The file's figures as kelvornis-cli stats --json gives them: a dict with file, "
             "header, bytes, lines, records, references, undefined_references, "
             "unreferenced_records, errors, warnings and types (name and count, largest first).")
        .def("__repr__", [](const File &f) {
            // Tested first because records() raises on a closed file, and repr has to work then
            // too: debuggers and tracebacks call it at any time.
            if (f.closed())
                return py::str("<kelvornis.File {} (closed)>").format(f.path);
            return py::str("<kelvornis.File {}: {} records>").format(f.path, f.records().size());
        });
    // File is local to this source file, so the property methods get at it through these two
    // functions. The first gives a reference, which is good only while the GIL is held and the
    // file stays open; the second makes Record objects of the same kind as all the others.
    addPropertyMethods(
        m, [](py::handle f) -> const step::Records & { return f.cast<const File &>().records(); },
        [](py::handle f, step::RecordIndex r) {
            return recordObject(f.cast<const File &>().data(), r);
        });

    // The names and defaults follow openFile()'s parameters one by one, in the same order. What
    // comes after kw_only() cannot be passed by position, so options can be added there later
    // without changing the meaning of existing calls.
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
    // replace Python's own.
    m.attr("__all__") = py::make_tuple("Error", "FileError", "ArgumentError", "NumberError",
                                       "FormatError", "File", "Record", "Enum", "Undefined",
                                       "Typed", "Binary", "DERIVED", "Diagnostic", "Report", "Face",
                                       "SurfaceGroup", "Census", "Schema", "Entity", "Attribute");

    kelvornis::python::addStructure(
        m, {[](py::handle f) -> std::optional<kelvornis::python::FileRecords> {
                // An object of another type gives an empty result and no exception, so the callee
                // can try one kind of argument after the other and word the error itself.
                if (!py::isinstance<File>(f))
                    return std::nullopt;
                const DataPtr data = f.cast<const File &>().data();
                // An aliasing pointer: it points at the records but shares the ownership of the
                // whole Data. The structure code can thus keep the tables alive after the file was
                // closed, without knowing the type Data.
                return kelvornis::python::FileRecords{
                    std::shared_ptr<const step::Records>(data, &data->records), data->path};
            },
            [](py::handle r) -> std::optional<kelvornis::python::RecordOfFile> {
                if (!py::isinstance<Record>(r))
                    return std::nullopt;
                // Works as for a File, except that the pointer comes from the record itself. A
                // record therefore goes on being accepted after its File was closed.
                const Record &record = r.cast<const Record &>();
                return kelvornis::python::RecordOfFile{
                    std::shared_ptr<const step::Records>(record.data, &record.data->records),
                    record.index};
            }});
}
