// The exceptions and the value classes of the module, defined in Python; the messages of our
// exceptions as Python's; and the conversions of arguments that every binding shares.

#include "python/module.h"

#include "core/englishmessages.h"
#include "core/exceptions.h"

#include <pybind11/eval.h>

#include <cstdint>
#include <limits>
#include <string>
#include <system_error>

namespace kelvornis::python {

namespace {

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

// Sets FileError with the message, the system's cause and the file name.
void setFileError(const EFileError &e)
{
    py::object error = g_py->fileError(fsText(englishMessageOf(e)));
    if (e.error() != 0) {
        error.attr("errno") = e.error();
        error.attr("strerror") = std::generic_category().message(e.error());
    }
    error.attr("filename") = fsText(e.fileName());
    PyErr_SetObject(g_py->fileError.ptr(), error.ptr());
}

} // namespace

PythonPart *g_py = nullptr;

// Text that names a file or quotes a file's bytes (messages, paths): decoded as Python decodes
// file names, in the file system's encoding with each byte that is none of its text as a
// surrogate escape. A file name may be any bytes but '/' and NUL: none fails to decode, and
// os.fsencode() gives its bytes back.
py::str fsText(std::string_view text)
{
    PyObject *s
        = PyUnicode_DecodeFSDefaultAndSize(text.data(), static_cast<Py_ssize_t>(text.size()));
    if (s == nullptr)
        throw py::error_already_set();
    return py::reinterpret_steal<py::str>(s);
}

[[noreturn]] void raiseError(const py::object &type, const std::string &message)
{
    PyErr_SetObject(type.ptr(), fsText(message).ptr());
    throw py::error_already_set();
}

// Our exceptions as Python's: files as FileError, memory as MemoryError, the rest as Error.
void translate(std::exception_ptr p)
{
    try {
        std::rethrow_exception(p);
    } catch (const EFileError &e) {
        setFileError(e);
    } catch (const EOutOfMemory &) {
        PyErr_SetString(PyExc_MemoryError, "out of memory");
    } catch (const EArgumentError &e) {
        PyErr_SetObject(g_py->argumentError.ptr(), fsText(englishMessageOf(e)).ptr());
    } catch (const ENoEntity &e) {
        PyErr_SetObject(g_py->argumentError.ptr(), fsText(englishMessageOf(e)).ptr());
    } catch (const EUndefinedNumbers &e) {
        PyErr_SetObject(g_py->numberError.ptr(), fsText(englishMessageOf(e)).ptr());
    } catch (const Exception &e) {
        PyErr_SetObject(g_py->error.ptr(), fsText(englishMessageOf(e)).ptr());
    }
}

// Text that should be UTF-8 (decoded strings, header fields); bytes that are no UTF-8 become
// U+FFFD, as kelvornis-cli's JSON writes them.
py::str utf8(std::string_view text)
{
    PyObject *s
        = PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "replace");
    if (s == nullptr)
        throw py::error_already_set();
    return py::reinterpret_steal<py::str>(s);
}

[[noreturn]] void raiseAs(PyObject *type, const std::string &message)
{
    raiseError(py::reinterpret_borrow<py::object>(type), message);
}

// A path as the system takes it: str (encoded as the file system encoding does), bytes or an
// os.PathLike.
std::string pathArgument(const py::handle &path)
{
    const py::object fspath = py::module_::import("os").attr("fspath")(path);
    std::string s;
    if (py::isinstance<py::bytes>(fspath)) {
        s = fspath.cast<std::string>();
    } else {
        PyObject *encoded = PyUnicode_EncodeFSDefault(fspath.ptr());
        if (encoded == nullptr)
            throw py::error_already_set();
        s = py::reinterpret_steal<py::bytes>(encoded).cast<std::string>();
    }
    if (s.empty())
        raiseError(g_py->argumentError, "the path is empty");
    if (s.find('\0') != std::string::npos)
        raiseError(g_py->argumentError, "the path contains a NUL byte");
    return s;
}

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
    if (PyBool_Check(v) || isNumpyBool(v))
        return std::nullopt;
    if (PyLong_Check(v))
        return py::reinterpret_borrow<py::int_>(v);
    if (!PyIndex_Check(v))
        return std::nullopt;
    PyObject *n = PyNumber_Index(v); // fails for an array of more than one value
    if (n == nullptr) {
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
    int overflow = 0;
    const long long asSigned = PyLong_AsLongLongAndOverflow(n.ptr(), &overflow);
    if (overflow < 0 || (overflow == 0 && asSigned <= 0))
        return 0;
    if (overflow == 0)
        return static_cast<std::uint64_t>(asSigned);
    const unsigned long long u = PyLong_AsUnsignedLongLong(n.ptr());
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
    const std::optional<py::int_> n = integerOf(value);
    if (!n)
        throw py::type_error("an instance number is an int, not "
                             + std::string(Py_TYPE(value.ptr())->tp_name));
    const std::optional<std::uint64_t> number = numberIn(*n);
    if (!number || *number == 0)
        raiseError(g_py->argumentError,
                   "'" + py::str(py::handle(*n)).cast<std::string>()
                       + "' is not an instance number ("
                       + (number ? "numbers count from 1" : "it is beyond 64 bits") + ")");
    return *number;
}

// max_diagnostics: an integer from 0 on, or None for fallback.
std::size_t maxArgument(const py::object &max, std::size_t fallback)
{
    if (max.is_none())
        return fallback;
    const std::optional<py::int_> integer = integerOf(max);
    if (!integer)
        throw py::type_error("max_diagnostics is an int or None");
    int overflow = 0;
    const long long n = PyLong_AsLongLongAndOverflow(integer->ptr(), &overflow);
    if (overflow < 0 || (overflow == 0 && n < 0))
        raiseError(g_py->argumentError, "max_diagnostics must not be negative");
    if (overflow > 0) // beyond a long long: as many as there are (and room to add to it)
        return static_cast<std::size_t>(std::numeric_limits<long long>::max());
    return static_cast<std::size_t>(n);
}

void defineValues(py::module_ &m)
{
    py::dict ns = m.attr("__dict__");
    py::exec(kPythonPart, ns, ns);
    PythonPart part;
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

} // namespace kelvornis::python
